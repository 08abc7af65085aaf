// Lookup of one token text in a token dictionary through either kind of iterator, and the token
// category of a data item.
//
//   std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(
//       dictionary.GetIterator());
//   TokenValue value;
//   if (token_dict_utils::GetTokenValue(it.get(), "ka", /*reverse=*/true, language,
//                                       /*is_source=*/true, &value)) ...
//
// A text that is not found is logged at warning severity with its byte length (the text itself
// at verbosity 1) and leaves the iterator reset. The overloads without `reverse` take the flag
// `uses_reverse_token_dict`. Thread-compatible: iterators belong to the caller.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_DICT_UTILS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_DICT_UTILS_H_

#include <cstdint>
#include <string>

#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager_interface.h"
#include "i18n/input/engine/hmm/public/token_dictionary_interface.h"

// Whether token strings are looked up reversed when the caller does not say (default true).
ABSL_DECLARE_FLAG(bool, uses_reverse_token_dict);

namespace i18n_input {
namespace engine {
namespace hmm {
namespace token_dict_utils {

// Looks `text` up as one source-side (or target-side) token of `language` (26: any), reversed by
// code points first when `reverse`. Fills `*value` (when given) and answers true when found.
// The depth-first form leaves the iterator as it found it; a found token whose query cannot be
// popped again is a broken iterator and stops the process.
bool GetTokenValue(TokenDictionaryIterator* iterator, absl::string_view text, bool reverse,
                   int32_t language, bool is_source, TokenValue* value);
bool GetTokenValue(TokenDictionaryIterator* iterator, absl::string_view text, int32_t language,
                   bool is_source, TokenValue* value);
// The breadth-first form offers the text's characters as inputs on vertices 0, 1, ... and reads
// the tokens prepared at the last vertex; the iterator is reset from vertex 0 afterwards.
bool GetTokenValue(TokenDictionaryBFSIterator* iterator, absl::string_view text, bool reverse,
                   int32_t language, bool is_source, TokenValue* value);
bool GetTokenValue(TokenDictionaryBFSIterator* iterator, absl::string_view text, int32_t language,
                   bool is_source, TokenValue* value);

// The id of a token the caller knows to be in the dictionary (source side, any language); 0
// when it is not there after all.
uint64_t GetTokenIdOrDie(TokenDictionaryIterator* iterator, absl::string_view text);

}  // namespace token_dict_utils

namespace token_category {

// The token category of data item `data_id`: a word dictionary's supported category or a token
// dictionary's category; -2 for other kinds, unknown ids and models that cannot be made.
int32_t GetTokenCategory(const std::string& data_id, DataManagerInterface* data_manager);

}  // namespace token_category
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_DICT_UTILS_H_

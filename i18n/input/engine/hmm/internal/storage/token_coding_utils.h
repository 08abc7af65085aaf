// Token coding utilities: the key strings under which user and mutable word dictionaries store
// their entries, made of token values and split back into token texts, and the lookup of the
// tokens of typed source text or of a target word through a token dictionary.
//
//   std::vector<TokenValue> values;   // last token first
//   if (token_coding_utils::GetReversedTokenValuesFromSourceTokens(
//           &dictionary, dictionary.IsTokenStringReversed(), tokens, languages, &values)) {
//     std::string key;
//     token_coding_utils::EncodeReversedTokenValuesToKeyString(values, key_reversed, &key);
//   }
//
// A key string is the concatenation of the tokens' encoded strings with no separator; only a
// dictionary that understands those encodings splits it again. The key-order flag says whether
// a key holds the last token first (true) or the tokens in text order (false). Token-value lists
// here always hold the last token first.
//
// Errors: functions answer false; a token that is not found is logged at warning severity with
// its byte length (its text only at verbosity 1, since it is what the user typed). Stateless and
// thread-compatible: dictionaries and iterators belong to the caller.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_CODING_UTILS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_CODING_UTILS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/public/token_dictionary_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace token_coding_utils {

// Writes the key of `values` (last token first) into `*key`: in the given order when
// `key_reversed`, else from the last element back (text order).
void EncodeReversedTokenValuesToKeyString(absl::Span<const TokenValue> values, bool key_reversed,
                                          std::string* key);

// Splits `key` into token texts (in reading order) and their languages, appended to the
// (normally empty) lists, in text order. False when an argument is missing or the dictionary
// cannot split the key (what it appended stays).
bool DecodeTokensFromKeyString(const TokenDictionaryInterface* dictionary, const std::string& key,
                               bool key_reversed, std::vector<std::string>* texts,
                               std::vector<int>* languages);

// Looks up each source token (text order, one language each) and writes their values last
// token first. `reverse`: the dictionary stores token strings reversed. False when the
// dictionary offers no iterator or a token is not found (the values of the tokens after it in
// text order are written).
bool GetReversedTokenValuesFromSourceTokens(const TokenDictionaryInterface* dictionary,
                                            bool reverse,
                                            absl::Span<const std::string> source_tokens,
                                            absl::Span<const int32_t> languages,
                                            std::vector<TokenValue>* values);

// Looks up the target token of each character of `target` and writes them last character
// first. False when the dictionary offers no iterator or a character has no target token.
bool GetReversedTokenValuesFromTargetString(const TokenDictionaryInterface* dictionary,
                                            absl::string_view target,
                                            std::vector<TokenValue>* values);

// Forgets every input of a breadth-first iterator.
void ResetTokenDictIterator(TokenDictionaryBFSIterator* iterator);

}  // namespace token_coding_utils
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_CODING_UTILS_H_

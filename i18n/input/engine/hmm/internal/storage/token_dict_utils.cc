/*
 * Looks one token text up in a token dictionary, through either a depth-first iterator that takes
 * pushed query segments or a breadth-first one that takes per-character inputs. Also reads the
 * token category of a data item from the data manager. Both lookups reverse the text by code
 * points first when asked, log a miss through LogLookupFailure, and return the iterator to its
 * starting state before returning. The flag defined here supplies the reverse setting for the
 * overloads that omit it. GetTokenCategory chooses a dictionary interface by the data item's type
 * and releases the model reference it takes.
 */
#include "i18n/input/engine/hmm/internal/storage/token_dict_utils.h"

#include <memory>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/public/dictionary_interface.h"
#include "i18n/input/engine/hmm/public/tagged_refcounted_ptr.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

ABSL_FLAG(bool, uses_reverse_token_dict, true, "");

namespace i18n_input {
namespace engine {
namespace hmm {
namespace token_dict_utils {
namespace {

// The text is what the user typed: its length at warning severity, the text only verbosely.
void LogLookupFailure(absl::string_view text, int32_t language, bool is_source) {
  LOG(WARNING) << "Failed to look up token: (" << text.size() << " bytes), language: " << language
               << ", is_source: " << (is_source ? 1 : 0);
  VLOG(1) << "Failed to look up token: " << text;
}

// Example: with reverse, "ka" becomes "ak". Reversal works on UTF-8 characters, so multibyte
// characters stay whole.
std::string QueryText(absl::string_view text, bool reverse) {
  return reverse ? string_utils::ReverseUTF8String(text) : std::string(text);
}

}  // namespace

bool GetTokenValue(TokenDictionaryIterator* iterator, absl::string_view text, bool reverse,
                   int32_t language, bool is_source, TokenValue* value) {
  if (iterator == nullptr) return false;
  const std::string query = QueryText(text, reverse);
  // Source and target queries go to different push methods. The category is always kAnyCategory,
  // so a dictionary of any category may match.
  if (is_source) {
    iterator->PushSource(token_utils::kAnyCategory, language, query);
  } else {
    iterator->PushTarget(token_utils::kAnyCategory, language, query);
  }
  // Its return value is ignored; the TokenDictionary iterator always returns false here, and the
  // result is still read through Done.
  iterator->PushSeparator();
  if (iterator->Done()) {
    LogLookupFailure(text, language, is_source);
    // A miss resets the whole iterator, so the next lookup starts from an empty query; the test
    // that reuses one iterator depends on this.
    iterator->Reset();
    return false;
  }
  if (value != nullptr) iterator->GetTokenValue(value);
  // Pop removes the pushed query so the same iterator can serve the next lookup; on a found token
  // it must succeed.
  CHECK(iterator->Pop()) << "token_iter->Pop()";
  return true;
}

bool GetTokenValue(TokenDictionaryIterator* iterator, absl::string_view text, int32_t language,
                   bool is_source, TokenValue* value) {
  return GetTokenValue(iterator, text, absl::GetFlag(FLAGS_uses_reverse_token_dict), language,
                       is_source, value);
}

bool GetTokenValue(TokenDictionaryBFSIterator* iterator, absl::string_view text, bool reverse,
                   int32_t language, bool is_source, TokenValue* value) {
  if (iterator == nullptr) return false;
  const std::string query = QueryText(text, reverse);
  // The inputs view these characters, which must live until the entries are prepared.
  std::vector<std::string> characters;
  string_utils::SplitToUTF8Chars(query, &characters);
  // Example: "abc" with reverse gives inputs "c", "b", "a" spanning vertices 0-1, 1-2 and 2-3, and
  // entries are prepared at vertex 3.
  for (size_t i = 0; i < characters.size(); ++i) {
    TokenDictionaryBFSIterator::TokenDictBFSIteratorInput input;
    input.start = static_cast<int32_t>(i);
    input.end = static_cast<int32_t>(i + 1);
    input.weight = 0;
    input.text = characters[i];
    input.unit_count = 1;
    input.edge_index = 0;
    // Only the first character may start a token; every input may continue.
    input.can_start = i == 0;
    input.can_continue = true;
    input.continuable = true;
    input.property_bits = 0;
    // Type 0 marks a source input and 2 a target input, as the recording test checks.
    input.type = is_source ? 0 : 2;
    input.category = token_utils::kAnyCategory;
    input.language = language;
    iterator->Add(input);
  }
  iterator->PrepareEntries(static_cast<int>(characters.size()));
  const bool found = !iterator->Done();
  if (!found) {
    LogLookupFailure(text, language, is_source);
  } else if (value != nullptr) {
    iterator->GetTokenValue(value);
  }
  // The reset runs on both outcomes, after any value has been read.
  iterator->ResetFrom(0);
  return found;
}

bool GetTokenValue(TokenDictionaryBFSIterator* iterator, absl::string_view text, int32_t language,
                   bool is_source, TokenValue* value) {
  return GetTokenValue(iterator, text, absl::GetFlag(FLAGS_uses_reverse_token_dict), language,
                       is_source, value);
}

// Uses the flag's reverse setting and any language. A miss returns 0; nothing here stops the
// process.
uint64_t GetTokenIdOrDie(TokenDictionaryIterator* iterator, absl::string_view text) {
  TokenValue value;
  value.language = token_utils::kUnknownLanguage;
  if (!GetTokenValue(iterator, text, token_utils::kUnknownLanguage, /*is_source=*/true, &value)) {
    return 0;
  }
  return value.id;
}

}  // namespace token_dict_utils

namespace token_category {

// Example: a USER_DICTIONARY_DATA item whose model was initialized with category 3 gives 3. An
// item type outside both groups, or an id with no data info, gives kNoCategory before any model is
// taken.
int32_t GetTokenCategory(const std::string& data_id, DataManagerInterface* data_manager) {
  if (data_manager == nullptr) return token_utils::kNoCategory;
  const DataInfo* info = data_manager->GetDataInfo(data_id);
  if (info == nullptr) return token_utils::kNoCategory;
  bool word_dictionary = false;
  switch (info->data_type) {
    case proto::STATIC_DICTIONARY_DATA:
    case proto::USER_DICTIONARY_DATA:
    case proto::OPTIONAL_DICTIONARY_DATA:
    case proto::SINGLE_TRIE_STATIC_DICTIONARY_DATA:
    case proto::SINGLE_TRIE_USER_DICTIONARY_DATA:
    case proto::SINGLE_TRIE_OPTIONAL_DICTIONARY_DATA:
      word_dictionary = true;
      break;
    case proto::TOKEN_DICTIONARY_DATA:
      break;
    default:
      return token_utils::kNoCategory;
  }
  // RefAndGetDataModel adds a reference, which DecRef releases once the category is read. A model
  // of the wrong interface leaves kNoCategory.
  TaggedRefcountedPtr<DataModelInterface>* model = data_manager->RefAndGetDataModel(data_id);
  if (model == nullptr) return token_utils::kNoCategory;
  int32_t category = token_utils::kNoCategory;
  if (word_dictionary) {
    if (const auto* dictionary = dynamic_cast<const DictionaryInterface*>(model->value())) {
      category = dictionary->GetSupportedTokenCategory();
    }
  } else if (const auto* dictionary =
                 dynamic_cast<const TokenDictionaryInterface*>(model->value())) {
    category = dictionary->GetCategory();
  }
  model->DecRef();
  return category;
}

}  // namespace token_category
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

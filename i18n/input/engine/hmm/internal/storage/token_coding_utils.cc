/*
 * Builds and splits the key strings that store token sequences, and looks tokens up through a
 * token dictionary. Lookups go through LookUpReversed, which picks the dictionary's depth-first
 * iterator, or its breadth-first one only when the first is missing, and then fills a value list
 * last token first. Encoding concatenates those values' encoded strings in either key order.
 * Decoding asks the dictionary to split a key, re-reverses texts the dictionary stores reversed
 * and restores text order.
 */
#include "i18n/input/engine/hmm/internal/storage/token_coding_utils.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/log.h"
#include "i18n/input/engine/hmm/internal/storage/token_dict_utils.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace token_coding_utils {
namespace {

using DepthFirstIterator = std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter>;
using BreadthFirstIterator =
    std::unique_ptr<TokenDictionaryBFSIterator, TokenDictionaryIteratorDeleter>;

// Looks up texts[i] (language languages[i]) into values[n - 1 - i], last text first, through
// whichever iterator the dictionary offers. False when it offers none or a lookup fails.
bool LookUpReversed(const TokenDictionaryInterface* dictionary, bool reverse,
                    absl::Span<const std::string> texts, absl::Span<const int32_t> languages,
                    bool is_source, bool log_missing_iterator, std::vector<TokenValue>* values) {
  // The depth-first iterator is preferred; the breadth-first one is requested only when none is
  // offered.
  DepthFirstIterator depth_first(dictionary->GetIterator());
  BreadthFirstIterator breadth_first;
  if (depth_first == nullptr) breadth_first.reset(dictionary->GetBFSIterator());
  if (depth_first == nullptr && breadth_first == nullptr) {
    if (log_missing_iterator) LOG(WARNING) << " Both DFS and BFS iterator are NULL.";
    return false;
  }
  if (depth_first != nullptr) {
    // Resets the chosen iterator before the first lookup.
    depth_first->Reset();
  } else {
    ResetTokenDictIterator(breadth_first.get());
  }
  const size_t n = texts.size();
  // `values` is sized to the text count up front, so when a lookup fails, the slots for texts not
  // yet looked up hold default values. `languages` must have at least `n` entries; both public
  // callers ensure this.
  values->resize(n);
  // Counts `i` down from n − 1 to 0 without unsigned wrap-around; with no texts the loop is
  // skipped and the result is true. Text `i` lands in slot n − 1 − i, so for texts A, B, C the
  // values come out as C, B, A.
  for (size_t i = n; i-- > 0;) {
    TokenValue* value = &(*values)[n - 1 - i];
    const bool found = depth_first != nullptr
                           ? token_dict_utils::GetTokenValue(depth_first.get(), texts[i], reverse,
                                                             languages[i], is_source, value)
                           : token_dict_utils::GetTokenValue(breadth_first.get(), texts[i], reverse,
                                                             languages[i], is_source, value);
    // Stops at the first missing token; the tokens after it in text order already have their
    // values.
    if (!found) return false;
  }
  return true;
}

}  // namespace

void EncodeReversedTokenValuesToKeyString(absl::Span<const TokenValue> values, bool key_reversed,
                                          std::string* key) {
  // The key is rebuilt from scratch, so any earlier contents are dropped.
  key->clear();
  if (key_reversed) {
    for (const TokenValue& value : values) key->append(value.encoded_string);
  } else {
    // Walks the last-token-first list backwards to restore text order. For example, values C, B, A
    // for the text "A B C" give the encodings of A, B and C in turn, while the reversed form keeps
    // C, B, A.
    for (size_t i = values.size(); i-- > 0;) key->append(values[i].encoded_string);
  }
}

bool DecodeTokensFromKeyString(const TokenDictionaryInterface* dictionary, const std::string& key,
                               bool key_reversed, std::vector<std::string>* texts,
                               std::vector<int>* languages) {
  if (dictionary == nullptr || texts == nullptr || languages == nullptr) return false;
  // Decoding starts at byte 0 of the key, in the dictionary's own category.
  int position = 0;
  if (!dictionary->GetTokenStringsFromEncodedString(dictionary->GetCategory(), key, &position,
                                                    texts, languages)) {
    return false;
  }
  // Texts the dictionary stores reversed are turned back per UTF-8 character, not per byte.
  if (dictionary->IsTokenStringReversed()) {
    for (std::string& text : *texts) text = string_utils::ReverseUTF8String(text);
  }
  // A key holding the last token first is flipped, so both lists end in text order.
  if (key_reversed) {
    std::reverse(texts->begin(), texts->end());
    std::reverse(languages->begin(), languages->end());
  }
  return true;
}

bool GetReversedTokenValuesFromSourceTokens(const TokenDictionaryInterface* dictionary,
                                            bool reverse,
                                            absl::Span<const std::string> source_tokens,
                                            absl::Span<const int32_t> languages,
                                            std::vector<TokenValue>* values) {
  // Every source token needs a language, so a shorter language list is refused before any lookup.
  if (dictionary == nullptr || values == nullptr || languages.size() < source_tokens.size()) {
    return false;
  }
  return LookUpReversed(dictionary, reverse, source_tokens, languages, /*is_source=*/true,
                        /*log_missing_iterator=*/true, values);
}

bool GetReversedTokenValuesFromTargetString(const TokenDictionaryInterface* dictionary,
                                            absl::string_view target,
                                            std::vector<TokenValue>* values) {
  if (dictionary == nullptr || values == nullptr) return false;
  std::vector<std::string> characters;
  // Each UTF-8 character of `target` is looked up as one target token, with an unknown language.
  string_utils::SplitToUTF8Chars(target, &characters);
  const std::vector<int32_t> languages(characters.size(), token_utils::kUnknownLanguage);
  // Target strings are not treated as reversed, and a missing iterator fails without a warning.
  return LookUpReversed(dictionary, /*reverse=*/false, characters, languages,
                        /*is_source=*/false, /*log_missing_iterator=*/false, values);
}

void ResetTokenDictIterator(TokenDictionaryBFSIterator* iterator) {
  // Restarts the breadth-first iterator from position 0; a null iterator is ignored.
  if (iterator != nullptr) iterator->ResetFrom(0);
}

}  // namespace token_coding_utils
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

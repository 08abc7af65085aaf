/*
 * Title-cases the output strings of a text: tokens with a letter get an upper-case first
 * character, except minor words that are neither the first nor the last word of their unit.
 * ProcessTextUnit classifies each token with DetermineTokenClass, capitalizes ordinary words at
 * once, and holds back the latest minor word, which it capitalizes only if no ordinary word
 * follows. Only raw_string_ is rewritten, through SetRawString.
 */
#include "nlp/postproc/legacy/titlecase.h"

#include <string>

#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "i18n/utf8/letters_and_case.h"

namespace nlp {
namespace legacy_postproc {
namespace {

// Works on a copy of the output string and writes it back, so the matching string is left as it
// was.
void CapitalizeFirst(::Token* token) {
  std::string raw = token->raw_string_;
  UTF8UpperFirstChar(&raw);
  token->SetRawString(raw);
}

}  // namespace

TitleCase::TitleCase()
    : minor_words_{"a",  "an",   "the", "and", "or",   "nor", "as",   "at",   "atop", "by",
                   "for", "in", "into", "of",  "on",  "onto", "to",  "unto", "upon"} {}

bool TitleCase::Process(PreProcText* text) const {
  for (int u = 0; u < text->NUnits(); ++u) ProcessTextUnit(text->GetUnit(u));
  return true;
}

bool TitleCase::ProcessTextUnit(TextUnit* unit) const {
  // Tokens without letters change neither variable, so leading punctuation does not use up the
  // first word and trailing punctuation does not hide the last: in "a tale to .", "to" becomes
  // "To".
  bool at_first_word = true;
  ::Token* pending_minor_word = nullptr;
  for (int i = 0; i < unit->NTokens(); ++i) {
    ::Token* token = unit->GetToken(i);
    TokenClass token_class = DetermineTokenClass(token->raw_string_);
    // A title's first word is capitalised even when it is a minor word.
    if (token_class == kMinorWord && at_first_word) token_class = kWord;
    switch (token_class) {
      case kNoLetter:
        break;
      case kMinorWord:
        pending_minor_word = token;
        at_first_word = false;
        break;
      case kWord:
        CapitalizeFirst(token);
        pending_minor_word = nullptr;
        at_first_word = false;
        break;
      // Not reached with the three classes DetermineTokenClass returns; the warning covers any
      // other value.
      default:
        LOG(WARNING) << "Invalid value " << static_cast<int>(token_class)
                     << " returned by DetermineTokenClass";
        break;
    }
  }
  // So is its last word.
  if (pending_minor_word != nullptr) CapitalizeFirst(pending_minor_word);
  return true;
}

// Walks code points until the first letter, then looks up the whole token among the minor words,
// case-sensitively, so "Of" is kWord. An empty token or "--" ends the loop and gives kNoLetter.
TitleCase::TokenClass TitleCase::DetermineTokenClass(const std::string& word) const {
  const char* p = word.data();
  const char* const end = p + word.size();
  while (p < end) {
    int length = 0;
    const bool is_letter = IsVorpexUTF8Letter(p, end, &length);
    if (is_letter) return minor_words_.contains(word) ? kMinorWord : kWord;
    // A malformed byte still advances, so the walk always ends.
    p += length > 0 ? length : 1;
  }
  return kNoLetter;
}

bool TitleCase::IsUpperChar(const char* p, int len) const {
  // Only single-byte ASCII counts, so any multi-byte upper-case letter gives false.
  return len == 1 && absl::ascii_isupper(static_cast<unsigned char>(*p));
}

}  // namespace legacy_postproc
}  // namespace nlp

/*
 * Cuts one token of a script written without spaces into pieces. Tokenize takes the script group
 * of the token's first character that is not Common, then either splits it into single characters
 * (use_char_segmenter) or sends Thai, Hangul and Han text to the process-wide slim segmenter,
 * whose words are joined with blanks. In both modes TextToTokens turns that blank-separated text
 * into tokens, which are all marked fixed. The pieces are then dropped unless they rebuild the
 * token exactly. Initialize reads the single option and obtains the shared segmenter.
 */
#include "nlp/preproc/upp2/universal_preproc_segment.h"

#include <algorithm>
#include <string>

#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "i18n/utf8/encodingutils.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/upp2/rule_helpers.h"
#include "nlp/preproc/upp2/lumo_slim_segmenter.h"
#include "nlp/preproc/upp2/unicode_script.h"

namespace nlp {
namespace universal_preprocessor {
namespace {

// The group of the first character of `text` whose script is not Common; Common when none is.
int FirstScriptGroup(absl::string_view text) {
  const char* p = text.data();
  const char* const end = text.data() + text.size();
  while (p < end) {
    int c = 0;
    // std::max keeps the step at least one byte even when decoding reports no length, so the loop
    // always advances.
    p += std::max(1, EncodingUtils::DecodeUTF8Char(p, static_cast<int>(end - p), &c));
    const UnicodeScript script = GetUnicodeScript(c);
    // Digits and punctuation are Common and are skipped, so for "2020年" the group comes from 年,
    // which is Han.
    if (script != UScript_Common) return ScriptGroup(script);
  }
  return UScript_Common;
}

bool IsAsciiDigit(absl::string_view character) {
  // Only a one-byte character can be an ASCII digit, so multi-byte digits are never kept together
  // with their neighbours.
  return character.size() == 1 && absl::ascii_isdigit(static_cast<unsigned char>(character[0]));
}

// The characters of `text` separated by blanks, runs of ASCII digits kept together.
std::string CharactersWithBlanks(absl::string_view text) {
  std::string result;
  bool previous_was_digit = false;
  const char* p = text.data();
  const char* const end = text.data() + text.size();
  while (p < end) {
    int c = 0;
    const int length =
        std::max(1, EncodingUtils::DecodeUTF8Char(p, static_cast<int>(end - p), &c));
    const absl::string_view character(p, length);
    p += length;
    const bool is_digit = IsAsciiDigit(character);
    // A blank goes before every character except the first, and except a digit that follows a
    // digit: "東京2020" becomes "東 京 2020".
    if (!result.empty() && !(is_digit && previous_was_digit)) result.push_back(' ');
    absl::StrAppend(&result, character);
    previous_was_digit = is_digit;
  }
  return result;
}

// The pieces are joined with no separator, so a character the segmenter dropped or changed makes
// the comparison fail.
bool RebuildsText(const std::vector<Token>& pieces, absl::string_view text) {
  std::string joined;
  for (const Token& piece : pieces) absl::StrAppend(&joined, piece.text());
  return joined == text;
}

}  // namespace

absl::Status UniversalPreprocSegment::Initialize(absl::string_view options) {
  // Reset first, so that calling Initialize again without the key gives the default rather than
  // the previous value.
  use_char_segmenter_ = false;
  const absl::StatusOr<ComponentUtilities::OptionList> items =
      rule_internal::ParseOptions(options);
  if (!items.ok()) return items.status();
  for (const auto& item : *items) {
    if (item.first == "use_char_segmenter") {
      if (!absl::SimpleAtob(item.second, &use_char_segmenter_)) {
        return absl::InvalidArgumentError(
            absl::StrCat("use_char_segmenter is not a boolean: '", item.second, "'"));
      }
    } else {
      // An unknown key is only logged; Initialize still succeeds.
      LOG(WARNING) << "unknown argument: '" << item.first << "'";
    }
  }
  // The result is discarded; the call makes sure the shared segmenter is obtained during
  // Initialize rather than inside the first Tokenize.
  LUMOSlimSegmenter::Get();
  return absl::OkStatus();
}

void UniversalPreprocSegment::Tokenize(i18n::languages::Language /*language*/,
                                       const std::list<Token>& /*tokens*/,
                                       const std::list<Token>::const_iterator& current,
                                       std::vector<Token>* new_tokens) const {
  const std::string& text = current->text();
  const int group = FirstScriptGroup(text);
  // A token with no script at all, such as "123", gets no pieces and so stays whole.
  if (group == UScript_Common) return;
  if (use_char_segmenter_) {
    if (!IsNoSpaceGroup(group)) return;
    TextToTokens(CharactersWithBlanks(text), new_tokens);
  } else {
    // In word mode only these three groups reach the segmenter; another no-space script such as
    // Lao is left alone.
    if (group != UScript_Thai && group != UScript_Hangul && group != UScript_Han) return;
    ProcessWithLUMOSegmenter(text, new_tokens);
  }
  // Pieces are marked fixed before the check, because a failed check discards them anyway.
  for (Token& piece : *new_tokens) piece.set_is_fixed(true);
  // With the answer "東京" for "東京都" the join is shorter than the text, so every piece is discarded
  // and the token stays whole.
  if (!RebuildsText(*new_tokens, text)) new_tokens->clear();
}

void UniversalPreprocSegment::ProcessWithLUMOSegmenter(absl::string_view text,
                                                       std::vector<Token>* new_tokens) const {
  std::vector<std::string> segments;
  LUMOSlimSegmenter::Get()->Segment(text, &segments);
  // An empty answer adds no pieces, so the token is left alone.
  if (segments.empty()) return;
  // Joining with blanks lets TextToTokens split the string back into the segmenter's words.
  TextToTokens(absl::StrJoin(segments, " "), new_tokens);
}

REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocSegment);

}  // namespace universal_preprocessor
}  // namespace nlp

/*
 * Splits a token into an ASCII-digit number and the letters glued to it, for letters of the
 * scripts in kNonWesternCharacters. Initialize compiles number_ once. Tokenize skips tokens
 * without an ASCII digit and pads the rest with blanks, so that the token's edges can stand in for
 * a neighbouring letter. It then rewrites the first match and hands the result to TextToTokens.
 */
#include "nlp/preproc/upp2/universal_preproc_numbers.h"

#include <utility>

#include "absl/strings/str_cat.h"
#include "nlp/preproc/upp2/rule_helpers.h"

namespace nlp {
namespace universal_preprocessor {

const char UniversalPreprocNumbers::kNonWesternCharacters[] =
    "\\p{Arabic}\\p{Armenian}\\p{Georgian}\\p{Hebrew}\\p{Bengali}\\p{Tamil}\\p{Telugu}"
    "\\p{Kannada}\\p{Gujarati}\\p{Malayalam}\\p{Gurmukhi}\\p{Devanagari}\\p{Sinhala}\\p{Khmer}"
    "\\p{Thai}\\p{Tibetan}\\p{Oriya}\\p{Myanmar}\\p{Lao}\\p{Ethiopic}\\p{Cherokee}"
    "\\p{Canadian_Aboriginal}";

absl::Status UniversalPreprocNumbers::Initialize(absl::string_view /*options*/) {
  // Groups 1 and 4 are one letter or blank on each side. Group 2 is the number: an optional sign,
  // an optional leading point, digits, comma or point groups, and an optional trailing plus. Group
  // 3 is only the inner repetition and is dropped by the replacement.
  auto number = rule_internal::Compile(absl::StrCat(
      "([", kNonWesternCharacters, "\\s])", "([\\+\\-]?\\.?\\d+([,\\.]\\d+)*\\+?)", "([",
      kNonWesternCharacters, "\\s])"));
  if (!number.ok()) return number.status();
  number_ = *std::move(number);
  return absl::OkStatus();
}

void UniversalPreprocNumbers::Tokenize(
    i18n::languages::Language /*language*/, const std::list<Token>& /*tokens*/,
    const std::list<Token>::const_iterator& current, std::vector<Token>* new_tokens) const {
  const std::string& text = current->text();
  if (!rule_internal::HasAsciiDigit(text)) return;
  std::string padded = absl::StrCat(" ", text, " ");
  // For example, " กข100 " matches "ข100 " and becomes " กข 100  ", which gives the pieces กข and
  // 100. A bare "123" matches between the two padding blanks and yields the single piece 123, not
  // an empty answer.
  if (rule_internal::ReplaceFirst(*number_, "\\1 \\2 \\4", &padded)) {
    TextToTokens(padded, new_tokens);
  } else {
    rule_internal::LogNoMatch(*this, padded);
  }
}

REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocNumbers);

}  // namespace universal_preprocessor
}  // namespace nlp

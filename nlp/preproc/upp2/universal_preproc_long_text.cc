/*
 * Reads a byte limit from the options and answers an over-long token with one fixed copy of it.
 * Initialize sets max_len_, which Tokenize then reads; with no options it keeps 5000.
 */
#include "nlp/preproc/upp2/universal_preproc_long_text.h"

#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "nlp/preproc/upp2/rule_helpers.h"

namespace nlp {
namespace universal_preprocessor {

absl::Status UniversalPreprocLongText::Initialize(absl::string_view options) {
  auto items = rule_internal::ParseOptions(options);
  if (!items.ok()) return items.status();
  for (const auto& [key, value] : *items) {
    if (key != "max_len") {
      return absl::InvalidArgumentError(absl::StrCat("Unknown option: '", key, "'"));
    }
    // SimpleAtoi parses into the int32_t field, so a value outside its range, such as 99999999999,
    // fails just as "ten" does. A repeated max_len key keeps the last value.
    if (!absl::SimpleAtoi(value, &max_len_)) {
      return absl::InvalidArgumentError(
          absl::StrCat("Could not parse integer value '", value, "'"));
    }
  }
  return absl::OkStatus();
}

void UniversalPreprocLongText::Tokenize(
    i18n::languages::Language /*language*/, const std::list<Token>& /*tokens*/,
    const std::list<Token>::const_iterator& current, std::vector<Token>* new_tokens) const {
  if (max_len_ < 0) return;
  const std::string& text = current->text();
  // The token must be strictly longer: with max_len=3, "abcd" (4 bytes) comes back as [abcd] and
  // "abc" is left alone. The cast is reached only for a non-negative max_len_.
  if (text.size() > static_cast<size_t>(max_len_)) {
    new_tokens->emplace_back(text, /*is_fixed=*/true);
  }
}

REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocLongText);

}  // namespace universal_preprocessor
}  // namespace nlp

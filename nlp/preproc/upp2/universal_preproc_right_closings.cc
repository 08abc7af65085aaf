#include "nlp/preproc/upp2/universal_preproc_right_closings.h"

#include <utility>

#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "nlp/preproc/upp2/rule_helpers.h"

namespace nlp {
namespace universal_preprocessor {

const char UniversalPreprocRightClosings::kClosingSymbols[] = ")]}\"'";

namespace {
// A trailing run of this many identical bytes is cut off whole.
constexpr size_t kMinSequence = 48;
}  // namespace

absl::Status UniversalPreprocRightClosings::Initialize(absl::string_view /*options*/) {
  auto closing =
      rule_internal::Compile(absl::StrCat("(.)([", RE2::QuoteMeta(kClosingSymbols), "] )"));
  if (!closing.ok()) return closing.status();
  closing_ = *std::move(closing);
  return absl::OkStatus();
}

void UniversalPreprocRightClosings::Tokenize(
    i18n::languages::Language /*language*/, const std::list<Token>& /*tokens*/,
    const std::list<Token>::const_iterator& current, std::vector<Token>* new_tokens) const {
  const std::string& text = current->text();
  if (text.empty()) return;
  // The closing symbols' bytes; the NUL byte passes as well.
  const absl::string_view quick_bytes(kClosingSymbols, sizeof(kClosingSymbols));
  if (quick_bytes.find(text.back()) == absl::string_view::npos) return;

  const size_t last_other = text.find_last_not_of(text.back());
  if (last_other != std::string::npos && text.size() - last_other - 1 >= kMinSequence) {
    new_tokens->emplace_back(text.substr(0, last_other + 1));
    new_tokens->emplace_back(text.substr(last_other + 1), /*is_fixed=*/true);
    VLOG(1) << "Split sequence into " << (*new_tokens)[0] << " " << (*new_tokens)[1];
    return;
  }
  // Without blanks or line breaks in the token the one place the expression can match is the
  // closing symbol at the end (followed by the padding blank) after any other character: it
  // comes off as a piece of its own.
  if (text.back() != '\0' && text.size() >= 2 && text.find_first_of(" \n") == std::string::npos &&
      static_cast<unsigned char>(text[text.size() - 2]) < 0x80) {
    new_tokens->emplace_back(absl::string_view(text).substr(0, text.size() - 1));
    new_tokens->emplace_back(absl::string_view(text).substr(text.size() - 1));
    return;
  }
  std::string padded = absl::StrCat(text, " ");
  if (rule_internal::ReplaceFirst(*closing_, "\\1 \\2", &padded)) {
    TextToTokens(padded, new_tokens);
  } else {
    VLOG(1) << "No match for right closings: " << text;
  }
}

REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocRightClosings);

}  // namespace universal_preprocessor
}  // namespace nlp

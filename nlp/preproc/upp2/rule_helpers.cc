/*
 * Thin helpers shared by the rule components: RE2 compilation and replacement, the component
 * option parser with ':' as separator, an ASCII digit scan and the verbose no-match line. Compile
 * turns a failed compilation into an INTERNAL status that carries RE2's error text, and the
 * replace helpers report only whether anything changed.
 */
#include "nlp/preproc/upp2/rule_helpers.h"

#include <utility>

#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"

namespace nlp {
namespace universal_preprocessor {
namespace rule_internal {

absl::StatusOr<std::unique_ptr<RE2>> Compile(absl::string_view pattern) {
  // The view is passed to RE2 by data and size, so patterns need not be NUL-terminated.
  auto re = std::make_unique<RE2>(re2::StringPiece(pattern.data(), pattern.size()));
  if (!re->ok()) {
    return absl::InternalError(
        absl::StrCat("Could not compile '", pattern, "': ", re->error()));
  }
  return re;
}

bool ReplaceFirst(const RE2& re, absl::string_view rewrite, std::string* text) {
  // RE2::Replace rewrites only the leftmost match, and the rewrite may refer to capture groups
  // such as \1.
  return RE2::Replace(text, re, re2::StringPiece(rewrite.data(), rewrite.size()));
}

bool ReplaceAll(const RE2& re, absl::string_view rewrite, std::string* text) {
  // GlobalReplace returns the number of replacements: two give true and zero give false.
  return RE2::GlobalReplace(text, re, re2::StringPiece(rewrite.data(), rewrite.size())) > 0;
}

absl::StatusOr<ComponentUtilities::OptionList> ParseOptions(absl::string_view options) {
  return ComponentUtilities::ParseOptionsWithStatus(options, ':');
}

bool HasAsciiDigit(absl::string_view text) {
  for (char c : text) {
    // The cast to unsigned char keeps bytes above 0x7F from becoming negative. Only '0' to '9'
    // count, so digits of other scripts in UTF-8 give false.
    if (absl::ascii_isdigit(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

void LogNoMatch(const UniversalPreprocComponent& component, absl::string_view text) {
  // The line is written only at verbosity 1 or higher.
  VLOG(1) << "No match for " << component.GetShortName() << ": " << text;
}

}  // namespace rule_internal
}  // namespace universal_preprocessor
}  // namespace nlp

// Fuzz target: the glob utilities over arbitrary patterns. Escaping and unescaping are inverse;
// cleaning up escapes is idempotent and keeps what the pattern names; every translation is
// anchored, and a pattern of printable ASCII without classes or escapes translates into an
// expression that RE2 accepts, under every option set. A pattern that names one literal path
// translates into an expression matching exactly that path. Brace expansion never makes a
// pattern longer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/strings/match.h"
#include "absl/strings/string_view.h"
#include "file/base/glob.h"
#include "re2/re2.h"

namespace {

bool IsPrintableAscii(absl::string_view text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

void CheckTranslation(absl::string_view glob, const util::GlobOptions& options) {
  const std::string regexp = util::GlobToRegexp(glob, options);
  CHECK(absl::StartsWith(regexp, "^") && absl::EndsWith(regexp, "$")) << regexp;
  if (!IsPrintableAscii(glob)) return;
  std::string literal;
  const bool is_literal = util::GlobUnescape(glob, &literal);
  const bool simple = glob.find_first_of("[\\") == absl::string_view::npos;
  if (!is_literal && !simple) return;
  RE2::Options re2_options;
  re2_options.set_log_errors(false);
  const RE2 re(regexp, re2_options);
  CHECK(re.ok()) << glob << " -> " << regexp << ": " << re.error();
  if (is_literal) CHECK(RE2::FullMatch(literal, re)) << glob << " -> " << regexp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view input(reinterpret_cast<const char*>(data), size);

  std::string unescaped;
  CHECK(util::GlobUnescape(util::GlobEscape(input), &unescaped));
  CHECK_EQ(unescaped, input);

  const std::string cleaned = util::CleanUpGlob(input);
  CHECK_LE(cleaned.size(), size);
  CHECK_EQ(util::CleanUpGlob(cleaned), cleaned);
  std::string from_input;
  std::string from_cleaned;
  CHECK_EQ(util::GlobUnescape(input, &from_input), util::GlobUnescape(cleaned, &from_cleaned));
  CHECK_EQ(from_input, from_cleaned);

  for (int bits = 0; bits < 8; ++bits) {
    util::GlobOptions options;
    options.match_leading_dots = (bits & 1) != 0;
    options.match_leading_underscores = (bits & 2) != 0;
    options.allow_double_star = (bits & 4) != 0;
    CheckTranslation(input, options);
  }

  // The number of expansions grows with the product of the groups' sizes: a short prefix keeps
  // each run small.
  const absl::string_view braces = input.substr(0, 32);
  std::vector<std::string> expanded;
  util::ExpandBraces(braces, &expanded);
  CHECK(!expanded.empty());
  for (const std::string& pattern : expanded) CHECK_LE(pattern.size(), braces.size());
  return 0;
}

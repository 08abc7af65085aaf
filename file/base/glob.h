// Glob utilities of the file layer: escaping and unescaping glob patterns, cleaning up needless
// escapes, expanding braces, and turning a glob into an equivalent regular expression.
//
// A glob names paths: '*' and '?' match within one path component, "[...]" is a character class,
// '\' escapes the character after it. The special characters are '*', '?', '[' and '\'.
//
//   util::GlobToRegexp("*.txt", {});          // "^(?:[^/._][._]*)*\.txt$"
//   util::ExpandBraces("a{b,c}", &patterns);  // appends "ab" and "ac"
//
// Every function is pure and thread-safe. None of them checks that a pattern is well formed: an
// unbalanced class or brace is translated as far as it goes and never read out of bounds.
#ifndef FILE_BASE_GLOB_H_
#define FILE_BASE_GLOB_H_

#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace util {

// How GlobToRegexp treats wildcards at the start of a path component and "**".
struct GlobOptions {
  // A wildcard may match a '.' that starts a path component.
  bool match_leading_dots = false;
  // A wildcard may match a '_' that starts a path component.
  bool match_leading_underscores = false;
  // "**" matches across '/'.
  bool allow_double_star = false;
};

// `s` with every glob special character ('*', '?', '[', '\') preceded by '\', so that a match of
// the result names exactly `s`.
std::string GlobEscape(absl::string_view s);

// Replaces `*out` with `glob` without its escapes. True when `glob` held no unescaped special
// character (it then names exactly `*out`); a bare '*', '?' or '[', or a '\' at the very end
// (copied as it is), gives false.
bool GlobUnescape(absl::string_view glob, std::string* out);

// `glob` without the '\' escapes of characters that are not special; escapes of special
// characters, and a '\' at the very end, stay.
std::string CleanUpGlob(absl::string_view glob);

// A regular expression (RE2 syntax, anchored with '^' and '$') that matches the paths `glob`
// matches under `options`. '/' is never matched by a wildcard other than an allowed "**".
std::string GlobToRegexp(absl::string_view glob, const GlobOptions& options);

// Appends to `out` every pattern that the braces of `pattern` stand for, in order:
// "a{b,c{d,e}}f" gives "abf", "acdf" and "acef"; a pattern without braces is appended unchanged.
// A '}' outside braces is an ordinary character; a brace left open runs to the end of the pattern.
// The number of results grows with the product of the alternatives of every group.
void ExpandBraces(absl::string_view pattern, std::vector<std::string>* out);

}  // namespace util

#endif  // FILE_BASE_GLOB_H_

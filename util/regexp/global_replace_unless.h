// `re2::GlobalReplaceUnless`: RE2's global replace, except that a match is left alone when a
// second pattern, the exception, matches at its start.
//
//   std::string text = "abc def ab";
//   re2::GlobalReplaceUnless(&text, RE2("[a-z]+"), RE2("ab"), "X");  // 1; text is "abc X ab"
//
// Thread-safe for distinct texts (the patterns are only read).
#ifndef UTIL_REGEXP_GLOBAL_REPLACE_UNLESS_H_
#define UTIL_REGEXP_GLOBAL_REPLACE_UNLESS_H_

#include <string>

#include "re2/re2.h"

namespace re2 {

// Replaces every non-overlapping match of `pattern` in `*text` by `rewrite` (with \0 .. \16 group
// references filled in), except matches at whose start `unless` matches (within the match).
// Returns the number of replacements. Returns 0 and leaves `*text` untouched when the rewrite
// names more groups than `pattern` has (or above 16), when it is malformed, and when `pattern`
// matches the empty string somewhere (logged at ERROR).
int GlobalReplaceUnless(std::string* text, const RE2& pattern, const RE2& unless,
                        const StringPiece& rewrite);

}  // namespace re2

#endif  // UTIL_REGEXP_GLOBAL_REPLACE_UNLESS_H_

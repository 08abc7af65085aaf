/*
 * Table test of NUVIOx_StringReplace covering the first match versus every match, an empty pattern
 * or text, and a pattern absent from the text. It also checks that matches never overlap and that
 * replacements are not rescanned.
 */
#include "platform/string_replace.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

TEST(StringReplaceTest, Table) {
  struct Case {
    absl::string_view text, old_sub, new_sub;
    bool replace_all;
    absl::string_view want;
  };
  // "aaa" with "aa" gives "ba": the match at 0 ends at 2, so the overlapping match at 1 is never
  // tried.
  for (const Case& c : std::vector<Case>{
           {"U+4E2D", "U+", "", false, "4E2D"},
           {"U+U+1", "U+", "", false, "U+1"},
           {"U+U+1", "U+", "", true, "1"},
           {"aaa", "aa", "b", true, "ba"},   // non-overlapping, left to right
           {"abc", "", "x", true, "abc"},    // an empty pattern matches nothing
           {"abc", "z", "x", true, "abc"},
           {"", "a", "b", false, ""},
           {"xax", "a", "aa", true, "xaax"},  // replaced text is not rescanned
       }) {
    EXPECT_EQ(NUVIOx_StringReplace(c.text, c.old_sub, c.new_sub, c.replace_all), c.want)
        << "text: " << c.text << " old: " << c.old_sub << " all: " << c.replace_all;
  }
}

}  // namespace

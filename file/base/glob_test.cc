#include "file/base/glob.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "re2/re2.h"

namespace {

using ::testing::ElementsAre;

util::GlobOptions Options(bool dots, bool underscores, bool double_star) {
  util::GlobOptions options;
  options.match_leading_dots = dots;
  options.match_leading_underscores = underscores;
  options.allow_double_star = double_star;
  return options;
}

TEST(GlobToRegexpTest, Table) {
  struct Case {
    const char* glob;
    bool dots, underscores, double_star;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {"*.txt", false, false, false, R"(^(?:[^/._][._]*)*\.txt$)"},
           {"*.txt", true, true, false, R"(^[^/]*\.txt$)"},
           {"a/**/b", true, true, true, R"(^a/(?:.*/|)b$)"},
           {"a/**/b", true, true, false, R"(^a/[^/]*/b$)"},
           {"[!a-z]", false, false, false, R"(^[^/a-z]$)"},
           {"[+-9]", false, false, false, R"(^[+-.0-9]$)"},
           {"a\\", false, false, false, R"(^a\\$)"},
           // Literals: regular-expression specials are escaped, ']' and '/' copied.
           {"$()+.^{|}]", true, true, false, R"(^\$\(\)\+\.\^\{\|\}]$)"},
           // Escapes: a letter or digit loses its backslash, anything else keeps it.
           {"\\a\\*\\1", true, true, false, R"(^a\*1$)"},
           // Classes: too short or unclosed is a literal '['; "[:" is escaped; '/' is dropped;
           // a range across '/' leaves it out; a range ending at '/' keeps its lower part.
           {"[a", true, true, false, R"(^\[a$)"},
           {"[]x", true, true, false, R"(^\[]x$)"},
           {"[]x]", true, true, false, R"(^[]x]$)"},
           {"[[:alpha:]]", true, true, false, R"(^[\[:alpha:]]$)"},
           {"[a/b]", true, true, false, R"(^[ab]$)"},
           {"[^+-9]", true, true, false, R"(^[^/+-9]$)"},
           {"[#-/]", true, true, false, R"(^[#-.]$)"},
           // Question mark, one row per (dots, underscores), mid and after a slash.
           {R"(??/?)", true, true, false, R"(^[^/][^/]/[^/]$)"},
           {R"(??/?)", true, false, false, R"(^[^/_][^/]/[^/_]$)"},
           {R"(??/?)", false, true, false, R"(^[^/.][^/]/[^/.]$)"},
           {R"(??/?)", false, false, false, R"(^[^/._][^/]/[^/._]$)"},
           // Single star, forms "*" and "*?".
           {"a*/*", true, false, false, R"(^a[^/]*/(?:[^/_]_*)*$)"},
           {"a*/*", false, true, false, R"(^a[^/]*/(?:[^/.]\.*)*$)"},
           {"a*?/*?", true, true, false, R"(^a[^/]+/[^/]+$)"},
           {"a*?/*?", true, false, false, R"(^a[^/]+/[^/_][^/]*$)"},
           {"a*?/*?", false, true, false, R"(^a[^/]+/[^/.][^/]*$)"},
           {"a*?/*?", false, false, false, R"(^a[^/]+/[^/._][^/]*$)"},
           // Double star, forms "**", "**?" and "**/", mid and after a slash.
           {"a**/**", true, true, true, R"(^a.*/.*$)"},
           {"a**/**", true, false, true, R"(^a_*(?:/|[^/_]_*)*/(?:/|[^/_]_*)*$)"},
           {"a**/**", false, true, true, R"(^a\.*(?:/|[^/.]\.*)*/(?:/|[^/.]\.*)*$)"},
           {"a**x/**", false, false, true,
            R"(^a[._]*(?:/|[^/._][._]*)*x/(?:/|[^/._][._]*)*$)"},
           {"a**?/**?", true, true, true, R"(^a.*[^/]/.*[^/]$)"},
           {"a**?/**?", true, false, true,
            R"(^a(?:[^/]+|[^/]*(?:/+[^/_][^/]*)+)/(?:/|[^/_]_*)*[^/_]_*$)"},
           {"a**?/**?", false, true, true,
            R"(^a(?:[^/]+|[^/]*(?:/+[^/.][^/]*)+)/(?:/|[^/.]\.*)*[^/.]\.*$)"},
           {"a**?/**?", false, false, true,
            R"(^a(?:[^/]+|[^/]*(?:/+[^/._][^/]*)+)/(?:/|[^/._][._]*)*[^/._][._]*$)"},
           {"a**/b/**/*", true, false, true,
            R"(^a_*(?:/|[^/_]_*)*/b/(?:(?:/|[^/_]_*)*/|)(?:[^/_]_*)*$)"},
           {"a**/**/", false, true, true,
            R"(^a\.*(?:/|[^/.]\.*)*/(?:(?:/|[^/.]\.*)*/|)$)"},
           {"a**/**/", false, false, true,
            R"(^a[._]*(?:/|[^/._][._]*)*/(?:(?:/|[^/._][._]*)*/|)$)"},
           // Three stars are a double star; without allow_double_star, one star.
           {"***", true, true, true, R"(^.*$)"},
           {"***", true, true, false, R"(^[^/]*$)"},
       }) {
    EXPECT_EQ(util::GlobToRegexp(c.glob, Options(c.dots, c.underscores, c.double_star)), c.want)
        << "glob: " << c.glob << " options: " << c.dots << c.underscores << c.double_star;
  }
}

TEST(GlobToRegexpTest, ExpressionsMatchWhatTheGlobNames) {
  struct Case {
    const char* glob;
    util::GlobOptions options;
    const char* path;
    bool matches;
  };
  for (const Case& c : std::vector<Case>{
           {"*.txt", {}, "a.txt", true},
           {"*.txt", {}, ".a.txt", false},
           {"*.txt", {}, "_a.txt", false},
           {"*.txt", {}, "d/a.txt", false},
           {"d/**/x", Options(false, false, true), "d/x", true},
           {"d/**/x", Options(false, false, true), "d/a/b/x", true},
           {"d/**/x", Options(false, false, true), "d/.a/x", false},
           {"[+-9]", {}, "/", false},
           {"[+-9]", {}, "5", true},
       }) {
    const RE2 re(util::GlobToRegexp(c.glob, c.options));
    ASSERT_TRUE(re.ok()) << c.glob;
    EXPECT_EQ(RE2::FullMatch(c.path, re), c.matches) << c.glob << " on " << c.path;
  }
}

TEST(ExpandBracesTest, NestedEmptyAndUnbalanced) {
  std::vector<std::string> out = {"kept"};
  util::ExpandBraces("a{b,c{d,e}}f", &out);
  EXPECT_THAT(out, ElementsAre("kept", "abf", "acdf", "acef"));
  out.clear();
  util::ExpandBraces("x{}y", &out);
  EXPECT_THAT(out, ElementsAre("xy"));
  out.clear();
  util::ExpandBraces("a}b{1,2}{x,y", &out);
  EXPECT_THAT(out, ElementsAre("a}b1x", "a}b1y", "a}b2x", "a}b2y"));
  out.clear();
  util::ExpandBraces("plain", &out);
  EXPECT_THAT(out, ElementsAre("plain"));
}

TEST(GlobEscapeTest, EscapeUnescapeAndCleanUp) {
  EXPECT_EQ(util::GlobEscape("a*b?[c]\\d"), "a\\*b\\?\\[c]\\\\d");
  std::string out = "old";
  EXPECT_TRUE(util::GlobUnescape("a\\*b\\?\\[c]\\\\d", &out));
  EXPECT_EQ(out, "a*b?[c]\\d");
  EXPECT_FALSE(util::GlobUnescape("a*", &out));
  EXPECT_EQ(out, "a*");
  EXPECT_FALSE(util::GlobUnescape("a\\", &out));
  EXPECT_EQ(out, "a\\");
  EXPECT_FALSE(util::GlobUnescape("[x]", &out));
  EXPECT_EQ(util::CleanUpGlob("\\a\\*"), "a\\*");
  EXPECT_EQ(util::CleanUpGlob("\\\\\\"), "\\\\\\");
  EXPECT_EQ(util::CleanUpGlob("x\\/y\\["), "x/y\\[");
}

}  // namespace

#include "i18n/translit/rule_text_check.h"

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "gtest/gtest.h"
#include "i18n/translit/icu_transliteration.h"

namespace i18n_translit {
namespace {

TEST(CheckRuleTextTest, Table) {
  struct Case {
    std::string rules;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"a > b;", true},
      {"(a) > &Any-Upper($1);", true},
      {"(a) > &Any-Upper($2);", false},
      {"(a)(b) > $2 $1;\n(c) > $2;", false},
      {"([.!?] ' '+) ([:Ll:]) > $1 &Any-Upper($2) ;", true},
      {"'(' a > $1;", false},         // a quoted parenthesis is no group
      {"\\( a > $1;", false},         // nor an escaped one
      {"[(] a > $1;", false},         // nor one inside a set
      {"a > b; # (c) > $1\n", true},  // comments are skipped
      {"(a) > '$2';", true},          // a quoted dollar is text
      {"$x = [abc]; ($x) > $1;", true},
      {"(a) \u2192 &Any-Upper($3)", false},
      // Nesting: eight levels of "(" (segments and function calls alike) pass, nine do not.
      {"((((((((a)))))))) > x;", true},
      {"(((((((((a))))))))) > x;", false},
      {"(((((((((!", false},
      {"a > &Any-Upper(&Any-Lower(&Any-Upper(&Any-Lower(&Any-Upper(&Any-Lower(&Any-Upper("
       "&Any-Lower(&Any-Upper(b)))))))));", false},
      {"((((a)))) > &Any-Upper(&Any-Lower(&Any-Upper(&Any-Lower($1))));", true},
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j) > x;", true},     // closed groups do not add up
      {"((((((((a > x; (((((((((b)", false},             // a rule ends at ";"...
      {"((((((((a > x; ((((((((b) > y;", true},          // ...and its nesting with it
      {"'(((((((((' a > x;", true},                      // quoted, escaped and set
      {"\\(\\(\\(\\(\\(\\(\\(\\(\\( > x;", true},        // parentheses nest nothing
      {"[(((((((((] > x;", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckRuleText(c.rules).ok(), c.ok) << c.rules;
  }
}

TEST(CheckRuleTextTest, RuleTextConstructorRefusesInsteadOfCrashing) {
  absl::Status status;
  ICUTransliteration refused("(a) > &Any-Upper($2);", &status);
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(), "Error parsing rule: Rule refers to segment $2 but captures 1");
}

// ICU's time and memory double with each level of nesting around an error: thirty levels would
// not finish.
TEST(CheckRuleTextTest, RuleTextConstructorRefusesInsteadOfStalling) {
  absl::Status status;
  ICUTransliteration refused(std::string(30, '(') + "!", &status);
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(), "Error parsing rule: Rule nests \"(\" deeper than 8 levels");
}

}  // namespace
}  // namespace i18n_translit

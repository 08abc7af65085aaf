#include "i18n/translit/rule_text_check.h"

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "gtest/gtest.h"
#include "i18n/translit/icu_transliteration.h"

namespace i18n_translit {
namespace {

TEST(CheckSegmentReferencesTest, Table) {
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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckSegmentReferences(c.rules).ok(), c.ok) << c.rules;
  }
}

TEST(CheckSegmentReferencesTest, RuleTextConstructorRefusesInsteadOfCrashing) {
  absl::Status status;
  ICUTransliteration refused("(a) > &Any-Upper($2);", &status);
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(), "Error parsing rule: Rule refers to segment $2 but captures 1");
}

}  // namespace
}  // namespace i18n_translit

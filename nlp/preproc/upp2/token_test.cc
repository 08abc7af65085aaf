/*
 * Checks that each Token constructor derives the end from the text's byte length unless an end is
 * given, keeps the fixed flag, and that the log form is tab-separated.
 */
#include "nlp/preproc/upp2/token.h"

#include <sstream>

#include "gtest/gtest.h"

namespace nlp {
namespace universal_preprocessor {
namespace {

TEST(TokenTest, ConstructorsDeriveTheEndFromTheText) {
  struct Case {
    Token token;
    bool is_fixed;
    int begin, end;
  };
  // "héllo" ends at 6, not 5, because é takes two bytes in UTF-8.
  const Case cases[] = {
      {Token(), false, 0, 0},
      {Token("héllo"), false, 0, 6},
      {Token("ab", true), true, 0, 2},
      {Token("ab", false, 7), false, 7, 9},
      {Token("ab", true, 7, 20), true, 7, 20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.token.is_fixed(), c.is_fixed) << c.token;
    EXPECT_EQ(c.token.GetBegin(), c.begin) << c.token;
    EXPECT_EQ(c.token.GetEnd(), c.end) << c.token;
  }
}

TEST(TokenTest, LogFormIsTabSeparated) {
  std::ostringstream out;
  out << Token("ab", true, 3);
  EXPECT_EQ(out.str(), "ab\t3\t5\ttrue");
}

}  // namespace
}  // namespace universal_preprocessor
}  // namespace nlp

/*
 * Checks the number helpers on signs, spaces, overflow, full-width digits and invalid UTF-8.
 */
#include "i18n/cjk/ja/i18n_kestrin/base/number_util.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace i18n_kestrin {
namespace {

TEST(NumberUtilTest, SimpleAtoiGivesZeroForNonNumbers) {
  EXPECT_EQ(NumberUtil::SimpleAtoi("123"), 123);
  EXPECT_EQ(NumberUtil::SimpleAtoi(" -45 "), -45);
  EXPECT_EQ(NumberUtil::SimpleAtoi("12a"), 0);
  // The value exceeds int32_t, so the parse fails and gives 0.
  EXPECT_EQ(NumberUtil::SimpleAtoi("99999999999"), 0);
}

TEST(NumberUtilTest, IsDecimalInteger) {
  EXPECT_TRUE(NumberUtil::IsDecimalInteger("0123"));
  EXPECT_FALSE(NumberUtil::IsDecimalInteger(""));
  EXPECT_FALSE(NumberUtil::IsDecimalInteger("-1"));
  // The full-width one is three bytes, none of which is an ASCII digit.
  EXPECT_FALSE(NumberUtil::IsDecimalInteger("１"));
}

TEST(NumberUtilTest, IsArabicNumber) {
  struct Case {
    std::string text;
    bool number;
  };
  // Reading stops at the first invalid byte, so "12\xFF" "a" counts only its two digits.
  const std::vector<Case> cases = {
      {"１２３", true},  {"12３", true}, {"12.3", false}, {"", false},
      {"\xFF", true},    // no character could be read, so none failed
      {"12\xFF" "a", true}, {"a1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberUtil::IsArabicNumber(c.text), c.number) << c.text;
}

}  // namespace
}  // namespace i18n_kestrin

/*
 * Checks JoinCSVLine against expected lines, joining with the '|' delimiter, reading joined lines
 * back with SplitCSVLineWithDelimiterForStrings, and the fatal checks on the output argument.
 */
#include "strings/join.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "strings/split.h"

namespace NUVIOx_strings {
namespace {

using Strings = std::vector<std::string>;

TEST(JoinCSVLineTest, Table) {
  struct Case {
    Strings cols;
    std::string want;
  };
  // A leading space and an inner comma force quotes; a trailing empty column leaves a bare final
  // comma; no columns give "" and two empty columns give ",".
  for (const Case& c : std::vector<Case>{{{" a", "b,c", ""}, "\" a\",\"b,c\","},
                                         {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
                                         {{"plain", "x y"}, "plain,x y"},
                                         {{"tail\t"}, "\"tail\t\""},
                                         {{}, ""},
                                         {{"", ""}, ","}}) {
    EXPECT_EQ(JoinCSVLine(c.cols), c.want);
    std::string out;
    JoinCSVLine(c.cols, &out);
    EXPECT_EQ(out, c.want);
  }
}

TEST(JoinCSVLineTest, OtherDelimiter) {
  std::string out;
  // With '|' as delimiter, "a,b" needs no quotes.
  JoinCSVLineWithDelimiter({"a|b", "a,b", ""}, '|', &out);
  EXPECT_EQ(out, "\"a|b\"|a,b|");
}

TEST(JoinCSVLineTest, SplitReadsTheLineBack) {
  for (const Strings& cols : std::vector<Strings>{{" a", "b,c", ""},
                                                   {"\"", "\"\"x\"", " , "},
                                                   {"one"},
                                                   {"", "", "z"}}) {
    std::string line = JoinCSVLine(cols);
    Strings back;
    SplitCSVLineWithDelimiterForStrings(line, ',', &back);
    EXPECT_EQ(back, cols) << line;
  }
}

TEST(JoinCSVLineDeathTest, OutputMustBeEmpty) {
  std::string out = "x";
  // Death messages are matched against the text of the failed CHECK condition.
  EXPECT_DEATH(JoinCSVLine({"a"}, &out), "output->empty\\(\\)");
  EXPECT_DEATH(JoinCSVLine({"a"}, nullptr), "output");
}

}  // namespace
}  // namespace NUVIOx_strings

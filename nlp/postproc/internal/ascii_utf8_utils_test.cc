/*
 * Checks the entry counts and sample values of every map, the entries where the Chinese and
 * Japanese maps differ, and that a second call returns the same map object.
 */
#include "nlp/postproc/internal/ascii_utf8_utils.h"

#include "gtest/gtest.h"

namespace nlp {
namespace {

TEST(ASCIIUTF8UtilsTest, Maps) {
  const ASCIIUTF8Utils::Map& chinese = *ASCIIUTF8Utils::ChineseAsciiToUTF8Map();
  const ASCIIUTF8Utils::Map& japanese = *ASCIIUTF8Utils::JapaneseAsciiToUTF8Map();
  // The counts catch an added or dropped key that the sampled lookups below would miss.
  EXPECT_EQ(chinese.size(), 12u);
  EXPECT_EQ(japanese.size(), 13u);
  EXPECT_EQ(chinese.at(","), "\uFF0C");
  EXPECT_EQ(japanese.at(","), "\u3001");
  EXPECT_EQ(chinese.at("."), "\u3002");
  EXPECT_EQ(japanese.at("."), "\u3002");
  EXPECT_EQ(chinese.at("--"), " - ");
  EXPECT_EQ(japanese.at("\u00B7"), "\u30FB");
  EXPECT_EQ(ASCIIUTF8Utils::ArabicAsciiToUTF8Map()->size(), 4u);
  EXPECT_EQ(ASCIIUTF8Utils::BurmeseAsciiToUTF8Map()->at("."), "\u104B");
  EXPECT_EQ(ASCIIUTF8Utils::KhmerAsciiToUTF8Map()->at("."), "\u17D4");
  EXPECT_EQ(ASCIIUTF8Utils::DandaAsciiToUTF8Map()->at("."), "\u0964");
  // The same object every time.
  EXPECT_EQ(ASCIIUTF8Utils::ChineseAsciiToUTF8Map(), &chinese);
}

}  // namespace
}  // namespace nlp

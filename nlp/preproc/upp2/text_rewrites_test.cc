/*
 * Checks that the literal replacement produces the right text and maps offsets both ways, and that
 * a replacement with no match leaves a fresh map equal to a default one. It also checks that a
 * second rewrite composes with the first, that the chillu rewrite changes only the five table
 * sequences, and that invalid UTF-8 is left unchanged.
 */
#include "nlp/preproc/upp2/text_rewrites.h"

#include <string>

#include "gtest/gtest.h"

namespace nlp {
namespace {

TEST(GlobalReplaceWithOffsetMapTest, ReplacesAllAndMapsBack) {
  std::string text = "a--b--c";
  OffsetMap map;
  GlobalReplaceWithOffsetMap("--", "+++", &text, &map);
  EXPECT_EQ(text, "a+++b+++c");
  // In "a+++b+++c", offset 4 ("b") maps back to 3 in "a--b--c", and offset 8 ("c") maps back to 6.
  EXPECT_EQ(map.MapBack(4), 3);  // "b"
  EXPECT_EQ(map.MapBack(8), 6);  // "c"
  EXPECT_EQ(map.MapForward(6), 8);
}

TEST(GlobalReplaceWithOffsetMapTest, NoOccurrenceChangesNothing) {
  std::string text = "abc";
  OffsetMap map;
  GlobalReplaceWithOffsetMap("x", "yy", &text, &map);
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(map.DebugString(), OffsetMap().DebugString());
}

TEST(GlobalReplaceWithOffsetMapTest, ComposesWithAnEarlierRewrite) {
  std::string text = "aXb";
  OffsetMap map;
  GlobalReplaceWithOffsetMap("X", "YY", &text, &map);  // aYYb
  GlobalReplaceWithOffsetMap("YY", "Z", &text, &map);  // aZb
  EXPECT_EQ(text, "aZb");
  // Offset 2 in "aZb" goes back through offset 3 in "aYYb" to offset 2 in "aXb".
  EXPECT_EQ(map.MapBack(2), 2);  // "b" of aZb is "b" of aXb
  EXPECT_EQ(map.MapForward(3), 3);
}

TEST(NormalizeMalayalamChilluEncodingTest, RewritesEveryChillu) {
  std::string text =
      "\u0D23\u0D4D\u200D \u0D28\u0D4D\u200D \u0D30\u0D4D\u200D \u0D32\u0D4D\u200D "
      "\u0D33\u0D4D\u200D \u0D15\u0D4D\u200D";
  NormalizeMalayalamChilluEncoding(&text, nullptr);
  // U+0D15 followed by virama and joiner is not in the table, so it stays as three code points.
  EXPECT_EQ(text, "\u0D7A \u0D7B \u0D7C \u0D7D \u0D7E \u0D15\u0D4D\u200D");
}

TEST(NormalizeMalayalamChilluEncodingTest, InvalidUtf8IsLeftAlone) {
  // The trailing 0xFF makes the whole string invalid, so even the valid chillu sequence before it
  // is not rewritten.
  std::string text = "\u0D28\u0D4D\u200D\xff";
  NormalizeMalayalamChilluEncoding(&text, nullptr);
  EXPECT_EQ(text, "\u0D28\u0D4D\u200D\xff");
}

}  // namespace
}  // namespace nlp

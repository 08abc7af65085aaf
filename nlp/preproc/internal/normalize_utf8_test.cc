/*
 * Tests HTML reference reading and the UTF-8 normal forms, checking both the output text and the
 * offset map's edit record. In the debug strings, "=n" is an unchanged run of n bytes and "a->b"
 * replaces a bytes with b bytes.
 */
#include "nlp/preproc/internal/normalize_utf8.h"

#include <string>

#include "gtest/gtest.h"
#include "nlp/preproc/internal/html_utils.h"
#include "util/utf8/internal/offset_map.h"

namespace nlp {
namespace {

// Runs VNFC without a map; plain_text defaults to false, so references are decoded.
std::string Vnfc(const std::string& text, bool plain_text = false) {
  std::string out;
  NormalizeUTF8::NormalizeToVNFC(text, plain_text, &out, nullptr);
  return out;
}

// Each case gives the code point ReadEntity returns (-1 when it declines) and the bytes it
// consumes. Consumed starts at -7, so a value left untouched would show.
TEST(ReadEntityTest, Cases) {
  struct Case {
    std::string text;
    int code_point;
    int consumed;
  };
  // Some cases mark limits. "&nbsp " is accepted without a semicolon (5 bytes) but "&hellip" is
  // not. "&LT;" is accepted but "&Lt;" is not. Surrogates, noncharacters and out-of-range numbers
  // give U+FFFD yet consume the whole reference.
  const Case cases[] = {
      {"&lt;", '<', 4},         {"&#60;", '<', 5},       {"&#x41;", 'A', 6},
      {"&#X41", 'A', 5},        {"&#00065;", 'A', 8},    {"&#150;", 0x2013, 6},
      {"&#1;", ' ', 4},         {"&#13;", '\r', 5},      {"&#129;", ' ', 6},
      {"&#0;", -1, 1},          {"&#x0;", -1, 1},        {"&#5", -1, 1},
      {"&nbsp ", 0xA0, 5},      {"&hellip", -1, 1},      {"&hellip;", 0x2026, 8},
      {"&Ccaron;", 0x10C, 8},   {"&LT;", '<', 4},        {"&Lt;", -1, 1},
      {"&#xD800;", 0xFFFD, 8},  {"&#xFFFE;", 0xFFFD, 8}, {"&#x110000;", 0xFFFD, 10},
      {"&#x7FFFFFFF;", 0xFFFD, 12}, {"&#99999999999;", 0xFFFD, 14},
      {"&#xFDD0;", 0xFFFD, 8},  {"&", -1, 1},            {"x", -1, 0},
      {"&abcdefghijklmnop;", -1, 1},
  };
  for (const Case& c : cases) {
    int consumed = -7;
    EXPECT_EQ(utf8::HtmlUtils::ReadEntity(c.text.data(), static_cast<int>(c.text.size()), &consumed),
              c.code_point)
        << c.text;
    // Consumed is only compared when a code point was returned.
    if (c.code_point >= 0) {
      EXPECT_EQ(consumed, c.consumed) << c.text;
    }
  }
  int consumed = -7;
  // A zero length with a non-empty pointer returns -1 and sets consumed to 0, so the length, not
  // the string, bounds the read.
  EXPECT_EQ(utf8::HtmlUtils::ReadEntity("&lt;", 0, &consumed), -1);
  EXPECT_EQ(consumed, 0);
}

TEST(NormalizeToVNFCTest, DecodesReferences) {
  EXPECT_EQ(Vnfc("&#60;"), "&lt;");
  EXPECT_EQ(Vnfc("&lt;"), "&lt;");
  EXPECT_EQ(Vnfc("&#x41;"), "A");
  EXPECT_EQ(Vnfc("x&#150;y"), "x\u2013y");
  // ReadEntity rejects "&#0;", so it is copied unchanged; the same holds for "&hellip x" and
  // "a&#5" below.
  EXPECT_EQ(Vnfc("&#0;"), "&#0;");
  EXPECT_EQ(Vnfc("&#00065;"), "A");
  EXPECT_EQ(Vnfc("&nbsp x"), "\u00A0 x");
  EXPECT_EQ(Vnfc("&hellip x"), "&hellip x");
  EXPECT_EQ(Vnfc("a&#5"), "a&#5");
  // The tags are copied and the decomposed e plus acute composes inside them.
  EXPECT_EQ(Vnfc("<b>e\u0301</b>"), "<b>\u00E9</b>");
  EXPECT_EQ(Vnfc("&amp;", /*plain_text=*/true), "&amp;");
  EXPECT_EQ(Vnfc("&#60;", /*plain_text=*/true), "&#60;");
}

TEST(NormalizeToVNFCTest, DecodedMarkComposesAndMapsBack) {
  OffsetMap map;
  std::string out;
  NormalizeUTF8::NormalizeToVNFC("xe&#769;y", false, &out, &map);
  EXPECT_EQ(out, "x\u00E9y");
  // "e&#769;" is 7 bytes that become the 2-byte "é", with the x and y copied around it.
  EXPECT_EQ(map.DebugString(), "{Offsetmap icu::Edits: =1 7->2 =1}");
  EXPECT_EQ(map.MapBack(1), 1);
  // Output offset 3 (the y) maps back to input offset 8, just past "xe&#769;".
  EXPECT_EQ(map.MapBack(3), 8);
}

TEST(NormalizeToVNFCTest, OutputMayAliasInputAndMapIsReset) {
  OffsetMap map;
  std::string text = "A\u0300&#66;";
  // Input and output are the same string here.
  NormalizeUTF8::NormalizeToVNFC(text, false, &text, &map);
  EXPECT_EQ(text, "\u00C0B");
  std::string out;
  NormalizeUTF8::NormalizeToVNFC("abc", false, &out, &map);
  EXPECT_EQ(out, "abc");
  // Only the second call's edits remain, which shows the map is emptied first.
  EXPECT_EQ(map.DebugString(), "{Offsetmap icu::Edits: =3}");
}

TEST(NormalizeForDisplayTest, RemovesBidiControlsInsideCombiningSequences) {
  std::string out;
  OffsetMap map;
  NormalizeUTF8::NormalizeForDisplay("e\u202B\u0301!", true, &out, &map);
  EXPECT_EQ(out, "\u00E9!");
  // e (1 byte), U+202B (3) and U+0301 (2) make 6 bytes that become the 2-byte "é"; the control
  // inside the sequence does not block composition.
  EXPECT_EQ(map.DebugString(), "{Offsetmap icu::Edits: 6->2 =1}");
  // The escaped override "&#x202E;" is decoded and then removed like the literal isolate.
  NormalizeUTF8::NormalizeForDisplay("a\u2066b&#x202E;c", false, &out, nullptr);
  EXPECT_EQ(out, "abc");
  // A truncated control at the end is ordinary (invalid) text.
  NormalizeUTF8::NormalizeForDisplay(std::string("a\xE2\x80", 3), true, &out, nullptr);
  EXPECT_EQ(out, std::string("a\xE2\x80", 3));
}

TEST(NormalizeForMatchTest, Cases) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"A", "a"},
      {"\u00C0", "\u00E0"},
      {"A\u0300", "\u00E0"},
      {"\uFF21", "a"},
      {"\u00DF", "\u00DF"},
      {"\u1E9E", "\u00DF"},
      {"\u0130", "i"},
      {"\u00A0", "\u00A0"},
      {"a\u200Db", "ab"},
      {"\uFF1C", "<"},
      {"\u0640", ""},
      {"\u00B2", "\u00B2"},
      {"\u2163", "\u2173"},
      {"\u05F0", "\u05D5\u05D5"},
      {"\u0D7A", "\u0D23\u0D4D"},
      {"\uFFA1", "\u3131"},
      {"\U0001F1A9", " lossless "},
      {"\U0001D400", "a"},
      {"\u0661", "\u0661"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeUTF8::NormalizeForMatch(c.text), c.expected) << c.text;
    // Each expected output must already count as normalized for matching.
    EXPECT_TRUE(NormalizeUTF8::IsNormalizedForMatch(c.expected)) << c.expected;
  }
  EXPECT_FALSE(NormalizeUTF8::IsNormalizedForMatch("A"));
}

TEST(NormalizeForMatchTest, HtmlFormEscapesMarkup) {
  std::string out;
  // Fullwidth "<" and the decoded fullwidth ">" come out escaped; the decoded "&#x2D;" stays "-"
  // and "&amp;" stays escaped.
  NormalizeUTF8::NormalizeForMatchHtml("\uFF1C\uFF21&#x2D;&#xFF1E;&amp;", &out, nullptr);
  EXPECT_EQ(out, "&lt;a-&gt;&amp;");
  OffsetMap map;
  NormalizeUTF8::NormalizeForMatch("\uFF21b", &out, &map);
  EXPECT_EQ(out, "ab");
  // The fullwidth A is 3 bytes, so input offset 3 (the b) maps forward to output offset 1.
  EXPECT_EQ(map.MapForward(3), 1);
}

TEST(NormalizeDecimalDigitsTest, MapsNonAsciiDigits) {
  OffsetMap map;
  std::string out;
  NormalizeUTF8::NormalizeForMatch("abc", &out, &map);  // leaves earlier edits in the map
  NormalizeUTF8::NormalizeDecimalDigits("\u0661\u0662", &out, &map);
  EXPECT_EQ(out, "12");
  // Only the two digit edits are left; each 2-byte Arabic-Indic digit becomes one ASCII byte.
  EXPECT_EQ(map.DebugString(), "{Offsetmap icu::Edits: 2->1 2->1}");

  std::string text = "x7\u0967y\u0968";
  NormalizeUTF8::NormalizeDecimalDigits(&text, &map);
  EXPECT_EQ(text, "x71y2");
  // Each 3-byte Devanagari digit shrinks to 1 byte; x7 and y stay as they are.
  EXPECT_EQ(map.DebugString(), "{Offsetmap icu::Edits: =2 3->1 =1 3->1}");

  text = "plain \xFF";
  NormalizeUTF8::NormalizeDecimalDigits(&text, &map);
  EXPECT_EQ(text, "plain \xFF");
  // The invalid byte is copied, so all 7 bytes form one unchanged run.
  EXPECT_EQ(map.DebugString(), "{Offsetmap icu::Edits: =7}");
}

}  // namespace
}  // namespace nlp

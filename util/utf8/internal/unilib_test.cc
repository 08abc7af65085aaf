/*
 * Checks UniLib's validity scans, coercions, escaping, case mapping and width conversion against
 * fixed cases. One table of validity cases drives both the string and pointer overloads and the
 * Cord overloads, the latter checked at every two- and three-chunk split built by ChunkedCord. The
 * rewrite tests check that string forms return the whole result even when the output outgrows the
 * text, that buffer forms stop at a character boundary and report consumed and written bytes, and
 * that invalid input is logged once per call and rewritten with spaces. Death tests match the
 * CHECK text of broken preconditions.
 */
#include "util/utf8/internal/unilib.h"

#include <string>
#include <vector>

#include "absl/strings/cord.h"
#include "absl/strings/escaping.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"
#include "util/utf8/internal/offset_map.h"
#include "util/utf8/internal/rune.h"

namespace {

// A Cord whose chunks are exactly `pieces` (external chunks are never merged).
absl::Cord ChunkedCord(const std::vector<std::string>& pieces) {
  absl::Cord cord;
  for (const std::string& piece : pieces) {
    // Each piece is copied to the heap and handed over as an external chunk; the releaser deletes
    // the copy once the cord lets go of it.
    auto* copy = new std::string(piece);
    cord.Append(absl::MakeCordFromExternal(*copy, [copy] { delete copy; }));
  }
  return cord;
}

// One input and its expected answers; each span is the byte length of the longest prefix that
// passes that check.
struct ValidityCase {
  std::string text;
  bool structural;
  bool interchange;
  size_t structural_span;
  size_t interchange_span;
};

const std::vector<ValidityCase>& ValidityCases() {
  // Built once and never freed, so the returned reference stays valid for every test.
  static const auto* cases = new std::vector<ValidityCase>{
      {"", true, true, 0, 0},
      {"plain ascii text", true, true, 16, 16},
      {"h\xC3\xA9llo \xE2\x82\xAC\xF0\x9F\x98\x80", true, true, 14, 14},
      {"ab\x0B", true, false, 3, 2},
      {"a\xC2\x85z", true, false, 4, 1},
      {"a\xEF\xBF\xBEz", true, false, 5, 1},
      {"a\xF0\x9F\xBF\xBFz", true, false, 6, 1},
      {"a\xFF" "b", false, false, 1, 1},
      {"a\xC0\x80", false, false, 1, 1},
      {"a\xED\xA0\x80", false, false, 1, 1},
      {"a\xF4\x90\x80\x80", false, false, 1, 1},
      {"abc\xE2\x82", false, false, 3, 3},
      {"\x80" "abc", false, false, 0, 0},
  };
  return *cases;
}

TEST(UniLibValidityTest, StringsAndSpans) {
  for (const ValidityCase& c : ValidityCases()) {
    const std::string escaped = absl::CHexEscape(c.text);
    EXPECT_EQ(UniLib::IsStructurallyValid(c.text), c.structural) << escaped;
    // The pointer-and-length overload must agree with the view overload on each case.
    EXPECT_EQ(UniLib::IsStructurallyValid(c.text.data(), static_cast<int>(c.text.size())),
              c.structural)
        << escaped;
    EXPECT_EQ(UniLib::SpanStructurallyValid(c.text), c.structural_span) << escaped;
    EXPECT_EQ(UniLib::IsInterchangeValid(c.text), c.interchange) << escaped;
    EXPECT_EQ(UniLib::IsInterchangeValid(c.text.data(), static_cast<int>(c.text.size())),
              c.interchange)
        << escaped;
    EXPECT_EQ(UniLib::SpanInterchangeValid(c.text), c.interchange_span) << escaped;
  }
}

// Every way of cutting the text into two or three chunks gives the same answer as the string.
TEST(UniLibValidityTest, CordsAgreeWithStringsAtEveryChunkBoundary) {
  // Every pair of cuts i ≤ j is tried, including empty first, middle or last chunks.
  for (const ValidityCase& c : ValidityCases()) {
    const std::string& t = c.text;
    for (size_t i = 0; i <= t.size(); ++i) {
      for (size_t j = i; j <= t.size(); ++j) {
        const absl::Cord cord = ChunkedCord({t.substr(0, i), t.substr(i, j - i), t.substr(j)});
        // ASSERT stops at the first mismatch, so one bad case does not flood the output with every
        // cut.
        ASSERT_EQ(UniLib::IsStructurallyValid(cord), c.structural)
            << absl::CHexEscape(t) << " cut at " << i << "," << j;
        ASSERT_EQ(UniLib::IsInterchangeValid(cord), c.interchange)
            << absl::CHexEscape(t) << " cut at " << i << "," << j;
      }
    }
  }
  // One-byte chunks: a held character is completed over several short chunks.
  EXPECT_TRUE(UniLib::IsStructurallyValid(ChunkedCord({"\xF0", "\x9F", "\x98", "\x80", "a"})));
  // Three chunks that each begin the same character but never finish it make the cord invalid.
  EXPECT_FALSE(UniLib::IsStructurallyValid(ChunkedCord({"\xF0", "\x9F", "\x98"})));
}

TEST(UniLibValidityTest, CodePoints) {
  // Tab, newline, form feed and CR pass, while other C0 controls, C1 controls, noncharacters,
  // surrogates, values past 0x10FFFF and negatives fail.
  for (int c : {0x09, 0x0A, 0x0C, 0x0D, 0x20, 0x7E, 0xA0, 0xFFFD, 0x10FFFD}) {
    EXPECT_TRUE(UniLib::IsInterchangeValid(c)) << std::hex << c;
  }
  for (int c : {0x00, 0x0B, 0x1F, 0x7F, 0x85, 0x9F, 0xFDD0, 0xFDEF, 0xFFFE, 0x1FFFF, 0xD800,
                0xDFFF, 0x110000, -1}) {
    EXPECT_FALSE(UniLib::IsInterchangeValid(c)) << std::hex << c;
  }
  EXPECT_FALSE(UniLib::IsUTF8ValidCodepoint(""));
  EXPECT_TRUE(UniLib::IsUTF8ValidCodepoint("\xEF\xBF\xBD"));
  // Only the first character is judged: a valid leading 'a' passes even though a bad byte follows.
  EXPECT_TRUE(UniLib::IsUTF8ValidCodepoint("a\xFF"));
  EXPECT_FALSE(UniLib::IsUTF8ValidCodepoint("\xED\xA0\x80"));
  EXPECT_FALSE(UniLib::IsUTF8ValidCodepoint("\xFF"));
  EXPECT_FALSE(UniLib::IsUTF8ValidCodepoint("\xE2\x82"));
}

TEST(UniLibValidityTest, SevenBitAsciiAndLatin1) {
  // The bad byte is placed at every position of each length, and the span must end exactly there.
  for (size_t length : {3, 8, 17, 40}) {
    for (size_t bad = 0; bad < length; ++bad) {
      for (char byte : {'\x0B', '\x7F', '\x80', '\0'}) {
        std::string text(length, 'k');
        text[bad] = byte;
        EXPECT_EQ(UniLib::SpanInterchangeValid7BitAscii(text), bad) << length << " " << bad;
        EXPECT_FALSE(UniLib::IsInterchangeValid7BitAscii(text));
      }
      std::string text(length, 'k');
      // Tab is interchange-valid, so the same text with a tab passes.
      text[bad] = '\t';
      EXPECT_TRUE(UniLib::IsInterchangeValid7BitAscii(text.data(), static_cast<int>(length)));
    }
  }
  EXPECT_TRUE(UniLib::IsValidLatin1(""));
  // Latin-1 accepts high bytes such as 0xE9, 0xFF and 0xA0 and rejects C1 control 0x85, vertical
  // tab and DEL.
  EXPECT_TRUE(UniLib::IsValidLatin1("caf\xE9\t\xFF\xA0"));
  EXPECT_FALSE(UniLib::IsValidLatin1("caf\x85"));
  EXPECT_FALSE(UniLib::IsValidLatin1("a\x0B"));
  EXPECT_FALSE(UniLib::IsValidLatin1("a\x7F"));
}

// Each bad byte becomes one replacement byte, so the output always has the input's length.
TEST(UniLibCoerceTest, StructurallyValidKeepsTheLength) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"a\xFF" "b", "a?b"},
      {"a\xE2\x82", "a??"},
      {"\xC0\x80", "??"},
      {"\xED\xA0\x80z", "???z"},
      {"ok \xC3\xA9", "ok \xC3\xA9"},
      {"a\xC2\x85", "a\xC2\x85"},  // structurally fine
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UniLib::CoerceToStructurallyValid(c.in.data(), static_cast<int>(c.in.size()), '?'),
              c.want)
        << absl::CHexEscape(c.in);
    std::string in_place = c.in;
    UniLib::CoerceToStructurallyValid(&in_place, '?');
    EXPECT_EQ(in_place, c.want);
    std::string overlapping = c.in;
    // `dst` aliases `src` here; the call returns the number of bytes written, equal to the input
    // length.
    EXPECT_EQ(UniLib::CoerceToStructurallyValid(overlapping.data(),
                                                static_cast<int>(overlapping.size()), '?',
                                                &overlapping[0],
                                                static_cast<int>(overlapping.size())),
              static_cast<int>(c.in.size()));
    EXPECT_EQ(overlapping, c.want);
  }
}

TEST(UniLibCoerceTest, MaybeCoerceCopiesOnlyInvalidText) {
  std::string scratch;
  const std::string valid = "valid \xC3\xA9";
  absl::string_view out = UniLib::MaybeCoerceToStructurallyValid(valid, &scratch, ' ');
  // Valid input comes back as the caller's own data and leaves `scratch` untouched.
  EXPECT_EQ(out.data(), valid.data());
  EXPECT_TRUE(scratch.empty());
  const std::string invalid = "ab\xFF\xC3";
  out = UniLib::MaybeCoerceToStructurallyValid(invalid, &scratch, ' ');
  // Both the stray byte and the trailing lead byte become spaces, in a copy held by `scratch`.
  EXPECT_EQ(out, "ab  ");
  EXPECT_EQ(out.data(), scratch.data());
}

// A truncated but well-started sequence becomes a single U+FFFD, while bytes that cannot continue
// any valid sequence each get their own, so the output length can differ from the input's.
TEST(UniLibCoerceTest, WithFFFDReplacesMaximalSubparts) {
  const std::string kFFFD = "\xEF\xBF\xBD";
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"a\xF1\x80\x80" "b", "a" + kFFFD + "b"},
      {"\xC0\xAF", kFFFD + kFFFD},
      {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
      {"\xE0\x80", kFFFD + kFFFD},
      {"x\xF0\x90\x80", "x" + kFFFD},
      {"x\xE2", "x" + kFFFD},
      {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
      {"fine \xE2\x82\xAC", "fine \xE2\x82\xAC"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UniLib::CoerceToStructurallyValidWithFFFD(c.in), c.want) << absl::CHexEscape(c.in);
    std::string in_place = c.in;
    UniLib::CoerceToStructurallyValidWithFFFD(&in_place);
    EXPECT_EQ(in_place, c.want);
  }
}

// Every byte of a rejected character is replaced: the two-byte U+0085 becomes two spaces and a
// three-byte one becomes three.
TEST(UniLibCoerceTest, InterchangeValidReplacesEveryStoppingByte) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"a\xC2\x85" "b", "a  b"},  // U+0085 loses both bytes
      {"a\x0B" "b", "a b"},
      {"a\xEF\xBF\xBE", "a   "},
      {"a\xFF", "a "},
      {"tab\tok", "tab\tok"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UniLib::CoerceToInterchangeValid(absl::string_view(c.in), ' '), c.want)
        << absl::CHexEscape(c.in);
    EXPECT_EQ(UniLib::CoerceToInterchangeValid(c.in.data(), static_cast<int>(c.in.size()), ' '),
              c.want);
    std::string buffer(c.in.size(), 'x');
    // The buffer form returns the bytes written, equal to the input length, and fills exactly the
    // given buffer.
    EXPECT_EQ(UniLib::CoerceToInterchangeValid(c.in.data(), static_cast<int>(c.in.size()), ' ',
                                               &buffer[0], static_cast<int>(buffer.size())),
              static_cast<int>(c.in.size()));
    EXPECT_EQ(buffer, c.want);
  }
}

TEST(UniLibDeathTest, BrokenPreconditions) {
  char dst[4];
  EXPECT_DEATH(UniLib::IsStructurallyValid("abc", -1), "byte_length >= 0");
  // The two coercion entry points state the replace_char range with different wording, so each
  // death message is matched separately.
  EXPECT_DEATH(UniLib::CoerceToStructurallyValid("abc", 3, '?', dst, 2), "dst_bytes >= src_bytes");
  EXPECT_DEATH(UniLib::CoerceToStructurallyValid("abc", -1, '?', dst, 4), "src_bytes >= 0");
  EXPECT_DEATH(UniLib::CoerceToStructurallyValid("abc", 3, '\n', dst, 4),
               "replace_char >= 0x20 && replace_char <= 0x7E");
  std::string scratch;
  EXPECT_DEATH(UniLib::MaybeCoerceToStructurallyValid("a\xFF", &scratch, '\x7F'),
               "0x20 <= replace_char && replace_char <= 0x7E");
}

TEST(UniLibCharacterTest, CompleteCharLengthAndEquality) {
  struct Case {
    std::string text;
    int length;
  };
  const std::vector<Case> cases = {
      {"", 0},           {"abc", 3},           {"ab\xE2\x82", 2}, {"ab\xE2\x82\xAC", 5},
      {"\x82\xAC", 0},   {"a\xF0\x9F\x98", 1}, {"\xC3\xA9", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UniLib::CompleteCharLength(c.text.data(), static_cast<int>(c.text.size())),
              c.length)
        << absl::CHexEscape(c.text);
  }
  // Only the first character of each argument is compared; what follows it is ignored.
  EXPECT_TRUE(UniLib::UTF8CharEqual("\xC3\xA9x", "\xC3\xA9y"));
  EXPECT_FALSE(UniLib::UTF8CharEqual("\xC3\xA9", "\xC3\xA8"));
  EXPECT_FALSE(UniLib::UTF8CharEqual("\xC3\xA9", "e"));
  EXPECT_TRUE(UniLib::IsTrailByte('\x80'));
  EXPECT_FALSE(UniLib::IsTrailByte('\xC3'));
}

TEST(UniLibEscapeTest, EscapesForDisplay) {
  EXPECT_EQ(UniLib::UTF8EscapeString("\t\xC3\xA9\xF0\x9F\x98\x80"), "\\t\\u00E9\\U0001F600");
  EXPECT_EQ(UniLib::UTF8EscapeString("a\"'\\\n\r\x01"), "a\\\"\\'\\\\\\n\\r\\u0001");
  EXPECT_EQ(UniLib::UTF8EscapeString("x\xFF"), "x ");  // coerced first

  const std::string text = "ab\xC3\xA9";
  char out[16];
  int consumed = -1, written = -1;
  // With 7 bytes, "ab" leaves 5, too few for a 6-byte escape, so consumption stops at 2; 8 bytes
  // fit all of it.
  UniLib::UTF8EscapeString(text.data(), static_cast<int>(text.size()), out, 7, &consumed,
                           &written);
  EXPECT_EQ(consumed, 2);  // the 6-byte escape of U+00E9 does not fit in the 5 bytes left
  EXPECT_EQ(std::string(out, written), "ab");
  UniLib::UTF8EscapeString(text.data(), static_cast<int>(text.size()), out, 8, &consumed,
                           &written);
  EXPECT_EQ(consumed, 4);
  EXPECT_EQ(std::string(out, written), "ab\\u00E9");
}

// Builds UTF-8 from code points, encoding each rune into a UTFmax-byte buffer.
std::string U(std::initializer_list<Rune> runes) {
  std::string out;
  for (Rune r : runes) {
    char buffer[UTFmax];
    out.append(buffer, runetochar(buffer, &r));
  }
  return out;
}

TEST(UniLibCaseTest, InvalidInputIsLoggedOnceAndRewrittenWithSpaces) {
  const std::string text = "AB\xFF" "C" + U({0xC9});
  testing_util::ScopedLogCollector log;
  // The invalid byte becomes a space and U+00C9 still lower-cases, since only the bad byte was
  // replaced.
  EXPECT_EQ(UniLib::ToLower(text), "ab c" + U({0xE9}));
  const std::vector<std::string> errors = log.texts(absl::LogSeverity::kError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Invalid UTF-8: AB\\xff\\x43\\xc3\\x89");

  char out[16];
  int consumed, written;
  // The coerced copy has the input's length, so consumed equals the original size; this second
  // call logs a second error.
  UniLib::ToUpper(text.data(), text.size(), out, sizeof out, &consumed, &written);
  EXPECT_EQ(std::string(out, written), "AB C" + U({0xC9}));
  EXPECT_EQ(consumed, static_cast<int>(text.size()));
  EXPECT_EQ(log.texts(absl::LogSeverity::kError).size(), 2u);
}

TEST(UniLibCaseTest, StringFormsReturnEverythingWhenTheTextGrows) {
  // U+0250 upper-cases to U+2C6F: 2 bytes to 3, far past the text's length plus 8 bytes.
  std::string text, want;
  // 300 two-byte characters (600 bytes) grow to 900 bytes, so the string forms must run several
  // passes.
  for (int i = 0; i < 300; ++i) {
    text += U({0x250});
    want += U({0x2C6F});
  }
  EXPECT_EQ(UniLib::ToUpper(text), want);
  EXPECT_EQ(UniLib::ToTitle(text.data(), text.size()), want);
  // 200 ASCII bytes plus 100 U+00DF (400 bytes) fold to 400 bytes with each U+00DF becoming "ss".
  std::string sharp_s(200, 'x'), folded(200, 'x');
  for (int i = 0; i < 100; ++i) {
    sharp_s += U({0xDF});
    folded += "ss";
  }
  EXPECT_EQ(UniLib::ToFolded(sharp_s), folded);
  EXPECT_EQ(UniLib::ToUpper(U({0xDF})), U({0xDF}));
  EXPECT_EQ(UniLib::ToLower(""), "");
}

TEST(UniLibCaseTest, BufferFormsStopAtACharacterBoundary) {
  const std::string text = U({0x250, 0x250, 0x250});  // upper case needs 9 bytes
  char out[8];
  int consumed, written;
  // With 8 bytes two 3-byte results fit and the third does not, so 4 source bytes are consumed.
  UniLib::ToUpper(text.data(), text.size(), out, 8, &consumed, &written);
  EXPECT_EQ(consumed, 4);
  EXPECT_EQ(std::string(out, written), U({0x2C6F, 0x2C6F}));
  // With only 5 bytes nothing is consumed or written.
  UniLib::ToUpper(text.data(), text.size(), out, 5, &consumed, &written);
  EXPECT_EQ(consumed, 0);
  EXPECT_EQ(written, 0);
}

TEST(UniLibCaseTest, LowerCaseBufferFormRecordsOffsets) {
  const std::string text = "A" + U({0x130}) + "B";
  char out[16];
  int consumed, written;
  OffsetMap map;
  // U+0130 lower-cases to plain "i", 2 bytes to 1: the map keeps 2, deletes 1 and keeps 1, so
  // source offset 3 ("B") maps to 2.
  UniLib::ToLower(text.data(), text.size(), out, sizeof out, &consumed, &written, &map);
  EXPECT_EQ(std::string(out, written), "aib");
  EXPECT_EQ(map.DebugString(), "{Offsetmap icu::Edits: =2 -1 =1}");
  EXPECT_EQ(map.MapForward(3), 2);
}

TEST(UniLibCaseTest, ToLowerHackNarrowsAndOptionallyWidensKatakana) {
  // Fullwidth letter and digit narrow and lower-case, and U+00C0 lower-cases; with widening, the
  // halfwidth katakana pair combines into U+30AC, and 14 source bytes become 7.
  const std::string text = U({0xFF21, 0xFF10, 0xC0, 0xFF76, 0xFF9E});
  EXPECT_EQ(UniLib::ToLowerHack(text, false), "a0" + U({0xE0, 0xFF76, 0xFF9E}));
  OffsetMap map;
  EXPECT_EQ(UniLib::ToLowerHack(text, true, &map), "a0" + U({0xE0, 0x30AC}));
  EXPECT_EQ(map.DebugString(), "{Offsetmap icu::Edits: =1 -2 =1 -2 =5 -3}");
  char out[32];
  int consumed, written;
  UniLib::ToLowerHack(text.data(), text.size(), true, out, sizeof out, &consumed, &written);
  EXPECT_EQ(std::string(out, written), "a0" + U({0xE0, 0x30AC}));
  EXPECT_EQ(consumed, static_cast<int>(text.size()));
}

TEST(UniLibWidthTest, Narrowing) {
  struct Case {
    std::string in;
    bool plain;
    std::string want;
  };
  // Non-plain text turns the narrowed markup characters into entities; characters without a
  // halfwidth form, such as U+30AC, pass through unchanged.
  const std::vector<Case> cases = {
      {U({0xFF1C}), true, "<"},
      {U({0xFF1C}), false, "&lt;"},
      {U({0xFF06}), false, "&amp;"},
      {U({0xFF02, 0xFF07, 0xFF1E}), false, "&quot;&apos;&gt;"},
      {U({0xFFE3}), true, U({0xAF})},
      {U({0x3000}), true, " "},
      {"ab" + U({0xFF21, 0x30AC, 0xFFE6}), true, "abA" + U({0x30AC, 0x20A9})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UniLib::FullwidthToHalfwidth(c.in, c.plain), c.want) << absl::CHexEscape(c.in);
  }
  // The alphanumeric variant leaves fullwidth punctuation alone; the katakana variant splits
  // U+30AC into a halfwidth pair and leaves the fullwidth letter.
  EXPECT_EQ(UniLib::FullwidthAlphanumToHalfwidth(U({0xFF01, 0xFF21, 0xFF5A, 0xFF19})),
            U({0xFF01}) + "Az9");
  EXPECT_EQ(UniLib::FullwidthKatakanaToHalfwidth(U({0x30AC, 0xFF21})),
            U({0xFF76, 0xFF9E, 0xFF21}));
}

TEST(UniLibWidthTest, StringFormsGrowAcrossPasses) {
  std::string text, want;
  // Each 6-byte pair grows to 8 bytes, 600 to 800 in all, past the first room of exactly the text
  // size.
  for (int i = 0; i < 100; ++i) {
    text += U({0xFF06, 0x30D1});
    want += "&amp;" + U({0x30D1});
  }
  EXPECT_EQ(UniLib::FullwidthToHalfwidth(text, false), want);
  std::string kana, narrow;
  for (int i = 0; i < 100; ++i) {
    // Each 3-byte U+30D1 becomes two 3-byte halfwidth characters, doubling 300 bytes to 600.
    kana += U({0x30D1});
    narrow += U({0xFF8A, 0xFF9F});
  }
  EXPECT_EQ(UniLib::FullwidthKatakanaToHalfwidth(kana), narrow);
}

TEST(UniLibWidthTest, BufferFormsNeedRoomForTheSource) {
  const std::string text = "x" + U({0xFF1C}) + "y";
  char out[16];
  int consumed = -1, written = -1;
  // Room one byte short of the 5-byte source is refused outright, with zero counts.
  UniLib::FullwidthToHalfwidth(text.data(), text.size(), out, text.size() - 1, true, &consumed,
                               &written);
  EXPECT_EQ(consumed, 0);
  EXPECT_EQ(written, 0);
  UniLib::FullwidthToHalfwidth(text.data(), text.size(), out, sizeof out, false, &consumed,
                               &written);
  EXPECT_EQ(std::string(out, written), "x&lt;y");
  EXPECT_EQ(consumed, static_cast<int>(text.size()));
  // Growing past the buffer stops before the character that does not fit.
  UniLib::FullwidthToHalfwidth(text.data(), text.size(), out, text.size(), false, &consumed,
                               &written);
  EXPECT_EQ(std::string(out, written), "x");
  EXPECT_EQ(consumed, 1);
}

}  // namespace

/*
 * Tests the table-driven machines in three groups. The scan tests run the generated
 * utf8acceptinterchange table through ScanInterchange and compare it with a plain rule
 * (IsInterchangeCodePoint) on every code point, on hand-picked texts and on runs that exercise the
 * word-wise skip. A two-byte copy of the same table, with its exit codes biased, must give the
 * same results. The property tests build tables at run time with
 * unicode_tables::BuildPropertyTable for each layout and compare the value read for each code
 * point with the rune classifier used to build it. UTF8TrimToChars is checked last.
 */
#include "util/utf8/internal/utf8_state_machine.h"

#include <string>
#include <vector>

#include "absl/strings/escaping.h"
#include "gtest/gtest.h"
#include "tools/unicode_tables/state_table_builder.h"
#include "util/utf8/internal/rune.h"
#include "util/utf8/internal/utf8_tables.h"

namespace {

using unicode_tables::BuiltTable;
using unicode_tables::PropertyLayout;

// runetochar writes the UTF-8 bytes of `c` into the buffer and returns how many it wrote, so the
// string holds exactly one encoded character.
std::string Encode(Rune c) {
  char buffer[UTFmax];
  return std::string(buffer, runetochar(buffer, &c));
}

// The reference rule the table must match. It rejects the C0 controls except tab, LF, FF and CR,
// as well as DEL and the C1 controls, surrogates and U+FDD0-U+FDEF. The last test rejects any code
// point whose low 16 bits are FFFE or FFFF: 0x1FFFF & 0xFFFE is 0xFFFE, so U+1FFFF is rejected, as
// is U+10FFFF.
bool IsInterchangeCodePoint(Rune c) {
  if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x9F)) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c >= 0xFDD0 && c <= 0xFDEF) return false;
  return (c & 0xFFFE) != 0xFFFE;
}

struct ScanResult {
  int code;
  size_t consumed;
};

ScanResult ScanInterchange(const std::string& text) {
  ScanResult r;
  r.code = UTF8GenericScan(&utf8acceptinterchange, text, &r.consumed);
  return r;
}

TEST(InterchangeScanTest, StopsWhereTheTextStopsBeingValid) {
  struct Case {
    std::string text;
    int code;
    size_t consumed;
  };
  // Literals are split, as in "a\x80" "b", because a C++ hex escape takes every following hex
  // digit and would swallow the b. For "a\xE2\x82" "b" the machine fails on b while inside a
  // character and backs up to the 0xE2 lead, so 1 byte is consumed. For "abc\xE2\x82" the text
  // ends inside a character and backs up to index 3.
  const std::vector<Case> cases = {
      {"", kExitOK, 0},
      {"abc\xE2\x82", kExitIllegalStructure, 3},  // incomplete at the end
      {"ab\x0B", kExitReject, 2},
      {"a\tb\nc\x0C\r", kExitOK, 7},
      {"h\xC3\xA9llo \xE2\x82\xAC \xF0\x9D\x84\x9E", kExitOK, 15},
      {"ab\xF0\x9F\x98", kExitIllegalStructure, 2},
      {"a\x80" "b", kExitIllegalStructure, 1},
      {"a\xE2\x82" "b", kExitIllegalStructure, 1},
      {"a\xED\xA0\x80", kExitIllegalStructure, 1},  // surrogate
      {"a\xC0\x80", kExitIllegalStructure, 1},      // overlong
      {"a\xF4\x90\x80\x80", kExitIllegalStructure, 1},
      {"a\xC2\x85", kExitReject, 1},  // C1 control
      {"a\x7F", kExitReject, 1},
      {"a\xEF\xB7\x90", kExitReject, 1},      // U+FDD0
      {"a\xEF\xBF\xBE", kExitReject, 1},      // U+FFFE
      {"a\xF0\x9F\xBF\xBF", kExitReject, 1},  // U+1FFFF
      {"a\xF4\x8F\xBF\xBF", kExitReject, 1},  // U+10FFFF
      {"a\xEF\xBF\xBD", kExitOK, 4},          // U+FFFD
  };
  for (const Case& c : cases) {
    const ScanResult r = ScanInterchange(c.text);
    EXPECT_EQ(r.code, c.code) << absl::CHexEscape(c.text);
    EXPECT_EQ(r.consumed, c.consumed) << absl::CHexEscape(c.text);
  }
}

// Lengths 7 to 9 cover the cases of no 8-byte window, exactly one window, and a leftover byte. A
// bad byte in the second half of a window makes the skip advance by only 4 before the machine
// takes over.
TEST(InterchangeScanTest, FastSkipStopsAtTheRightByte) {
  // Long ASCII runs go through the word-wise skip; the bad byte may sit anywhere in a word.
  for (size_t length : {7, 8, 9, 16, 31, 40}) {
    for (size_t bad = 0; bad < length; ++bad) {
      std::string text(length, 'a');
      text[bad] = '\x0B';
      ScanResult r = ScanInterchange(text);
      EXPECT_EQ(r.code, kExitReject) << length << " " << bad;
      EXPECT_EQ(r.consumed, bad) << length << " " << bad;
      text[bad] = '\t';  // allowed, but outside the skip range
      r = ScanInterchange(text);
      EXPECT_EQ(r.code, kExitOK) << length << " " << bad;
      EXPECT_EQ(r.consumed, length);
    }
  }
  // Bytes 0-7 are skipped. The window at 8 passes its first half and fails its second half on
  // 0xC3, so the machine starts at 12. The C1 control U+009F is the pair at 24-25, and the reject
  // on 0x9F backs up to its lead, which gives 24.
  std::string mixed = std::string(13, 'x') + "\xC3\xA9" + std::string(9, 'y') + "\xC2\x9F" + "z";
  const ScanResult r = ScanInterchange(mixed);
  EXPECT_EQ(r.code, kExitReject);
  EXPECT_EQ(r.consumed, 24u);
}

TEST(InterchangeScanTest, AgreesWithTheRuleOnEveryCodePoint) {
  for (Rune c = 0; c <= Runemax; ++c) {
    // The leading "a" makes any failure show up as exactly 1 consumed byte, which proves that the
    // whole bad character is excluded.
    const std::string text = "a" + Encode(c);
    const ScanResult r = ScanInterchange(text);
    if (c >= 0xD800 && c <= 0xDFFF) {
      ASSERT_EQ(r.code, kExitIllegalStructure) << std::hex << c;
    } else if (IsInterchangeCodePoint(c)) {
      ASSERT_EQ(r.code, kExitOK) << std::hex << c;
    } else {
      ASSERT_EQ(r.code, kExitReject) << std::hex << c;
    }
    ASSERT_EQ(r.consumed, r.code == kExitOK ? text.size() : 1) << std::hex << c;
  }
}

// With row shift 8 and a 256-entry initial region at state 0, the initial state is exactly one
// full row, and a total size divisible by 256 means every row is full. fast_table must be zero
// exactly on the seven-bit bytes the interchange rule accepts, so WordSkippable's fallback skips
// none that the machine would stop on.
TEST(InterchangeScanTest, TableShape) {
  EXPECT_EQ(utf8acceptinterchange.first_state, 0u);
  EXPECT_EQ(utf8acceptinterchange.initial_region_size, 256u);
  EXPECT_EQ(utf8acceptinterchange.row_shift, 8);
  EXPECT_EQ(utf8acceptinterchange.entry_width, 1);
  EXPECT_EQ(utf8acceptinterchange.total_size % 256, 0u);
  for (int b = 0; b < 256; ++b) {
    const bool seven_bit_interchange = b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D ||
                                       (b >= 0x20 && b <= 0x7E);
    EXPECT_EQ(utf8acceptinterchange.fast_table[b] == 0, seven_bit_interchange) << b;
  }
}

// The same machine with two-byte entries: states kept, exit codes moved up by the bias.
TEST(TwoByteScanTest, MatchesTheOneByteMachine) {
  // The entries are widened to 16 bits, and only values of 240 and up, the exit codes, are moved
  // up by the bias, so 240 becomes 32768 and the state numbers stay as they were.
  std::vector<uint16_t> wide(utf8acceptinterchange.entries,
                             utf8acceptinterchange.entries + utf8acceptinterchange.total_size);
  for (uint16_t& e : wide) {
    if (e >= kExitIllegalStructure) e += kTwoByteExitBias;
  }
  // The fields follow the struct's order: first state 0, initial region 256, total size, max
  // growth 0, row shift 8, entry width 2, then the one-byte table's biases and fast table with no
  // remap data.
  UTF8StateMachineObj_2 table = {0, 256, static_cast<uint32_t>(wide.size()), 0, 8, 2,
                                 utf8acceptinterchange.fast_low_bias,
                                 utf8acceptinterchange.fast_high_bias, wide.data(), nullptr,
                                 nullptr, utf8acceptinterchange.fast_table};
  // The 16-byte ASCII run sends the two-byte scan through the fast skip too, and the empty text
  // checks the early return.
  for (const std::string text : {"abc\xE2\x82", "ab\x0B", "0123456789abcdef\xC2\x85",
                                 "h\xC3\xA9llo \xF0\x9D\x84\x9E", ""}) {
    size_t wide_consumed = 0;
    const int wide_code = UTF8GenericScanTwoByte(&table, text, &wide_consumed);
    const ScanResult r = ScanInterchange(text);
    EXPECT_EQ(wide_code, r.code) << absl::CHexEscape(text);
    EXPECT_EQ(wide_consumed, r.consumed) << absl::CHexEscape(text);
  }
}

// A property: 1 for letters, 2 for digits, 3 for upper-case letters, per the rune tables.
int Classify(int c) {
  // Upper case is tested before the letter test, so an upper-case letter yields 3 rather than 1.
  if (isupperrune(c)) return 3;
  if (isdigitrune(c)) return 2;
  return isalpharune(c) ? 1 : 0;
}

int SpaceOrDigit(int c) { return isspacerune(c) ? 1 : isdigitrune(c) ? 2 : 0; }

class PropertyLayoutTest : public ::testing::TestWithParam<PropertyLayout> {};

TEST_P(PropertyLayoutTest, ReadsEveryCodePoint) {
  const PropertyLayout layout = GetParam();
  // The one-byte layout cannot address the letter classes; a smaller property fits it.
  int (*rule)(int) = layout == PropertyLayout::kOneByte ? SpaceOrDigit : Classify;
  BuiltTable built;
  std::string error;
  ASSERT_TRUE(unicode_tables::BuildPropertyTable(rule, layout, &built, &error)) << error;
  // The one-byte tables read a byte copy of the built entries, while the two-byte table uses the
  // built entries directly. Every table here has row shift 6, no fast table and no remap data.
  std::vector<uint8_t> narrow(built.entries.begin(), built.entries.end());
  const uint32_t size = static_cast<uint32_t>(built.entries.size());
  const UTF8StateMachineObj table = {0, 256, size, 0, 6, 1, 0, 0, narrow.data(), nullptr, nullptr,
                                     nullptr};
  const UTF8StateMachineObj_2 wide = {0, 256, size, 0, 6, 2, 0, 0, built.entries.data(), nullptr,
                                      nullptr, nullptr};
  for (Rune c = 0; c <= Runemax; ++c) {
    // Surrogates are skipped because they are not characters for a property machine to classify.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // The trailing "z" lies outside the character, so a remaining length of 1 shows the reader
    // advanced by exactly that character's bytes. It also means HasGenericProperty sees a complete
    // character.
    const std::string text = Encode(c) + "z";
    const uint8_t* src = reinterpret_cast<const uint8_t*>(text.data());
    int length = static_cast<int>(text.size());
    int value = 0;
    switch (layout) {
      case PropertyLayout::kOneByte:
        value = UTF8GenericProperty(&table, &src, &length);
        ASSERT_EQ(UTF8HasGenericProperty(table, text.data()), value != 0) << std::hex << c;
        break;
      case PropertyLayout::kBigOneByte:
        // The big layout is read with row shift 10 for three- and four-byte characters, which is
        // the row shift plus 4.
        value = UTF8GenericPropertyBigOneByte(&table, &src, &length);
        break;
      case PropertyLayout::kTwoByte:
        value = UTF8GenericPropertyTwoByte(&wide, &src, &length);
        ASSERT_EQ(UTF8HasGenericPropertyTwoByte(wide, text.data()), value != 0) << std::hex << c;
        break;
    }
    ASSERT_EQ(value, rule(c)) << std::hex << c;
    ASSERT_EQ(length, 1) << std::hex << c;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PropertyLayoutTest,
                         ::testing::Values(PropertyLayout::kOneByte, PropertyLayout::kBigOneByte,
                                           PropertyLayout::kTwoByte),
                         [](const ::testing::TestParamInfo<PropertyLayout>& info) {
                           // The returned strings become the suffixes of the instantiated test
                           // names.
                           switch (info.param) {
                             case PropertyLayout::kOneByte: return "OneByte";
                             case PropertyLayout::kBigOneByte: return "BigOneByte";
                             case PropertyLayout::kTwoByte: return "TwoByte";
                           }
                           return "Unknown";
                         });

TEST(PropertyTest, BadLeadBytesAndShortInput) {
  BuiltTable built;
  std::string error;
  ASSERT_TRUE(
      unicode_tables::BuildPropertyTable(SpaceOrDigit, PropertyLayout::kOneByte, &built, &error));
  std::vector<uint8_t> narrow(built.entries.begin(), built.entries.end());
  const UTF8StateMachineObj table = {0, 256, static_cast<uint32_t>(narrow.size()), 0, 6, 1, 0, 0,
                                     narrow.data(), nullptr, nullptr, nullptr};
  struct Case {
    std::string text;
    int length;
    int value;
    int advanced;
  };
  // `length` is the srclen passed in and may be shorter than the string. For example, "\xD9\xA0"
  // with length 1 has a two-byte lead that exceeds it, so one byte is skipped and the value is 0.
  // With length 0 the reader neither moves nor reads.
  const std::vector<Case> cases = {
      {"\x80\x80", 2, 0, 1},             // continuation byte as lead
      {"\xFF", 1, 0, 1},                 // never a lead
      {"\xD9\xA0", 1, 0, 1},             // ARABIC-INDIC DIGIT ZERO cut short
      {"\xD9\xA0", 2, 2, 2},
      {"\xE3\x80\x80", 3, 1, 3},         // IDEOGRAPHIC SPACE
      {"\xF0\x9D\x9F\x8E", 3, 0, 1},     // MATHEMATICAL BOLD DIGIT ZERO cut short
      {"\xF0\x9D\x9F\x8E", 4, 2, 4},
      {"7", 1, 2, 1},
      {"x", 0, 0, 0},
  };
  for (const Case& c : cases) {
    const uint8_t* src = reinterpret_cast<const uint8_t*>(c.text.data());
    const uint8_t* start = src;
    int length = c.length;
    EXPECT_EQ(UTF8GenericProperty(&table, &src, &length), c.value) << absl::CHexEscape(c.text);
    EXPECT_EQ(src - start, c.advanced) << absl::CHexEscape(c.text);
    EXPECT_EQ(length, c.length - c.advanced);
  }
}

TEST(TrimToCharsTest, CutsPartialCharactersAtBothEnds) {
  struct Case {
    std::string in, want;
  };
  // For "\xAC" "ab\xF0\x9F\x98", the last lead 0xF0 at index 3 needs 4 bytes but only 3 remain, so
  // the end is cut to 3, and the leading 0xAC is skipped, which leaves "ab". An input of only
  // continuation bytes has no lead at all and becomes empty.
  const std::vector<Case> cases = {
      {"\xE2\x82\xAC" "A\xE2\x82", "\xE2\x82\xAC" "A"},
      {"\x82\xAC" "A", "A"},
      {"\x82\xAC", ""},
      {"", ""},
      {"abc", "abc"},
      {"ab\xC3\xA9", "ab\xC3\xA9"},
      {"\xAC" "ab\xF0\x9F\x98", "ab"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    absl::string_view view(c.in);
    UTF8TrimToChars(&view);
    EXPECT_EQ(view, c.want) << absl::CHexEscape(c.in);
    // The result must still point into the input, so the trim only narrows the view and never
    // copies.
    if (!view.empty()) {
      EXPECT_GE(view.data(), c.in.data());
    }
  }
}

}  // namespace

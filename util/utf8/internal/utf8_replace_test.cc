/*
 * Checks the replace machine and its drivers against the generated tables (lower, upper, title,
 * folding, width) and against a hand-built table for the exits those tables do not use, in
 * one-byte and two-byte entry form. The cases cover offset-map records for rewrites that grow,
 * shrink or merge a sound mark, stops for short output and ill-formed input, the markup variant
 * for non-plain text, and the fatal do-again loop. U builds UTF-8 from code points. Replace and
 * Lower run a conversion with ample room unless room is given, and return its code, output, input
 * consumed and rewrite count.
 */
#include "util/utf8/internal/utf8_replace.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "absl/strings/escaping.h"
#include "gtest/gtest.h"
#include "util/utf8/internal/offset_map.h"
#include "util/utf8/internal/rune.h"
#include "util/utf8/internal/utf8_tables.h"

namespace {

std::string U(std::initializer_list<Rune> runes) {
  std::string out;
  for (Rune r : runes) {
    char buffer[UTFmax];
    // runetochar returns the number of bytes it wrote.
    out.append(buffer, runetochar(buffer, &r));
  }
  return out;
}

struct Replaced {
  int code;
  std::string out;
  size_t consumed;
  int changed;
};

Replaced Replace(const UTF8StateMachineObj* table, absl::string_view text, bool plain = true,
                 size_t room = 0, OffsetMap* map = nullptr) {
  // Zero means no room was given; 4 bytes per input byte plus 16 leaves ample room for these
  // tests.
  if (room == 0) room = text.size() * 4 + 16;
  std::string out(room, '\0');
  size_t consumed, written;
  int changed;
  const int code =
      UTF8GenericReplace(table, text, &out[0], room, plain, &consumed, &written, &changed, map);
  // Only the written prefix is kept.
  out.resize(written);
  return {code, out, consumed, changed};
}

Replaced Lower(absl::string_view text, OffsetMap* map = nullptr, size_t room = 0) {
  if (room == 0) room = text.size() * 4 + 16;
  std::string out(room, '\0');
  size_t consumed, written;
  int changed;
  const int code = UTF8ToLowerReplace(text, &out[0], room, &consumed, &written, &changed, true,
                                      false, map);
  out.resize(written);
  return {code, out, consumed, changed};
}

TEST(ReplaceTest, LowerCaseKeepsLengthAsOneUnchangedRun) {
  OffsetMap map;
  // U+00C0 (C3 80) lowers to U+00E0 (C3 A0) and 'B' to 'b'. The first byte is not ASCII, so the
  // table pass takes the whole text. Both rewrites keep the length, so the map holds one unchanged
  // run of 3, and both count as changed.
  const Replaced r = Lower(U({0xC0, 0x42}), &map);
  EXPECT_EQ(r.code, kExitOK);
  EXPECT_EQ(r.out, U({0xE0, 0x62}));
  EXPECT_EQ(r.changed, 2);
  EXPECT_EQ(map.DebugString(), "{Offsetmap icu::Edits: =3}");
}

TEST(ReplaceTest, ShorterAndLongerRewritesAreRecorded) {
  struct Case {
    std::string in, want, map;
  };
  // U+0130 (2 bytes) lowers to 1 byte: =1 -1. U+023A (2 bytes) lowers to U+2C65 (3 bytes): the 3
  // input bytes up to its end are unchanged, then +1, then 'y'. With two U+0130 the second rewrite
  // starts from `last_` = 2, so 4 - 2 - 1 = 1 byte is unchanged, then -1.
  const std::vector<Case> cases = {
      {U({0x130}), "i", "{Offsetmap icu::Edits: =1 -1}"},
      {"x" + U({0x23A}) + "y", "x" + U({0x2C65}) + "y", "{Offsetmap icu::Edits: =3 +1 =1}"},
      {U({0x130, 0x130}), "ii", "{Offsetmap icu::Edits: =1 -1 =1 -1}"},
  };
  for (const Case& c : cases) {
    OffsetMap map;
    const Replaced r = Lower(c.in, &map);
    EXPECT_EQ(r.code, kExitOK);
    EXPECT_EQ(r.out, c.want) << absl::CHexEscape(c.in);
    EXPECT_EQ(map.DebugString(), c.map) << absl::CHexEscape(c.in);
  }
}

TEST(ReplaceTest, FoldingAndUpperCaseOfSharpS) {
  std::string out(16, '\0');
  size_t consumed, written;
  int changed;
  EXPECT_EQ(UTF8ToFoldedReplace(U({0xDF}), &out[0], out.size(), &consumed, &written, &changed),
            kExitOK);
  EXPECT_EQ(out.substr(0, written), "ss");
  // U+00DF has no one-character upper case, so upper-casing leaves it and counts no change, while
  // folding gives "ss".
  EXPECT_EQ(UTF8ToUpperReplace(U({0xDF}), &out[0], out.size(), &consumed, &written, &changed),
            kExitOK);
  EXPECT_EQ(out.substr(0, written), U({0xDF}));
  EXPECT_EQ(changed, 0);
  // U+01C6 title-cases to U+01C5.
  EXPECT_EQ(UTF8ToTitleReplace(U({0x1C6}), &out[0], out.size(), &consumed, &written, &changed),
            kExitOK);
  EXPECT_EQ(out.substr(0, written), U({0x1C5}));
}

TEST(ReplaceTest, TablesRewriteAsciiThemselves) {
  // The lower-case driver handles ASCII itself; the tables must do it too.
  EXPECT_EQ(Replace(&utf8cvtlower, "ABC xyz").out, "abc xyz");
  EXPECT_EQ(Replace(&utf8cvtupper, "abc XYZ").out, "ABC XYZ");
}

TEST(ReplaceTest, TooSmallDestinationStopsAtOnce) {
  const std::string text = "abc" + U({0xC0});
  OffsetMap map;
  // One byte less room than the text stops before anything is read. This holds for the table and
  // for the lower-case driver's ASCII pass alike, so the map gets no record.
  const Replaced table = Replace(&utf8cvtupper, text, true, text.size() - 1, &map);
  EXPECT_EQ(table.code, kExitDstSpaceFull);
  EXPECT_EQ(table.consumed, 0u);
  EXPECT_EQ(table.out, "");
  const Replaced lower = Lower(text, &map, text.size() - 1);
  EXPECT_EQ(lower.code, kExitDstSpaceFull);
  EXPECT_EQ(lower.consumed, 0u);
  EXPECT_EQ(map.DebugString(), "{Offsetmap icu::Edits:}");
}

TEST(ReplaceTest, GrowingRewritesStopAtACharacterBoundary) {
  // U+0250 (2 bytes) upper-cases to U+2C6F (3 bytes).
  std::string text;
  for (int i = 0; i < 10; ++i) text += U({0x250});
  // The k-th growth needs 20 + k bytes of room: 3k bytes written plus 20 - 2k bytes of input left.
  // So room r allows r - 20 characters; for example 25 gives 5 characters, 10 bytes in and 15 out,
  // and 30 is enough for all ten.
  for (size_t room = text.size(); room < 30; ++room) {
    const Replaced r = Replace(&utf8cvtupper, text, true, room);
    ASSERT_EQ(r.code, kExitDstSpaceFull) << room;
    EXPECT_EQ(r.consumed % 2, 0u);
    EXPECT_EQ(r.out.size(), r.consumed / 2 * 3);
    // Room stays for the rest of the input copied as it is.
    EXPECT_GE(room - r.out.size(), text.size() - r.consumed);
  }
  EXPECT_EQ(Replace(&utf8cvtupper, text, true, 30).code, kExitOK);
}

TEST(ReplaceTest, IllFormedTextStopsWithIllegalStructure) {
  struct Case {
    std::string in;
    size_t consumed;
  };
  // The stop lies before the offending character: one that is cut short, one missing a
  // continuation byte, one starting with a byte that starts no character, or an overlong one. So
  // consumed counts only the characters before it.
  for (const Case& c : std::vector<Case>{{"ab\xC3", 2}, {"A\xC3" "A", 1}, {"\xE2\x82" "AB", 0},
                                         {"x\xFF", 1}, {"\xE0\x80\x80", 0}}) {
    const Replaced r = Replace(&utf8cvtlower, c.in);
    EXPECT_EQ(r.code, kExitIllegalStructure) << absl::CHexEscape(c.in);
    EXPECT_EQ(r.consumed, c.consumed) << absl::CHexEscape(c.in);
  }
}

TEST(ReplaceTest, HalfwidthKanaMergeTheirSoundMarks) {
  struct Case {
    std::string in, want;
  };
  // KA voices by +1 to GA, TA and U take their own paths, HA and HO take their marks, and a lone
  // voiced mark becomes the combining U+3099.
  const std::vector<Case> cases = {
      {U({0xFF76, 0xFF9E}), U({0x30AC})},  {U({0xFF80, 0xFF9E}), U({0x30C0})},
      {U({0xFF73, 0xFF9E}), U({0x30F4})},  {U({0xFF8A, 0xFF9F}), U({0x30D1})},
      {U({0xFF8E, 0xFF9E}), U({0x30DC})},  {U({0xFF9E}), U({0x3099})},
      {U({0xFF76, 0xFF9F}), U({0x30AB, 0x309A})},  // KA takes no semi-voiced mark
      {U({0xFF71, 0xFF9E}), U({0x30A2, 0x3099})},  // nor does A a voiced one
      {U({0xFF76}), U({0x30AB})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Replace(&utf8cvtlowerorigja, c.in).out, c.want) << absl::CHexEscape(c.in);
  }
  OffsetMap map;
  // 'a' and the 3-byte kana keep their length, so 4 bytes are unchanged; then the 3-byte mark is
  // dropped and 'b' follows.
  Replace(&utf8cvtlowerorigja, "a" + U({0xFF76, 0xFF9E}) + "b", true, 0, &map);
  EXPECT_EQ(map.DebugString(), "{Offsetmap icu::Edits: =4 -3 =1}");
}

TEST(ReplaceTest, OrigTablesNarrowLettersAndDigits) {
  // The orig table narrows full-width A and 0 to ASCII, lower-cases the A and leaves half-width
  // kana alone. The Unicode table keeps full-width A full-width.
  EXPECT_EQ(Replace(&utf8cvtlowerorig, U({0xFF21, 0xFF10, 0xFF41})).out, "a0a");
  EXPECT_EQ(Replace(&utf8cvtlowerorig, U({0xFF76})).out, U({0xFF76}));
  EXPECT_EQ(Replace(&utf8cvtlower, U({0xFF21})).out, U({0xFF41}));
}

TEST(ReplaceTest, MarkupVariantWhenNotPlainText) {
  // Only non-plain text takes the next remap record, which writes an entity. Full-width A has no
  // variant and narrows either way.
  EXPECT_EQ(Replace(&utf8cvtfw, U({0xFF1C}), true).out, "<");
  EXPECT_EQ(Replace(&utf8cvtfw, U({0xFF1C}), false).out, "&lt;");
  EXPECT_EQ(Replace(&utf8cvtfw, U({0xFF06}), false).out, "&amp;");
  EXPECT_EQ(Replace(&utf8cvtfw, U({0xFF21}), false).out, "A");
}

// A hand-built table (rows of 256) for the exits the generated tables do not use:
//   U+20AC becomes "XYZ" (245), U+20AD "PQ" (248);
//   'x' becomes "<x>" as plain text and "&lt;x" otherwise (249 with a variant);
//   'y' becomes "Y" and continues in state 6, where 'z' becomes 'Z' (243) and anything else
//   asks to run again (253).
struct HandTable {
  // The table has eight rows of 256, so state n begins at n * 256. Zero entries send every byte
  // not set below back to state 0, copied as it is.
  std::vector<uint8_t> entries = std::vector<uint8_t>(8 * 256, 0);
  // Read as {delete_bytes, add_bytes, bytes_offset}. Record 0 writes the 3 bytes at offset 0
  // ("<x>"), and its 0x80 sends non-plain text to record 1, which writes 5 bytes at offset 3
  // ("&lt;x"). Record 2 writes "Y" at offset 8, and the 0x80 in its delete_bytes takes the next
  // state from byte 9.
  std::vector<RemapEntry> remaps = {{1, 0x83, 0}, {1, 5, 3}, {0x81, 1, 8}};
  std::string bytes = std::string("<x>&lt;xY") + '\x06';
  UTF8StateMachineObj table;

  HandTable() {
    auto at = [&](int state, int byte) -> uint8_t& { return entries[state * 256 + byte]; };
    // E2 82 walks through states 0, 1 and 2; AC then exits Replace3, and rows 5, 4 and 3 give X, Y
    // and Z.
    at(0, 0xE2) = 1;
    at(1, 0x82) = 2;
    at(2, 0xAC) = kExitReplace3;
    at(3, 0xAC) = 'Z';
    at(4, 0xAC) = 'Y';
    at(5, 0xAC) = 'X';
    // AD exits Replace32: row 4 gives the first byte, row 3 the second, and the third byte is
    // dropped.
    at(2, 0xAD) = kExitReplace32;
    at(3, 0xAD) = 'Q';
    at(4, 0xAD) = 'P';
    // Row 1 holds the 8-bit remap index for each byte that exits from state 0.
    at(0, 'x') = kExitReplaceOffset1;
    at(1, 'x') = 0;
    at(0, 'y') = kExitReplaceOffset1;
    at(1, 'y') = 2;
    // In state 6 every byte except 'z' asks to run again; row 7 holds the replacement for 'z'.
    for (int b = 0; b < 256; ++b) at(6, b) = kExitDoAgain;
    at(6, 'z') = kExitReplace1;
    at(7, 'z') = 'Z';
    table = {0, 256, static_cast<uint32_t>(entries.size()), 3, 8, 1, 0, 0, entries.data(),
             remaps.data(), reinterpret_cast<const uint8_t*>(bytes.data()), nullptr};
  }
};

TEST(ReplaceTest, HandBuiltTableExits) {
  const HandTable hand;
  struct Case {
    std::string in;
    bool plain;
    std::string want;
  };
  const std::vector<Case> cases = {
      {U({0x20AC}) + "a" + U({0x20AD}), true, "XYZaPQ"},
      {"axb", true, "a<x>b"},
      {"axb", false, "a&lt;xb"},
      {"yzz", true, "YZz"},
      {"yaz", true, "Yaz"},  // 'a' in state 6 runs the machine again from the first state
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Replace(&hand.table, c.in, c.plain).out, c.want) << c.in;
  }
  // Growing 'x' needs two more bytes than the text.
  EXPECT_EQ(Replace(&hand.table, "x", true, 2).code, kExitDstSpaceFull);
  EXPECT_EQ(Replace(&hand.table, "x", true, 3).out, "<x>");
}

TEST(ReplaceDeathTest, DoAgainWithoutProgressIsFatal) {
  // Every byte exits do-again in the first state, so the first pass consumes nothing.
  std::vector<uint8_t> entries(256, kExitDoAgain);
  const UTF8StateMachineObj table = {0, 256, 256, 0, 8, 1, 0, 0, entries.data(),
                                     nullptr, nullptr, nullptr};
  EXPECT_DEATH(Replace(&table, "a"),
               "Internal error: GenericReplace source pointer did not advance.");
  std::vector<uint16_t> wide(256, kExitDoAgain_2);
  // Each form dies with its own name in the message.
  const UTF8StateMachineObj_2 wide_table = {0, 256, 256, 0, 8, 2, 0, 0, wide.data(),
                                            nullptr, nullptr, nullptr};
  std::string out(8, '\0');
  size_t consumed, written;
  int changed;
  EXPECT_DEATH(UTF8GenericReplaceTwoByte(&wide_table, "a", &out[0], out.size(), true, &consumed,
                                         &written, &changed, nullptr),
               "Internal error: GenericReplace2 source pointer did not advance.");
}

TEST(ReplaceTest, TwoByteFormRunsTheSameMachine) {
  const HandTable hand;
  // Widened: exits carry the bias; the continuation state is two big-endian bytes.
  std::vector<uint16_t> wide(hand.entries.begin(), hand.entries.end());
  for (uint16_t& entry : wide) {
    // Exit codes gain the bias; state numbers stay as they are.
    if (entry >= kExitIllegalStructure) entry += kTwoByteExitBias;
  }
  // The continuation state 6 is stored as two big-endian bytes.
  const std::string wide_bytes = std::string("<x>&lt;xY") + '\0' + '\x06';
  const UTF8StateMachineObj_2 table = {
      0, 256, static_cast<uint32_t>(wide.size()), 3, 8, 2, 0, 0, wide.data(), hand.remaps.data(),
      reinterpret_cast<const uint8_t*>(wide_bytes.data()), nullptr};
  for (const std::string& text :
       {U({0x20AC}) + "a" + U({0x20AD}), std::string("axb"), std::string("yzz yaz")}) {
    for (bool plain : {true, false}) {
      std::string out(text.size() * 4, '\0');
      size_t consumed, written;
      int changed;
      EXPECT_EQ(UTF8GenericReplaceTwoByte(&table, text, &out[0], out.size(), plain, &consumed,
                                          &written, &changed, nullptr),
                kExitOK);
      // Each widened run must match the one-byte table's output and consume the whole text.
      EXPECT_EQ(out.substr(0, written), Replace(&hand.table, text, plain).out) << text;
      EXPECT_EQ(consumed, text.size());
    }
  }
}

}  // namespace

/*
 * Tests the rune layer through its C interface with table-driven gtest cases: decoding with and
 * without a bound, encoding and encoded lengths, the UTF-8 and Rune string routines, and the
 * classification and case-mapping tables. Each case holds an input and its expected result, and a
 * failure prints the input bytes in hex through Hex, or the code point in hex. The last tests
 * sweep every code point from 0 to Runemax, so they check properties of whole tables, such as
 * counts of runs, rather than single entries.
 */
#include "util/utf8/internal/rune.h"

#include <stdlib.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

// Each byte becomes two uppercase hex digits and a space; a buffer of 4 holds those three
// characters and the terminator written by snprintf.
std::string Hex(const std::string& bytes) {
  std::string out;
  char buffer[4];
  for (unsigned char c : bytes) {
    snprintf(buffer, sizeof buffer, "%02X ", c);
    out += buffer;
  }
  return out;
}

TEST(ChartoruneTest, DecodesAndRejects) {
  struct Case {
    std::string bytes;
    Rune rune;
    int length;
  };
  // Each length is the number of bytes chartorune consumes: every invalid row expects 1 byte and
  // Runeerror.
  const std::vector<Case> cases = {
      {"A", 0x41, 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xED\xA0\x80", 0xD800, 3},           // surrogates decode
      {"\xC0\x80", Runeerror, 1},            // overlong
      {"\xE0\x80\x80", Runeerror, 1},        // overlong
      {"\xF0\x80\x80\x80", Runeerror, 1},    // overlong
      {"\xF4\x90\x80\x80", Runeerror, 1},    // above U+10FFFF
      {"\xF8\x88\x80\x80", Runeerror, 1},    // five-byte lead
      {"\x80", Runeerror, 1},                // lone continuation byte
      {"\xE2\x41", Runeerror, 1},            // missing continuation
      {"\xE2", Runeerror, 1},                // stops at the terminator
  };
  // c_str keeps every input zero-terminated, and this is what lets the lone E2 row stop at the
  // terminator without reading past it.
  for (const Case& c : cases) {
    Rune rune = 0;
    EXPECT_EQ(chartorune(&rune, c.bytes.c_str()), c.length) << Hex(c.bytes);
    EXPECT_EQ(rune, c.rune) << Hex(c.bytes);
  }
}

TEST(CharntoruneTest, ShortInput) {
  struct Case {
    std::string bytes;
    int n;
    Rune rune;
    int length;
  };
  // A length of 0 marks a valid prefix that n cuts short. A second byte that is not a continuation
  // gives 1 even though the input is short, and n of 0 or -1 gives 0.
  const std::vector<Case> cases = {
      {"\xE2\x82", 2, Runeerror, 0},      // valid prefix cut short
      {"\xE2\x41", 2, Runeerror, 1},      // invalid even though short
      {"\xF0\x9F\x98", 3, Runeerror, 0},
      {"\xF0\x9F\x98\x80", 4, 0x1F600, 4},
      {"A", 0, Runeerror, 0},
      {"A", -1, Runeerror, 0},
      {"\xE2\x82\xAC", 3, 0x20AC, 3},
  };
  for (const Case& c : cases) {
    Rune rune = 0;
    EXPECT_EQ(charntorune(&rune, c.bytes.data(), c.n), c.length) << Hex(c.bytes) << c.n;
    EXPECT_EQ(rune, c.rune) << Hex(c.bytes);
  }
  // Every byte from 0x80 to 0xFF gives 0 with n = 1, whether or not it can lead a character,
  // because the bound is checked before the byte is judged.
  for (int b = 0x80; b <= 0xFF; ++b) {
    const char byte = static_cast<char>(b);
    Rune rune = 0;
    EXPECT_EQ(charntorune(&rune, &byte, 1), 0) << b;
  }
}

TEST(IsvalidcharntoruneTest, OnlyRealReplacementCharacterIsValid) {
  Rune rune;
  int consumed;
  // EF BF BD is the three-byte form of U+FFFD, the one input that decodes to Runeerror and still
  // counts as valid.
  EXPECT_TRUE(isvalidcharntorune("\xEF\xBF\xBD", 3, &rune, &consumed));
  EXPECT_EQ(consumed, 3);
  EXPECT_FALSE(isvalidcharntorune("\xFF", 1, &rune, &consumed));
  EXPECT_EQ(consumed, 0);  // one byte of 0x80 or more with n = 1
  // FF followed by "a" has 2 bytes available, so the invalid byte consumes 1 and the result is
  // false.
  EXPECT_FALSE(isvalidcharntorune("\xFF" "a", 2, &rune, &consumed));
  EXPECT_EQ(consumed, 1);
  // A surrogate decodes to 0xD800, which is not Runeerror, so the result is true.
  EXPECT_TRUE(isvalidcharntorune("\xED\xA0\x80", 3, &rune, &consumed));  // a surrogate decodes
}

TEST(RunetocharTest, EncodesAndReplacesOutOfRange) {
  struct Case {
    Rune rune;
    std::string bytes;
  };
  // Values on each length boundary: 0x7FF is the last of two bytes, 0x800 the first of three,
  // 0xFFFF the last of three and 0x10000 the first of four. 0x110000 and -1 both come out as EF BF
  // BD.
  const std::vector<Case> cases = {
      {0x41, "A"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD800, "\xED\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x110000, "\xEF\xBF\xBD"},
      {-1, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    char buffer[UTFmax];
    const int n = runetochar(buffer, &c.rune);
    EXPECT_EQ(std::string(buffer, n), c.bytes) << c.rune;
    // runelen must report the same length that runetochar wrote.
    EXPECT_EQ(runelen(c.rune), static_cast<int>(c.bytes.size())) << c.rune;
  }
  const Rune runes[] = {0x41, 0x7FF, 0x800, 0x10000, 0x110000, -1};
  // The two out-of-range values count 3 each, the length of Runeerror, so the sum is 16.
  EXPECT_EQ(runenlen(runes, 6), 1 + 2 + 3 + 4 + 3 + 3);
}

TEST(FullruneTest, ByLeadByte) {
  // A lead of 0xF0 needs 4 bytes and 0xE2 needs 3, so these shorter inputs are not whole.
  EXPECT_FALSE(fullrune("\xF0\x9F\x98", 3));
  EXPECT_FALSE(fullrune("\xE2\x82", 2));
  EXPECT_TRUE(fullrune("A", 1));
  EXPECT_FALSE(fullrune("A", 0));
  EXPECT_TRUE(fullrune("\xC3\xA9", 2));
  EXPECT_FALSE(fullrune("\xC3", 1));
  EXPECT_TRUE(fullrune("\xF0\x9F\x98\x80", 4));
}

TEST(UtfStringTest, CountsAndSearches) {
  // The invalid FF counts as one character, which with a, b and the two-byte C3 A9 gives 4.
  EXPECT_EQ(utflen("a\xFF" "b\xC3\xA9"), 4);
  EXPECT_EQ(utfnlen("ab\xE2\x82\xAC", 4), 2);  // the euro sign is cut short
  EXPECT_EQ(utfnlen("ab\xE2\x82\xAC", 5), 3);
  // The literal holds a zero byte at index 1, so counting stops there with only "a" counted.
  EXPECT_EQ(utfnlen("a\0b", 3), 1);

  // Byte layout: x at 0, a euro sign at 1 to 3, y at 4, a second euro sign at 5 to 7, z at 8 and
  // the terminator at 9.
  const char* text = "x\xE2\x82\xAC" "y\xE2\x82\xAC" "z";
  EXPECT_EQ(utfrune(text, 0x20AC), text + 1);
  EXPECT_EQ(utfrrune(text, 0x20AC), text + 5);
  EXPECT_EQ(utfrune(text, 'y'), text + 4);
  // Searching for 0 goes to strchr and finds the terminator at offset 9.
  EXPECT_EQ(utfrune(text, 0), text + 9);
  EXPECT_EQ(utfrune(text, 0xE9), nullptr);
  // The first candidate at offset 1 fails because y follows it; the second at offset 5 is followed
  // by z and matches.
  EXPECT_EQ(utfutf(text, "\xE2\x82\xAC" "z"), text + 5);
  EXPECT_EQ(utfutf(text, "y"), text + 4);
  // An empty needle matches at the start.
  EXPECT_EQ(utfutf(text, ""), text);
  EXPECT_EQ(utfutf(text, "\xE2\x82\xAC" "q"), nullptr);
}

TEST(UtfecpyTest, NeverSplitsACharacter) {
  char buffer[8];
  // The text fits, so the returned pointer is the terminator right after "abc".
  EXPECT_EQ(utfecpy(buffer, buffer + 8, "abc"), buffer + 3);
  EXPECT_STREQ(buffer, "abc");
  // "ab" then a euro sign and more: the terminator goes at the last character start before the
  // last byte.
  char* end = utfecpy(buffer, buffer + 5, "ab\xE2\x82\xAC" "cd");
  // Five bytes are copied with no zero among them. The scan back from offset 4 passes the
  // continuation byte 82 at offset 3 and stops at the lead E2 at offset 2, where the zero is
  // written.
  EXPECT_EQ(end, buffer + 2);
  EXPECT_STREQ(buffer, "ab");
  end = utfecpy(buffer, buffer + 4, "abcdef");
  EXPECT_EQ(end, buffer + 2);  // the character just before the last byte is dropped too
  EXPECT_STREQ(buffer, "ab");
  // An empty range writes nothing and returns to.
  EXPECT_EQ(utfecpy(buffer, buffer, "abc"), buffer);
}

TEST(RuneStringTest, CopyCompareSearch) {
  const Rune abc[] = {'a', 'b', 0x20AC, 0};
  const Rune ab[] = {'a', 'b', 0};
  EXPECT_EQ(runestrlen(abc), 3);
  EXPECT_EQ(runestrchr(abc, 0x20AC), abc + 2);
  EXPECT_EQ(runestrchr(abc, 0), abc + 3);
  EXPECT_EQ(runestrchr(abc, 'z'), nullptr);
  EXPECT_EQ(runestrrchr(abc, 0), abc + 3);
  // The strings first differ at index 2, where 0x20AC meets the terminator 0, so the result is 1.
  EXPECT_EQ(runestrcmp(abc, ab), 1);
  EXPECT_EQ(runestrcmp(ab, abc), -1);
  const Rune negative[] = {-5, 0};
  const Rune positive[] = {5, 0};
  EXPECT_EQ(runestrcmp(negative, positive), -1);  // signed comparison
  EXPECT_EQ(runestrncmp(abc, ab, 2), 0);
  // With n = 0 nothing is compared.
  EXPECT_EQ(runestrncmp(abc, ab, 0), 0);
  EXPECT_EQ(runestrstr(abc, ab), abc);
  const Rune empty[] = {0};
  EXPECT_EQ(runestrstr(abc, empty), abc);
  const Rune euro[] = {0x20AC, 0};
  EXPECT_EQ(runestrstr(abc, euro), abc + 2);
  EXPECT_EQ(runestrstr(ab, euro), nullptr);

  Rune padded[6] = {9, 9, 9, 9, 9, 9};
  runestrncpy(padded, ab, 5);
  // Zeros fill indexes 2 to 4; index 5 lies beyond n and keeps its 9.
  EXPECT_EQ(std::vector<Rune>(padded, padded + 6), (std::vector<Rune>{'a', 'b', 0, 0, 0, 9}));
  Rune unterminated[3] = {9, 9, 9};
  runestrncpy(unterminated, abc, 2);
  // abc has more than 2 Runes, so no terminator is written and index 2 keeps its 9.
  EXPECT_EQ(std::vector<Rune>(unterminated, unterminated + 3), (std::vector<Rune>{'a', 'b', 9}));

  Rune joined[8] = {'x', 0, 9, 9, 9, 9, 9, 9};
  runestrncat(joined, abc, 2);
  // Two Runes are appended after 'x' and a terminator follows them; index 4 is untouched.
  EXPECT_EQ(std::vector<Rune>(joined, joined + 5), (std::vector<Rune>{'x', 'a', 'b', 0, 9}));
  // With n = 0 nothing changes and the length stays 3.
  runestrncat(joined, abc, 0);
  EXPECT_EQ(runestrlen(joined), 3);
  runestrcat(joined, euro);
  EXPECT_EQ(runestrlen(joined), 4);

  Rune small[3];
  Rune* terminator = runestrecpy(small, small + 3, abc);
  // Only 2 Runes fit before the terminator, which takes the last slot.
  EXPECT_EQ(terminator, small + 2);
  EXPECT_EQ(runestrcmp(small, ab), 0);
  // An empty range returns its start.
  EXPECT_EQ(runestrecpy(small, small, abc), small);

  Rune* copy = runestrdup(abc);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(runestrcmp(copy, abc), 0);
  // runestrdup allocates with malloc, so the copy is released with free.
  free(copy);
}

TEST(RuneClassTest, Predicates) {
  struct Case {
    int (*predicate)(Rune);
    const char* name;
    Rune rune;
    int expected;
  };
  // 0x180E is expected not to be white space and 0xFEFF to be, as the header states. Title case
  // includes 0x01C5 and 0x01F2, and 'A' is expected to be 1 as well.
  const std::vector<Case> cases = {
      {isspacerune, "space", 0x180E, 0},  {isspacerune, "space", 0xFEFF, 1},
      {isspacerune, "space", 0x0085, 1},  {isspacerune, "space", 0x200B, 0},
      {isupperrune, "upper", 0x2160, 1},  {isupperrune, "upper", 0x24B6, 1},
      {isupperrune, "upper", 0x1F88, 1},  {isupperrune, "upper", 'a', 0},
      {islowerrune, "lower", 0x2170, 1},  {islowerrune, "lower", 0x24D0, 1},
      {islowerrune, "lower", 0xDF, 1},    {islowerrune, "lower", 'A', 0},
      {istitlerune, "title", 0x01C4, 0},  {istitlerune, "title", 0x01C5, 1},
      {istitlerune, "title", 0x01F2, 1},  {istitlerune, "title", 'A', 1},
      {istitlerune, "title", 0x0130, 0},  {istitlerune, "title", 0x1D400, 0},
      {isalpharune, "alpha", 'q', 1},     {isalpharune, "alpha", 0x4E00, 1},
      {isalpharune, "alpha", '1', 0},     {isalpharune, "alpha", 0x1885, 1},  // Lo in 6.3.0
      {isalpharune, "alpha", 0x0870, 0},  // a letter added after 6.3.0
      {isdigitrune, "digit", '7', 1},     {isdigitrune, "digit", 0x0660, 1},
      {isdigitrune, "digit", 0x1D7FF, 1}, {isdigitrune, "digit", 0x00B2, 0},
      {isideographicrune, "ideographic", 0x9FBB, 1},
      {isideographicrune, "ideographic", 0x9FBC, 0},
      {isideographicrune, "ideographic", 0x2A6D6, 1},
      {isideographicrune, "ideographic", 0x2A6D7, 0},
  };
  for (const Case& c : cases) {
    // Failures name the predicate and print the code point in hex.
    EXPECT_EQ(c.predicate(c.rune), c.expected) << c.name << " U+" << std::hex << c.rune;
  }
}

TEST(RuneClassTest, CaseMappings) {
  struct Case {
    Rune rune;
    Rune lower, upper, title;
  };
  // Each row gives the input and then its expected lower, upper and title results. 0x01C4 to
  // 0x01C6 are the rows where title differs from upper, and rows that repeat the input four times
  // expect no mapping at all.
  const std::vector<Case> cases = {
      {'A', 'a', 'A', 'A'},
      {'z', 'z', 'Z', 'Z'},
      {0x00B5, 0x00B5, 0x039C, 0x039C},
      {0x00DF, 0x00DF, 0x00DF, 0x00DF},  // no simple uppercase
      {0x00FF, 0x00FF, 0x0178, 0x0178},
      {0x0130, 0x0069, 0x0130, 0x0130},
      {0x0131, 0x0131, 0x0049, 0x0049},
      {0x017F, 0x017F, 0x0053, 0x0053},
      {0x01C4, 0x01C6, 0x01C4, 0x01C5},
      {0x01C5, 0x01C6, 0x01C4, 0x01C5},
      {0x01C6, 0x01C6, 0x01C4, 0x01C5},
      {0x0250, 0x0250, 0x2C6F, 0x2C6F},
      {0x1E9E, 0x00DF, 0x1E9E, 0x1E9E},
      {0x2C7E, 0x023F, 0x2C7E, 0x2C7E},
      {0x2C7F, 0x0240, 0x2C7F, 0x2C7F},
      {0x10A0, 0x2D00, 0x10A0, 0x10A0},
      {0x10C5, 0x2D25, 0x10C5, 0x10C5},
      {0x10400, 0x10428, 0x10400, 0x10400},
      {0x10427, 0x1044F, 0x10427, 0x10427},
      {0x1044F, 0x1044F, 0x10427, 0x10427},
      // Newer than Unicode 6.3.0: the letter itself, or its later mapping, is not there.
      {0x037F, 0x037F, 0x037F, 0x037F},  // Greek capital yot (7.0)
      {0x03F3, 0x03F3, 0x03F3, 0x03F3},  // its uppercase U+037F came in 7.0
      {0x13A0, 0x13A0, 0x13A0, 0x13A0},  // Cherokee lowercase came in 8.0
      {0x10D0, 0x10D0, 0x10D0, 0x10D0},  // Georgian Mtavruli came in 11.0
      {0x1E900, 0x1E900, 0x1E900, 0x1E900},  // Adlam (9.0)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tolowerrune(c.rune), c.lower) << "lower U+" << std::hex << c.rune;
    EXPECT_EQ(toupperrune(c.rune), c.upper) << "upper U+" << std::hex << c.rune;
    EXPECT_EQ(totitlerune(c.rune), c.title) << "title U+" << std::hex << c.rune;
  }
}

TEST(RuneClassTest, UpperAndTitleDifferOnlyAtTheDigraphs) {
  std::vector<Rune> differing;
  // Sweeps all 0x110000 code points. The expected list is the three digraph triples 0x01C4 to
  // 0x01CC and 0x01F1 to 0x01F3.
  for (Rune c = 0; c <= Runemax; ++c) {
    if (toupperrune(c) != totitlerune(c)) differing.push_back(c);
  }
  EXPECT_EQ(differing, (std::vector<Rune>{0x01C4, 0x01C5, 0x01C6, 0x01C7, 0x01C8, 0x01C9, 0x01CA,
                                          0x01CB, 0x01CC, 0x01F1, 0x01F2, 0x01F3}));
}

TEST(RuneClassTest, NoMappingAboveDeseret) {
  for (Rune c = 0x10450; c <= Runemax; ++c) {
    // ASSERT_EQ ends the test at the first mismatch, so one bad entry gives one report rather than
    // one for each later code point.
    ASSERT_EQ(tolowerrune(c), c);
    ASSERT_EQ(toupperrune(c), c);
    ASSERT_EQ(totitlerune(c), c);
  }
}

// Runs of consecutive members: the Unicode 6.3.0 tables have 383 such runs of two or more letters
// and 103 lone letters, 42 runs of digits, 11 entries of white space (3 runs, 8 single) and 8
// runs of ideographs.
TEST(RuneClassTest, MemberRunsMatchUnicode63) {
  struct Case {
    int (*predicate)(Rune);
    const char* name;
    int long_runs;
    int single_members;
  };
  const std::vector<Case> cases = {
      {isalpharune, "alpha", 383, 103},
      {isdigitrune, "digit", 42, 0},
      {isspacerune, "space", 3, 8},
      {isideographicrune, "ideographic", 8, 0},
  };
  for (const Case& c : cases) {
    int long_runs = 0, single_members = 0;
    for (Rune r = 0; r <= Runemax; ++r) {
      if (!c.predicate(r)) continue;
      // last is pushed forward while the next code point is still a member. A run longer than one
      // counts as long and a single code point as single; setting r to last skips the rest of the
      // run.
      Rune last = r;
      while (last < Runemax && c.predicate(last + 1)) ++last;
      (last > r ? long_runs : single_members) += 1;
      r = last;
    }
    EXPECT_EQ(long_runs, c.long_runs) << c.name;
    EXPECT_EQ(single_members, c.single_members) << c.name;
  }
}

// Runs of two or more consecutive code points with the same mapping delta: 38 for each mapping.
TEST(RuneClassTest, MappingRunsMatchUnicode63) {
  for (Rune (*mapping)(Rune) : {toupperrune, tolowerrune, totitlerune}) {
    int runs = 0;
    // Two or more consecutive code points that share one nonzero delta form a run; a block in
    // which each code point maps to itself plus 32 counts once.
    for (Rune r = 0; r < Runemax; ++r) {
      const Rune delta = mapping(r) - r;
      // Code points with no mapping, or whose neighbour has a different delta, do not start a run.
      if (delta == 0 || mapping(r + 1) - (r + 1) != delta) continue;
      ++runs;
      while (r < Runemax && mapping(r + 1) - (r + 1) == delta) ++r;
    }
    EXPECT_EQ(runs, 38);
  }
}

}  // namespace

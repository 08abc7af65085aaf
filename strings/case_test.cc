/*
 * Table tests for the ASCII case helpers: capitalisation classes, enumerator streaming, comparison
 * signs, the hash and equality functors inside a flat_hash_set, and title-casing both in place and
 * by copy.
 */
#include "strings/case.h"

#include <sstream>
#include <string>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "gtest/gtest.h"

namespace NUVIOx_strings {
namespace {

TEST(GetAsciiCapitalizationTest, Table) {
  struct Case {
    absl::string_view in;
    AsciiCapitalizationType want;
  };
  // "HEllo" and "heLlo" are kMixed because a later letter differs from the second letter's case;
  // the UTF-8 bytes of the last entry are ignored, leaving only "t".
  for (const Case& c : std::vector<Case>{{"", kNoAlpha},
                                         {"42!", kNoAlpha},
                                         {"A", kUpper},
                                         {"a", kLower},
                                         {"-x-", kLower},
                                         {"Hello, world", kFirst},
                                         {"HELLO 2", kUpper},
                                         {"hello", kLower},
                                         {"iPhone", kMixed},
                                         {"HeLLo", kMixed},
                                         {"HEllo", kMixed},
                                         {"heLlo", kMixed},
                                         {"Ab", kFirst},
                                         {"\xC3\xA9t\xC3\xA9", kLower}}) {
    EXPECT_EQ(GetAsciiCapitalization(c.in), c.want) << "in: " << c.in;
  }
}

TEST(AsciiCapitalizationTypeTest, StreamsNames) {
  std::ostringstream os;
  // 9 lies outside the enumeration, so the switch falls through and INVALID is printed.
  os << kLower << " " << kUpper << " " << kFirst << " " << kMixed << " " << kNoAlpha << " "
     << static_cast<AsciiCapitalizationType>(9);
  EXPECT_EQ(os.str(), "kLower kUpper kFirst kMixed kNoAlpha INVALID");
}

// Reduces a comparison result to -1, 0 or 1, since only its sign is promised outside the prefix
// case.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(AsciiCaseInsensitiveCompareTest, Table) {
  struct Case {
    absl::string_view a, b;
    int want_sign;
  };
  // The '[' row expects -1, which holds only if letters compare in lower case, since '[' lies
  // between 'Z' and 'a'.
  for (const Case& c : std::vector<Case>{{"abc", "ABC", 0},
                                         {"", "", 0},
                                         {"abd", "ABC", 1},
                                         {"ABC", "abd", -1},
                                         {"a", "", 1},
                                         {"\xE9", "\xC9", 1},  // not folded: compared unsigned
                                         {"[", "a", -1}}) {  // '[' sorts below 'a', above 'A'
    EXPECT_EQ(Sign(AsciiCaseInsensitiveCompare(c.a, c.b)), c.want_sign)
        << "a: " << c.a << " b: " << c.b;
  }
  // A case-insensitive prefix sorts first with exactly -1 / 1.
  EXPECT_EQ(AsciiCaseInsensitiveCompare("abc", "ABCD"), -1);
  // The prefix branch returns exactly ±1, so values rather than signs are compared.
  EXPECT_EQ(AsciiCaseInsensitiveCompare("ABCD", "abc"), 1);
}

TEST(AsciiCaseInsensitiveHashTest, WorksAsHashSetFunctors) {
  // The transparent functors let "hELLO" find "Hello" and refuse it as a duplicate; "Hell" differs
  // in length.
  absl::flat_hash_set<std::string, AsciiCaseInsensitiveHash, AsciiCaseInsensitiveEq> set;
  set.insert("Hello");
  EXPECT_TRUE(set.contains("hELLO"));
  EXPECT_FALSE(set.contains("Hell"));
  EXPECT_FALSE(set.insert("HELLO").second);
  EXPECT_EQ(AsciiCaseInsensitiveHash()("MiXeD"), AsciiCaseInsensitiveHash()("mixed"));
  // Bytes above 0x7F are not folded, so this pair stays unequal.
  EXPECT_FALSE(AsciiCaseInsensitiveEq()("\xC9", "\xE9"));
}

TEST(MakeAsciiTitlecaseTest, Table) {
  struct Case {
    absl::string_view in, delimiters, want;
  };
  // Only the first byte and bytes after delimiters change; "hELLO wORLD" keeps its upper letters
  // because nothing is lower-cased, and "a  b" has two delimiters in a row.
  for (const Case& c : std::vector<Case>{{"hello world-wide", " -", "Hello World-Wide"},
                                         {"hello world-wide", "", "Hello world-wide"},
                                         {"hELLO wORLD", " ", "HELLO WORLD"},
                                         {"", " ", ""},
                                         {"a  b", " ", "A  B"},
                                         // The delimiter test sees the byte after upper-casing.
                                         {"xab", "X", "XAb"},
                                         {"xab", "x", "Xab"},
                                         {"abc", "B", "Abc"}}) {
    EXPECT_EQ(MakeAsciiTitlecase(c.in, c.delimiters), c.want) << "in: " << c.in;
    std::string in_place(c.in);
    MakeAsciiTitlecase(&in_place, c.delimiters);
    EXPECT_EQ(in_place, c.want) << "in: " << c.in;
  }
}

}  // namespace
}  // namespace NUVIOx_strings

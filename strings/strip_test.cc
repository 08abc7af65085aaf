/*
 * Table-driven GoogleTest checks for the strip functions. Each case copies its input, runs one
 * function and compares the edited text and, where there is one, the returned count. The tables
 * aim at boundaries: unmatched and non-nesting brackets, NUL bytes held in std::string,
 * out-of-range start indices, the window floors of ClipStringHelper, and agreement between the
 * std::string and view forms of the trims.
 */
#include "strings/strip.h"

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace NUVIOx_strings {
namespace {

TEST(StripTrailingNewlineTest, Table) {
  struct Case {
    std::string in, want;
    bool stripped;
  };
  // "a\n\n" loses one newline only; "a\r" shows that a lone carriage return is not stripped, and
  // "\r\n" shows both bytes going together.
  for (const Case& c : std::vector<Case>{{"a\r\n", "a", true},
                                         {"a\n\n", "a\n", true},
                                         {"\n", "", true},
                                         {"\r\n", "", true},
                                         {"a\r", "a\r", false},
                                         {"", "", false}}) {
    std::string s = c.in;
    EXPECT_EQ(StripTrailingNewline(&s), c.stripped) << c.in;
    EXPECT_EQ(s, c.want);
  }
}

TEST(StripBracketsTest, Table) {
  struct Case {
    std::string in, want;
  };
  // "a}b{c" shows that a '}' before any '{' is ignored and that the unmatched '{' keeps its tail.
  for (const Case& c : std::vector<Case>{{"a{b{c}d}e", "ad}e"},
                                         {"a{b}c{d}e", "ace"},
                                         {"a{b", "a{b"},
                                         {"a}b{c", "a}b{c"},
                                         {"{}", ""},
                                         {"", ""}}) {
    std::string s = c.in;
    StripCurlyBraces(&s);
    EXPECT_EQ(s, c.want) << c.in;
  }
  // The general form with another bracket pair behaves the same way.
  std::string s = "x(y)z";
  StripBrackets('(', ')', &s);
  EXPECT_EQ(s, "xz");
}

TEST(StripMarkupTagsTest, Table) {
  struct Case {
    std::string in, want;
  };
  // In "<<x>y>" the first '<' pairs with the first '>', erasing "<<x>" and leaving "y>"; a '>'
  // with no '<' before it stays.
  for (const Case& c : std::vector<Case>{{"a<b>c<d", "ac"},
                                         {"<p>Hello <b>world</b></p>", "Hello world"},
                                         {"a>b", "a>b"},
                                         {"<<x>y>", "y>"},
                                         {"", ""}}) {
    EXPECT_EQ(OutputWithMarkupTagsStripped(c.in), c.want) << c.in;
  }
}

TEST(TrimStringTest, StringAndViewAgree) {
  struct Case {
    std::string in, remove, want_left, want_right;
  };
  // The last case is built with explicit lengths so that its NUL bytes survive, checking that
  // `remove` may contain NUL. The empty `remove` case removes nothing.
  for (const Case& c : std::vector<Case>{{"path///", "/", "path///", "path"},
                                         {"//a//", "/", "a//", "//a"},
                                         {"////", "/", "", ""},
                                         {"abc", "", "abc", "abc"},
                                         {" \tx\t ", " \t", "x\t ", " \tx"},
                                         {std::string("\0a\0", 3), std::string("\0", 1),
                                          std::string("a\0", 2), std::string("\0a", 2)}}) {
    // Each case runs through both the std::string and the view form, and the expected return is
    // the drop in size.
    std::string left = c.in, right = c.in;
    absl::string_view left_view = c.in, right_view = c.in;
    EXPECT_EQ(TrimStringLeft(&left, c.remove), c.in.size() - c.want_left.size());
    EXPECT_EQ(TrimStringRight(&right, c.remove), c.in.size() - c.want_right.size());
    EXPECT_EQ(TrimStringLeft(&left_view, c.remove), c.in.size() - c.want_left.size());
    EXPECT_EQ(TrimStringRight(&right_view, c.remove), c.in.size() - c.want_right.size());
    EXPECT_EQ(left, c.want_left);
    EXPECT_EQ(right, c.want_right);
    EXPECT_EQ(left_view, c.want_left);
    EXPECT_EQ(right_view, c.want_right);
  }
}

TEST(RemoveBytesTest, CStringAndRangeForms) {
  char s1[] = "a,b,,c";
  EXPECT_EQ(strrm(s1, ','), 3);
  EXPECT_STREQ(s1, "abc");

  // memrm does not stop at a NUL byte, so the result is NUL then 'y', with length 2.
  char range[] = {'x', '\0', 'y', 'x'};
  EXPECT_EQ(memrm(range, 4, 'x'), 2);
  EXPECT_EQ(range[0], '\0');
  EXPECT_EQ(range[1], 'y');

  char s2[] = "h-e_l-l_o";
  EXPECT_EQ(strrmm(s2, "-_"), 5);
  EXPECT_STREQ(s2, "hello");

  std::string s3 = "h-e_l-l_o";
  EXPECT_EQ(strrmm(&s3, "-_"), 5);
  EXPECT_EQ(s3, "hello");
  // An empty `chars` returns the current length and leaves the text unchanged.
  EXPECT_EQ(strrmm(&s3, ""), 5);
  EXPECT_EQ(s3, "hello");

  // The explicit length 6 keeps all four NUL bytes in the input.
  std::string s4("\0a\0\0b\0", 6);
  RemoveNullsInString(&s4);
  EXPECT_EQ(s4, "ab");
}

TEST(StripDupCharactersTest, Table) {
  struct Case {
    std::string in;
    int start;
    std::string want;
    int removed;
  };
  // A start of -5 acts as 0. A start of 3 protects the leading "//". A start of 100 is clamped to
  // the size, so nothing is removed.
  for (const Case& c : std::vector<Case>{{"a//b///c", 0, "a/b/c", 3},
                                         {"a//b///c", -5, "a/b/c", 3},
                                         {"//a//b", 3, "//a/b", 1},
                                         {"//a", 100, "//a", 0},
                                         {"", 0, "", 0}}) {
    std::string s = c.in;
    EXPECT_EQ(StripDupCharacters(&s, '/', c.start), c.removed) << c.in;
    EXPECT_EQ(s, c.want) << c.in;
  }
}

TEST(TrimRunsInStringTest, Table) {
  struct Case {
    std::string in, remove, want;
  };
  // In the second case remove[0] is '\t', so the inner run becomes a tab; "   " is one leading run
  // and vanishes entirely.
  for (const Case& c : std::vector<Case>{{"  a \t b  ", " \t", "a b"},
                                         {"\t\ta\t\tb", "\t ", "a\tb"},
                                         {"   ", " ", ""},
                                         {"abc", " ", "abc"},
                                         {" a ", "", " a "}}) {
    std::string s = c.in;
    TrimRunsInString(&s, c.remove);
    EXPECT_EQ(s, c.want) << "in: '" << c.in << "'";
  }
}

TEST(ClipStringHelperTest, Table) {
  struct Case {
    const char* in;
    int max_len;
    bool ellipsis;
    int want;
  };
  // "hello" with 0 has room 0, so the scan loop never runs and 0 is returned; "hello world foo"
  // with 10 finds the space at offset 5 inside room 7.
  for (const Case& c : std::vector<Case>{
           {"abcdefghijklmnopqrstuvwxyz", 20, true, 17},   // no whitespace above the floor 8
           {"abcdefghijklmnopqrstuvwxyz", 20, false, 20},
           {"abcdefghij klmnopqrstuvwxyz", 20, true, 10},   // whitespace at 10, above floor 8
           {"abcdefgh ijklmnopqrstuvwxyz", 20, true, 17},   // whitespace at 8 is the floor itself
           {"hello world foo", 10, true, 5},
           {"hello world foo", 15, true, -1},
           {"hello", 0, false, 0},
           {" hello", 3, false, 3}}) {                      // position 0 is never a cut
    EXPECT_EQ(ClipStringHelper(c.in, c.max_len, c.ellipsis), c.want)
        << c.in << " max_len " << c.max_len;
  }
}

TEST(ClipStringTest, Table) {
  struct Case {
    std::string in;
    int max_len;
    std::string want;
  };
  // -2 is treated as 0, and neither 3 nor 0 reaches 4, so those cases get no ellipsis.
  for (const Case& c : std::vector<Case>{{"hello world foo", 10, "hello..."},
                                         {"hello world foo", 3, "hel"},
                                         {"hello world foo", 15, "hello world foo"},
                                         {"hello world", 4, "h..."},
                                         {"hello", 0, ""},
                                         {"hello", -2, ""}}) {
    std::string s = c.in;
    ClipString(&s, c.max_len);
    EXPECT_EQ(s, c.want) << c.in << " max_len " << c.max_len;
    // Every clipped result must fit the limit, with a negative limit counted as 0.
    EXPECT_LE(static_cast<int>(s.size()), std::max(c.max_len, 0));
  }
}

TEST(ClipStringTest, BreaksWordsByBytes) {
  // A word with no whitespace close enough is cut at the byte limit, even inside a UTF-8
  // character.
  std::string s = "\xC3\xA9\xC3\xA9\xC3\xA9";
  // With max_len 3 no ellipsis room is reserved and no whitespace exists, so the cut falls at byte
  // 3.
  ClipString(&s, 3);
  EXPECT_EQ(s, "\xC3\xA9\xC3");
}

TEST(UniformInsertStringTest, Table) {
  struct Case {
    std::string in;
    int interval;
    const char* separator;
    std::string want;
  };
  // "abc" with 3 is not longer than the interval and stays unchanged. ", " checks a multi-byte
  // separator. Interval 0, an empty separator and an empty input all leave the text as it is.
  for (const Case& c : std::vector<Case>{{"abcdefg", 3, "-", "abc-def-g"},
                                         {"abcdef", 3, "-", "abc-def"},
                                         {"abc", 3, "-", "abc"},
                                         {"abcd", 1, ", ", "a, b, c, d"},
                                         {"abcd", 0, "-", "abcd"},
                                         {"abcd", 2, "", "abcd"},
                                         {"", 2, "-", ""}}) {
    std::string s = c.in;
    UniformInsertString(&s, c.interval, c.separator);
    EXPECT_EQ(s, c.want) << c.in;
  }
}

}  // namespace
}  // namespace NUVIOx_strings

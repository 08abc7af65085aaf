/*
 * Checks the C-string and string_view helpers from strings/util.h with single cases and tables.
 * Offset turns each returned pointer into a position in the input, so a miss reads as -1. The
 * cases fix each function's boundaries: the byte limit n, a NUL inside that limit, empty and null
 * needles, texts shorter than a prefix or suffix, and what out-parameters hold afterwards. Death
 * tests match the precondition messages of two functions. The last test runs many of the searchers
 * over generated texts and passes as long as every call returns.
 */
#include "strings/util.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/random_texts.h"

namespace {

using ::testing_util::RandomTexts;

// Offset of `p` in `base`, or -1 for null, so that failures print readable numbers.
int Offset(const char* base, const char* p) {
  return p == nullptr ? -1 : static_cast<int>(p - base);
}

TEST(SubstringSearchTest, Strnstr) {
  const char* hay = "hello world";
  // "world" occupies bytes 6 to 10, so n = 11 covers it exactly, while n = 10 leaves out its final
  // 'd' and the search fails.
  EXPECT_EQ(Offset(hay, strnstr(hay, "world", 11)), 6);
  EXPECT_EQ(Offset(hay, strnstr(hay, "world", 10)), -1);
  EXPECT_EQ(Offset(hay, strnstr(hay, "", 0)), 0);
  // With n = 100, far past the 11-byte text, the search stops at the terminating NUL, so a needle
  // running past it fails.
  EXPECT_EQ(Offset(hay, strnstr(hay, "world", 100)), 6);
  EXPECT_EQ(Offset(hay, strnstr(hay, "worlds", 100)), -1);
  // A NUL inside the first n bytes ends the search.
  const char with_nul[] = "ab\0cd";
  EXPECT_EQ(Offset(with_nul, strnstr(with_nul, "cd", 5)), -1);
}

TEST(SubstringSearchTest, CaseInsensitive) {
  const char* hay = "Hello";
  // "LLO" matches "llo" at bytes 2 to 4 regardless of case; n = 4 excludes the 'o' and the match
  // disappears.
  EXPECT_EQ(Offset(hay, qstrncasestr(hay, "LLO", 5)), 2);
  EXPECT_EQ(Offset(hay, qstrncasestr(hay, "LLO", 4)), -1);
  EXPECT_EQ(Offset(hay, qstrncasestr(hay, "hellos", 100)), -1);
  EXPECT_EQ(Offset(hay, qstrncasestr(hay, "", 0)), 0);
  EXPECT_EQ(Offset(hay, qstrcasestr(hay, "eL")), 1);
  EXPECT_EQ(Offset(hay, qstrcasestr(hay, "")), 0);
  EXPECT_EQ(Offset(hay, qstrcasestr(hay, "lol")), -1);
  EXPECT_EQ(Offset(hay, qstrcasestr(hay, "hellos")), -1);
}

TEST(SubstringSearchTest, CaseInsensitiveSplit) {
  const char* str = "Content-Type: text/html";
  // In "Content-Type: text/html" the prefix "Type" sits at 8, ':' at 12 and " text" at 13 to 17.
  // The result is the start of the prefix, so the delimiter must follow the prefix directly and
  // the suffix must follow the delimiter.
  EXPECT_EQ(Offset(str, qstrncasestr_split(str, "TYPE", ':', " TEXT", 23)), 8);
  EXPECT_EQ(Offset(str, qstrncasestr_split(str, "type", ':', nullptr, 23)), 8);
  // With a null prefix the result is the delimiter itself, the '/' at 18; a null suffix, as above,
  // drops that part of the match.
  EXPECT_EQ(Offset(str, qstrncasestr_split(str, nullptr, '/', "HTML", 23)), 18);
  EXPECT_EQ(Offset(str, qstrncasestr_split(str, "", '/', "html", 22)), -1);  // suffix cut off
  // No ';' appears, so even an empty suffix cannot match.
  EXPECT_EQ(Offset(str, qstrncasestr_split(str, "type", ';', "", 23)), -1);
  EXPECT_EQ(Offset(str, qstrncasestr_split(str, "Content-Type", ':', " text/html", 23)), 0);
  // n = 22 cuts the final 'l', so the full-string match of the previous line fails.
  EXPECT_EQ(Offset(str, qstrncasestr_split(str, "Content-Type", ':', " text/html", 22)), -1);
  // An `n` past the end of the string stops at its NUL.
  EXPECT_EQ(Offset(str, qstrncasestr_split(str, "text", '/', "html", 1000)), 14);
  // The text ends right after ':', so the suffix "b" finds only the NUL.
  EXPECT_EQ(Offset("a:", qstrncasestr_split("a:", "a", ':', "b", 1000)), -1);
}

TEST(SubstringSearchTest, Alnum) {
  const char* hay = "The U.S.A. today";
  // Only letters and digits are compared, case-insensitively: "usa" matches "U.S.A" at 4, and
  // "U-S-A-T" reaches across ". " to the 't' of "today".
  EXPECT_EQ(Offset(hay, strcasestr_alnum(hay, "usa")), 4);
  EXPECT_EQ(Offset(hay, strcasestr_alnum(hay, "U-S-A-T")), 4);
  EXPECT_EQ(Offset(hay, strcasestr_alnum(hay, "...")), 0);
  EXPECT_EQ(Offset(hay, strcasestr_alnum(hay, "usb")), -1);
  EXPECT_EQ(Offset(hay, strcasestr_alnum(hay, "todays")), -1);
  // "a today" reduces to "atoday", which starts at the 'A' at 8.
  EXPECT_EQ(Offset(hay, strcasestr_alnum(hay, "a today")), 8);
}

TEST(CountSubstringTest, Table) {
  // Occurrences may overlap: "aa" is counted at 0, 1 and 2 in "aaaa".
  EXPECT_EQ(CountSubstring("aaaa", "aa"), 3);
  EXPECT_EQ(CountSubstring("abcabc", "bc"), 2);
  EXPECT_EQ(CountSubstring("", "a"), 0);
  EXPECT_EQ(CountSubstring("a", "ab"), 0);
}

TEST(CountSubstringDeathTest, EmptySubstring) {
  // The parentheses are escaped because EXPECT_DEATH treats its second argument as a regular
  // expression.
  EXPECT_DEATH(CountSubstring("abc", ""), "substring.length\\(\\) > 0");
}

TEST(StrstrDelimitedTest, Table) {
  struct Case {
    const char* hay;
    const char* needle;
    int want;
  };
  // The needle must fill a whole ','-separated field. In "a,bc,b" the "b" inside "bc" is skipped
  // for the field at 5, and in "xab,ab" the "ab" at 1 is skipped for the one at 4.
  for (const Case& c : std::vector<Case>{{"a,bc,b", "b", 5},
                                         {"a,bc", "b", -1},
                                         {"b", "b", 0},
                                         {"b,a", "b", 0},
                                         {"a,b,c", "b", 2},
                                         {"a,,c", "", 0},
                                         {"ab,b", "ab", 0},
                                         {"xab,ab", "ab", 4}}) {
    EXPECT_EQ(Offset(c.hay, strstr_delimited(c.hay, c.needle, ',')), c.want)
        << c.hay << " / " << c.needle;
  }
  EXPECT_EQ(strstr_delimited(nullptr, "a", ','), nullptr);
  EXPECT_EQ(strstr_delimited("a", nullptr, ','), nullptr);
}

TEST(PrefixSuffixTest, Table) {
  const char* s = "Hello.TXT";
  // strnprefix returns the position just past the matched prefix, here 4, while the suffix
  // functions below return the start of the suffix.
  EXPECT_EQ(Offset(s, strnprefix(s, 9, "Hell", 4)), 4);
  EXPECT_EQ(Offset(s, strnprefix(s, 9, "hell", 4)), -1);
  EXPECT_EQ(Offset(s, strncaseprefix(s, 9, "hELL", 4)), 4);
  EXPECT_EQ(Offset(s, strnprefix(s, 3, "Hell", 4)), -1);  // prefix longer than the text
  EXPECT_EQ(Offset(s, strnsuffix(s, 9, ".TXT", 4)), 5);
  EXPECT_EQ(Offset(s, strnsuffix(s, 9, ".txt", 4)), -1);
  EXPECT_EQ(Offset(s, strncasesuffix(s, 9, ".txt", 4)), 5);
  EXPECT_EQ(Offset(s, strncasesuffix(s, 2, "Hello", 5)), -1);
  char buffer[] = "archive.TAR.gz";
  // strcasesuffix takes a NUL-terminated buffer; ".TAR.gz" starts after the 7 bytes of "archive".
  EXPECT_EQ(Offset(buffer, strcasesuffix(buffer, ".tar.GZ")), 7);
  EXPECT_EQ(Offset(buffer, strcasesuffix(buffer, ".zip")), -1);
}

TEST(OccurrenceTest, Table) {
  const char* s = "a/b/c/d";
  // Occurrences count from 1: the second '/' of "a/b/c/d" is at 3, there is no fourth, and n = 0
  // returns the text itself.
  EXPECT_EQ(Offset(s, strchrnth(s, '/', 2)), 3);
  EXPECT_EQ(Offset(s, strchrnth(s, '/', 4)), -1);
  EXPECT_EQ(Offset(s, strchrnth(s, '/', 0)), 0);
  EXPECT_EQ(strchrnth(nullptr, '/', 1), nullptr);
  // AdjustedLastPos gives the nth '/' when it exists. It falls back to the last one, at 5, both
  // when n exceeds the count of 3 and when n is 0. A character that never occurs gives null.
  EXPECT_EQ(Offset(s, AdjustedLastPos(s, '/', 2)), 3);
  EXPECT_EQ(Offset(s, AdjustedLastPos(s, '/', 9)), 5);
  EXPECT_EQ(Offset(s, AdjustedLastPos(s, '/', 0)), 5);
  EXPECT_EQ(Offset(s, AdjustedLastPos(s, 'x', 1)), -1);
  EXPECT_EQ(AdjustedLastPos(nullptr, '/', 1), nullptr);
  // FindNth returns an index counted from 1, with npos for n = 0 or past the last occurrence.
  // ReverseFindNth counts from the end, so its first '/' is at 5 and its third at 1, and a
  // negative n gives npos.
  EXPECT_EQ(FindNth(s, '/', 1), 1u);
  EXPECT_EQ(FindNth(s, '/', 3), 5u);
  EXPECT_EQ(FindNth(s, '/', 4), absl::string_view::npos);
  EXPECT_EQ(FindNth(s, '/', 0), absl::string_view::npos);
  EXPECT_EQ(ReverseFindNth(s, '/', 1), 5u);
  EXPECT_EQ(ReverseFindNth(s, '/', 3), 1u);
  EXPECT_EQ(ReverseFindNth(s, '/', 4), absl::string_view::npos);
  EXPECT_EQ(ReverseFindNth(s, '/', -1), absl::string_view::npos);
}

TEST(FindEolTest, Table) {
  struct Case {
    absl::string_view in;
    size_t pos, len;
  };
  // Each case gives the offset and length of the first line ending. CR LF is one two-byte ending,
  // LF CR ends at the LF alone, and a lone CR or LF is one byte. Text with no ending gives an
  // empty view at its end.
  for (const Case& c : std::vector<Case>{{"ab\r\ncd", 2, 2},
                                         {"ab\rcd", 2, 1},
                                         {"ab\ncd", 2, 1},
                                         {"ab\n\rcd", 2, 1},
                                         {"ab\r", 2, 1},
                                         {"abc", 3, 0},
                                         {"", 0, 0}}) {
    const absl::string_view eol = NUVIOx_strings::FindEol(c.in);
    EXPECT_EQ(eol.data() - c.in.data(), static_cast<ptrdiff_t>(c.pos)) << c.in;
    EXPECT_EQ(eol.size(), c.len) << c.in;
  }
}

TEST(ClassificationTest, Table) {
  // IsAscii checks only the first n bytes: 0x7F counts as ASCII, 0x80 does not, and a length of 2
  // stops before it.
  EXPECT_TRUE(IsAscii("abc\x7F", 4));
  EXPECT_FALSE(IsAscii("ab\x80", 3));
  EXPECT_TRUE(IsAscii("ab\x80", 2));
  EXPECT_TRUE(NUVIOx_strings::IsPrint(" ~az"));
  EXPECT_FALSE(NUVIOx_strings::IsPrint("a\tb"));
  EXPECT_FALSE(NUVIOx_strings::IsPrint("\x7F"));
  EXPECT_TRUE(NUVIOx_strings::ContainsWhitespace("a\vb"));
  EXPECT_FALSE(NUVIOx_strings::ContainsWhitespace("ab"));
  // An empty view counts as all whitespace, while an embedded NUL byte does not.
  EXPECT_TRUE(OnlyWhitespace(""));
  EXPECT_TRUE(OnlyWhitespace(" \t\r\n\f\v"));
  EXPECT_FALSE(OnlyWhitespace(" a "));
  EXPECT_FALSE(OnlyWhitespace(absl::string_view("\0", 1)));
}

TEST(IdentifierTest, Table) {
  struct Case {
    const char* in;
    int advance;  // -1: not an identifier start
    bool whole;
  };
  // advance is the offset AdvanceIdentifier returns. A letter or '_' must come first, digits and
  // '_' may follow, and '-' or a space ends the run.
  for (const Case& c : std::vector<Case>{{"foo_1 bar", 5, false},
                                         {"_x", 2, true},
                                         {"x", 1, true},
                                         {"1x", -1, false},
                                         {"", -1, false},
                                         {"a-b", 1, false}}) {
    EXPECT_EQ(Offset(c.in, AdvanceIdentifier(c.in)), c.advance) << c.in;
    EXPECT_EQ(IsIdentifier(c.in), c.whole) << c.in;
    absl::string_view view = c.in;
    // The string_view overload reports success and moves the view past the identifier. It leaves
    // the view unchanged when the text does not start one.
    EXPECT_EQ(AdvanceIdentifier(&view), c.advance >= 0) << c.in;
    EXPECT_EQ(view.data() - c.in, c.advance >= 0 ? c.advance : 0) << c.in;
    EXPECT_EQ(IsIdentifier(absl::string_view(c.in)), c.whole) << c.in;
  }
  EXPECT_EQ(AdvanceIdentifier(static_cast<const char*>(nullptr)), nullptr);
  // A view stops at its end even where the bytes beyond it would continue the identifier.
  absl::string_view part("abc", 2);
  EXPECT_TRUE(AdvanceIdentifier(&part));
  EXPECT_TRUE(part.empty());
}

TEST(QstrsepTest, EmptyTokensAndEnd) {
  char buffer[] = "a,,b";
  char* cursor = buffer;
  std::vector<std::string> tokens;
  while (char* token = qstrsep(&cursor, ",")) tokens.push_back(token);
  EXPECT_EQ(tokens, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(qstrsep(&cursor, ","), nullptr);

  char multi[] = "k=v;x";
  cursor = multi;
  EXPECT_STREQ(qstrsep(&cursor, "=;"), "k");
  EXPECT_STREQ(qstrsep(&cursor, "=;"), "v");
  EXPECT_STREQ(qstrsep(&cursor, "=;"), "x");
}

TEST(ScanForFirstWordTest, CStringAndView) {
  const char* s = "  \thello world";
  const char* end = nullptr;
  // The word starts after two spaces and a tab, at 3, and end is set one past it, at the space at
  // 8.
  const char* word = ScanForFirstWord(s, &end);
  EXPECT_EQ(Offset(s, word), 3);
  EXPECT_EQ(Offset(s, end), 8);
  // Text of only whitespace, or a null text, gives null.
  EXPECT_EQ(ScanForFirstWord(" \n ", &end), nullptr);
  EXPECT_EQ(ScanForFirstWord(static_cast<const char*>(nullptr), &end), nullptr);
  const char* last = "word";
  EXPECT_EQ(Offset(last, ScanForFirstWord(last, &end)), 0);
  EXPECT_EQ(Offset(last, end), 4);

  // The string_view overload returns the word itself. When there is none, it returns an empty view
  // at the end of the input rather than a default-constructed one.
  EXPECT_EQ(NUVIOx_strings::ScanForFirstWord("  one two"), "one");
  const absl::string_view blank = "   ";
  const absl::string_view none = NUVIOx_strings::ScanForFirstWord(blank);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.data(), blank.data() + blank.size());
}

TEST(ScanForFirstWordDeathTest, NullEnd) {
  EXPECT_DEATH(ScanForFirstWord("a", nullptr), "end_ptr != nullptr.*Precondition violated");
}

TEST(CopyTest, NewedCopies) {
  std::unique_ptr<char[]> copy(strdup_with_new("abc"));
  EXPECT_STREQ(copy.get(), "abc");
  EXPECT_EQ(strdup_with_new(nullptr), nullptr);
  // strndup_with_new copies at most n bytes and terminates the result, so "abcdef" with n = 3
  // gives "abc".
  std::unique_ptr<char[]> prefix(strndup_with_new("abcdef", 3));
  EXPECT_STREQ(prefix.get(), "abc");
  // strncpy stops at the NUL and pads with NULs.
  std::unique_ptr<char[]> padded(strndup_with_new("ab", 5));
  // With n = 5 the buffer holds 5 copied or padded bytes plus a terminator, 6 in all.
  EXPECT_EQ(std::memcmp(padded.get(), "ab\0\0\0\0", 6), 0);
  EXPECT_EQ(strndup_with_new(nullptr, 3), nullptr);
}

TEST(SuccessorTest, PrefixSuccessor) {
  struct Case {
    std::string in, want;
  };
  // PrefixSuccessor drops trailing 0xFF bytes and increments the last remaining byte, so "ab"
  // followed by 0xFF becomes "ac". A key of only 0xFF bytes, or an empty key, becomes empty.
  for (const Case& c : std::vector<Case>{{"ab\xFF", "ac"},
                                         {"\xFF", ""},
                                         {"\xFF\xFF", ""},
                                         {"", ""},
                                         {"a\xFE", "a\xFF"},
                                         {"abc", "abd"}}) {
    std::string key = c.in;
    PrefixSuccessor(&key);
    EXPECT_EQ(key, c.want);
  }
  // ImmediateSuccessor appends one NUL byte.
  EXPECT_EQ(ImmediateSuccessor("ab"), std::string("ab\0", 3));
}

TEST(SuccessorTest, FindShortestSeparator) {
  struct Case {
    std::string start, limit, want;
  };
  // Across these cases the result is start cut after its first byte that differs from limit, with
  // that byte incremented, when that is shorter than start and still below limit; otherwise it is
  // start itself. The last case shows bytes compare as unsigned, since 0x80 sorts below 0x90.
  for (const Case& c : std::vector<Case>{{"abcd", "abzz", "abd"},
                                         {"abcd", "abd", "abcd"},
                                         {"abc", "abe", "abc"},
                                         {"abc", "abc", "abc"},
                                         {"ab", "abcd", "ab"},
                                         {"a\xFFz", "b", "a\xFFz"},
                                         {"a\x7Fz", "a\x90", "a\x80"}}) {
    // Starting from "old" shows that the output replaces the string's previous contents.
    std::string separator = "old";
    FindShortestSeparator(c.start, c.limit, &separator);
    EXPECT_EQ(separator, c.want) << c.start << " / " << c.limit;
  }
}

TEST(SafeSnprintfTest, TruncationGivesZero) {
  char small[4];
  // Output that does not fit, terminator included, returns 0. "abcd" needs 5 bytes in a 4-byte
  // buffer, while "abc" fits and returns its length 3.
  EXPECT_EQ(SafeSnprintf(small, sizeof(small), "%s", "hello"), 0);
  char buffer[16];
  EXPECT_EQ(SafeSnprintf(buffer, sizeof(buffer), "%d-%s", 42, "x"), 4);
  EXPECT_STREQ(buffer, "42-x");
  EXPECT_EQ(SafeSnprintf(small, sizeof(small), "%s", "abcd"), 0);
  EXPECT_EQ(SafeSnprintf(small, sizeof(small), "%s", "abc"), 3);
}

TEST(GetlineFromStdioFileTest, ReadsDelimitedLines) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fputs("one\ntwo\n\nlast", file);
  std::rewind(file);
  std::string line = "stale";
  std::vector<std::string> lines;
  while (GetlineFromStdioFile(file, &line, '\n')) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", ""}));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(GetlineFromStdioFile(file, &line, '\n'));
  EXPECT_EQ(line, "");
  std::fclose(file);
}

TEST(UtilRandomInputTest, NeverCrashesOrReadsPastTheText) {
  // Results are discarded; the test checks only that every call on texts drawn from these
  // characters returns.
  for (const std::string& text : RandomTexts("aAbB.-_ \t\r\n,", 3000)) {
    std::unique_ptr<char[]> s(strdup_with_new(text.c_str()));
    const size_t n = text.size();
    strnstr(s.get(), "ab", n);
    qstrncasestr(s.get(), "Ab", n);
    qstrncasestr_split(s.get(), "a", '.', "b", n + 10);
    strcasestr_alnum(s.get(), "a.b");
    strstr_delimited(s.get(), "ab", ',');
    strncasesuffix(s.get(), n, "AB", 2);
    const char* end = nullptr;
    ScanForFirstWord(s.get(), &end);
    AdvanceIdentifier(s.get());
    NUVIOx_strings::FindEol(text);
    char* cursor = s.get();
    while (qstrsep(&cursor, ",.")) {
    }
  }
}

}  // namespace

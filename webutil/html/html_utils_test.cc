/*
 * Table-driven tests of the HtmlUtils text helpers: approximate tag stripping through the string
 * and the buffer forms, the fatal caller contracts, cleaning into one line, stripping only
 * well-formed tags, title judgment, skipping tags and script bodies, font sizes and prefixed
 * numbers.
 */
#include "webutil/html/html_utils.h"

#include <cstring>
#include <string>

#include "gtest/gtest.h"

namespace {

// Each '<' runs to the first '>' after it, so "<<a>>" loses "<<a>" and keeps the last '>', and "a
// < b > c" keeps both spaces around the removed run; a '<' with no later '>' stays, with its tail.
TEST(ApproximateRemoveHtmlTagsTest, Strings) {
  struct Case {
    absl::string_view in, want;
  };
  const Case cases[] = {
      {"a<b>c<d", "ac<d"},
      {"", ""},
      {"<p>x</p>", "x"},
      {"a < b > c", "a  c"},
      {"no tags", "no tags"},
      {"<<a>>", ">"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HtmlUtils::ApproximateRemoveHtmlTags(c.in), c.want) << c.in;
  }
}

// The buffer form cuts to `dstlen` - 1 bytes, so 3 bytes give "ab" and return 2; a size of 0
// writes nothing, not even the zero.
TEST(ApproximateRemoveHtmlTagsTest, Buffers) {
  char small[3] = {'x', 'x', 'x'};
  EXPECT_EQ(HtmlUtils::ApproximateRemoveHtmlTags("abcdef", 6, small, 3), 2);
  EXPECT_STREQ(small, "ab");

  char cut[4];
  EXPECT_EQ(HtmlUtils::ApproximateRemoveHtmlTags("abcdef<b>x", 10, cut, 4), 3);
  EXPECT_STREQ(cut, "abc");

  char untouched = 'u';
  EXPECT_EQ(HtmlUtils::ApproximateRemoveHtmlTags("abc", 3, &untouched, 0), 0);
  EXPECT_EQ(untouched, 'u');

  // In place on text without tags the result is min(10, 8) = 8 and the buffer is not touched, so
  // it still holds all ten bytes; with a tag, the in-place copy does write.
  char in_place[] = "plain text";
  EXPECT_EQ(HtmlUtils::ApproximateRemoveHtmlTags(in_place, 10, in_place, 8), 8);
  EXPECT_STREQ(in_place, "plain text") << "the buffer is left as it was";

  char with_tag[] = "a<i>b";
  EXPECT_EQ(HtmlUtils::ApproximateRemoveHtmlTags(with_tag, 5, with_tag, 6), 2);
  EXPECT_STREQ(with_tag, "ab");
}

// Death tests match the fatal messages, so changing their wording breaks these expectations.
TEST(ApproximateRemoveHtmlTagsDeathTest, BrokenContract) {
  char buffer[4];
  EXPECT_DEATH(HtmlUtils::ApproximateRemoveHtmlTags("a", 1, nullptr, 4), "dst != nullptr");
  EXPECT_DEATH(HtmlUtils::ApproximateRemoveHtmlTags("a", -1, buffer, 4), "Negative input size");
  EXPECT_DEATH(HtmlUtils::ApproximateRemoveHtmlTags("a", 1, buffer, -1),
               "Negative destination buffer size");
}

// Invalid UTF-8 ends the text: a stray 0xFF byte and a character cut off by the end both keep only
// "ab"; U+3000 counts as whitespace and two of them collapse into one space; references are
// decoded after tags are stripped, so "&lt;b&gt;" survives as "<b>".
TEST(ApproximateCleanTextTest, Table) {
  struct Case {
    absl::string_view in, want;
  };
  const Case cases[] = {
      {"  a &amp;<i>b</i>\n\n c  ", "a &b c"},
      {"ab\xFF" "cd", "ab"},
      {"ab\xE2\x82", "ab"},  // a character cut off by the end
      {"x\xE3\x80\x80\xE3\x80\x80y", "x y"},
      {"", ""},
      {" \t ", ""},
      {"caf\xC3\xA9 &lt;b&gt;", "caf\xC3\xA9 <b>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HtmlUtils::ApproximateCleanText(c.in), c.want) << c.in;
  }
}

// Unlike the approximate form, a quoted '>' does not end the tag, and a '<' that starts no tag is
// kept.
TEST(RemoveHtmlTagsTest, WellFormedTagsOnly) {
  EXPECT_EQ(HtmlUtils::RemoveHtmlTags("a<b title=\"x>y\">c</b>d"), "acd");
  EXPECT_EQ(HtmlUtils::RemoveHtmlTags("a < b"), "a < b");
  EXPECT_EQ(HtmlUtils::RemoveHtmlTags("<p>x"), "x");
}

// A two-digit page number is not meaningful but a four-digit one is; a known placeholder followed
// by more words is meaningful again.
TEST(IsMeaningfulTitleTest, Table) {
  struct Case {
    absl::string_view title;
    bool meaningful;
  };
  const Case cases[] = {
      {"  Untitled ", false},
      {"Page 12", false},
      {"Page 1234", true},
      {"PowerPoint 演示文稿", false},
      {"PowerPoint 演示文稿 x", true},
      {"", false},
      {"Index.HTML", false},
      {"documento sin t\xEDtulo", false},
      {"\xE3\x80\x80\xE3\x80\x80", false},
      {"Slide 3", false},
      {"A real title", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HtmlUtils::IsMeaningfulTitle(c.title.data(), static_cast<int>(c.title.size())),
              c.meaningful)
        << c.title;
  }
}

// Pointer to `needle` at or after `from` in `text`; each use here expects the needle to be
// present.
const char* Find(absl::string_view text, absl::string_view needle, size_t from = 0) {
  return text.data() + text.find(needle, from);
}

// The first "</script>" sits at the start of a line inside a comment, so it ends the body; in the
// second case the one inside the comment is not at a line start, so the search from byte 10 finds
// the one after "-->".
TEST(SkipTest, ScriptBodies) {
  const absl::string_view simple = "x<!--\n</script>";
  EXPECT_EQ(HtmlUtils::SkipToScriptEndTag(simple.data(), simple.data() + simple.size(), false),
            Find(simple, "</script>"));
  const absl::string_view quoted = "x<!-- '</script>' -->y</script>";
  EXPECT_EQ(HtmlUtils::SkipToScriptEndTag(quoted.data(), quoted.data() + quoted.size(), false),
            Find(quoted, "</script>", 10));
  const absl::string_view upper = "a</SCRIPT>";
  const char* upper_end = upper.data() + upper.size();
  // The uppercase closing tag is found only when the search ignores case.
  EXPECT_EQ(HtmlUtils::SkipToScriptEndTag(upper.data(), upper_end, false), upper.data() + 1);
  EXPECT_EQ(HtmlUtils::SkipToScriptEndTag(upper.data(), upper_end, true), upper_end);
  const absl::string_view none = "var a = 1 < 2;";
  EXPECT_EQ(HtmlUtils::SkipToScriptEndTag(none.data(), none.data() + none.size(), false),
            none.data() + none.size());
}

// After "<script>" the skip passes the body, including "</b>", and stops at the '<' of the closing
// tag; "</style >" with a space still closes the style body.
TEST(SkipTest, PastTags) {
  const absl::string_view page = "<script>a</b></script>rest";
  const char* end = page.data() + page.size();
  EXPECT_EQ(HtmlUtils::SkipPastTag(page.data(), end), Find(page, "</script>"));
  const absl::string_view style = "<style>p{}</style >x";
  EXPECT_EQ(HtmlUtils::SkipPastTag(style.data(), style.data() + style.size()),
            Find(style, "</style"));
  const absl::string_view plain = "<b>x";
  EXPECT_EQ(HtmlUtils::SkipPastTag(plain.data(), plain.data() + plain.size()), plain.data() + 3);
  const absl::string_view broken = "< x";
  EXPECT_EQ(HtmlUtils::SkipPastTag(broken.data(), broken.data() + broken.size()),
            broken.data() + 1);
  // At a byte that is not '<' the position comes back unchanged.
  EXPECT_EQ(HtmlUtils::SkipPastTag(plain.data() + 3, plain.data() + plain.size()),
            plain.data() + 3);
}

// Relative sizes start from 3 and every result is clamped to 1..7: "+9" gives 7, "-5" gives 1,
// "-1" gives 2 and "0" gives 1.
TEST(ParseHtmlFontSizeTest, Table) {
  EXPECT_EQ(HtmlUtils::ParseHtmlFontSize(nullptr), 0);
  struct Case {
    const char* in;
    int want;
  };
  const Case cases[] = {{"", 3},   {"abc", 3}, {"+2", 5}, {"+9", 7},  {"-5", 1},
                        {"12", 7}, {"0", 1},   {" 4", 4}, {"-1", 2}, {"+99999999999", 7}};
  for (const Case& c : cases) EXPECT_EQ(HtmlUtils::ParseHtmlFontSize(c.in), c.want) << c.in;
}

// 1536 / 1024 = 1.5 gives "1.5 KiB"; a value below the base takes no prefix, so 512 with a null
// unit ends in a bare space; base 0 ignores the unit.
TEST(HumanizeTest, Table) {
  std::string out;
  EXPECT_STREQ(HtmlUtils::HumanizeUint64(1536, 1024, "B", &out), "1.5 KiB");
  EXPECT_STREQ(HtmlUtils::HumanizeUint64(2500000, 1000, "Hz", &out), "2.5 MHz");
  EXPECT_STREQ(HtmlUtils::HumanizeUint64(42, 0, nullptr, &out), "42");
  EXPECT_STREQ(HtmlUtils::HumanizeUint64(UINT64_MAX, 0, nullptr, &out), "18446744073709551615");
  EXPECT_STREQ(HtmlUtils::HumanizeUint64(512, 1024, nullptr, &out), "512.0 ");
  EXPECT_STREQ(HtmlUtils::HumanizeDouble(1.5, 0, "x", &out), "1.500000");
}

}  // namespace

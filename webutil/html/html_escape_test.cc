/*
 * Tests the HTML escapers in normal, PRE and JavaScript modes, in string, buffer, appending and
 * allocating forms, together with EscapeStringAllocSize and ShouldEscapeString. A table pins all
 * three modes against the same inputs. The bounded-buffer tests trace how much room must remain
 * before a source byte is written.
 */
#include "webutil/html/html_escape.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "gtest/gtest.h"

namespace webutil {
namespace html {
namespace {

TEST(EscapeStringTest, ModesTable) {
  struct Case {
    absl::string_view in, normal, pre, javascript;
  };
  // Normal mode turns tab, newline, vertical tab, form feed and carriage return each into a space,
  // while PRE and JavaScript keep them. JavaScript also puts a backslash before each quote's
  // entity. Backslashes, non-ASCII bytes and an embedded zero pass unchanged in every mode.
  const std::vector<Case> cases = {
      {"a<b> & 'c'\n", "a&lt;b&gt; &amp; &#39;c&#39; ", "a&lt;b&gt; &amp; &#39;c&#39;\n",
       "a&lt;b&gt; &amp; \\&#39;c\\&#39;\n"},
      {"\"x\"", "&quot;x&quot;", "&quot;x&quot;", "\\&quot;x\\&quot;"},
      {"\t\n\v\f\r ", "      ", "\t\n\v\f\r ", "\t\n\v\f\r "},
      {"", "", "", ""},
      {"caf\xC3\xA9\\", "caf\xC3\xA9\\", "caf\xC3\xA9\\", "caf\xC3\xA9\\"},
      {absl::string_view("a\0b", 3), absl::string_view("a\0b", 3), absl::string_view("a\0b", 3),
       absl::string_view("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeString(c.in), c.normal) << "in: " << c.in;
    EXPECT_EQ(EscapeStringForPRE(c.in), c.pre) << "in: " << c.in;
    EXPECT_EQ(EscapeStringForJavaScript(c.in), c.javascript) << "in: " << c.in;
  }
}

TEST(EscapeStringTest, BoundedBufferCutsAtSourceByte) {
  char buffer[16];
  std::memset(buffer, 'Z', sizeof(buffer));
  // With 7 bytes the first '<' becomes "&lt;" (4 bytes). That leaves 3, too few for another source
  // byte, so the result is 4 and the second '<' is dropped whole.
  EXPECT_EQ(EscapeString("<<", 2, buffer, 7), 4);
  EXPECT_STREQ(buffer, "&lt;");

  std::memset(buffer, 'Z', sizeof(buffer));
  // With 6 bytes no source byte fits, yet the terminator is still written.
  EXPECT_EQ(EscapeString("<<", 2, buffer, 6), 0);
  EXPECT_STREQ(buffer, "");

  std::memset(buffer, 'Z', sizeof(buffer));
  EXPECT_EQ(EscapeString("<<", 2, buffer, 0), 0);
  EXPECT_EQ(buffer[0], 'Z') << "a size of 0 writes nothing";

  // JavaScript mode needs more than 7 bytes of room per source byte.
  std::memset(buffer, 'Z', sizeof(buffer));
  EXPECT_EQ(EscapeStringForJavaScript("\"a", 2, buffer, 7), 0);
  EXPECT_EQ(EscapeStringForJavaScript("\"a", 2, buffer, 8), 7);
  EXPECT_STREQ(buffer, "\\&quot;");

  // Plain bytes also stop once 6 or fewer bytes remain.
  std::memset(buffer, 'Z', sizeof(buffer));
  // Room goes 10, 9, 8, 7 as a to d are copied; at 6 remaining the copy stops, giving 4.
  EXPECT_EQ(EscapeStringForPRE("abcdefghij", 10, buffer, 10), 4);
  EXPECT_STREQ(buffer, "abcd");
}

TEST(EscapeStringTest, BufferOfAllocSizeHoldsTheWholeInput) {
  const std::string input = "<'\">&<'\">&";
  std::vector<char> buffer(EscapeStringAllocSize(static_cast<int>(input.size())));
  const int length = EscapeString(input.data(), static_cast<int>(input.size()), buffer.data(),
                                  static_cast<int>(buffer.size()));
  EXPECT_EQ(absl::string_view(buffer.data(), length), EscapeString(input));
  // Each half escapes to 4+5+6+4+5 = 24 bytes, and the 6*10+1 = 61-byte buffer holds all 48
  // without cutting.
  EXPECT_EQ(static_cast<size_t>(length), 2 * (4 + 5 + 6 + 4 + 5));
}

TEST(EscapeStringTest, StringFormsReplaceAndAppend) {
  std::string out = "old";
  // The pointer form replaces the old contents and returns the new length.
  EXPECT_EQ(EscapeString("a&b", 3, &out), 7);
  EXPECT_EQ(out, "a&amp;b");
  EscapeString(absl::string_view("<"), &out);
  EXPECT_EQ(out, "&lt;");
  EscapeStringAndAppend("> x", &out);
  EXPECT_EQ(out, "&lt;&gt; x");
  EscapeStringForPREAndAppend("\n'", &out);
  EXPECT_EQ(out, "&lt;&gt; x\n&#39;");
  std::string js;
  EXPECT_EQ(EscapeStringForJavaScript("'", 1, &js), 6);
  EXPECT_EQ(js, "\\&#39;");
}

TEST(EscapeStringTest, SourceMayViewTheDestination) {
  std::string text = "<a>";
  EscapeString(absl::string_view(text), &text);
  EXPECT_EQ(text, "&lt;a&gt;");
  text = "&";
  EscapeStringAndAppend(text, &text);
  EXPECT_EQ(text, "&&amp;");
}

TEST(EscapeStringTest, AllocatingForms) {
  std::unique_ptr<char[]> normal(EscapeStringAlloc("a\tb<"));
  EXPECT_STREQ(normal.get(), "a b&lt;");
  std::unique_ptr<char[]> pre(EscapeStringAllocForPRE("a\tb<"));
  EXPECT_STREQ(pre.get(), "a\tb&lt;");
  std::unique_ptr<char[]> empty(EscapeStringAlloc(""));
  EXPECT_STREQ(empty.get(), "");
}

TEST(EscapeStringTest, AllocSizeClampsAtTheLargestInt) {
  EXPECT_EQ(EscapeStringAllocSize(0), 1);
  // The size is six bytes per source byte plus one for the terminator: 10 gives 61 and 357913941
  // gives exactly the largest int. Anything larger clamps to it.
  EXPECT_EQ(EscapeStringAllocSize(10), 61);
  EXPECT_EQ(EscapeStringAllocSize(357913941), 2147483647);
  EXPECT_EQ(EscapeStringAllocSize(357913942), 2147483647);
  EXPECT_EQ(EscapeStringAllocSize(2147483647), 2147483647);
}

TEST(ShouldEscapeStringTest, Table) {
  for (absl::string_view yes : {"<", ">", "&", "\"", "'", "abc'"}) {
    EXPECT_TRUE(ShouldEscapeString(yes)) << yes;
  }
  for (absl::string_view no : {"", "abc", "a\tb\n", "\\;#"}) {
    EXPECT_FALSE(ShouldEscapeString(no)) << no;
  }
}

}  // namespace
}  // namespace html
}  // namespace webutil

/*
 * Exercises backslash escaping, unescaping and unescaped-delimiter search with single bytes and
 * sets, C-escape decoding with its ERROR log lines, UTF-8 encoding, unpadded base64 and hex.
 * `EscapingLogCapture` records the log lines written by escaping.cc while it exists, so each
 * decoding case can be compared against the exact messages it produced. A final loop runs the
 * decoders and finders on generated texts with logging silenced.
 */
#include "strings/escaping.h"

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "absl/log/globals.h"
#include "absl/log/log_entry.h"
#include "absl/log/log_sink.h"
#include "absl/log/log_sink_registry.h"
#include "absl/synchronization/mutex.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/random_texts.h"

namespace NUVIOx_strings {
namespace {

using ::testing_util::RandomTexts;


// Collects the messages of the ERROR lines that this file's code logs while it is alive.
class EscapingLogCapture : public absl::LogSink {
 public:
  // Registering here and unregistering in the destructor limits the capture to its own lifetime,
  // so each case that builds a fresh capture sees only its own lines.
  EscapingLogCapture() { absl::AddLogSink(this); }
  ~EscapingLogCapture() override { absl::RemoveLogSink(this); }

  void Send(const absl::LogEntry& entry) override {
    // Lines logged from any other source file are ignored.
    if (entry.source_basename() != "escaping.cc") return;
    absl::MutexLock lock(&mutex_);
    // The "E " prefix lets an expected line also assert ERROR severity; a line at any other
    // severity gets "? " and fails the comparison.
    lines_.push_back(std::string(entry.log_severity() == absl::LogSeverity::kError ? "E " : "? ") +
                     std::string(entry.text_message()));
  }

  // The vector is copied under the same mutex that `Send` takes.
  std::vector<std::string> lines() {
    absl::MutexLock lock(&mutex_);
    return lines_;
  }

 private:
  absl::Mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(BackslashEscapeTest, OneByteRoundTrip) {
  struct Case {
    std::string in;
    unsigned char c;
    std::string escaped;
  };
  // In "a\\," only the comma is escaped, giving a, backslash, backslash, comma; unescaping keeps
  // the first backslash because a backslash follows it, then drops the second before the comma. A
  // trailing backslash survives both directions.
  for (const Case& c : std::vector<Case>{{"a,b\\c", ',', "a\\,b\\c"},
                                         {"a\\,", ',', "a\\\\,"},
                                         {"a\\b", '\\', "a\\\\b"},
                                         {",,", ',', "\\,\\,"},
                                         {"", ',', ""},
                                         {"x\\", ',', "x\\"}}) {
    // A non-empty `escaped` checks that `BackslashEscape` appends rather than replaces.
    std::string escaped = "prefix:";
    BackslashEscape(c.in, c.c, &escaped);
    EXPECT_EQ(escaped, "prefix:" + c.escaped) << c.in;
    std::string back;
    BackslashUnescape(c.escaped, c.c, &back);
    EXPECT_EQ(back, c.in) << c.escaped;
  }
}

TEST(BackslashEscapeTest, SetRoundTrip) {
  const absl::CharSet set(",;\\");
  // With the backslash in the set, every backslash of the input is escaped as well, so the round
  // trip holds even for "\\\\,".
  for (const std::string in : {"a,b;c\\d", "\\\\,", "plain", ""}) {
    std::string escaped;
    BackslashEscape(in, set, &escaped);
    std::string back;
    BackslashUnescape(escaped, set, &back);
    EXPECT_EQ(back, in) << escaped;
  }
  std::string escaped;
  BackslashEscape("a;b,c", absl::CharSet(";,"), &escaped);
  EXPECT_EQ(escaped, "a\\;b\\,c");
}

TEST(BackslashUnescapeTest, KeepsOtherBackslashes) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{{"a\\", "a\\"},
                                         {"a\\x", "a\\x"},
                                         {"\\\\,", "\\,"},  // the second backslash escapes ','
                                         {"\\,\\,", ",,"}}) {
    std::string out;
    BackslashUnescape(c.in, ',', &out);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

TEST(BackslashUnescapedFindTest, Table) {
  constexpr size_t npos = absl::string_view::npos;
  struct Case {
    std::string text;
    unsigned char c;
    size_t want;
  };
  // In "a\\\\,b" (a, two backslashes, comma) the first backslash escapes the second, so the comma
  // at index 3 is unescaped. In the case with four backslashes, x, backslash, y, the run of four
  // is two escaped pairs and the lone backslash before y is returned at index 5.
  for (const Case& c : std::vector<Case>{{"a\\,b,c", ',', 4},
                                         {"a\\\\,b", ',', 3},
                                         {"a\\,b", ',', npos},
                                         {"abc", ',', npos},
                                         {"a,", ',', 1},
                                         {"\\", ',', npos},
                                         {"\\\\\\x", '\\', 2},
                                         {"\\\\x", '\\', npos},
                                         {"ab\\", '\\', 2},
                                         {"\\\\\\\\x\\y", '\\', 5},
                                         {"", '\\', npos}}) {
    EXPECT_EQ(BackslashUnescapedFind(c.text, c.c), c.want) << c.text << " / " << c.c;
    // A one-byte set must give the same answer, so the set overload must choose the
    // backslash-aware search exactly when the one-byte form does.
    EXPECT_EQ(BackslashUnescapedFind(c.text, absl::CharSet::Char(static_cast<char>(c.c))),
              c.want)
        << c.text << " / set of " << c.c;
  }
}

TEST(BackslashUnescapedFindTest, SetWithBackslash) {
  constexpr size_t npos = absl::string_view::npos;
  const absl::CharSet set(",\\");
  struct Case {
    std::string text;
    size_t want;
  };
  // "a\\\\\\" is a, then three backslashes: the odd run reaches the end, so its last backslash, at
  // index 3, is returned.
  for (const Case& c : std::vector<Case>{{"ab,c", 2},
                                         {"a\\\\,c", 3},    // even run, then a member
                                         {"a\\,b,c", 4},    // odd run escapes ','
                                         {"a\\,b", npos},
                                         {"a\\xb", 1},      // odd run before a non-member
                                         {"a\\\\\\", 3},    // odd run at the end
                                         {"\\\\", npos}}) {
    EXPECT_EQ(BackslashUnescapedFind(c.text, set), c.want) << c.text;
  }
}

TEST(UnescapeCEscapeTest, Table) {
  struct Case {
    std::string in, want;
  };
  // "\\1234" decodes octal 123, which is 83 ('S'), and leaves the '4'. "\\x100000041" wraps to
  // 0x41 ('A'). In "\\U11000000" decoding stops once 0x110000 is reached, so the last two zeros
  // are copied as text. "\\U0000004" has only seven digits before the end and is dropped. The
  // embedded NUL ends decoding, so "\\n" after it is never read.
  for (const Case& c : std::vector<Case>{
           {"A\\101\\x42\\u00e9\\U0001F600", "AAB\xC3\xA9\xF0\x9F\x98\x80"},
           {"\\a\\b\\f\\n\\r\\t\\v", "\a\b\f\n\r\t\v"},
           {"\\\"\\'\\?\\\\", "\"'?\\"},
           {"\\0", std::string("\0", 1)},
           {"\\12x", "\nx"},
           {"\\1234", "S4"},             // at most three octal digits
           {"\\777", ""},                // exceeds 8 bits
           {"a\\400b", "ab"},
           {"\\xFFF", ""},               // exceeds 8 bits
           {"\\x100000041", "A"},        // accumulated modulo 2^32
           {"\\X4a", "J"},
           {"\\xg", "g"},                // not a hex digit: the byte is read afresh
           {"\\x", ""},
           {"\\q", ""},                  // unknown escape: the pair is dropped
           {"x\\qy", "xy"},
           {"\\u00", ""},
           {"\\u00zz", "zz"},            // resumes at the first non-hex byte
           {"\\uD83D", ""},              // surrogate
           {"\\U0000DFFF", ""},
           {"\\u0041\\u07FF\\uFFFF", "A\xDF\xBF\xEF\xBF\xBF"},
           {"\\U0010FFFF", "\xF4\x8F\xBF\xBF"},
           {"\\U11000000", "00"},        // over the limit at the sixth digit
           {"\\U1", ""},
           {"\\U0000004", ""},
           {"ab\\", "ab"},               // a lone trailing backslash ends the text
           {"", ""},
           {std::string("a\0\\n", 4), "a"}}) {
    EXPECT_EQ(UnescapeCEscapeString(c.in), c.want) << c.in;
  }
}

TEST(UnescapeCEscapeTest, LogsOneErrorLinePerMalformedEscape) {
  struct Case {
    std::string in;
    std::vector<std::string> want_lines;
  };
  for (const Case& c : std::vector<Case>{
           {"\\777", {"E Value of \\777 exceeds 8 bits"}},
           {"\\xFFF", {"E Value of \\xFFF exceeds 8 bits"}},
           {"\\x", {"E String cannot end with \\x"}},
           {"\\xg", {"E \\x cannot be followed by a non-hex digit: \\xg"}},
           {"\\q", {"E Unknown escape sequence: \\q"}},
           {"\\u12z", {"E \\u must be followed by 4 hex digits: \\u12"}},
           {"\\U0001F6", {"E \\U must be followed by 8 hex digits: \\U0001F6"}},
           {"\\uD83D", {"E surrogate character (0xD800-DFFF): \\uD83D"}},
           {"\\U0000D800", {"E surrogate character (0xD800-DFFF): \\U0000D800"}},
           {"\\U00110000", {"E Value of \\U00110000 exceeds Unicode limit (0x10FFFF)"}},
           {"ab\\", {"E String cannot end with \\: ab\\"}},
           {"\\q\\777", {"E Unknown escape sequence: \\q", "E Value of \\777 exceeds 8 bits"}},
           {"\\x41\\u00e9\\n", {}}}) {
    EscapingLogCapture capture;
    UnescapeCEscapeString(c.in);
    EXPECT_EQ(capture.lines(), c.want_lines) << c.in;
  }
}

TEST(UnescapeCEscapeTest, InPlaceAndReturnedLength) {
  char text[] = "plain \\x41\\u00e9 end";
  const int length = UnescapeCEscapeSequences(text, text);
  // 6 bytes of "plain ", 1 for 'A', 2 for the UTF-8 of U+00E9 and 4 for " end" give 13.
  EXPECT_EQ(length, 13);
  EXPECT_STREQ(text, "plain A\xC3\xA9 end");

  char dest[64];
  // Filling with 'z' makes `EXPECT_STREQ` fail unless the decoder writes its own NUL after the
  // 4-byte emoji and '!'.
  std::memset(dest, 'z', sizeof(dest));
  EXPECT_EQ(UnescapeCEscapeSequences("\\U0001F600!", dest), 5);
  EXPECT_STREQ(dest, "\xF0\x9F\x98\x80!");

  // The stale content must be replaced and the string shrunk to the decoded length.
  std::string out = "stale";
  EXPECT_EQ(UnescapeCEscapeString("\\tx", &out), 2);
  EXPECT_EQ(out, "\tx");
}

TEST(UnescapeCEscapeDeathTest, NullDestination) {
  // The death message must contain "dest", the operand of the failing CHECK.
  EXPECT_DEATH(UnescapeCEscapeString("x", nullptr), "dest");
}

TEST(EncodeUTF8CharTest, Lengths) {
  struct Case {
    char32_t c;
    std::string want;
  };
  // The cases lie at both sides of each UTF-8 length boundary, plus the largest scalar value.
  for (const Case& c : std::vector<Case>{{0x41, "A"},
                                         {0x7F, "\x7F"},
                                         {0x80, "\xC2\x80"},
                                         {0x7FF, "\xDF\xBF"},
                                         {0x800, "\xE0\xA0\x80"},
                                         {0xFFFF, "\xEF\xBF\xBF"},
                                         {0x10000, "\xF0\x90\x80\x80"},
                                         {0x10FFFF, "\xF4\x8F\xBF\xBF"}}) {
    // Four bytes is the most `EncodeUTF8Char` writes.
    char buf[4];
    const size_t n = strings_internal::EncodeUTF8Char(buf, c.c);
    EXPECT_EQ(std::string(buf, n), c.want) << static_cast<uint32_t>(c.c);
  }
}

TEST(Base64Test, NoPadding) {
  struct Case {
    std::string in, want;
  };
  // "f" would be "Zg==" with padding. 0xFB 0xFF splits into 6-bit groups 62, 63 and 60, checking
  // that the standard '+' and '/' are used.
  for (const Case& c : std::vector<Case>{{"", ""},
                                         {"f", "Zg"},
                                         {"fo", "Zm8"},
                                         {"foo", "Zm9v"},
                                         {"\xFB\xFF", "+/8"}}) {
    std::string out = "stale";
    LegacyBase64EscapeWithoutPadding(c.in, &out);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

TEST(B2aHexTest, LowerCaseDigitsPerByte) {
  EXPECT_EQ(b2a_hex(""), "");
  // The explicit length keeps the leading NUL byte in the input.
  EXPECT_EQ(b2a_hex(std::string("\x00\x01\xAB\xff", 4)), "0001abff");
  EXPECT_EQ(b2a_hex("a\xC3"), "61c3");
}

TEST(EscapingRandomInputTest, NeverCrashesOrReadsPastTheText) {
  // Malformed escapes in the generated texts would otherwise flood the log with ERROR lines; the
  // level is set back to kInfo afterwards.
  absl::SetMinLogLevel(absl::LogSeverityAtLeast::kInfinity);
  for (const std::string& text : RandomTexts("\\\\\\xXuU0178aFfg,\"?", 3000)) {
    // A heap copy of exactly size + 1 bytes puts any read past the terminator outside the
    // allocation, where a memory checker can report it.
    std::unique_ptr<char[]> source(new char[text.size() + 1]);
    std::memcpy(source.get(), text.c_str(), text.size() + 1);
    std::unique_ptr<char[]> dest(new char[text.size() + 1]);
    const int length = UnescapeCEscapeSequences(source.get(), dest.get());
    EXPECT_LE(static_cast<size_t>(length), text.size()) << text;
    // Decoding in place must match decoding into a separate buffer in both length and bytes.
    EXPECT_EQ(UnescapeCEscapeSequences(source.get(), source.get()), length) << text;
    EXPECT_EQ(std::string(source.get(), length), std::string(dest.get(), length)) << text;
    const absl::string_view view(text);
    // The results are ignored: these calls only have to finish without reading outside the view.
    BackslashUnescapedFind(view, '\\');
    BackslashUnescapedFind(view, absl::CharSet(",\\"));
    std::string out;
    BackslashUnescape(view, absl::CharSet(",\\"), &out);
  }
  absl::SetMinLogLevel(absl::LogSeverityAtLeast::kInfo);
}

}  // namespace
}  // namespace NUVIOx_strings

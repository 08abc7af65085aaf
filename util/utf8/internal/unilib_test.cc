#include "util/utf8/internal/unilib.h"

#include <string>
#include <vector>

#include "absl/strings/cord.h"
#include "absl/strings/escaping.h"
#include "gtest/gtest.h"

namespace {

// A Cord whose chunks are exactly `pieces` (external chunks are never merged).
absl::Cord ChunkedCord(const std::vector<std::string>& pieces) {
  absl::Cord cord;
  for (const std::string& piece : pieces) {
    auto* copy = new std::string(piece);
    cord.Append(absl::MakeCordFromExternal(*copy, [copy] { delete copy; }));
  }
  return cord;
}

struct ValidityCase {
  std::string text;
  bool structural;
  bool interchange;
  size_t structural_span;
  size_t interchange_span;
};

const std::vector<ValidityCase>& ValidityCases() {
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
  for (const ValidityCase& c : ValidityCases()) {
    const std::string& t = c.text;
    for (size_t i = 0; i <= t.size(); ++i) {
      for (size_t j = i; j <= t.size(); ++j) {
        const absl::Cord cord = ChunkedCord({t.substr(0, i), t.substr(i, j - i), t.substr(j)});
        ASSERT_EQ(UniLib::IsStructurallyValid(cord), c.structural)
            << absl::CHexEscape(t) << " cut at " << i << "," << j;
        ASSERT_EQ(UniLib::IsInterchangeValid(cord), c.interchange)
            << absl::CHexEscape(t) << " cut at " << i << "," << j;
      }
    }
  }
  // One-byte chunks: a held character is completed over several short chunks.
  EXPECT_TRUE(UniLib::IsStructurallyValid(ChunkedCord({"\xF0", "\x9F", "\x98", "\x80", "a"})));
  EXPECT_FALSE(UniLib::IsStructurallyValid(ChunkedCord({"\xF0", "\x9F", "\x98"})));
}

TEST(UniLibValidityTest, CodePoints) {
  for (int c : {0x09, 0x0A, 0x0C, 0x0D, 0x20, 0x7E, 0xA0, 0xFFFD, 0x10FFFD}) {
    EXPECT_TRUE(UniLib::IsInterchangeValid(c)) << std::hex << c;
  }
  for (int c : {0x00, 0x0B, 0x1F, 0x7F, 0x85, 0x9F, 0xFDD0, 0xFDEF, 0xFFFE, 0x1FFFF, 0xD800,
                0xDFFF, 0x110000, -1}) {
    EXPECT_FALSE(UniLib::IsInterchangeValid(c)) << std::hex << c;
  }
  EXPECT_FALSE(UniLib::IsUTF8ValidCodepoint(""));
  EXPECT_TRUE(UniLib::IsUTF8ValidCodepoint("\xEF\xBF\xBD"));
  EXPECT_TRUE(UniLib::IsUTF8ValidCodepoint("a\xFF"));
  EXPECT_FALSE(UniLib::IsUTF8ValidCodepoint("\xED\xA0\x80"));
  EXPECT_FALSE(UniLib::IsUTF8ValidCodepoint("\xFF"));
  EXPECT_FALSE(UniLib::IsUTF8ValidCodepoint("\xE2\x82"));
}

TEST(UniLibValidityTest, SevenBitAsciiAndLatin1) {
  for (size_t length : {3, 8, 17, 40}) {
    for (size_t bad = 0; bad < length; ++bad) {
      for (char byte : {'\x0B', '\x7F', '\x80', '\0'}) {
        std::string text(length, 'k');
        text[bad] = byte;
        EXPECT_EQ(UniLib::SpanInterchangeValid7BitAscii(text), bad) << length << " " << bad;
        EXPECT_FALSE(UniLib::IsInterchangeValid7BitAscii(text));
      }
      std::string text(length, 'k');
      text[bad] = '\t';
      EXPECT_TRUE(UniLib::IsInterchangeValid7BitAscii(text.data(), static_cast<int>(length)));
    }
  }
  EXPECT_TRUE(UniLib::IsValidLatin1(""));
  EXPECT_TRUE(UniLib::IsValidLatin1("caf\xE9\t\xFF\xA0"));
  EXPECT_FALSE(UniLib::IsValidLatin1("caf\x85"));
  EXPECT_FALSE(UniLib::IsValidLatin1("a\x0B"));
  EXPECT_FALSE(UniLib::IsValidLatin1("a\x7F"));
}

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
  EXPECT_EQ(out.data(), valid.data());
  EXPECT_TRUE(scratch.empty());
  const std::string invalid = "ab\xFF\xC3";
  out = UniLib::MaybeCoerceToStructurallyValid(invalid, &scratch, ' ');
  EXPECT_EQ(out, "ab  ");
  EXPECT_EQ(out.data(), scratch.data());
}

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
    EXPECT_EQ(UniLib::CoerceToInterchangeValid(c.in.data(), static_cast<int>(c.in.size()), ' ',
                                               &buffer[0], static_cast<int>(buffer.size())),
              static_cast<int>(c.in.size()));
    EXPECT_EQ(buffer, c.want);
  }
}

TEST(UniLibDeathTest, BrokenPreconditions) {
  char dst[4];
  EXPECT_DEATH(UniLib::IsStructurallyValid("abc", -1), "byte_length >= 0");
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
  UniLib::UTF8EscapeString(text.data(), static_cast<int>(text.size()), out, 7, &consumed,
                           &written);
  EXPECT_EQ(consumed, 2);  // the 6-byte escape of U+00E9 does not fit in the 5 bytes left
  EXPECT_EQ(std::string(out, written), "ab");
  UniLib::UTF8EscapeString(text.data(), static_cast<int>(text.size()), out, 8, &consumed,
                           &written);
  EXPECT_EQ(consumed, 4);
  EXPECT_EQ(std::string(out, written), "ab\\u00E9");
}

}  // namespace

/*
 * Exercises UnicodeText through its public interface: the validating fills that turn invalid UTF-8
 * into spaces and log warnings, aliasing versus owning buffers, iteration in both directions,
 * appending, copies and moves, search, and the fatal checks on misused iterators. Tests that check
 * logging create a ScopedLogCollector before the calls, so the WARNING texts they produce can be
 * counted and compared. Each test builds its own texts and compares raw bytes through the Bytes
 * helper.
 */
#include "util/utf8/internal/unicode_text.h"

#include <string>
#include <utility>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/log/log_entry.h"
#include "absl/log/log_sink.h"
#include "absl/log/log_sink_registry.h"
#include "absl/status/status.h"
#include "absl/strings/escaping.h"
#include "absl/strings/match.h"
#include "absl/synchronization/mutex.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Raw bytes rather than code points, so repaired spaces and exact encodings can be compared
// directly.
std::string Bytes(const UnicodeText& text) {
  return std::string(text.utf8_data(), text.utf8_length());
}

// The 0xFF byte becomes one space, so size() is 3 ('a', ' ', 'b'), and one CopyUTF8 call yields
// exactly one warning.
TEST(UnicodeTextTest, CopyUTF8RepairsAndWarnsOnce) {
  testing_util::ScopedLogCollector warnings;
  UnicodeText text;
  text.CopyUTF8("a\xFF" "b", 3);
  EXPECT_EQ(Bytes(text), "a b");
  EXPECT_EQ(text.size(), 3);
  ASSERT_EQ(warnings.texts(absl::LogSeverity::kWarning).size(), 1u);
  // The UTF-8-safe escape leaves bytes of 0x80 and up as they are.
  EXPECT_THAT(warnings.texts(absl::LogSeverity::kWarning)[0],
              StartsWith("UTF-8 buffer is not interchange-valid. Buffer size 3 first bytes: "
                         "'a\xFF" "b' callstack:\nStack trace:\n"));
}

// Each case goes through both the copying fill and the adopting fill, which must repair
// identically.
TEST(UnicodeTextTest, RepairReplacesCharactersAndBytesWithOneSpaceEach) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"a\xC2\x85z", "a z"},        // C1 control: one character
      {"a\xFFz", "a z"},            // stray byte
      {"a\xC0\x80z", "a  z"},       // overlong: two bytes
      {"a\xED\xA0\x80z", "a z"},    // encoded surrogate: one character
      {"a\xE2\x82", "a  "},         // truncated at the end
      {"\x0B\x0B", "  "},
      {"ok \xC3\xA9", "ok \xC3\xA9"},
  };
  for (const Case& c : cases) {
    UnicodeText text;
    text.CopyUTF8(c.in.data(), static_cast<int>(c.in.size()));
    EXPECT_EQ(Bytes(text), c.want) << absl::CHexEscape(c.in);

    // Allocated with new[] as adoption requires, with 4 spare bytes so the capacity passed exceeds
    // the length.
    char* buffer = new char[c.in.size() + 4];
    c.in.copy(buffer, c.in.size());
    UnicodeText adopted;
    adopted.TakeOwnershipOfUTF8(buffer, static_cast<int>(c.in.size()),
                                static_cast<int>(c.in.size()) + 4);
    EXPECT_EQ(Bytes(adopted), c.want) << absl::CHexEscape(c.in);
    // The adopted pointer is kept even where repair shortens the text (the surrogate case goes
    // from 5 bytes to 3).
    EXPECT_EQ(adopted.utf8_data(), buffer);  // repaired in place
  }
}

// The valid input is aliased, not copied; size() counts the two-byte é once, giving 5 characters
// from 6 bytes.
TEST(UnicodeTextTest, PointToUTF8AliasesValidBytes) {
  const std::string bytes = "h\xC3\xA9llo";
  UnicodeText text;
  text.PointToUTF8(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_EQ(text.utf8_data(), bytes.data());
  EXPECT_THAT(text.DebugString(), HasSubstr(" Alias}"));
  EXPECT_EQ(text.size(), 5);
}

// Each pass must get its own owned, repaired copy while the caller's string stays untouched; the
// warning count is only bounded by 1, because the rate limit is per process and an earlier call
// may already have used its window.
TEST(UnicodeTextTest, PointToUTF8CopiesInvalidBytesAndRateLimitsItsWarning) {
  testing_util::ScopedLogCollector warnings;
  const std::string bytes = "a\xC2\x85";
  for (int i = 0; i < 3; ++i) {
    UnicodeText text;
    text.PointToUTF8(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(Bytes(text), "a ");
    EXPECT_NE(text.utf8_data(), bytes.data());
    EXPECT_THAT(text.DebugString(), HasSubstr(" Owned}"));
  }
  EXPECT_LE(warnings.texts(absl::LogSeverity::kWarning).size(), 1u);
  EXPECT_EQ(bytes, "a\xC2\x85");
}

// Index 2 is the 0x0B byte; the failed call must leave the earlier "keep" contents in place.
TEST(UnicodeTextTest, PointToUTF8WithStatusReportsTheFirstInvalidByte) {
  UnicodeText text;
  text.CopyUTF8("keep", 4);
  const absl::Status status = text.PointToUTF8WithStatus("ab\x0B");
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(), "UTF-8 buffer is not interchange-valid, first invalid byte index: 2");
  EXPECT_EQ(Bytes(text), "keep");

  // Valid input is aliased, so the text's data pointer equals the string's.
  const std::string valid = "fine \xE2\x82\xAC";
  EXPECT_TRUE(text.PointToUTF8WithStatus(valid).ok());
  EXPECT_EQ(text.utf8_data(), valid.data());
}

// 0x0B and the surrogate 0xD800 each become a space with one warning, logged in call order; 0xE9
// encodes as 2 bytes and 0x1F600 as 4.
TEST(UnicodeTextTest, PushBack) {
  testing_util::ScopedLogCollector warnings;
  UnicodeText text;
  text.push_back('a');
  text.push_back(0x0B);
  text.push_back(0xE9);
  text.push_back(0x1F600);
  text.push_back(0xD800);
  EXPECT_EQ(Bytes(text), "a \xC3\xA9\xF0\x9F\x98\x80 ");
  EXPECT_EQ(warnings.texts(absl::LogSeverity::kWarning),
            (std::vector<std::string>{"Not an interchange-valid Unicode code point: U+000B",
                                      "Not an interchange-valid Unicode code point: U+D800"}));
}

// U+FFFE becomes a space without any warning, unlike push_back; the final check shows that UTF-32
// to text and back reproduces the original.
TEST(UnicodeTextTest, Utf32Conversions) {
  testing_util::ScopedLogCollector warnings;
  const UnicodeText text = UTF32ToUnicodeText(U"A\uFFFEB");
  EXPECT_EQ(Bytes(text), "A B");
  EXPECT_TRUE(warnings.texts(absl::LogSeverity::kWarning).empty());
  UnicodeText accented;
  accented.CopyUTF8("h\xC3\xA9\xF0\x9F\x98\x80", 7);
  EXPECT_EQ(UnicodeTextToUTF32(accented), U"h\u00E9\U0001F600");
  EXPECT_EQ(UTF32ToUnicodeText(UnicodeTextToUTF32(accented)), accented);
}

// Six bytes hold five characters because é takes two; CodepointString leaves a trailing space
// after the last value.
TEST(UnicodeTextTest, SizeAndCodepointString) {
  UnicodeText text;
  text.CopyUTF8("h\xC3\xA9llo", 6);
  EXPECT_EQ(text.size(), 5);
  UnicodeText short_text;
  short_text.CopyUTF8("h\xC3\xA9", 3);
  EXPECT_EQ(CodepointString(short_text), "68 E9 ");
  EXPECT_EQ(UnicodeText().size(), 0);
}

// The ten bytes are characters of 1, 2, 3 and 4 bytes, so each step must move over a different
// length.
TEST(UnicodeTextTest, IteratesBothWays) {
  UnicodeText text;
  text.CopyUTF8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 10);
  std::vector<char32_t> forward(text.begin(), text.end());
  EXPECT_EQ(forward, (std::vector<char32_t>{U'a', 0xE9, 0x20AC, 0x1F600}));
  std::vector<char32_t> backward;
  // Pre-decrement before dereferencing, since end() has no character of its own.
  for (auto it = text.end(); it != text.begin();) backward.push_back(*--it);
  EXPECT_EQ(backward, (std::vector<char32_t>{0x1F600, 0x20AC, 0xE9, U'a'}));

  auto it = text.begin();
  ++it;
  EXPECT_EQ(it.utf8_length(), 2);
  EXPECT_EQ(it.get_utf8_string(), "\xC3\xA9");
  char buffer[4];
  EXPECT_EQ((++it).get_utf8(buffer), 3);
  EXPECT_EQ(std::string(buffer, 3), "\xE2\x82\xAC");
  // Reversed arguments give 0, not a negative count.
  EXPECT_EQ(distance(text.begin(), text.end()), 4);
  EXPECT_EQ(distance(text.end(), text.begin()), 0);
  EXPECT_EQ(UnicodeText::UTF8Substring(text.begin(), it), "a\xC3\xA9");
  EXPECT_THAT(it.DebugString(), MatchesRegex("\\{iter 0x[0-9a-f]+\\}"));
}

// The text starts as an alias of `bytes`; append must copy it into an owned buffer instead of
// writing into the caller's string.
TEST(UnicodeTextTest, AppendingToAnAliasCopiesFirst) {
  const std::string bytes = "abc";
  UnicodeText text;
  text.PointToUTF8(bytes.data(), 3);
  UnicodeText tail;
  tail.CopyUTF8("\xC3\xA9", 2);
  text.append(tail);
  EXPECT_EQ(Bytes(text), "abc\xC3\xA9");
  EXPECT_EQ(bytes, "abc");
  EXPECT_NE(text.utf8_data(), bytes.data());
  EXPECT_THAT(text.DebugString(), HasSubstr(" Owned}"));

  text.append(text);  // from its own buffer, which append may reallocate
  EXPECT_EQ(Bytes(text), "abc\xC3\xA9" "abc\xC3\xA9");
  // Offset 1 is where é starts, so MakeIterator accepts it and the range appends just "a".
  text.append(text.begin(), text.MakeIterator(text.utf8_data() + 1));
  EXPECT_EQ(Bytes(text), "abc\xC3\xA9" "abc\xC3\xA9" "a");
}

// A copy gets its own buffer with equal contents; self-assignment must leave it intact.
TEST(UnicodeTextTest, CopiesMovesAndEquality) {
  UnicodeText original;
  original.CopyUTF8("caf\xC3\xA9", 5);
  UnicodeText copy(original);
  EXPECT_EQ(copy, original);
  EXPECT_NE(copy.utf8_data(), original.utf8_data());
  copy = copy;
  EXPECT_EQ(copy, original);

  UnicodeText alias;
  // PointTo shares the source's pointer; offset 3 is the start of é, so the partial alias is
  // "caf".
  alias.PointTo(original);
  EXPECT_EQ(alias.utf8_data(), original.utf8_data());
  UnicodeText part;
  part.PointTo(original.begin(), original.MakeIterator(original.utf8_data() + 3));
  EXPECT_EQ(Bytes(part), "caf");
  EXPECT_NE(part, original);

  // The DebugString pattern accepts both common printed forms of a null pointer.
  UnicodeText moved(std::move(copy));
  EXPECT_EQ(moved, original);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): moved-from texts are empty
  EXPECT_THAT(copy.DebugString(),
              MatchesRegex("\\{UnicodeText 0x[0-9a-f]+ chars=0 repr=\\{Repr 0x[0-9a-f]+ "
                           "data=(0x0|\\(nil\\)) size=0 capacity=0 Owned\\}\\}"));

  // The range constructor copies the whole text; clear() makes it equal to a default-constructed
  // one.
  UnicodeText range(original.begin(), original.end());
  EXPECT_EQ(range, original);
  range.clear();
  EXPECT_TRUE(range.empty());
  EXPECT_EQ(range, UnicodeText());
}

// Bytes are x(1), €(3), y(1), €(3), so the two euros start at offsets 1 and 5; stepping `first`
// past the first match makes the second search find the next one.
TEST(UnicodeTextTest, Find) {
  UnicodeText text;
  text.CopyUTF8("x\xE2\x82\xAC" "y\xE2\x82\xAC", 8);
  UnicodeText euro;
  euro.CopyUTF8("\xE2\x82\xAC", 3);
  auto first = text.find(euro);
  EXPECT_EQ(first.utf8_data(), text.utf8_data() + 1);
  auto second = text.find(euro, ++first);
  EXPECT_EQ(second.utf8_data(), text.utf8_data() + 5);
  EXPECT_EQ(text.find(euro, text.end()), text.end());
  // An empty needle matches at the start position itself.
  EXPECT_EQ(text.find(UnicodeText(), second), second);
  UnicodeText missing;
  missing.CopyUTF8("z", 1);
  EXPECT_EQ(text.find(missing), text.end());
  EXPECT_FALSE(text.HasReplacementChar());
  // U+FFFD is interchange valid, so push_back appends it unchanged.
  text.push_back(0xFFFD);
  EXPECT_TRUE(text.HasReplacementChar());
}

// Offset 2 is é's trail byte, so MakeIterator rejects it; find also rejects a start position taken
// from another text.
TEST(UnicodeTextDeathTest, MisusedIterators) {
  UnicodeText text;
  text.CopyUTF8("a\xC3\xA9", 3);
  EXPECT_DEATH(UnicodeText(text.end(), text.begin()), "first <= last.*Incompatible iterators");
  EXPECT_DEATH(UnicodeText::UTF8Substring(text.end(), text.begin()), "Incompatible iterators");
  EXPECT_DEATH(text.MakeIterator(text.utf8_data() + 2), "!UniLib::IsTrailByte");
  EXPECT_DEATH(text.MakeIterator(nullptr), "p != nullptr");
  UnicodeText other;
  other.CopyUTF8("abc", 3);
  EXPECT_DEATH(text.find(other, other.begin()), "start_pos.utf8_data");
}

}  // namespace

/*
 * Tests the window encoding on Urdu. It checks exact byte layouts at group boundaries with round
 * trips, concatenated tokens decoded joined and split, refusals of unrepresentable input together
 * with their logged errors, the 16-byte stored item, and the fatal size check on indicators.
 */
#include "i18n/input/engine/hmm/internal/storage/unicode_block_size256_encoding.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "testing/scoped_log_collector.h"
#include "testing/token_dictionary_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::token_dictionary_testing::ChunkOf;

// Also expects SetLanguage to succeed, so each test starts from an encoding with its window set.
UnicodeBlock256Encoding Urdu() {
  UnicodeBlock256Encoding encoding;
  EXPECT_TRUE(encoding.SetLanguage(proto::URDU));
  return encoding;
}

TEST(UnicodeBlock256EncodingTest, EncodesGroupsWithIndicators) {
  const UnicodeBlock256Encoding urdu = Urdu();
  struct Case {
    std::string text;
    std::string bytes;
  };
  for (const Case& c : std::vector<Case>{
           {"ab", std::string("\x07"
                              "ab\xFF")},
           {"\u0627", std::string("\x02\x27\xFF")},
           {"abcdefgh", std::string("\xFF"
                                    "abcdefgh"
                                    "\x01\xFF")},
           {"abcdefg", std::string("\xFF"
                                   "abcdefg"
                                   "\xFF")},
           {"a\u0627b", std::string("\x0D"
                                    "a\x27"
                                    "b\xFF")},
           {"abcdefgh\u0627", std::string("\xFF"
                                          "abcdefgh"
                                          "\x02\x27\xFF")},
       }) {
    // Must start empty because Encode appends.
    std::string encoded;
    EXPECT_TRUE(urdu.Encode(c.text, &encoded)) << c.text;
    EXPECT_EQ(encoded, c.bytes) << c.text;
    std::string decoded;
    EXPECT_TRUE(urdu.Decode(encoded, &decoded));
    EXPECT_EQ(decoded, c.text);
  }
}

TEST(UnicodeBlock256EncodingTest, ConcatenatedTokensDecodeJoinedOrApart) {
  const UnicodeBlock256Encoding urdu = Urdu();
  std::string encoded;
  ASSERT_TRUE(urdu.Encode("abcdefgh", &encoded));
  // The second token is appended after the first one's 01 FF group, and it begins with its own
  // indicator.
  ASSERT_TRUE(urdu.Encode("\u0627x", &encoded));
  std::string text;
  EXPECT_TRUE(urdu.Decode(encoded, &text));
  EXPECT_EQ(text, "abcdefgh\u0627x");
  std::vector<std::string> tokens;
  EXPECT_TRUE(urdu.DecodeToTokens(encoded, &tokens));
  EXPECT_THAT(tokens, ElementsAre("abcdefgh", "\u0627x"));

  tokens.clear();
  // A single byte is below the two-byte minimum, so the call succeeds without creating a token.
  EXPECT_TRUE(urdu.DecodeToTokens("\x01", &tokens));
  EXPECT_THAT(tokens, IsEmpty()) << "inputs shorter than 2 bytes decode to nothing";
}

TEST(UnicodeBlock256EncodingTest, RefusesWhatItCannotRepresent) {
  const UnicodeBlock256Encoding urdu = Urdu();
  // Collects the logged errors so the test can check which refusals produced a log line.
  testing_util::ScopedLogCollector log;
  std::string out;
  // Empty text fails without logging, so the first logged error comes from U+0915, which is 2325
  // and lies outside 0x0600..0x06FF.
  EXPECT_FALSE(urdu.Encode("", &out));
  EXPECT_FALSE(urdu.Encode("\u0915", &out));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre(HasSubstr("Unicode is out of range: 2325 in ")));
  // 0xD8 opens a two-byte UTF-8 sequence that never ends; this failure is not logged.
  EXPECT_FALSE(urdu.Encode("a\xD8", &out)) << "cut off inside a character";

  std::string text;
  // Indicator bit 0 flags 0x80 as ASCII, but 0x80 is neither below Runeself nor the terminator.
  EXPECT_FALSE(urdu.Decode(std::string("\x01\x80", 2), &text));
  std::vector<std::string> tokens;
  EXPECT_FALSE(urdu.DecodeToTokens(std::string("\x01\x80", 2), &tokens));
  // Three errors in order: the out-of-range one from the encode, then one from each of the two
  // decodes.
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre(HasSubstr("out of range"), HasSubstr("Wrong encoding string: "),
                          HasSubstr("Wrong encoding string: ")));

  UnicodeBlock256Encoding hindi;
  EXPECT_FALSE(hindi.SetLanguage(proto::HINDI));
  // The window base was never set, so even plain ASCII is refused.
  EXPECT_FALSE(hindi.Encode("a", &out));
}

TEST(UnicodeBlock256EncodingTest, LoadsAndPersistsTheStoredItem) {
  // The item layout is the language at byte 0 and the terminator at byte 8, with zero padding
  // elsewhere.
  std::string item(16, '\0');
  const int32_t urdu = proto::URDU;
  std::memcpy(&item[0], &urdu, 4);
  item[8] = '\xFF';
  UnicodeBlock256Encoding encoding;
  EXPECT_EQ(encoding.Load(ChunkOf(item)), 16u);
  std::string out;
  EXPECT_TRUE(encoding.Encode("\u0627", &out));
  MemoryChunk written;
  MemoryChunkStoragePersister persister(&written);
  ASSERT_TRUE(encoding.Persist(&persister));
  // Persist reproduces the loaded item byte for byte, padding included.
  EXPECT_EQ(std::string(written.GetConstBasePointer(), written.GetSize()), item);
  // Eight bytes hold the language but not the terminator field, so Load returns 0.
  EXPECT_EQ(UnicodeBlock256Encoding().Load(ChunkOf(item.substr(0, 8))), 0u);
}

TEST(UnicodeBlock256EncodingDeathTest, IndicatorTakesAtMostEightFlags) {
  // The expected message is the CHECK condition text with its parentheses escaped for the regex.
  EXPECT_DEATH(Urdu().BuildASCIIIndicator(std::vector<bool>(9, true)), "is_asciis.size\\(\\) <= 8");
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

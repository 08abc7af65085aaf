/*
 * Tests UnicodeBlockEncoding: single-byte mapping of window characters and individual characters,
 * with a decode back to the same text. It also covers how separators mark token boundaries, which
 * inputs Encode refuses, the unusable state after an unsupported language, the 24-byte stored item
 * through Load and Persist, and creation by type name through TokenEncodingFactory and the
 * name-header loader.
 */
#include "i18n/input/engine/hmm/internal/storage/unicode_block_encoding.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/token_encoding_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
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

// The 24-byte stored item.
std::string StoredItem(int32_t language, char separator, char use_separator) {
  // Language (host byte order) at offset 0, separator at 8, flag at 16, and zero padding
  // everywhere else, so Persist must reproduce this string byte for byte.
  std::string item(24, '\0');
  std::memcpy(&item[0], &language, 4);
  item[8] = separator;
  item[16] = use_separator;
  return item;
}

// Records a test failure when Encode refuses the text, then returns whatever was appended.
std::string Encoded(const UnicodeBlockEncoding& encoding, const std::string& text) {
  std::string out;
  EXPECT_TRUE(encoding.Encode(text, &out)) << text;
  return out;
}

// Fails the test if the language is unsupported, so each case starts from a usable encoding.
UnicodeBlockEncoding For(int language, bool use_separator = true) {
  UnicodeBlockEncoding encoding(use_separator);
  EXPECT_TRUE(encoding.SetLanguage(language));
  return encoding;
}

// Each case must encode and then decode back to the same text. CHINESE_T's base of 0x3085 puts
// U+3105 at 0x80 and U+3184 at 0xFF, the two ends of the window. U+02CA and U+200C take individual
// bytes 2 and 1. Oriya's late base maps U+0B01 to 0x80.
TEST(UnicodeBlockEncodingTest, WindowCharactersTakeOneByte) {
  struct Case {
    int language;
    std::string text;
    std::string bytes;
  };
  for (const Case& c : std::vector<Case>{
           {proto::HINDI, "\u0915", "\x95"},
           {proto::CHINESE_T, "\u3105", "\x80"},
           {proto::CHINESE_T, "\u3184", "\xFF"},
           {proto::CHINESE_T, "\u02CA", "\x02"},
           {proto::BENGALI, "\u200C", "\x01"},
           {proto::ORIYA, "\u0B01", "\x80"},
           {proto::KOREAN, "\u3131", "\x81"},
       }) {
    const UnicodeBlockEncoding encoding = For(c.language);
    EXPECT_EQ(Encoded(encoding, c.text), c.bytes) << c.language;
    std::string decoded;
    EXPECT_TRUE(encoding.Decode(c.bytes, &decoded));
    EXPECT_EQ(decoded, c.text) << c.language;
  }
}

// Encode joins the characters of one token with '\t'. DecodeToTokens must give one token for
// "a\t\x95" and two for "a\x95".
TEST(UnicodeBlockEncodingTest, SeparatorsMarkTokenBoundaries) {
  const UnicodeBlockEncoding hindi = For(proto::HINDI);
  EXPECT_EQ(Encoded(hindi, "a\u0915"), "a\t\x95");
  std::vector<std::string> tokens;
  EXPECT_TRUE(hindi.DecodeToTokens("a\t\x95", &tokens));
  EXPECT_THAT(tokens, ElementsAre("a\u0915"));
  tokens.clear();
  EXPECT_TRUE(hindi.DecodeToTokens("a\x95", &tokens));
  EXPECT_THAT(tokens, ElementsAre("a", "\u0915"));

  // A separator at either end, or two in a row, is refused.
  for (const std::string bad : {"\ta", "a\t", "a\t\tb"}) {
    tokens.clear();
    EXPECT_FALSE(hindi.DecodeToTokens(bad, &tokens)) << bad;
  }
  tokens.clear();
  // Empty input succeeds with no tokens. With separators off, DecodeToTokens always fails.
  EXPECT_TRUE(hindi.DecodeToTokens("", &tokens));
  EXPECT_THAT(tokens, IsEmpty());
  EXPECT_FALSE(For(proto::HINDI, false).DecodeToTokens("ab", &tokens));
}

// Each case names the reason Encode refuses it. The lone "\xFF" is not valid UTF-8, and "\xE0\xA4"
// stops inside a three-byte character.
TEST(UnicodeBlockEncodingTest, RefusesWhatItCannotRepresent) {
  const UnicodeBlockEncoding hindi = For(proto::HINDI);
  const UnicodeBlockEncoding bengali = For(proto::BENGALI);
  struct Case {
    const UnicodeBlockEncoding* encoding;
    std::string text;
    const char* why;
  };
  for (const Case& c : std::vector<Case>{
           {&hindi, "a\tb", "the separator byte"},
           {&bengali, "\x01", "an ASCII byte taken for a joiner"},
           {&hindi, "\u0B95", "outside the window"},
           {&hindi, "\xE0\xA4", "cut off inside a character"},
           {&hindi, "\xFF", "invalid UTF-8"},
           {&hindi, "\uFFFD", "the replacement character"},
       }) {
    std::string out;
    EXPECT_FALSE(c.encoding->Encode(c.text, &out)) << c.why;
  }
  // With separators off, a tab is ordinary ASCII and encodes unchanged, yet Decode still drops it
  // because separator_ is still '\t'.
  const UnicodeBlockEncoding no_separators = For(proto::HINDI, false);
  EXPECT_EQ(Encoded(no_separators, "a\tb"), "a\tb");
  std::string decoded;
  EXPECT_TRUE(no_separators.Decode("a\tb", &decoded));
  EXPECT_EQ(decoded, "ab") << "Decode drops separators either way";
}

// The log shows that ENGLISH has the value 0. A fresh encoding keeps block_base_ at 0, so Encode
// and Decode both fail.
TEST(UnicodeBlockEncodingTest, UnsupportedLanguageLeavesAFreshEncodingUnusable) {
  testing_util::ScopedLogCollector log;
  UnicodeBlockEncoding encoding;
  EXPECT_FALSE(encoding.SetLanguage(proto::ENGLISH));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre("Unsupported language : 0"));
  std::string out;
  EXPECT_FALSE(encoding.Encode("a", &out));
  EXPECT_FALSE(encoding.Decode("a", &out));
}

// After loading, Bengali U+0995 sits 0x95 past the 0x0900 base, and the joiner U+200D takes byte
// 2, joined by the separator. Persist must then write the identical 24 bytes back.
TEST(UnicodeBlockEncodingTest, LoadsTheStoredItem) {
  UnicodeBlockEncoding encoding;
  const std::string item = StoredItem(proto::BENGALI, '\t', 1);
  EXPECT_EQ(encoding.Load(ChunkOf(item)), 24u);
  EXPECT_EQ(Encoded(encoding, "\u0995\u200D"), "\x95\t\x02");

  MemoryChunk written;
  MemoryChunkStoragePersister persister(&written);
  ASSERT_TRUE(encoding.Persist(&persister));
  EXPECT_EQ(std::string(written.GetConstBasePointer(), written.GetSize()), item);

  UnicodeBlockEncoding truncated;
  // Sixteen bytes end before the flag byte at offset 16, so Load returns 0.
  EXPECT_EQ(truncated.Load(ChunkOf(item.substr(0, 16))), 0u);
}

// Both registered names create objects that report their own class name. An unknown name gives
// null and logs an error that contains the name.
TEST(TokenEncodingFactoryTest, CreatesRegisteredEncodingsAndRefusesOtherNames) {
  std::unique_ptr<TokenEncodingInterface> block(
      TokenEncodingFactory::CreateByTypeName("UnicodeBlockEncoding"));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->GetClassName(), "UnicodeBlockEncoding");
  std::unique_ptr<TokenEncodingInterface> block256(
      TokenEncodingFactory::CreateByTypeName("UnicodeBlock256Encoding"));
  ASSERT_NE(block256, nullptr);
  EXPECT_EQ(block256->GetClassName(), "UnicodeBlock256Encoding");

  testing_util::ScopedLogCollector log;
  EXPECT_EQ(TokenEncodingFactory::CreateByTypeName("Utf8Encoding"), nullptr);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre(HasSubstr("Utf8Encoding")));
}

// Persisting with a name header and reading it back must consume the whole image and give a
// working Hindi encoding.
TEST(TokenEncodingFactoryTest, ReadsAnEncodingBehindItsTypeName) {
  UnicodeBlockEncoding hindi = For(proto::HINDI);
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  ASSERT_TRUE(storage_utils::PersistModelWithNameHeader8BytesAligned(hindi, &persister));
  size_t offset = 0;
  std::unique_ptr<TokenEncodingInterface> loaded(
      storage_utils::CreateModelWithNameHeaderAligned<TokenEncodingInterface, TokenEncodingFactory>(
          image, 8, &offset));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(offset, image.GetSize());
  std::string out;
  EXPECT_TRUE(loaded->Encode("\u0915", &out));
  EXPECT_EQ(out, "\x95");

  // Writes a header naming an unregistered encoding in front of a valid body. Creation must give
  // null and leave the offset at 0.
  MemoryChunk renamed;
  MemoryChunkStoragePersister renamed_persister(&renamed);
  ASSERT_TRUE(buffer_utils::PersistStringAligned("Utf8Encoding", 8, &renamed_persister));
  ASSERT_TRUE(storage_utils::PersistModelAligned(hindi, 8, &renamed_persister));
  offset = 0;
  EXPECT_EQ(
      (storage_utils::CreateModelWithNameHeaderAligned<TokenEncodingInterface,
                                                       TokenEncodingFactory>(renamed, 8, &offset)),
      nullptr);
  EXPECT_EQ(offset, 0u);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

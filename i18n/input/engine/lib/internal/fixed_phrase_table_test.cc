/*
 * Tests FixedPhraseTable through PhraseTableInterface. It covers phrases added and read back by
 * byte-offset id, the stored size, Load taking a window of a larger chunk and copying only on the
 * first write, Load refusing malformed meta data while keeping the earlier table, and the
 * factory's name lookup. The helpers round-trip a table through a MemoryChunk persister and copy
 * strings into heap chunks.
 */
#include "i18n/input/engine/lib/internal/fixed_phrase_table.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/phrase_table.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace {

// Persists into a fresh chunk and returns all of its bytes, so the stored length can be compared
// with GetSerializedSizeInBytes.
std::string Stored(const PhraseTableInterface& table) {
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  EXPECT_TRUE(table.Persist(&persister));
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

MemoryChunk ChunkOf(const std::string& bytes) {
  MemoryChunk chunk;
  EXPECT_TRUE(memory_chunk_utils::ResizeAndCopy(bytes.data(), bytes.size(), 0, &chunk));
  return chunk;
}

std::string Phrase(const PhraseTableInterface& table, size_t id) {
  const void* data = nullptr;
  size_t length = 0;
  EXPECT_TRUE(table.GetPhrase(id, &data, &length)) << id;
  return std::string(static_cast<const char*>(data), length);
}

TEST(FixedPhraseTableTest, PhraseIdsAreByteOffsets) {
  FixedPhraseTable table(4);
  EXPECT_FALSE(table.IsValid());
  EXPECT_FALSE(table.AddPhrase("abcd", 4, nullptr));
  ASSERT_TRUE(table.Initialize());
  EXPECT_EQ(table.GetClassName(), "FixedPhraseTable");
  size_t id = 99;
  for (size_t want : {0, 4, 8}) {
    // 'a' + want gives "aaaa", "eeee" and "iiii", so each phrase's content names the offset it
    // should land at.
    ASSERT_TRUE(table.AddPhrase(std::string(4, static_cast<char>('a' + want)).data(), 4, &id));
    EXPECT_EQ(id, want);
  }
  EXPECT_FALSE(table.AddPhrase("abc", 3, &id));
  EXPECT_FALSE(table.AddPhrase(nullptr, 4, &id));
  EXPECT_EQ(table.Size(), 3u);
  EXPECT_EQ(Phrase(table, 4), "eeee");
  // 2 is not a multiple of 4, and 12 is the end of the 12 used bytes, so both ids are refused.
  EXPECT_FALSE(table.GetPhrase(2, nullptr, nullptr));
  EXPECT_FALSE(table.GetPhrase(12, nullptr, nullptr));
  // 8 bytes of meta data plus the 12 phrase bytes padded to 16.
  EXPECT_EQ(Stored(table).size(), 24u);
  EXPECT_EQ(table.GetSerializedSizeInBytes(), 24u);

  FixedPhraseTable zero;
  EXPECT_FALSE(zero.Initialize());
  EXPECT_EQ(zero.GetSerializedSizeInBytes(), 0u);
}

TEST(FixedPhraseTableTest, LoadTakesAWindowAndCopiesOnWrite) {
  FixedPhraseTable table(3);
  ASSERT_TRUE(table.Initialize());
  ASSERT_TRUE(table.AddPhrase("one", 3, nullptr));
  ASSERT_TRUE(table.AddPhrase("two", 3, nullptr));
  const std::string bytes = Stored(table);
  // Two 3-byte phrases take 6 bytes, padded to 8, after the 8-byte meta data.
  ASSERT_EQ(bytes.size(), 16u);
  const MemoryChunk chunk = ChunkOf(bytes + "trailing");

  FixedPhraseTable loaded;
  // Load reports only the 16 bytes it consumed, not the trailing ones.
  ASSERT_EQ(loaded.Load(chunk), 16u);
  EXPECT_EQ(loaded.Size(), 2u);
  EXPECT_EQ(Phrase(loaded, 3), "two");
  // Phrase 0 is read straight from the chunk, just past the 8-byte meta data, with no copy.
  EXPECT_EQ(static_cast<const void*>(chunk.GetConstBasePointer() + 8),
            [&] { const void* p; loaded.GetPhrase(0, &p, nullptr); return p; }());
  void* writable = nullptr;
  ASSERT_TRUE(loaded.GetMutablePhrase(3, &writable, nullptr));
  std::memcpy(writable, "TWO", 3);
  EXPECT_EQ(Phrase(loaded, 3), "TWO");
  // The source chunk's bytes for phrase 3, at offset 8 + 3, are untouched by the write.
  EXPECT_EQ(std::string(chunk.GetConstBasePointer() + 11, 3), "two");
  size_t id;
  ASSERT_TRUE(loaded.AddPhrase("six", 3, &id));
  // Ids continue from the loaded used bytes: 2 x 3 = 6.
  EXPECT_EQ(id, 6u);
  EXPECT_EQ(Phrase(loaded, 6), "six");
}

TEST(FixedPhraseTableTest, LoadRefusesBadMetaData) {
  auto meta = [](uint32_t num_phrases, uint32_t phrase_size) {
    std::string bytes(8, '\0');
    // Lays the two fields out as MetaData does: num_phrases, then phrase_size.
    std::memcpy(&bytes[0], &num_phrases, 4);
    std::memcpy(&bytes[4], &phrase_size, 4);
    return bytes;
  };
  // Each case is refused: 7 bytes cannot hold the meta data, a phrase size of 0, 0x10000 x 0x10000
  // = 2^32 bytes does not fit 32 bits, and 3 x 4 = 12 phrase bytes are needed where only 11
  // follow.
  const std::pair<const char*, std::string> cases[] = {
      {"short", std::string(7, '\0')},
      {"phrase size 0", meta(3, 0)},
      {"bytes past 32 bits", meta(0x10000, 0x10000) + std::string(64, '\0')},
      {"phrases cut", meta(3, 4) + std::string(11, 'x')},
  };
  for (const auto& c : cases) {
    FixedPhraseTable table(4);
    ASSERT_TRUE(table.Initialize());
    ASSERT_TRUE(table.AddPhrase("keep", 4, nullptr));
    EXPECT_EQ(table.Load(ChunkOf(c.second)), 0u) << c.first;
    // A refused Load leaves the earlier phrases readable.
    EXPECT_EQ(Phrase(table, 0), "keep");
  }
  FixedPhraseTable empty;
  // Zero phrases need no phrase bytes, so only the 8 meta-data bytes are consumed and the table is
  // still valid.
  EXPECT_EQ(empty.Load(ChunkOf(meta(0, 5))), 8u);
  EXPECT_TRUE(empty.IsValid());
  EXPECT_EQ(empty.Size(), 0u);
}

TEST(PhraseTableFactoryTest, KnowsOnlyTheFixedTable) {
  std::unique_ptr<PhraseTableInterface> table(
      PhraseTableFactory::CreateByTypeName("FixedPhraseTable"));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetClassName(), "FixedPhraseTable");
  // Lookup is by exact, case-sensitive name.
  EXPECT_EQ(PhraseTableFactory::CreateByTypeName("fixedphrasetable"), nullptr);
  EXPECT_EQ(PhraseTableFactory::CreateByTypeName(""), nullptr);
}

}  // namespace
}  // namespace engine
}  // namespace i18n_input

/*
 * Tests EncodedSingleTrieStaticDictionary through its public calls: a persisted image loads back
 * whole, stored values come out decoded, and query texts are encoded before lookup. A second test
 * loads images that lack the encoding or are truncated, and checks the earlier contents stay. A
 * third checks that a breadth-first value search drops an edge the encoding cannot hold.
 * BuildEncoded hands both the inner dictionary and the encoding to LoadFromDictionaryAndEncoding
 * through release(), so the encoded dictionary owns them.
 */
#include "i18n/input/engine/hmm/internal/storage/encoded_single_trie_static_dictionary.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/unicode_block_encoding.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "testing/single_trie_static_dictionary_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::single_trie_testing::Build;
using ::single_trie_testing::ImageOf;
using ::static_dictionary_testing::ChunkOf;
using ::testing::ElementsAre;

// Hindi values stored in the Unicode-block encoding: U+0915 is the byte 0x95.
std::unique_ptr<EncodedSingleTrieStaticDictionary> BuildEncoded() {
  auto encoding = std::make_unique<UnicodeBlockEncoding>();
  EXPECT_TRUE(encoding->SetLanguage(proto::HINDI));
  auto dictionary = std::make_unique<EncodedSingleTrieStaticDictionary>();
  // "ka" carries two values, so an exact key lookup must yield two entries; the third value
  // belongs to "kha" alone.
  dictionary->LoadFromDictionaryAndEncoding(
      Build({{"ka", "\x95", 1}, {"ka", "\x95\t\x96", 2}, {"kha", "\x96", 3}}, {}, {}).release(),
      encoding.release());
  return dictionary;
}

TEST(EncodedSingleTrieStaticDictionaryTest, DecodesValuesAndEncodesQueries) {
  const std::string image = ImageOf(*BuildEncoded());
  ASSERT_FALSE(image.empty());
  EncodedSingleTrieStaticDictionary dictionary;
  const absl::StatusOr<size_t> consumed = dictionary.LoadFromMemoryChunk(ChunkOf(image), "");
  ASSERT_TRUE(consumed.ok()) << consumed.status();
  // The bytes consumed, the reported serialized size and the persisted image all agree, so the
  // image is read to its end.
  EXPECT_EQ(*consumed, image.size());
  EXPECT_EQ(dictionary.GetSerializedSizeInBytes(), image.size());

  std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter> keys(
      dictionary.GetKeyIterator(DictionaryInterface::EXACT_MATCH));
  ASSERT_TRUE(keys->Push("ka"));
  std::vector<std::string> values;
  for (; !keys->Done(); keys->Next()) {
    // Starting from "stale" shows that GetValue replaces the string instead of appending to it.
    std::string value = "stale";
    ASSERT_TRUE(keys->GetValue(&value));
    values.push_back(value);
  }
  EXPECT_THAT(values, ElementsAre("\u0915", "\u0915\u0916"));

  std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter> by_value(
      dictionary.GetValueIterator(DictionaryInterface::EXACT_MATCH));
  // U+0916 is encoded to the byte 0x96 before the value trie is searched, so it finds the "kha"
  // entry.
  ASSERT_TRUE(by_value->Push("\u0916"));
  std::string value;
  ASSERT_TRUE(by_value->GetValue(&value));
  EXPECT_EQ(value, "\u0916");
  uint64_t entry_id = 0;
  // The entry id from a value iterator works with the dictionary's own GetValue, which decodes the
  // value again.
  ASSERT_TRUE(by_value->GetEntryId(&entry_id));
  EXPECT_TRUE(dictionary.GetValue(entry_id, &value));
  EXPECT_EQ(value, "\u0916");
  // U+0B95 lies outside the Devanagari block set by SetLanguage(HINDI), so encoding fails and Push
  // answers false.
  EXPECT_FALSE(by_value->Push("\u0B95")) << "outside the encoding's window";
  EXPECT_EQ(by_value->GetNumQuerySegments(), 1) << "the refused push changed nothing";
  ASSERT_TRUE(by_value->GetValue(&value));
  EXPECT_EQ(value, "\u0916");

  std::string missing = "stale";
  // This id names no entry of the three-entry dictionary: the lookup fails and the output is still
  // cleared.
  EXPECT_FALSE(dictionary.GetValue(MakeKeyValueEntryId(0, 300), &missing));
  EXPECT_TRUE(missing.empty());
}

TEST(EncodedSingleTrieStaticDictionaryTest, InnerImageAloneHasNoEncoding) {
  const std::string encoded_image = ImageOf(*BuildEncoded());
  EncodedSingleTrieStaticDictionary dictionary;
  ASSERT_TRUE(dictionary.LoadFromMemoryChunk(ChunkOf(encoded_image), "").ok());
  const std::string inner = ImageOf(*Build({{"x", "\x95", 1}}, {}, {}));
  // The bare inner image loads as a dictionary, but no encoding follows it, so the whole load
  // fails with the encoding error.
  const absl::StatusOr<size_t> result = dictionary.LoadFromMemoryChunk(ChunkOf(inner), "");
  EXPECT_EQ(result.status(),
            absl::InternalError("[EncodedSingleTrieStaticDictionary] Unable to create value "
                                "encoding."));
  EXPECT_EQ(dictionary.Size(), 3u) << "the earlier dictionary still answers";
  // A 40-byte prefix cuts into the inner image itself, so the inner dictionary's own error passes
  // through unchanged.
  const absl::StatusOr<size_t> cut =
      dictionary.LoadFromMemoryChunk(ChunkOf(encoded_image.substr(0, 40)), "");
  EXPECT_THAT(std::string(cut.status().message()),
              ::testing::StartsWith("[SingleTrieStaticDictionary]"));
}

TEST(EncodedSingleTrieStaticDictionaryTest, BreadthFirstValueSearchEncodesEdges) {
  std::unique_ptr<EncodedSingleTrieStaticDictionary> dictionary = BuildEncoded();
  std::unique_ptr<DictionaryInterface::BFSIterator, DictionaryObjectDeleter> it(
      dictionary->GetBFSValueIterator({}));
  ASSERT_NE(it, nullptr);
  // Both edges cover the same span [0, 1), so only their text decides which one survives.
  BFSIteratorInput edge;
  edge.start = 0;
  edge.end = 1;
  edge.can_start = true;
  edge.can_continue = true;
  edge.continuable = true;
  edge.text = "\u0B95";  // cannot be encoded: dropped
  it->Add(edge);
  edge.text = "\u0915";
  it->Add(edge);
  it->PrepareEntries(1);
  ASSERT_FALSE(it->Done());
  std::string value;
  EXPECT_TRUE(it->GetValue(&value));
  EXPECT_EQ(value, "\u0915");
  EXPECT_EQ(it->GetRankingScore(), 0.0f);
  // The single result came from the encodable edge.
  it->Next();
  EXPECT_TRUE(it->Done());
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

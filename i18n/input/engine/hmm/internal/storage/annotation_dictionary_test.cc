/*
 * Builds dictionary images from key and value pieces and checks loading, including duplicate keys,
 * truncated or overlong trailing data, and repeated loads. It also checks the persist-and-reload
 * round trip and the range log string. Every load is expected to succeed; only the returned offset
 * and the table contents show where it stopped.
 */
#include "i18n/input/engine/hmm/internal/storage/annotation_dictionary.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "testing/ngram_model_writers.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::input_engine_testing::Bytes;
using ::input_engine_testing::ChunkBytes;
using ::input_engine_testing::ChunkOf;
using ::input_engine_testing::StringPiece8;

std::string Record(const std::string& key, const std::string& value) {
  return StringPiece8(key) + StringPiece8(value);
}

// Reports a failed status as a test failure and returns 0, so callers can still compare offsets.
size_t Load(const std::string& image, AnnotationDictionary* dictionary) {
  const absl::StatusOr<size_t> used = dictionary->LoadFromMemoryChunk(ChunkOf(image), "");
  EXPECT_TRUE(used.ok()) << used.status();
  return used.ok() ? *used : 0;
}

TEST(AnnotationDictionaryTest, EmptyChunkLoadsNothing) {
  AnnotationDictionary dictionary;
  EXPECT_EQ(Load("", &dictionary), 0u);
  EXPECT_EQ(dictionary.size(), 0u);
  EXPECT_FALSE(dictionary.LookUp("a").has_value());
  EXPECT_EQ(dictionary.GetSerializedSizeInBytes(), 0u);
}

TEST(AnnotationDictionaryTest, OneRecordOfOneCharacterTexts) {
  const std::string image = Record("a", "b");
  // Each one-character text fills one 8-byte piece: 4 length bytes, 1 text byte and 3 padding
  // bytes.
  ASSERT_EQ(image.size(), 16u);
  AnnotationDictionary dictionary;
  EXPECT_EQ(Load(image, &dictionary), 16u);
  EXPECT_EQ(dictionary.LookUp("a"), "b");
  EXPECT_FALSE(dictionary.LookUp("b").has_value());
  // The empty word is a different key from "a" and must not match.
  EXPECT_FALSE(dictionary.LookUp("").has_value());
}

TEST(AnnotationDictionaryTest, ARepeatedKeyKeepsTheSecondValue) {
  AnnotationDictionary dictionary;
  Load(Record("key", "first") + Record("key", "second"), &dictionary);
  EXPECT_EQ(dictionary.size(), 1u);
  EXPECT_EQ(dictionary.LookUp("key"), "second");
}

TEST(AnnotationDictionaryTest, LoadingStopsBeforeTheFirstPieceThatDoesNotFit) {
  // "word" and "note" take 8 bytes each, "longer word" takes 4 + 11 + 1 = 16, and the empty value
  // is a bare length padded to 8, so the good prefix is 40 bytes.
  const std::string good = Record("word", "note") + Record("longer word", "");
  struct Case {
    std::string tail;
    const char* what;
  };
  const std::vector<Case> cases = {
      {Bytes(uint32_t{100}) + "abc", "a key claiming more bytes than remain"},
      {StringPiece8("key") + Bytes(uint32_t{9}), "a value claiming more bytes than remain"},
      {StringPiece8("key"), "a key without a value"},
      {"\x01\x00", "fewer than 4 bytes"},
  };
  for (const Case& c : cases) {
    AnnotationDictionary dictionary;
    // Each tail breaks off mid-record, so the offset must stay at the good prefix and "key" must
    // not appear.
    EXPECT_EQ(Load(good + c.tail, &dictionary), good.size()) << c.what;
    EXPECT_EQ(dictionary.size(), 2u) << c.what;
    EXPECT_EQ(dictionary.LookUp("word"), "note") << c.what;
    EXPECT_EQ(dictionary.LookUp("longer word"), "") << c.what;
    EXPECT_FALSE(dictionary.LookUp("key").has_value()) << c.what;
  }
}

TEST(AnnotationDictionaryTest, ASecondLoadReplacesTheTable) {
  AnnotationDictionary dictionary;
  Load(Record("a", "1"), &dictionary);
  // The second load clears the table first, so "a" from the first image is gone.
  Load(Record("b", "2"), &dictionary);
  EXPECT_FALSE(dictionary.LookUp("a").has_value());
  EXPECT_EQ(dictionary.LookUp("b"), "2");
}

TEST(AnnotationDictionaryTest, PersistWritesWhatLoads) {
  // Covers a long value, an empty value and an empty key; with every piece padded, the serialized
  // size must equal the image size.
  const std::string image = Record("x", "annotation of x") + Record("yy", "") + Record("", "e");
  std::unique_ptr<DataModelInterface> model(
      DataModelFactory::CreateByTypeName("AnnotationDictionary"));
  // Creating the object through the registered name also checks the registration.
  auto* dictionary = dynamic_cast<AnnotationDictionary*>(model.get());
  ASSERT_NE(dictionary, nullptr);
  Load(image, dictionary);
  EXPECT_EQ(dictionary->GetSerializedSizeInBytes(), image.size());

  MemoryChunk persisted;
  MemoryChunkStoragePersister persister(&persisted);
  ASSERT_TRUE(dictionary->Persist(&persister));
  EXPECT_EQ(persisted.GetSize(), image.size());
  AnnotationDictionary reloaded;
  EXPECT_EQ(Load(ChunkBytes(persisted), &reloaded), image.size());
  // Compares lookups rather than bytes, because Persist writes in the hash map's order, which need
  // not be the image's order.
  for (const char* word : {"x", "yy", ""})
    EXPECT_EQ(reloaded.LookUp(word), dictionary->LookUp(word));
}

TEST(AnnotationDictionaryTest, RangeLoggingString) {
  lib::lattice::Range range;
  range.start = 2;
  range.end = 5;
  EXPECT_EQ(RangeLoggingString(range), "[2, 5]");
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

// The two-trie static builder: its input checks, entry order, value payload width, the
// values-only build and the fingerprints of what it builds.
#include "i18n/input/engine/hmm/internal/storage/static_dictionary_builder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_factory.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "testing/mutable_dictionary_fixtures.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::mutable_dictionary_testing::ChunkOf;
using ::mutable_dictionary_testing::StringOf;
using ::testing::Contains;
using ::testing::HasSubstr;

using BuilderEntry = DictionaryBuilderInterface::Entry;
using BuilderOptions = DictionaryBuilderInterface::Options;

// One entry in text form. A value payload with zero bytes inside must be built with an explicit
// length, as the padding test does.
struct Pair {
  std::string key;
  std::string value;
  std::string value_payload;
};

// Entries over `pairs` (which must outlive them), each with the key-value payload byte 1.
std::vector<BuilderEntry> MakeEntries(const std::vector<Pair>& pairs) {
  std::vector<BuilderEntry> entries;
  for (const Pair& pair : pairs) {
    // Every entry gets the same one-byte key-value payload, the only size the key-value table
    // accepts (an empty payload would be read as 0).
    entries.emplace_back(pair.key, pair.value, ChunkOf("\x01"), ChunkOf(pair.value_payload));
  }
  return entries;
}

// MarisaTrie on both sides satisfies every layout: the value trie must be that kind for
// fingerprints, and the compact layout accepts it for keys.
BuilderOptions MarisaOptions(bool compact = false) {
  BuilderOptions options;
  options.key_set.trie_type = "MarisaTrie";
  options.value_set.trie_type = "MarisaTrie";
  options.compact = compact;
  return options;
}

// Takes ownership of the builder's raw result, so a refused build compares equal to nullptr.
std::unique_ptr<StaticDictionary> Build(const BuilderOptions& options,
                                        std::vector<BuilderEntry>* entries) {
  return std::unique_ptr<StaticDictionary>(StaticDictionaryBuilder().Build(options, entries));
}

TEST(StaticDictionaryBuilderTest, RefusedInputLogsItsReason) {
  std::vector<BuilderEntry> none;
  {
    testing_util::ScopedLogCollector log;
    EXPECT_EQ(Build(MarisaOptions(), &none), nullptr);
    EXPECT_THAT(log.texts(absl::LogSeverity::kWarning), Contains("There is no input entries."));
  }
  const std::vector<Pair> pairs = {{"ab", "x", ""}};
  std::vector<BuilderEntry> entries = MakeEntries(pairs);
  // DATrie must pass the general type-name checks: the expected message comes from the
  // compact-only check, which runs after them.
  BuilderOptions compact_da = MarisaOptions(/*compact=*/true);
  compact_da.key_set.trie_type = "DATrie";
  testing_util::ScopedLogCollector log;
  EXPECT_EQ(Build(compact_da, &entries), nullptr);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              Contains("Invalid underlying trie type for compacted dictionary."));
}

// Orders by value alone. For the pairs below the values w, x, y, z give keys a, c, b, "", so the
// key order breaks at "b after c".
bool ByValueOnly(const BuilderEntry& a, const BuilderEntry& b) { return a.value < b.value; }

// The default order is plain key order, except that the empty key is moved after "c" even though
// it sorts first as a string.
TEST(StaticDictionaryBuilderTest, EntriesAreSortedByKeyAndAnotherOrderIsRefused) {
  const std::vector<Pair> pairs = {{"c", "x", ""}, {"b", "y", ""}, {"", "z", ""}, {"a", "w", ""}};
  std::vector<BuilderEntry> entries = MakeEntries(pairs);
  ASSERT_NE(Build(MarisaOptions(), &entries), nullptr);
  std::vector<std::string> keys;
  for (const BuilderEntry& entry : entries) keys.emplace_back(entry.key);
  EXPECT_THAT(keys, ::testing::ElementsAre("a", "b", "c", "")) << "empty keys go last";

  // The first Build reordered `entries` and wrote their ids, so fresh entries are made before the
  // second build.
  entries = MakeEntries(pairs);
  BuilderOptions by_value = MarisaOptions();
  by_value.entry_compare_func = ByValueOnly;
  testing_util::ScopedLogCollector log;
  EXPECT_EQ(Build(by_value, &entries), nullptr);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              Contains("The input entries should be sorted by using key string as the primary "
                       "key. Error is b after c"));
}

// The widths without trailing zeros are 1, 2 and 0, so every value payload becomes 2 bytes. 07 00
// 00 00 is cut to 07 00, and the empty payload becomes two zero bytes.
TEST(StaticDictionaryBuilderTest, ValuePayloadsArePaddedToTheLongestTrimmedLength) {
  // Both the basic and the compact layout must give the same payloads.
  for (bool compact : {false, true}) {
    const std::vector<Pair> pairs = {{"a", "short", std::string("\x07\x00\x00\x00", 4)},
                                     {"b", "long", "\x05\x06"},
                                     {"c", "none", ""}};
    std::vector<BuilderEntry> entries = MakeEntries(pairs);
    // The keys a, b, c are already in order, so after Build `entries[i]` still lines up with
    // `want[i]`.
    std::unique_ptr<StaticDictionary> dictionary = Build(MarisaOptions(compact), &entries);
    ASSERT_NE(dictionary, nullptr);
    const std::vector<std::string> want = {std::string("\x07\x00", 2), "\x05\x06",
                                           std::string(2, '\0')};
    for (size_t i = 0; i < entries.size(); ++i) {
      MemoryChunk payload;
      ASSERT_TRUE(dictionary->GetValuePayload(entries[i].value_entry_id, &payload));
      EXPECT_EQ(StringOf(payload), want[i]) << entries[i].value << " compact " << compact;
    }
  }
}

TEST(StaticDictionaryBuilderTest, ValuesOnlyBuildsNeitherKeyTrieNorTableAndHasNoLimits) {
  std::vector<Pair> pairs;
  // 600 values for one key is more than the basic layout's 511, which only a values-only build
  // accepts.
  for (int i = 0; i < 600; ++i) pairs.push_back({"k", "v" + std::to_string(i), ""});
  std::vector<BuilderEntry> entries = MakeEntries(pairs);
  // A key-value payload the tables would refuse: no table is built, so nothing reads it.
  entries[0].key_value_payload = ChunkOf("\x01\x02");
  BuilderOptions options = MarisaOptions();
  options.values_only = true;
  testing_util::ScopedLogCollector log;
  std::unique_ptr<StaticDictionary> dictionary = Build(options, &entries);
  ASSERT_NE(dictionary, nullptr);
  // No error is logged: neither the per-key limit nor the payload size is checked when no table is
  // built.
  EXPECT_TRUE(log.texts(absl::LogSeverity::kError).empty());
  using KeyIterator = std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter>;
  // A values-only dictionary has no key trie, so the key iterator factory gives null.
  EXPECT_EQ(KeyIterator(dictionary->GetKeyIterator(DictionaryInterface::EXACT_MATCH)), nullptr);
  for (const BuilderEntry& entry : entries) {
    EXPECT_EQ(entry.key_value_entry_id, 0u) << "no key trie, no key entry ids";
    std::string value;
    ASSERT_TRUE(dictionary->GetValue(entry.value_entry_id, &value));
    EXPECT_EQ(value, entry.value);
  }
}

TEST(StaticDictionaryBuilderTest, LookupsAnswerWithCrc16ValueFingerprints) {
  // "you" is a value of two keys but a single value trie node. The exact match on "ni" must report
  // exactly its own two entries.
  const std::vector<Pair> pairs = {{"ni", "you", ""}, {"ni", "mud", ""}, {"hao", "you", ""}};
  std::vector<BuilderEntry> entries = MakeEntries(pairs);
  std::unique_ptr<StaticDictionary> dictionary = Build(MarisaOptions(), &entries);
  ASSERT_NE(dictionary, nullptr);
  std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter> it(
      dictionary->GetKeyIterator(DictionaryInterface::EXACT_MATCH));
  ASSERT_NE(it, nullptr);
  ASSERT_TRUE(it->Push("ni"));
  int found = 0;
  // Next steps through the positions of the key's run before it moves the trie iterator to another
  // key.
  for (; !it->Done(); it->Next(), ++found) {
    std::string value;
    ASSERT_TRUE(it->GetValue(&value));
    uint64_t entry_id = 0;
    // This is a key-value entry id (key node plus position), not a value node id. The dictionary
    // must map it back to the same value node.
    ASSERT_TRUE(it->GetEntryId(&entry_id));
    uint16_t by_iterator = 0;
    uint16_t by_id = 0;
    ASSERT_TRUE(it->GetValueFingerprint(&by_iterator));
    ASSERT_TRUE(dictionary->GetValueFingerprint(entry_id, &by_id));
    // The 16-bit CRC of the value text, the fingerprint the mutable dictionaries keep too.
    EXPECT_EQ(by_iterator, MutableDictionaryFingerprint(value)) << value;
    EXPECT_EQ(by_id, by_iterator) << value;
  }
  EXPECT_EQ(found, 2);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

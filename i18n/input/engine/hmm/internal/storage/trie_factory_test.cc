/*
 * Tests the trie factory's name mapping, the builder factory, the default builder options, and the
 * three buildable trie kinds. Each builder test passes a vector of entries to Build. It then
 * checks the node ids the builder wrote back into the entries, looks keys and values up through
 * the built trie, and compares the exact error or warning lines that a ScopedLogCollector
 * captured. The small helpers turn raw strings and ints into MemoryChunk values and back, so
 * values can be compared as byte strings.
 */
#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/da_trie.h"
#include "i18n/input/engine/hmm/internal/storage/da_trie_builder.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie_builder.h"
#include "i18n/input/engine/hmm/internal/storage/trie_builder_factory.h"
#include "i18n/input/engine/hmm/internal/storage/variable_value_length_trie_builder.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Entry = TrieBuilderInterface::Entry;
using Options = TrieBuilderInterface::Options;

// Copies the bytes into a chunk of the same size. The memcpy is skipped for an empty string, so an
// empty chunk never touches its base pointer.
MemoryChunk Bytes(const std::string& bytes) {
  MemoryChunk chunk;
  chunk.Resize(bytes.size());
  if (!bytes.empty()) std::memcpy(chunk.GetBasePointer(), bytes.data(), bytes.size());
  return chunk;
}

// Takes the four bytes of `v` in host byte order, so it matches what the tries store only when
// they store values the same way.
MemoryChunk Int32(int32_t v) { return Bytes(std::string(reinterpret_cast<char*>(&v), 4)); }

// Builds an entry with exactly one value. The Marisa tests rely on that, because a second value
// makes the Marisa build fail.
Entry MakeEntry(absl::string_view key, MemoryChunk value, float weight = 0) {
  Entry entry;
  entry.key = key;
  entry.values.push_back(value);
  entry.weight = weight;
  return entry;
}

std::string Text(const MemoryChunk& chunk) {
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

// Every accepted name must come back from GetClassName unchanged, and the new trie must hold no
// keys. Only the two bad names that follow may log. Because the comparison is exact, the lowercase
// "datrie" is refused.
TEST(TrieFactoryTest, CreatesTheFourKindsByExactName) {
  testing_util::ScopedLogCollector log;
  for (const std::string name :
       {"DATrie", "DartsCloneTrie", "MarisaTrie", "VariableValueLengthTrie"}) {
    std::unique_ptr<TrieInterface> trie(TrieFactory::CreateByTypeName(name));
    ASSERT_NE(trie, nullptr) << name;
    EXPECT_EQ(trie->GetClassName(), name);
    EXPECT_EQ(trie->Size(), 0u);
    EXPECT_TRUE(TrieFactory::IsValidTypeName(name));
  }
  // Valid names log nothing, so any error seen later comes from the two bad names alone.
  EXPECT_THAT(log.texts(), IsEmpty());
  EXPECT_EQ(TrieFactory::CreateByTypeName("datrie"), nullptr);
  EXPECT_FALSE(TrieFactory::IsValidTypeName(""));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Invalid trie type name: datrie", "Invalid trie type name: "));
}

TEST(TrieBuilderFactoryTest, BuildsThreeKindsAndRefusesDartsClone) {
  testing_util::ScopedLogCollector log;
  for (const char* name : {"DATrie", "MarisaTrie", "VariableValueLengthTrie"}) {
    std::unique_ptr<TrieBuilderInterface> builder(TrieBuilderFactory::CreateBuilderByTrieName(name));
    EXPECT_NE(builder, nullptr) << name;
  }
  // An empty name yields null without an error line. Only the darts-clone refusal logs.
  EXPECT_EQ(TrieBuilderFactory::CreateBuilderByTrieName(""), nullptr);
  EXPECT_THAT(log.texts(), IsEmpty());
  EXPECT_EQ(TrieBuilderFactory::CreateBuilderByTrieName("DartsCloneTrie"), nullptr);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Does not support building darts-clone in client."));
}

// By default the alphabet holds every byte except zero (0x01 through 0xFF, 255 entries), there is
// no wildcard, keys come in key order 0, and value_length -1 stands for unset.
TEST(TrieBuilderOptionsTest, Defaults) {
  const Options options;
  ASSERT_EQ(options.alphabet.size(), 255u);
  EXPECT_EQ(options.alphabet.front(), '\x01');
  EXPECT_EQ(options.alphabet.back(), '\xff');
  EXPECT_EQ(options.wildcard_char, 0u);
  EXPECT_EQ(options.key_order, 0);
  EXPECT_EQ(options.key_trie_type_name, "");
  EXPECT_EQ(options.value_length, -1);
}

// The builder writes each key's node id into its entry. GetNodeId must return the same id, and
// GetValue at index 0 must give back the stored bytes. An empty list builds an empty trie, while a
// null list gives null.
TEST(DATrieBuilderTest, BuildsKeysWithTheirValuesAndIds) {
  std::vector<Entry> entries = {MakeEntry("ab", Int32(5)), MakeEntry("abc", Int32(-7)),
                                MakeEntry("b", Int32(9))};
  std::unique_ptr<TrieInterface> trie(DATrieBuilder().Build(Options(), &entries));
  ASSERT_NE(trie, nullptr);
  EXPECT_EQ(trie->Size(), 3u);
  for (const Entry& entry : entries) {
    uint32_t id;
    ASSERT_TRUE(trie->GetNodeId(entry.key, &id));
    EXPECT_EQ(id, entry.node_id);
    MemoryChunk value;
    ASSERT_TRUE(trie->GetValue(id, 0, &value));
    EXPECT_EQ(Text(value), Text(entry.values[0]));
  }
  std::vector<Entry> none;
  std::unique_ptr<TrieInterface> empty(DATrieBuilder().Build(Options(), &none));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Size(), 0u);
  EXPECT_EQ(DATrieBuilder().Build(Options(), nullptr), nullptr);
}

// Key order 1 (weight order) is refused outright. Under the alphabet {a, b, c}, the key "ax" holds
// a byte outside the alphabet. Its insert fails twice and its node id stays 0. The duplicate "ab"
// shares one node id with the first "ab", and the later value (2) is the one read back. The three
// log lines must appear in exactly this order.
TEST(DATrieBuilderTest, RefusesWeightOrderAndReportsDuplicatesAndBadKeys) {
  testing_util::ScopedLogCollector log;
  std::vector<Entry> entries = {MakeEntry("k", Int32(1))};
  Options weight_order;
  weight_order.key_order = 1;
  EXPECT_EQ(DATrieBuilder().Build(weight_order, &entries), nullptr);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Da trie only supports output keys in alphabet order."));

  testing_util::ScopedLogCollector dup_log;
  Options abc;
  abc.alphabet = {'a', 'b', 'c'};
  entries = {MakeEntry("ab", Int32(1)), MakeEntry("ab", Int32(2)), MakeEntry("ax", Int32(3)),
             MakeEntry("abc", Int32(4))};
  std::unique_ptr<TrieInterface> trie(DATrieBuilder().Build(abc, &entries));
  ASSERT_NE(trie, nullptr);
  EXPECT_EQ(entries[0].node_id, entries[1].node_id);
  EXPECT_NE(entries[0].node_id, 0u);
  EXPECT_EQ(entries[2].node_id, 0u);
  MemoryChunk value;
  ASSERT_TRUE(trie->GetValue(entries[0].node_id, 0, &value));
  EXPECT_EQ(Text(value), Text(Int32(2)));
  EXPECT_THAT(dup_log.texts(absl::LogSeverity::kError),
              ElementsAre("Failed to insert key: ax", "Duplicated entry: ab, 1",
                          "Failed to insert entry: ax, 3"));

  // An entry with no value at all makes the whole build fail.
  entries[1].values.clear();
  EXPECT_EQ(DATrieBuilder().Build(abc, &entries), nullptr);
}

// A one-byte value comes back as four bytes: the given byte followed by three zero bytes, which
// equals Int32(7) on the host that runs the test.
TEST(DATrieBuilderTest, ShortValueChunksReadMissingBytesAsZero) {
  std::vector<Entry> entries = {MakeEntry("a", Bytes("\x07"))};
  std::unique_ptr<TrieInterface> trie(DATrieBuilder().Build(Options(), &entries));
  ASSERT_NE(trie, nullptr);
  MemoryChunk value;
  ASSERT_TRUE(trie->GetValue(entries[0].node_id, 0, &value));
  EXPECT_EQ(Text(value), Text(Int32(7)));
}

// All three values are three bytes long, as the Marisa builder requires. After the lookups, the
// built trie is persisted and reloaded.
TEST(MarisaTrieBuilderTest, BuildsKeysWithFixedLengthValues) {
  std::vector<Entry> entries = {MakeEntry("one", Bytes("111")), MakeEntry("two", Bytes("222")),
                                MakeEntry("three", Bytes("333"))};
  std::unique_ptr<TrieInterface> trie(MarisaTrieBuilder().Build(Options(), &entries));
  ASSERT_NE(trie, nullptr);
  EXPECT_EQ(trie->GetClassName(), "MarisaTrie");
  EXPECT_EQ(trie->Size(), 3u);
  for (const Entry& entry : entries) {
    uint32_t id;
    ASSERT_TRUE(trie->GetNodeId(entry.key, &id));
    EXPECT_EQ(id, entry.node_id);
    MemoryChunk value;
    ASSERT_TRUE(trie->GetValue(id, 0, &value));
    EXPECT_EQ(Text(value), Text(entry.values[0]));
  }
  // The built trie persists and loads like a stored one.
  MemoryChunk image;
  // The persisted image is loaded into a factory-made MarisaTrie. Load must consume exactly
  // GetSerializedSizeInBytes bytes, the same size the built trie reports.
  MemoryChunkStoragePersister persister(&image);
  ASSERT_TRUE(trie->Persist(&persister));
  std::unique_ptr<TrieInterface> loaded(TrieFactory::CreateByTypeName("MarisaTrie"));
  EXPECT_EQ(loaded->Load(image), trie->GetSerializedSizeInBytes());
}

// Unlike DATrie, Marisa accepts key order 1. The two "a" entries collapse into one key, so three
// inputs give two keys and one warning. Both entries get the same node id, and the later value "3"
// is the one stored.
TEST(MarisaTrieBuilderTest, DuplicatesShareAnIdAndWeightOrderIsAccepted) {
  testing_util::ScopedLogCollector log;
  std::vector<Entry> entries = {MakeEntry("a", Bytes("1"), 1), MakeEntry("b", Bytes("2"), 5),
                                MakeEntry("a", Bytes("3"), 1)};
  Options options;
  options.key_order = 1;
  std::unique_ptr<TrieInterface> trie(MarisaTrieBuilder().Build(options, &entries));
  ASSERT_NE(trie, nullptr);
  EXPECT_EQ(trie->Size(), 2u);
  EXPECT_EQ(entries[0].node_id, entries[2].node_id);
  MemoryChunk value;
  ASSERT_TRUE(trie->GetValue(entries[0].node_id, 0, &value));
  EXPECT_EQ(Text(value), "3");
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              ElementsAre("The key set may contain duplicated entries: input 3 vs. output 2"));
}

// Empty and null lists are refused without an error line. Values of 4 and 8 bytes are refused, and
// so is an entry carrying a second value. Exactly two error lines must appear.
TEST(MarisaTrieBuilderTest, RefusesEmptyListsAndUnequalValues) {
  testing_util::ScopedLogCollector log;
  std::vector<Entry> entries;
  EXPECT_EQ(MarisaTrieBuilder().Build(Options(), &entries), nullptr);
  EXPECT_EQ(MarisaTrieBuilder().Build(Options(), nullptr), nullptr);
  entries = {MakeEntry("a", Bytes("1234")), MakeEntry("b", Bytes("12345678"))};
  EXPECT_EQ(MarisaTrieBuilder().Build(Options(), &entries), nullptr);
  entries = {MakeEntry("a", Bytes("1234")), MakeEntry("b", Bytes("1234"))};
  entries[1].values.push_back(Bytes("1234"));
  EXPECT_EQ(MarisaTrieBuilder().Build(Options(), &entries), nullptr);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Length of each value should be same.",
                          "Each key should contains only 1 value."));
}

// The 4-byte value must match value_length. The build is refused when the length is unset (-1) or
// 3, when the key trie is darts-clone, and when no key trie kind is named.
TEST(VariableValueLengthTrieBuilderTest, RefusesBadValueLengths) {
  std::vector<Entry> entries = {MakeEntry("a", Bytes("1234"))};
  Options options;
  options.key_trie_type_name = "DATrie";
  EXPECT_EQ(VariableValueLengthTrieBuilder().Build(options, &entries), nullptr);  // unset
  options.value_length = 3;
  EXPECT_EQ(VariableValueLengthTrieBuilder().Build(options, &entries), nullptr);
  options.value_length = 4;
  options.key_trie_type_name = "DartsCloneTrie";
  EXPECT_EQ(VariableValueLengthTrieBuilder().Build(options, &entries), nullptr);
  options.key_trie_type_name = "";
  EXPECT_EQ(VariableValueLengthTrieBuilder().Build(options, &entries), nullptr);
}

// The same three-byte values must round-trip whether keys live in a DATrie or a MarisaTrie. Either
// way, the outer trie reports itself as VariableValueLengthTrie.
TEST(VariableValueLengthTrieBuilderTest, BuildsOverEitherKeyKind) {
  for (const char* kind : {"DATrie", "MarisaTrie"}) {
    std::vector<Entry> entries = {MakeEntry("ab", Bytes("xyz")), MakeEntry("b", Bytes("uvw"))};
    Options options;
    options.key_trie_type_name = kind;
    options.value_length = 3;
    std::unique_ptr<TrieInterface> trie(VariableValueLengthTrieBuilder().Build(options, &entries));
    ASSERT_NE(trie, nullptr) << kind;
    EXPECT_EQ(trie->GetClassName(), "VariableValueLengthTrie");
    for (const Entry& entry : entries) {
      uint32_t id;
      ASSERT_TRUE(trie->GetNodeId(entry.key, &id));
      EXPECT_EQ(id, entry.node_id);
      MemoryChunk value;
      ASSERT_TRUE(trie->GetValue(id, 0, &value));
      EXPECT_EQ(Text(value), Text(entry.values[0])) << kind;
    }
  }
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

/*
 * Exercises the builder registry and the four builders through
 * dictionary_builder_utils::BuildDictionary. It checks which inputs come back as null with a
 * logged reason, how the caller's entries are reordered in place, which entry ids the static
 * builders write back, and that persisted images reload byte for byte through each dictionary's
 * own loader. EntriesOf makes entries that view the strings of a caller's KeyValues, so each list
 * of pairs is kept alive for as long as its entries are used. Walk reads a dictionary back through
 * a prefix key iterator. ImageOf and Reload carry a dictionary through a MemoryChunk image and
 * back.
 */
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_factory.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_builder.h"
#include "i18n/input/engine/hmm/internal/storage/single_trie_mutable_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/single_trie_static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/single_trie_static_dictionary_builder.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary_builder.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "testing/mutable_dictionary_fixtures.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::mutable_dictionary_testing::ChunkOf;
using ::mutable_dictionary_testing::StringOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

using Entry = DictionaryBuilderInterface::Entry;
using Options = DictionaryBuilderInterface::Options;
using KeyValues = std::vector<std::pair<std::string, std::string>>;

// Persists through a MemoryChunk-backed persister and copies the bytes out. A failed persist
// answers the empty string, which is why callers assert that an image is not empty before
// comparing it.
std::string ImageOf(const DictionaryInterface& dictionary) {
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  if (!dictionary.Persist(&persister)) return std::string();
  return StringOf(image);
}

// Entries over the given strings (which must outlive them), with the given payloads.
std::vector<Entry> EntriesOf(const KeyValues& pairs, const std::string& key_value_payload = "",
                             const std::string& value_payload = "") {
  // Each entry's key and value view the strings inside `pairs`, so every caller keeps its
  // KeyValues in a named local for the whole build. All entries get the same two payloads.
  std::vector<Entry> entries;
  for (const auto& [key, value] : pairs) {
    entries.emplace_back(key, value, ChunkOf(key_value_payload), ChunkOf(value_payload));
  }
  return entries;
}

// Every (key, value) a depth-first key iterator finds for `query` by prefix.
KeyValues Walk(const DictionaryInterface& dictionary, const std::string& query = "") {
  KeyValues found;
  std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter> it(
      dictionary.GetKeyIterator(DictionaryInterface::PREFIX_MATCH));
  // A null iterator or a refused Push yields an empty list, so an expectation of found pairs fails
  // visibly instead of crashing. The default empty query matches every key, as the unfiltered walk
  // of all three pairs below relies on.
  if (it == nullptr || !it->Push(query)) return found;
  for (; !it->Done(); it->Next()) {
    std::string key;
    std::string value;
    // Both reads must succeed at every position. A failure is reported, but the pair is still
    // recorded so the count stays comparable.
    EXPECT_TRUE(it->GetKey(&key) && it->GetValue(&value));
    found.emplace_back(key, value);
  }
  return found;
}

// Both tries use MarisaTrie. The single-trie builder still checks the value trie type, as the
// bad_values case shows, and the two-trie builder uses it for its value trie. `compact` picks the
// compacted layout of either static builder.
Options StaticOptions(bool compact = false) {
  Options options;
  options.key_set.trie_type = "MarisaTrie";
  options.value_set.trie_type = "MarisaTrie";
  options.compact = compact;
  return options;
}

// Mutable defaults come from UserDictionary. With them a key-value payload is 6 bytes wide, as
// NoEntriesGiveAnEmptyDictionary checks.
Options MutableOptions() {
  Options options;
  UserDictionary::FillDefaultOptions(&options);
  return options;
}

// Loads `image` into a new dictionary of type `T` through the dictionary's own loader.
template <typename T>
std::unique_ptr<T> Reload(const std::string& image) {
  auto dictionary = std::make_unique<T>();
  // The loader must claim exactly the whole image; a smaller count would leave bytes the
  // dictionary never read.
  absl::StatusOr<size_t> used = dictionary->LoadFromMemoryChunk(ChunkOf(image), "");
  EXPECT_TRUE(used.ok()) << used.status();
  if (used.ok()) {
    EXPECT_EQ(*used, image.size());
  }
  // The dictionary is answered even after a failed load, so the caller's later expectations still
  // run and report.
  return dictionary;
}

// ---------------------------------------------------------------------------------------------
// The registry.

TEST(DictionaryBuilderFactoryTest, BuildersAreFoundByClassOrDictionaryName) {
  // Each registry name, whether a class name or a dictionary-type alias, must yield the matching
  // builder class. dynamic_cast answers null for a null or different builder, so a missing
  // registration fails that case by name.
  struct Case {
    std::string name;
    bool (*is_expected)(DictionaryBuilderInterface*);
  };
  auto mutable_builder = [](DictionaryBuilderInterface* b) {
    return dynamic_cast<MutableDictionaryBuilder*>(b) != nullptr;
  };
  auto single_mutable = [](DictionaryBuilderInterface* b) {
    return dynamic_cast<SingleTrieMutableDictionaryBuilder*>(b) != nullptr;
  };
  auto single_static = [](DictionaryBuilderInterface* b) {
    return dynamic_cast<SingleTrieStaticDictionaryBuilder*>(b) != nullptr;
  };
  auto two_trie_static = [](DictionaryBuilderInterface* b) {
    return dynamic_cast<StaticDictionaryBuilder*>(b) != nullptr;
  };
  for (const Case& c : std::vector<Case>{
           {"MutableDictionary", mutable_builder},
           {"MutableDictionaryBuilder", mutable_builder},
           {"SingleTrieMutableDictionary", single_mutable},
           {"SingleTrieMutableDictionaryBuilder", single_mutable},
           {"SingleTrieStaticDictionary", single_static},
           {"SingleTrieStaticDictionaryBuilder", single_static},
           {"StaticDictionary", two_trie_static},
           {"StaticDictionaryBuilder", two_trie_static}}) {
    std::unique_ptr<DictionaryBuilderInterface> builder(
        DictionaryBuilderFactory::CreateBuilderByDictionaryName(c.name));
    EXPECT_TRUE(c.is_expected(builder.get())) << c.name;
  }
}

TEST(DictionaryBuilderFactoryTest, UnknownNameBuildsNothing) {
  // An unregistered name answers null and leaves at least one error-level log line explaining why.
  testing_util::ScopedLogCollector log;
  std::vector<Entry> entries;
  EXPECT_EQ(dictionary_builder_utils::BuildDictionary("NoSuchDictionary", Options(), &entries),
            nullptr);
  EXPECT_FALSE(log.texts(absl::LogSeverity::kError).empty());
}

// ---------------------------------------------------------------------------------------------
// The mutable builders.

class MutableBuilderTest : public ::testing::TestWithParam<const char*> {};

// Every mutable case runs once per mutable dictionary type, named by its dictionary-type alias.
INSTANTIATE_TEST_SUITE_P(BothKinds, MutableBuilderTest,
                         ::testing::Values("MutableDictionary", "SingleTrieMutableDictionary"));

TEST_P(MutableBuilderTest, NoEntriesGiveAnEmptyDictionary) {
  // Even an empty entry list builds a dictionary. Token category 2 is carried into it, and the
  // payload width comes from MutableOptions.
  Options options = MutableOptions();
  options.token_category = 2;
  std::vector<Entry> entries;
  std::unique_ptr<DictionaryInterface> dictionary(
      dictionary_builder_utils::BuildDictionary(GetParam(), options, &entries));
  ASSERT_NE(dictionary, nullptr);
  EXPECT_EQ(dictionary->Size(), 0u);
  EXPECT_EQ(dictionary->GetSupportedTokenCategory(), 2);
  auto* editable = dynamic_cast<MutableDictionaryInterface*>(dictionary.get());
  ASSERT_NE(editable, nullptr);
  EXPECT_EQ(editable->GetBytesPerKeyValuePayload(), 6);
}

TEST_P(MutableBuilderTest, EntriesAreSortedAddedAndPersistThroughTheLoader) {
  // Given out of order, the pairs come back sorted in place by DefaultEntryCompareFunc: ab before
  // cd, and for key ab value x before y. So entries[0] is (ab, x) and entries[2] is (cd, z). The
  // walk is compared unordered because only membership is checked.
  const KeyValues pairs = {{"cd", "z"}, {"ab", "y"}, {"ab", "x"}};
  std::vector<Entry> entries = EntriesOf(pairs, "123456");
  std::unique_ptr<DictionaryInterface> dictionary(
      dictionary_builder_utils::BuildDictionary(GetParam(), MutableOptions(), &entries));
  ASSERT_NE(dictionary, nullptr);
  EXPECT_EQ(entries[0].key, "ab");
  EXPECT_EQ(entries[0].value, "x");
  EXPECT_EQ(entries[2].key, "cd");
  const auto expected =
      UnorderedElementsAre(Pair("ab", "x"), Pair("ab", "y"), Pair("cd", "z"));
  EXPECT_THAT(Walk(*dictionary), expected);

  const std::string image = ImageOf(*dictionary);
  ASSERT_FALSE(image.empty());
  // Each image reloads through the loader of the class that built it.
  if (std::string(GetParam()) == "MutableDictionary") {
    EXPECT_THAT(Walk(*Reload<MutableDictionary>(image)), expected);
  } else {
    EXPECT_THAT(Walk(*Reload<SingleTrieMutableDictionary>(image)), expected);
  }
}

// A 2-byte key-value payload against the 6-byte width from MutableOptions makes the editor reject
// the entry, and the whole build answers null.
TEST_P(MutableBuilderTest, AnEntryTheEditorRefusesBuildsNothing) {
  const KeyValues pairs = {{"ab", "x"}};
  std::vector<Entry> entries = EntriesOf(pairs, "12");  // not the 6-byte payload
  EXPECT_EQ(dictionary_builder_utils::BuildDictionary(GetParam(), MutableOptions(), &entries),
            nullptr);
  Options options = MutableOptions();
  options.key_set.trie_type = "MarisaTrie";  // built, but not editable
  std::vector<Entry> none;
  // With a key trie that cannot be edited, the build is refused even with no entries.
  EXPECT_EQ(dictionary_builder_utils::BuildDictionary(GetParam(), options, &none), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The single-trie static builder.

DictionaryInterface* BuildSingleTrie(const Options& options, std::vector<Entry>* entries) {
  return dictionary_builder_utils::BuildDictionary("SingleTrieStaticDictionary", options, entries);
}

TEST(SingleTrieStaticBuilderTest, PreCheckRefusals) {
  // Each case must answer null and log its exact message at the given severity. No entries is only
  // a warning. An unknown key or value trie type, and DATrie in the compact layout, are refused by
  // type checks. DartsCloneTrie passes those checks but fails when the data trie is built. The
  // empty value type shows the message ending in the empty name.
  struct Case {
    Options options;
    bool with_entries;
    absl::LogSeverity severity;
    std::string message;
  };
  Options bad_keys = StaticOptions();
  bad_keys.key_set.trie_type = "NoTrie";
  Options bad_values = StaticOptions();
  bad_values.value_set.trie_type = "";
  Options compact_da = StaticOptions(/*compact=*/true);
  compact_da.key_set.trie_type = "DATrie";
  Options compact_darts = StaticOptions(/*compact=*/true);
  compact_darts.key_set.trie_type = "DartsCloneTrie";
  const KeyValues pairs = {{"ab", "x"}};
  for (const Case& c : std::vector<Case>{
           {StaticOptions(), false, absl::LogSeverity::kWarning, "There is no input entries."},
           {bad_keys, true, absl::LogSeverity::kError,
            "Invalid underlying trie type for keys: NoTrie"},
           {bad_values, true, absl::LogSeverity::kError,
            "Invalid underlying trie type for values: "},
           {compact_da, true, absl::LogSeverity::kError,
            "Invalid underlying trie type for compacted dictionary."},
           {compact_darts, true, absl::LogSeverity::kError, "Failed to build data trie."}}) {
    std::vector<Entry> entries = c.with_entries ? EntriesOf(pairs) : std::vector<Entry>();
    // The log collector is made per case, so one case's messages cannot satisfy another's
    // expectation.
    testing_util::ScopedLogCollector log;
    EXPECT_EQ(BuildSingleTrie(c.options, &entries), nullptr) << c.message;
    EXPECT_THAT(log.texts(c.severity), Contains(c.message));
  }
}

TEST(SingleTrieStaticBuilderTest, ValueEntriesJoinTheWorkingListAndKeysGetRuns) {
  // The builder adds a (V, V) entry for each value. So (m, b) and (m, a) give four entries ordered
  // (a, a), (b, b), (m, a), (m, b), and the caller's list is sorted to (m, a), (m, b).
  const KeyValues pairs = {{"m", "b"}, {"m", "a"}};
  std::vector<Entry> entries = EntriesOf(pairs, "\x07");
  std::unique_ptr<DictionaryInterface> built(BuildSingleTrie(StaticOptions(), &entries));
  auto* dictionary = dynamic_cast<SingleTrieStaticDictionary*>(built.get());
  ASSERT_NE(dictionary, nullptr);
  // (a, a), (b, b), (m, a), (m, b).
  EXPECT_EQ(dictionary->Size(), 4u);
  ASSERT_EQ(entries[0].value, "a");
  // The id's upper word holds a flag at bit 47 and the entry's rank within its key's run. The
  // lower 32 bits are the key trie node id passed to RangeFromKeyTrieNodeId.
  const uint64_t id = entries[0].key_value_entry_id;
  EXPECT_EQ(id >> 32, uint64_t{1} << 15) << "bit 47 set, rank 0";
  uint32_t start = 0;
  uint32_t count = 0;
  ASSERT_TRUE(dictionary->RangeFromKeyTrieNodeId(static_cast<uint32_t>(id), &start, &count));
  // The node's value is first index << 9 | count, as for TrieValueType. Key m's run starts at
  // index 2, after (a, a) and (b, b), and holds 2 entries, so start * 512 + count is 2 * 512 + 2 =
  // 1026. Because count stays below 512, that one sum pins both numbers.
  EXPECT_EQ(start * 512 + count, 2u * 512 + 2);
  // The second entry of the same run differs only by rank 1 in bit 32.
  EXPECT_EQ(entries[1].key_value_entry_id, id | uint64_t{1} << 32) << "rank 1";
  std::string text;
  ASSERT_TRUE(dictionary->GetKey(id, &text));
  EXPECT_EQ(text, "m");
  // Value ids resolve through GetValue to the value text on their own.
  ASSERT_TRUE(dictionary->GetValue(entries[1].value_entry_id, &text));
  EXPECT_EQ(text, "b");
  MemoryChunk payload;
  ASSERT_TRUE(dictionary->GetKeyValuePayload(id, &payload));
  EXPECT_EQ(StringOf(payload), "\x07");
  EXPECT_THAT(Walk(*dictionary, "m"), ElementsAre(Pair("m", "a"), Pair("m", "b")));
}

TEST(SingleTrieStaticBuilderTest, ValuePayloadsAreCutToTheWidestTrimmedPayload) {
  const std::string k = "k";
  const std::string x = "x";
  const std::string y = "y";
  const std::string z = "z";
  std::vector<Entry> entries;
  // Trailing zero bytes are trimmed before the width is chosen. "\x01\x00" trims to one byte, the
  // same width as "\x02", so both values keep exactly one byte.
  entries.emplace_back(k, x, MemoryChunk(), ChunkOf(std::string("\x01\x00", 2)));
  entries.emplace_back(k, y, MemoryChunk(), ChunkOf("\x02"));
  Options options = StaticOptions();
  // With enable_value_fingerprint set, each stored fingerprint must equal
  // MutableDictionaryFingerprint of the value text.
  options.enable_value_fingerprint = true;
  std::unique_ptr<DictionaryInterface> dictionary(BuildSingleTrie(options, &entries));
  ASSERT_NE(dictionary, nullptr);
  for (const Entry& entry : entries) {
    MemoryChunk payload;
    ASSERT_TRUE(dictionary->GetValuePayload(entry.value_entry_id, &payload));
    EXPECT_EQ(StringOf(payload), entry.value == "x" ? "\x01" : "\x02");
    uint16_t fingerprint = 0;
    ASSERT_TRUE(dictionary->GetValueFingerprint(entry.value_entry_id, &fingerprint));
    EXPECT_EQ(fingerprint, MutableDictionaryFingerprint(entry.value));
  }
  // A value without a payload beside one with a payload cannot share the width.
  entries.emplace_back(k, z, MemoryChunk(), MemoryChunk());
  testing_util::ScopedLogCollector log;
  // The list is reused, already sorted by the first build. The added entry with an empty payload
  // makes the widths differ, so the build answers null with the size error.
  EXPECT_EQ(BuildSingleTrie(options, &entries), nullptr);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              Contains("The size of all memory chunk objects must be identical"));
}

TEST(SingleTrieStaticBuilderTest, EntriesOutsideTheContractAreRefused) {
  struct Case {
    KeyValues pairs;
    std::string check;
  };
  KeyValues many;
  // These are 512 values under one key, one more than the 9 bits of kNumValuesPerKeyBits can
  // count.
  for (int i = 0; i < 512; ++i) many.emplace_back("k", "v" + std::to_string(i));
  // Each case breaks one rule: a repeated (key, value) pair; a value b that is also a key without
  // its own (b, b) entry; and 512 entries for one key, where Log2Ceiling(512 + 1) is 10, above the
  // 9 allowed bits. The logged check text names the broken rule.
  for (const Case& c : std::vector<Case>{
           {{{"a", "x"}, {"a", "x"}}, "!ContainsKeyValue(key_value_set, entry.key, entry.value)"},
           {{{"a", "b"}, {"b", "c"}}, "!key_value_set.contains(entry.value)"},
           {many, "Bits::Log2Ceiling(kv_size + 1) <= dictionary_utils::kNumValuesPerKeyBits"}}) {
    std::vector<Entry> entries = EntriesOf(c.pairs);
    testing_util::ScopedLogCollector log;
    EXPECT_EQ(BuildSingleTrie(StaticOptions(), &entries), nullptr) << c.check;
    EXPECT_THAT(log.texts(absl::LogSeverity::kError), Contains(HasSubstr(c.check)));
  }
  // With one entry dropped, 511 entries for key k fit within the 9 bits, and the walk must find
  // all 511.
  many.pop_back();
  std::vector<Entry> entries = EntriesOf(many);
  std::unique_ptr<DictionaryInterface> dictionary(BuildSingleTrie(StaticOptions(), &entries));
  ASSERT_NE(dictionary, nullptr) << "511 entries for a key fit";
  EXPECT_EQ(Walk(*dictionary, "k").size(), 511u);
  // With its own (V, V) entry a value may be a key.
  const KeyValues with_own = {{"a", "b"}, {"b", "b"}, {"b", "c"}};
  std::vector<Entry> own = EntriesOf(with_own);
  EXPECT_NE(std::unique_ptr<DictionaryInterface>(BuildSingleTrie(StaticOptions(), &own)),
            nullptr);
}

class SingleTrieLayoutBuilderTest : public ::testing::TestWithParam<bool> {};

// false runs the basic layout and true the compact one.
INSTANTIATE_TEST_SUITE_P(BasicAndCompact, SingleTrieLayoutBuilderTest, ::testing::Bool());

TEST_P(SingleTrieLayoutBuilderTest, BuiltDictionaryPersistsAndReloads) {
  // The pairs mix a key with two values, a value (good) that is also a key with its own (good,
  // good) entry, and an entry with an empty key.
  const KeyValues pairs = {{"ni", "you"}, {"ni", "mud"}, {"hao", "good"}, {"good", "good"},
                           {"", "orphan"}};
  std::vector<Entry> entries = EntriesOf(pairs, "", "\x03");
  Options options = StaticOptions(GetParam());
  options.enable_value_fingerprint = true;
  options.token_category = 5;
  std::unique_ptr<DictionaryInterface> dictionary(BuildSingleTrie(options, &entries));
  ASSERT_NE(dictionary, nullptr);
  EXPECT_TRUE(entries.back().key.empty()) << "empty keys sort last";
  const std::string image = ImageOf(*dictionary);
  ASSERT_FALSE(image.empty());
  std::unique_ptr<SingleTrieStaticDictionary> reloaded =
      Reload<SingleTrieStaticDictionary>(image);
  EXPECT_EQ(reloaded->GetSupportedTokenCategory(), 5);
  // A reloaded dictionary must persist to the same bytes, so nothing is lost or laid out
  // differently on load.
  EXPECT_EQ(ImageOf(*reloaded), image);
  EXPECT_THAT(Walk(*reloaded, "ni"), UnorderedElementsAre(Pair("ni", "mud"), Pair("ni", "you")));
  EXPECT_THAT(Walk(*reloaded, "hao"), ElementsAre(Pair("hao", "good")));
  EXPECT_THAT(Walk(*reloaded, "good"), ElementsAre(Pair("good", "good")));
  for (const Entry& entry : entries) {
    std::string value;
    ASSERT_TRUE(reloaded->GetValue(entry.value_entry_id, &value));
    EXPECT_EQ(value, entry.value);
    // For the empty-key entry only the value id is checked.
    if (entry.key.empty()) continue;
    std::string key;
    ASSERT_TRUE(reloaded->GetKey(entry.key_value_entry_id, &key));
    EXPECT_EQ(key, entry.key);
    // A key-value id resolves to the pair's value as well as to its key.
    ASSERT_TRUE(reloaded->GetValue(entry.key_value_entry_id, &value));
    EXPECT_EQ(value, entry.value);
  }
}

TEST_P(SingleTrieLayoutBuilderTest, MetaDataFlagsChangeOnlyMetaDataBytes) {
  const KeyValues pairs = {{"ab", "x"}, {"cd", "y"}};
  std::vector<Entry> entries = EntriesOf(pairs);
  Options options = StaticOptions(GetParam());
  // The same, already sorted entries are built again with only spare_flag changed. The two images
  // must be the same size and differ in exactly one byte, the flag kept in the meta data.
  const std::string plain = ImageOf(*std::unique_ptr<DictionaryInterface>(
      BuildSingleTrie(options, &entries)));
  options.spare_flag = false;
  const std::string spare = ImageOf(*std::unique_ptr<DictionaryInterface>(
      BuildSingleTrie(options, &entries)));
  ASSERT_EQ(plain.size(), spare.size());
  int differing = 0;
  for (size_t i = 0; i < plain.size(); ++i) differing += plain[i] != spare[i];
  EXPECT_EQ(differing, 1);
  options.spare_flag = true;
  // values_only drops the keys and the key-value table, so the image is smaller. It must still
  // reload to the same bytes.
  options.values_only = true;
  std::unique_ptr<DictionaryInterface> values_only(BuildSingleTrie(options, &entries));
  ASSERT_NE(values_only, nullptr);
  const std::string image = ImageOf(*values_only);
  EXPECT_LT(image.size(), plain.size()) << "a values-only image has no key-value table";
  EXPECT_EQ(ImageOf(*Reload<SingleTrieStaticDictionary>(image)), image);
}

// ---------------------------------------------------------------------------------------------
// The two-trie static builder.

DictionaryInterface* BuildStatic(const Options& options, std::vector<Entry>* entries) {
  return dictionary_builder_utils::BuildDictionary("StaticDictionary", options, entries);
}

class StaticBuilderTest : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(BasicAndCompact, StaticBuilderTest, ::testing::Bool());

TEST_P(StaticBuilderTest, BuiltDictionaryPersistsAndReloads) {
  const KeyValues pairs = {{"ni", "you"}, {"ni", "mud"}, {"hao", "good"}, {"", "solo"}};
  // Each pair gets a one-byte key-value payload and the value payload "\x09\x00". Its trailing
  // zero is trimmed, so every value payload reads back as "\x09".
  std::vector<Entry> entries = EntriesOf(pairs, "\x05", std::string("\x09\x00", 2));
  std::unique_ptr<DictionaryInterface> dictionary(
      BuildStatic(StaticOptions(GetParam()), &entries));
  ASSERT_NE(dictionary, nullptr);
  const std::string image = ImageOf(*dictionary);
  std::unique_ptr<StaticDictionary> reloaded = Reload<StaticDictionary>(image);
  // The compact table has no place for the entry without a key.
  EXPECT_EQ(reloaded->Size(), GetParam() ? 3u : 4u);
  EXPECT_THAT(Walk(*reloaded, "ni"), UnorderedElementsAre(Pair("ni", "mud"), Pair("ni", "you")));
  EXPECT_THAT(Walk(*reloaded, "hao"), ElementsAre(Pair("hao", "good")));
  for (const Entry& entry : entries) {
    std::string value;
    ASSERT_TRUE(reloaded->GetValue(entry.value_entry_id, &value));
    EXPECT_EQ(value, entry.value);
    MemoryChunk payload;
    ASSERT_TRUE(reloaded->GetValuePayload(entry.value_entry_id, &payload));
    EXPECT_EQ(StringOf(payload), "\x09") << "trimmed to the widest payload";
    // Fingerprints are expected here even though StaticOptions leaves enable_value_fingerprint
    // false.
    uint16_t fingerprint = 0;
    ASSERT_TRUE(reloaded->GetValueFingerprint(entry.value_entry_id, &fingerprint));
    EXPECT_EQ(fingerprint, MutableDictionaryFingerprint(entry.value));
    // The keyless entry has no key-value payload to check.
    if (entry.key.empty()) continue;
    ASSERT_TRUE(reloaded->GetKeyValuePayload(entry.key_value_entry_id, &payload));
    EXPECT_EQ(StringOf(payload), "\x05");
  }
}

TEST_P(StaticBuilderTest, FiveHundredTwelveValuesFitOnlyTheCompactLayout) {
  KeyValues many;
  // 512 values under key k overflow the basic layout's 9-bit per-key count. So only the compact
  // layout builds, and the basic one logs the Log2Ceiling check.
  for (int i = 0; i < 512; ++i) many.emplace_back("k", "v" + std::to_string(i));
  std::vector<Entry> entries = EntriesOf(many, "\x01");
  testing_util::ScopedLogCollector log;
  std::unique_ptr<DictionaryInterface> dictionary(
      BuildStatic(StaticOptions(GetParam()), &entries));
  EXPECT_EQ(dictionary != nullptr, GetParam());
  if (!GetParam()) {
    EXPECT_THAT(log.texts(absl::LogSeverity::kError),
                Contains(HasSubstr("Bits::Log2Ceiling(kv_size + 1)")));
  }
  // Without a key-value table there is no per-key count, so the same 512 entries build on either
  // layout. They were already sorted by the first build.
  Options values_only = StaticOptions(GetParam());
  values_only.values_only = true;
  EXPECT_NE(std::unique_ptr<DictionaryInterface>(BuildStatic(values_only, &entries)), nullptr);
}

TEST(StaticBuilderTest, PayloadSizesAndValueTrieTypeAreChecked) {
  const KeyValues pairs = {{"ab", "x"}};
  // An empty payload and a two-byte key-value payload are both refused by the key value table,
  // while the one-byte payload used below builds past it.
  for (const std::string& payload : {std::string(), std::string("\x01\x02")}) {
    std::vector<Entry> entries = EntriesOf(pairs, payload);
    testing_util::ScopedLogCollector log;
    EXPECT_EQ(BuildStatic(StaticOptions(), &entries), nullptr);
    EXPECT_THAT(log.texts(absl::LogSeverity::kError),
                Contains("Failed to build the key value table."));
  }
  Options options = StaticOptions();
  // DATrie as the value trie makes the fingerprint table fail, so the build answers null.
  options.value_set.trie_type = "DATrie";
  std::vector<Entry> entries = EntriesOf(pairs, "\x01");
  testing_util::ScopedLogCollector log;
  EXPECT_EQ(BuildStatic(options, &entries), nullptr);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              Contains("Failed to build the fingerprint table."));
}

// ---------------------------------------------------------------------------------------------
// Both static builders.

bool ByValue(const Entry& a, const Entry& b) { return a.value < b.value; }

TEST(StaticBuildersTest, AnOrderThatIsNotByKeyIsRefused) {
  // Ordered by value, (b, x) comes before (a, y), so the keys run b then a. The static builders
  // refuse that and name key a as the one out of place.
  const KeyValues pairs = {{"b", "x"}, {"a", "y"}};
  for (const std::string name : {"StaticDictionary", "SingleTrieStaticDictionary"}) {
    std::vector<Entry> entries = EntriesOf(pairs, "\x01");
    Options options = StaticOptions();
    options.entry_compare_func = ByValue;
    testing_util::ScopedLogCollector log;
    EXPECT_EQ(dictionary_builder_utils::BuildDictionary(name, options, &entries), nullptr);
    EXPECT_THAT(log.texts(absl::LogSeverity::kError),
                Contains(HasSubstr("The input entries should be sorted by using key string as "
                                   "the primary key. Error is a after ")))
        << name;
    // The default order sorts the same entries first.
    entries = EntriesOf(pairs, "\x01");
    // The list was remade first because the refused build had already sorted it by value in place.
    // Under the default order key a then comes first.
    EXPECT_NE(std::unique_ptr<DictionaryInterface>(
                  dictionary_builder_utils::BuildDictionary(name, StaticOptions(), &entries)),
              nullptr)
        << name;
    EXPECT_EQ(entries[0].key, "a");
  }
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

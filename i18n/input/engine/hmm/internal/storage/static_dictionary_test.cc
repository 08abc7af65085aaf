/*
 * Tests StaticDictionary images made by the fixture helpers. It covers loading and re-serializing
 * in the basic and compact layouts, entry-id lookups of keys, values, payloads and fingerprints,
 * run indexes, truncated or altered images, values-only images and breadth-first ranking, plus a
 * few dictionary_utils helpers and registry creation. Most tests build from the shared eight-entry
 * table, load its image through Load and drain an iterator into a vector through Walk or Search.
 * The third field of each Entry comes back as the one-byte key-value payload, so payload checks
 * and score functions read it.
 */
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/bfs_options_helper.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "testing/scoped_log_collector.h"
#include "testing/static_dictionary_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::static_dictionary_testing::Build;
using ::static_dictionary_testing::ChunkOf;
using ::static_dictionary_testing::Entry;
using ::static_dictionary_testing::ImageOf;
using ::static_dictionary_testing::Layout;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::Pair;

using KeyValue = std::pair<std::string, std::string>;

// The shared eight-entry table, allocated once and never freed so it stays valid for every test;
// "ab" and "abd" each own a run of three values.
const std::vector<Entry>& Entries() {
  static const auto* entries = new std::vector<Entry>{
      {"ab", "x1", 1}, {"ab", "x2", 2},  {"ab", "x3", 3},  // three values: run (0, 3)
      {"abc", "y", 4}, {"abd", "y2", 5}, {"abd", "z", 6}, {"abd", "zz", 7},  // run (4, 3)
      {"cd", "w", 8}};
  return *entries;
}

// Loads `image` into a fresh dictionary and expects the load to succeed and to consume every byte
// of the image; the dictionary is returned even when the load fails, so later expectations still
// run.
std::unique_ptr<StaticDictionary> Load(const std::string& image) {
  auto dictionary = std::make_unique<StaticDictionary>();
  const absl::StatusOr<size_t> consumed = dictionary->LoadFromMemoryChunk(ChunkOf(image), "");
  EXPECT_TRUE(consumed.ok()) << consumed.status();
  if (consumed.ok()) {
    EXPECT_EQ(*consumed, image.size());
  }
  return dictionary;
}

// Every (key, value) the key iterator yields for `query`.
std::vector<KeyValue> Walk(const DictionaryInterface& dictionary, const std::string& query,
                           DictionaryInterface::LookupType type) {
  // Stays empty when no iterator exists for `type` or the query is rejected, so callers can
  // compare against an empty list.
  std::vector<KeyValue> found;
  std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter> it(
      dictionary.GetKeyIterator(type));
  if (it == nullptr || !it->Push(query)) return found;
  for (; !it->Done(); it->Next()) {
    std::string key;
    std::string value;
    EXPECT_TRUE(it->GetKey(&key));
    EXPECT_TRUE(it->GetValue(&value));
    found.emplace_back(key, value);
  }
  return found;
}

// The parameter selects the compact layout (true) or the basic one (false).
class StaticDictionaryLayoutTest : public ::testing::TestWithParam<bool> {};

TEST_P(StaticDictionaryLayoutTest, LoadsItsImageAndAnswersByEntryId) {
  Layout layout;
  layout.compact = GetParam();
  layout.fingerprints = true;
  layout.token_category = 3;
  const std::string image = ImageOf(*Build(Entries(), layout));
  ASSERT_FALSE(image.empty());
  std::unique_ptr<StaticDictionary> dictionary = Load(image);
  // Re-serializing must give back the same bytes and the same size that were loaded.
  EXPECT_EQ(dictionary->GetSerializedSizeInBytes(), image.size());
  EXPECT_EQ(ImageOf(*dictionary), image);
  EXPECT_EQ(dictionary->Size(), 8u);
  EXPECT_EQ(dictionary->GetSupportedTokenCategory(), 3);
  EXPECT_TRUE(dictionary->ValuesAreFullWords());
  // A loaded static dictionary offers no editor.
  EXPECT_EQ(dictionary->Edit(), nullptr);

  EXPECT_THAT(Walk(*dictionary, "ab", DictionaryInterface::EXACT_MATCH),
              ElementsAre(Pair("ab", "x1"), Pair("ab", "x2"), Pair("ab", "x3")));
  // Seven entries start with "ab": three under "ab", one under "abc" and three under "abd".
  EXPECT_EQ(Walk(*dictionary, "ab", DictionaryInterface::PREFIX_MATCH).size(), 7u);
  // Wildcard lookups have no key iterator here.
  EXPECT_EQ(dictionary->GetKeyIterator(DictionaryInterface::WILDCARD_MATCH), nullptr);

  std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter> it(
      dictionary->GetKeyIterator(DictionaryInterface::EXACT_MATCH));
  ASSERT_TRUE(it->Push("abd"));
  // One step past the first "abd" value lands on "z", position 1 in that key's run.
  it->Next();
  uint64_t entry_id = 0;
  ASSERT_TRUE(it->GetEntryId(&entry_id));
  EXPECT_EQ(entry_id >> 32, 0x8001u) << "bit 47 and position 1";
  std::string text;
  EXPECT_TRUE(dictionary->GetKey(entry_id, &text));
  EXPECT_EQ(text, "abd");
  EXPECT_TRUE(dictionary->GetValue(entry_id, &text));
  EXPECT_EQ(text, "z");
  MemoryChunk payload;
  ASSERT_TRUE(payload.Resize(5));
  // The key-value payload of "z" is the single byte 6, the third field of its Entry; a null output
  // chunk is still accepted.
  EXPECT_TRUE(dictionary->GetKeyValuePayload(entry_id, &payload));
  ASSERT_EQ(payload.GetSize(), 1u);
  EXPECT_EQ(payload.GetConstBasePointer()[0], 6);
  EXPECT_TRUE(dictionary->GetKeyValuePayload(entry_id, nullptr));
  EXPECT_TRUE(dictionary->GetValuePayload(entry_id, &payload));
  EXPECT_EQ(std::string(payload.GetConstBasePointer(), payload.GetSize()), std::string("\x01z", 2));
  uint16_t fingerprint = 0;
  EXPECT_TRUE(dictionary->GetValueFingerprint(entry_id, &fingerprint));
  EXPECT_EQ(fingerprint, 257);

  uint32_t key_node = 0;
  ASSERT_TRUE(dictionary->GetKeyNodeIdByEntryId(entry_id, &key_node));
  // Position 8 gives an id whose lookup fails, as the message says.
  EXPECT_FALSE(dictionary->GetValue(MakeKeyValueEntryId(key_node, 8), &text)) << "past the table";
  uint32_t value_node = 0;
  ASSERT_TRUE(dictionary->GetValueNodeIdByEntryId(entry_id, &value_node));
  // A bare value-node id, without the key-value marker bit, still reads as a value entry, but it
  // has no key and no key-value payload.
  EXPECT_TRUE(dictionary->GetValue(value_node, &text)) << "a value entry";
  EXPECT_EQ(text, "z");
  EXPECT_FALSE(dictionary->GetKey(value_node, &text));
  EXPECT_FALSE(dictionary->GetKeyValuePayload(value_node, nullptr));
}

INSTANTIATE_TEST_SUITE_P(BasicAndCompact, StaticDictionaryLayoutTest, ::testing::Bool());

// Six entries over two keys, three values each, so "k2" starts at table position 3.
TEST(StaticDictionaryTest, BasicRunWordsGiveStartAndCount) {
  // "k2" holds the run word 0x00000603: start 3, count 3.
  std::unique_ptr<StaticDictionary> dictionary = Build({{"k1", "a", 1},
                                                        {"k1", "b", 2},
                                                        {"k1", "c", 3},
                                                        {"k2", "d", 4},
                                                        {"k2", "e", 5},
                                                        {"k2", "f", 6}},
                                                       {});
  std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter> it(
      dictionary->GetKeyIterator(DictionaryInterface::EXACT_MATCH));
  ASSERT_TRUE(it->Push("k2"));
  uint64_t entry_id = 0;
  ASSERT_TRUE(it->GetEntryId(&entry_id));
  uint32_t start = 0;
  uint32_t count = 0;
  // The low 32 bits of the iterator's entry id serve as the key trie node id.
  ASSERT_TRUE(dictionary->RangeFromKeyTrieNodeId(static_cast<uint32_t>(entry_id), &start, &count));
  // Reassembles the run word: 3 << 9 is 0x600, and OR-ing in the count 3 gives 0x603, so the count
  // takes the low nine bits.
  EXPECT_EQ((start << 9) | count, 0x00000603u);
  EXPECT_EQ(start, 3u);
  EXPECT_EQ(count, 3u);
}

TEST(StaticDictionaryTest, CompactIndexRuns) {
  // The first table lists key ids 2, 5 and 7, and the second lists their start positions 2, 6 and
  // 9.
  StaticDictionary::KeyValueTableIndex index(new FlatVector<32>(std::vector<uint32_t>{2, 5, 7}),
                                             new FlatVector<32>(std::vector<uint32_t>{2, 6, 9}));
  // In the expected pairs, every unlisted key holds one value and each listed key takes the rest
  // of its span. For example, keys 2 to 4 share 6 − 2 = 4 positions, so keys 3 and 4 get one each
  // and key 2 gets two.
  const std::vector<std::pair<uint32_t, uint32_t>> want = {{0, 1}, {1, 1}, {2, 2}, {4, 1},
                                                           {5, 1}, {6, 2}, {8, 1}};
  for (uint32_t key = 0; key < want.size(); ++key) {
    uint32_t start = 99;
    uint32_t count = 99;
    ASSERT_TRUE(index.RangeFromKeyTrieNodeId(key, &start, &count)) << key;
    EXPECT_EQ(std::make_pair(start, count), want[key]) << key;
  }
  // Key 7 is the last listed row; it fails and has no outputs, so null pointers are accepted.
  EXPECT_FALSE(index.RangeFromKeyTrieNodeId(7, nullptr, nullptr)) << "the sentinel row";
  EXPECT_FALSE(index.RangeFromKeyTrieNodeId(8, nullptr, nullptr)) << "past the sentinel";
}

TEST(StaticDictionaryTest, EntryIdsCarryNineBitPositions) {
  // Key node 7 fills the low 32 bits, and the high word 0x8002 holds bit 47 plus position 2.
  EXPECT_EQ(MakeKeyValueEntryId(7, 2), 0x0000800200000007u);
  // Position 514 is 512 + 2, and only nine bits are kept, so it gives the same id as position 2.
  EXPECT_EQ(MakeKeyValueEntryId(7, 514), 0x0000800200000007u);
}

TEST(StaticDictionaryTest, TruncatedImagesFailWithTheirSectionAndKeepTheDictionary) {
  Layout layout;
  layout.compact = true;
  layout.fingerprints = true;
  const std::string image = ImageOf(*Build(Entries(), layout));
  std::unique_ptr<StaticDictionary> dictionary = Load(image);
  std::set<std::string> messages;
  // Reloads every strict prefix of the image into the same dictionary and collects the failure
  // messages, expecting each section to be named by some truncation.
  for (size_t length = 0; length < image.size(); ++length) {
    const absl::StatusOr<size_t> result =
        dictionary->LoadFromMemoryChunk(ChunkOf(image.substr(0, length)), "");
    if (result.ok()) {
      // A prefix may still load only when it lacks at most the last eight bytes.
      EXPECT_GE(length + 8, image.size()) << "only the last padding may be missing";
      continue;
    }
    EXPECT_EQ(result.status().code(), absl::StatusCode::kInternal);
    messages.insert(std::string(result.status().message()));
  }
  EXPECT_THAT(messages,
              IsSupersetOf({"[StaticDictionary] Failed to load the meta data.",
                            "[StaticDictionary] Failed to load the key trie.",
                            "[StaticDictionary] Failed to load the key value node chunk size.",
                            "[StaticDictionary] Failed to load the key-value trie node table.",
                            "[StaticDictionary] Failed to load the key-value payload table.",
                            "[StaticDictionary] Failed to load key node id to key-value table "
                            "mapping.",
                            "[StaticDictionary] Failed to load the value trie.",
                            "[StaticDictionary] Failed to load the fingerprint table."}));
  // After every failed reload, the contents from the first successful load still answer.
  EXPECT_THAT(Walk(*dictionary, "cd", DictionaryInterface::EXACT_MATCH),
              ElementsAre(Pair("cd", "w")))
      << "the earlier contents still answer";
}

// A values-only image has no key trie, so both key iterators are null, while values stay
// searchable.
TEST(StaticDictionaryTest, ValuesOnlyHasNoKeyIterators) {
  Layout layout;
  layout.values_only = true;
  std::unique_ptr<StaticDictionary> dictionary = Load(ImageOf(*Build(Entries(), layout)));
  EXPECT_EQ(dictionary->GetKeyIterator(DictionaryInterface::EXACT_MATCH), nullptr);
  EXPECT_EQ(dictionary->GetBFSKeyIterator({}), nullptr);
  std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter> it(
      dictionary->GetValueIterator(DictionaryInterface::PREFIX_MATCH));
  ASSERT_NE(it, nullptr);
  ASSERT_TRUE(it->Push("z"));
  std::vector<std::string> values;
  for (; !it->Done(); it->Next()) {
    std::string value;
    ASSERT_TRUE(it->GetValue(&value));
    values.push_back(value);
    // Value-only hits have neither a key nor a key-value payload, whether asked through the
    // iterator or through the dictionary by entry id.
    EXPECT_FALSE(it->GetKey(&value));
    EXPECT_FALSE(it->GetKeyValuePayload(nullptr));
    uint64_t entry_id = 0;
    ASSERT_TRUE(it->GetEntryId(&entry_id));
    EXPECT_FALSE(dictionary->GetKey(entry_id, &value));
    EXPECT_FALSE(dictionary->GetKeyValuePayload(entry_id, nullptr));
  }
  // Only the values "z" and "zz" begin with "z".
  EXPECT_THAT(values, ElementsAre("z", "zz"));
}

TEST(StaticDictionaryTest, KeyIteratorSkipsRunsPastTheTable) {
  std::unique_ptr<StaticDictionary> full = Build(Entries(), {});
  // The same tables with a smaller entry count: the run of "cd" (7, 1) ends past it.
  std::string image = ImageOf(*full);
  // Lowering the stored count from 8 to 7 leaves the trie intact but puts position 7, the run of
  // "cd", outside the table.
  image[4 + 10 + 4 + 10] = 7;  // num_entries follows the two "MarisaTrie" names
  std::unique_ptr<StaticDictionary> dictionary = Load(image);
  EXPECT_EQ(dictionary->Size(), 7u);
  EXPECT_TRUE(Walk(*dictionary, "cd", DictionaryInterface::EXACT_MATCH).empty());
  std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter> it(
      dictionary->GetKeyIterator(DictionaryInterface::EXACT_MATCH));
  // The key is still found in the trie, but its run is skipped, so the iterator is done at once.
  EXPECT_TRUE(it->Push("cd"));
  EXPECT_TRUE(it->Done());
  // All seven entries under "ab", "abc" and "abd" stay reachable by prefix.
  EXPECT_EQ(Walk(*dictionary, "a", DictionaryInterface::PREFIX_MATCH).size(), 7u);
}

// Builds an input edge that may start, continue and be continued, so no flag filters it out.
BFSIteratorInput Edge(int start, int end, absl::string_view text, float weight) {
  BFSIteratorInput edge;
  edge.start = start;
  edge.end = end;
  edge.text = text;
  edge.weight = weight;
  edge.can_start = true;
  edge.can_continue = true;
  edge.continuable = true;
  return edge;
}

struct Result {
  std::string key;
  std::string value;
  float score;
};

// Feeds all edges to a breadth-first key iterator, prepares entries up to the last edge's end and
// collects every key, value and ranking score in output order. `edges` must not be empty, because
// its last element is read.
std::vector<Result> Search(const DictionaryInterface& dictionary,
                           const DictionaryInterface::BFSIteratorOptions& options,
                           const std::vector<BFSIteratorInput>& edges) {
  std::vector<Result> results;
  std::unique_ptr<DictionaryInterface::BFSIterator, DictionaryObjectDeleter> it(
      dictionary.GetBFSKeyIterator(options));
  if (it == nullptr) return results;
  for (const BFSIteratorInput& edge : edges) it->Add(edge);
  it->PrepareEntries(edges.back().end);
  for (; !it->Done(); it->Next()) {
    Result result;
    EXPECT_TRUE(it->GetKey(&result.key));
    EXPECT_TRUE(it->GetValue(&result.value));
    result.score = it->GetRankingScore();
    results.push_back(result);
  }
  return results;
}

TEST(StaticDictionaryBFSTest, RanksKeysByPathWeightAndHandsOutEachValue) {
  std::unique_ptr<StaticDictionary> dictionary = Build(Entries(), {});
  const std::vector<Result> results =
      Search(*dictionary, {}, {Edge(0, 1, "cd", -2.0f), Edge(0, 1, "ab", 1.5f)});
  // Three values for "ab" and one for "cd".
  ASSERT_EQ(results.size(), 4u);
  // The higher path weight comes first: all three "ab" values at 1.5 rank ahead of "cd" at -2; the
  // order within "ab" is not checked.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(results[i].key, "ab");
    EXPECT_EQ(results[i].score, 1.5f);
  }
  std::set<std::string> ab_values = {results[0].value, results[1].value, results[2].value};
  EXPECT_EQ(ab_values, (std::set<std::string>{"x1", "x2", "x3"}));
  EXPECT_EQ(results[3].key, "cd");
  EXPECT_EQ(results[3].score, -2.0f);
}

TEST(StaticDictionaryBFSTest, PrefixMatchesPayThePenaltyAndScoresAddTheFunction) {
  std::unique_ptr<StaticDictionary> dictionary = Build(Entries(), {});
  DictionaryInterface::BFSIteratorOptions options;
  options.lookup_type = DictionaryInterface::PREFIX_MATCH;
  options.non_exact_match_penalty = -3.0f;
  std::vector<Result> results = Search(*dictionary, options, {Edge(0, 1, "c", -1.0f)});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].key, "cd");
  // The edge weight −1 plus the non-exact penalty −3 gives −4.
  EXPECT_EQ(results[0].score, -4.0f);

  options.lookup_type = DictionaryInterface::EXACT_MATCH;
  // Scores each hit by its key-value payload byte, which is the Entry's third field.
  options.score_function = [](const MemoryChunk& key_value_payload, const MemoryChunk&) {
    return static_cast<float>(key_value_payload.GetConstBasePointer()[0]);
  };
  results = Search(*dictionary, options, {Edge(0, 1, "cd", -2.0f), Edge(0, 1, "ab", 1.5f)});
  ASSERT_EQ(results.size(), 4u);
  // A node's score is recomputed only when its next value comes up.
  EXPECT_EQ(results[0].key, "cd");
  // −2 + 8 = 6 beats 1.5 + 1 = 2.5, so "cd" now comes out first.
  EXPECT_EQ(results[0].score, 6.0f) << "-2 + payload 8";
  EXPECT_EQ(results[1].value, "x1");
  EXPECT_EQ(results[1].score, 2.5f) << "1.5 + payload 1";
  EXPECT_EQ(results[3].value, "x3");
  EXPECT_EQ(results[3].score, 4.5f) << "1.5 + payload 3";
}

TEST(StaticDictionaryBFSTest, RecorderAddsTheBestScoreToThePathStart) {
  std::unique_ptr<StaticDictionary> dictionary = Build(Entries(), {});
  LatticeBestPathFromStartRecorder recorder;
  // The best path from the start reaches position 1 at −0.5.
  recorder.AddEdge({0, 1, -0.5f});
  DictionaryInterface::BFSIteratorOptions options;
  options.best_path_recorder = &recorder;
  const std::vector<Result> results = Search(*dictionary, options, {Edge(1, 2, "cd", -2.0f)});
  ASSERT_EQ(results.size(), 1u);
  // The key edge starts at 1, so its weight −2 gains the recorded −0.5, giving −2.5.
  EXPECT_EQ(results[0].score, -2.5f);
}

TEST(StaticDictionaryBFSTest, UnknownLookupTypeSearchesExactly) {
  testing_util::ScopedLogCollector log;
  DictionaryInterface::BFSIteratorOptions options;
  options.lookup_type = static_cast<DictionaryInterface::LookupType>(7);
  // Converting an out-of-range lookup type logs one error and falls back to exact matching.
  const TrieInterface::BFSIteratorOptions trie_options = ToTrieBFSIteratorOptions(options);
  EXPECT_EQ(trie_options.lookup_type, TrieInterface::EXACT_MATCH);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre("Unknown BFSIterator Type : 7"));
  std::unique_ptr<StaticDictionary> dictionary = Build(Entries(), {});
  // Exact matching finds no key "c", so the search is empty.
  EXPECT_TRUE(Search(*dictionary, options, {Edge(0, 1, "c", 0.0f)}).empty());
}

TEST(StaticDictionaryBFSTest, ValueIteratorSearchesValues) {
  std::unique_ptr<StaticDictionary> dictionary = Build(Entries(), {});
  std::unique_ptr<DictionaryInterface::BFSIterator, DictionaryObjectDeleter> it(
      dictionary->GetBFSValueIterator({}));
  ASSERT_NE(it, nullptr);
  // The edge text is matched against the value trie, so it hits the value "zz".
  it->Add(Edge(0, 1, "zz", 0.0f));
  it->PrepareEntries(1);
  ASSERT_FALSE(it->Done());
  std::string value;
  EXPECT_TRUE(it->GetValue(&value));
  EXPECT_EQ(value, "zz");
  EXPECT_FALSE(it->GetKey(&value));
  uint64_t entry_id = 0;
  ASSERT_TRUE(it->GetEntryId(&entry_id));
  // A value-iterator entry id has bit 47 clear, unlike the key-value ids above.
  EXPECT_EQ(entry_id >> 47, 0u);
}

TEST(AdjustHeapTest, SiftsTheTopDown) {
  // Everything below the root already forms a max-heap, so only the top needs sifting down.
  std::vector<int> heap = {1, 9, 8, 7, 6, 5};
  AdjustHeap(&heap, std::less<int>());
  EXPECT_TRUE(std::is_heap(heap.begin(), heap.end()));
  EXPECT_EQ(heap.front(), 9);
  // A one-element heap is left unchanged.
  std::vector<int> one = {3};
  AdjustHeap(&one, std::less<int>());
  EXPECT_THAT(one, ElementsAre(3));
}

TEST(DictionaryUtilsTest, PropertyRecordRoundTripsAndIteratorsFollowTheType) {
  internal::proto::DictionaryPropertyProto property;
  // The property defaults to reversed keys, so setting false shows that the round trip really
  // carries the field.
  EXPECT_TRUE(property.key_tokens_reversed());
  property.set_key_tokens_reversed(false);
  MemoryChunk chunk;
  ASSERT_TRUE(dictionary_utils::SerializeDictionaryPropertyToMemoryChunk(property, &chunk));
  internal::proto::DictionaryPropertyProto parsed;
  ASSERT_TRUE(dictionary_utils::ParseDictionaryPropertyFromMemoryChunk(chunk, &parsed));
  EXPECT_FALSE(parsed.key_tokens_reversed());
  // A one-byte chunk does not parse.
  EXPECT_FALSE(dictionary_utils::ParseDictionaryPropertyFromMemoryChunk(ChunkOf("\x08"), &parsed));

  std::unique_ptr<StaticDictionary> dictionary = Build(Entries(), {});
  std::vector<uint32_t> nodes;
  std::unique_ptr<TrieInterface> trie = static_dictionary_testing::BuildTrie({"a"}, {"v"}, &nodes);
  std::unique_ptr<TrieInterface::Iterator, TrieObjectDeleter> it(
      dictionary_utils::GetTrieIterator(trie.get(), DictionaryInterface::PREFIX_MATCH));
  EXPECT_NE(it, nullptr);
  // Lookup type 3 has no trie iterator.
  EXPECT_EQ(dictionary_utils::GetTrieIterator(trie.get(),
                                              static_cast<DictionaryInterface::LookupType>(3)),
            nullptr);
}

TEST(StaticDictionaryTest, CreatedThroughTheDataModelRegistry) {
  // The dictionary is created by its registered type name and then loaded through the generic
  // model interface.
  std::unique_ptr<DataModelInterface> model(DataModelFactory::CreateByTypeName("StaticDictionary"));
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(model->LoadFromMemoryChunk(ChunkOf(ImageOf(*Build(Entries(), {}))), "").ok());
  EXPECT_EQ(dynamic_cast<StaticDictionary*>(model.get())->Size(), 8u);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

/*
 * Builds small single-trie dictionaries from fixture entries, turns them into images, reloads them
 * and checks that the images round-trip. It also checks iterator output, entry-id queries, the
 * unary run index, truncated-image errors, capped BFS results, the lexicon view, the size log, the
 * values-only layout and registry lookup. Build returns a dictionary from entries, self-valued
 * keys and a Layout. ImageOf persists one to bytes, ChunkOf wraps bytes for loading, and Load and
 * Walk are the local helpers most tests share.
 */
#include "i18n/input/engine/hmm/internal/storage/single_trie_static_dictionary.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/log/globals.h"
#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/public/lexicon_interface.h"
#include "testing/scoped_log_collector.h"
#include "testing/single_trie_static_dictionary_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::single_trie_testing::Build;
using ::single_trie_testing::ImageOf;
using ::single_trie_testing::Layout;
using ::static_dictionary_testing::ChunkOf;
using ::static_dictionary_testing::Entry;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::Pair;

using KeyValue = std::pair<std::string, std::string>;

// Two values under "ab", a longer key "abcdef" that shares the prefix "ab", and a single-valued
// "k". The third field is the number passed to Build with each pair. The function-local pointer is
// never deleted, so no destructor runs at exit.
const std::vector<Entry>& Entries() {
  static const auto* entries =
      new std::vector<Entry>{{"ab", "ax", 1}, {"ab", "bx", 2}, {"abcdef", "zz", 3}, {"k", "kk", 4}};
  return *entries;
}
// Keys that are their own value; Size() staying at 4 below shows that they are not counted among
// the key-value entries.
const std::vector<std::string>& SelfValued() {
  static const auto* keys = new std::vector<std::string>{"self"};
  return *keys;
}

// A failed load is only recorded as a test failure; the dictionary is still returned, so later
// expectations run against an empty object.
std::unique_ptr<SingleTrieStaticDictionary> Load(const std::string& image) {
  auto dictionary = std::make_unique<SingleTrieStaticDictionary>();
  const absl::StatusOr<size_t> consumed = dictionary->LoadFromMemoryChunk(ChunkOf(image), "");
  EXPECT_TRUE(consumed.ok()) << consumed.status();
  return dictionary;
}

// Pushes query and collects one key and value per position until Done. It returns an empty list
// when there is no iterator, which the values-only layout gives for keys, or when Push finds
// nothing. values chooses the value iterator over the key iterator.
std::vector<KeyValue> Walk(const DictionaryInterface& dictionary, const std::string& query,
                           DictionaryInterface::LookupType type, bool values = false) {
  std::vector<KeyValue> found;
  std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter> it(
      values ? dictionary.GetValueIterator(type) : dictionary.GetKeyIterator(type));
  if (it == nullptr || !it->Push(query)) return found;
  for (; !it->Done(); it->Next()) {
    std::string key;
    std::string value;
    it->GetKey(&key);
    EXPECT_TRUE(it->GetValue(&value));
    found.emplace_back(key, value);
  }
  return found;
}

// The parameter is Layout::compact: false runs the basic layout and true runs the compact one.
class SingleTrieLayoutTest : public ::testing::TestWithParam<bool> {};

TEST_P(SingleTrieLayoutTest, LoadsItsImageWithSelfValuedKeys) {
  Layout layout;
  layout.compact = GetParam();
  layout.fingerprints = true;
  const std::string image = ImageOf(*Build(Entries(), SelfValued(), layout));
  ASSERT_FALSE(image.empty());
  std::unique_ptr<SingleTrieStaticDictionary> dictionary = Load(image);
  EXPECT_EQ(dictionary->GetSerializedSizeInBytes(), image.size());
  EXPECT_EQ(ImageOf(*dictionary), image);
  EXPECT_EQ(dictionary->Size(), 4u);
  EXPECT_THAT(Walk(*dictionary, "ab", DictionaryInterface::EXACT_MATCH),
              ElementsAre(Pair("ab", "ax"), Pair("ab", "bx")));

  std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter> it(
      dictionary->GetKeyIterator(DictionaryInterface::EXACT_MATCH));
  // "self" has a single value, itself; the iterator stands on it without any key-value row.
  ASSERT_TRUE(it->Push("self"));
  ASSERT_FALSE(it->Done());
  uint64_t entry_id = 0;
  ASSERT_TRUE(it->GetEntryId(&entry_id));
  EXPECT_EQ(entry_id >> 32, (uint64_t{1} << 15) | 511);
  std::string text;
  EXPECT_TRUE(dictionary->GetValue(entry_id, &text));
  EXPECT_EQ(text, "self");
  MemoryChunk payload;
  ASSERT_TRUE(dictionary->GetKeyValuePayload(entry_id, &payload));
  // The last byte of the payload column: "k"'s in the basic layout, where the table keeps the
  // given order.
  if (!GetParam()) {
    EXPECT_EQ(payload.GetConstBasePointer()[0], 4);
  }
  // A null output only asks whether the payload exists.
  ASSERT_TRUE(it->GetKeyValuePayload(nullptr));
  uint16_t fingerprint = 0;
  EXPECT_TRUE(dictionary->GetValueFingerprint(entry_id, &fingerprint));
  EXPECT_EQ(fingerprint, 4 * 257);
  it->Next();
  EXPECT_TRUE(it->Done()) << "a self-valued key is yielded once";

  // Captures error logs from here on, so that only the rejected lookup below is seen.
  testing_util::ScopedLogCollector log;
  uint32_t node = 0;
  ASSERT_TRUE(dictionary->GetKeyNodeIdByEntryId(entry_id, &node));
  // Position 3 lies beyond the single value of "self"'s node, so the table lookup is refused and
  // logs one error.
  EXPECT_FALSE(dictionary->GetKeyValuePayload(MakeKeyValueEntryId(node, 3), nullptr));
  EXPECT_THAT(
      log.texts(absl::LogSeverity::kError),
      ElementsAre(::testing::HasSubstr("Invalid index for key-value table: start_index: ")));
}

INSTANTIATE_TEST_SUITE_P(BasicAndCompact, SingleTrieLayoutTest, ::testing::Bool());

// In this unary index, each node's values are the zeros between two consecutive ones. For the bits
// 1 | 0 0 1 | 1 | 0 1, node 0 has two zeros (start 0, count 2), node 1 has none (start 2, count
// 0), and node 2 has one (start 2, count 1). Node 3 has no closing one and fails.
TEST(SingleTrieStaticDictionaryTest, UnaryIndexGivesRuns) {
  auto* bits = new BitVector;
  for (bool bit : {true, false, false, true, true, false, true}) bits->push_back(bit);
  bits->build(false, true);
  SingleTrieStaticDictionary::KeyValueTableIndex index(bits);
  const std::vector<std::pair<uint32_t, uint32_t>> want = {{0, 2}, {2, 0}, {2, 1}};
  for (uint32_t node = 0; node < want.size(); ++node) {
    // Both outputs start at 99 so a lookup that leaves them unwritten shows up as a mismatch.
    uint32_t start = 99;
    uint32_t count = 99;
    ASSERT_TRUE(index.RangeFromTrieNodeId(node, &start, &count)) << node;
    EXPECT_EQ(std::make_pair(start, count), want[node]) << node;
  }
  // Null outputs are accepted; only the result is checked.
  EXPECT_FALSE(index.RangeFromTrieNodeId(3, nullptr, nullptr));
}

TEST(SingleTrieStaticDictionaryTest, ValueIteratorsStandOnlyOnValues) {
  std::unique_ptr<SingleTrieStaticDictionary> dictionary = Build(Entries(), SelfValued(), {});
  EXPECT_THAT(Walk(*dictionary, "a", DictionaryInterface::PREFIX_MATCH, /*values=*/true),
              ElementsAre(Pair("", "ax")))
      << "the key-only nodes ab and abcdef are passed over";
}

// Compact layout with fingerprints, so every optional section is present. Cutting the image at
// every shorter length must fail inside each section at least once, and each failure names its
// section.
TEST(SingleTrieStaticDictionaryTest, TruncatedImagesFailWithTheirSection) {
  Layout layout;
  layout.compact = true;
  layout.fingerprints = true;
  const std::string image = ImageOf(*Build(Entries(), SelfValued(), layout));
  std::unique_ptr<SingleTrieStaticDictionary> dictionary = Load(image);
  std::set<std::string> messages;
  for (size_t length = 0; length < image.size(); ++length) {
    const absl::StatusOr<size_t> result =
        dictionary->LoadFromMemoryChunk(ChunkOf(image.substr(0, length)), "");
    if (!result.ok()) messages.insert(std::string(result.status().message()));
  }
  EXPECT_THAT(messages,
              IsSupersetOf({"[SingleTrieStaticDictionary] Failed to load the meta data.",
                            "[SingleTrieStaticDictionary] Failed to load the key-value trie node "
                            "table.",
                            "[SingleTrieStaticDictionary] Failed to load the key-value payload "
                            "table.",
                            "[SingleTrieStaticDictionary] Failed to load key node id to key-value "
                            "table mapping.",
                            "[SingleTrieStaticDictionary] Failed to load the data trie.",
                            "[SingleTrieStaticDictionary] Failed to load the node flag chunk.",
                            "[SingleTrieStaticDictionary] Failed to load the fingerprint table.",
                            "[SingleTrieStaticDictionary] Failed to load value payload chunk"}));
}

// A BFS lattice edge from position start to end with every continuation flag set, so that only the
// text, the weight and the property bits vary between edges.
BFSIteratorInput Edge(int start, int end, absl::string_view text, float weight,
                      uint8_t property_bits) {
  BFSIteratorInput edge;
  edge.start = start;
  edge.end = end;
  edge.text = text;
  edge.weight = weight;
  edge.can_start = true;
  edge.can_continue = true;
  edge.continuable = true;
  edge.property_bits = property_bits;
  return edge;
}

// The lattice has "a" over 0 to 1, then "b", "c" and "d" over 1 to 2 with property bit 1, and "ae"
// over 0 to 2 with no bits. PrepareEntries(2) collects the keys found from it, in iterator order.
std::vector<std::string> SearchKeys(const DictionaryInterface& dictionary, int max_capped) {
  DictionaryInterface::BFSIteratorOptions options;
  options.max_capped_results = max_capped;
  std::unique_ptr<DictionaryInterface::BFSIterator, DictionaryObjectDeleter> it(
      dictionary.GetBFSKeyIterator(options));
  it->Add(Edge(0, 1, "a", 0.0f, 1));
  it->Add(Edge(1, 2, "b", -0.1f, 1));
  it->Add(Edge(1, 2, "c", -0.2f, 1));
  it->Add(Edge(1, 2, "d", -0.3f, 1));
  it->Add(Edge(0, 2, "ae", -1.0f, 0));
  std::vector<std::string> keys;
  for (it->PrepareEntries(2); !it->Done(); it->Next()) {
    std::string key;
    it->GetKey(&key);
    keys.push_back(key);
  }
  return keys;
}

TEST(SingleTrieStaticDictionaryTest, CappedMatchesStopAfterTheCap) {
  std::unique_ptr<SingleTrieStaticDictionary> dictionary =
      Build({{"ab", "1", 1}, {"ac", "2", 2}, {"ad", "3", 3}, {"ae", "4", 4}}, {}, {});
  // A cap of 1 keeps only the first result from the bit-1 edges ("ab"); "ae" has no property bits
  // and is not capped. A cap of 0 lets all four keys through.
  EXPECT_THAT(SearchKeys(*dictionary, 1), ElementsAre("ab", "ae"));
  EXPECT_THAT(SearchKeys(*dictionary, 0), ElementsAre("ab", "ac", "ad", "ae"));
}

// Follows the lexicon's children by the bytes of `text`.
keyboard::decoder::LexiconNode Descend(const keyboard::decoder::LexiconInterface& lexicon,
                                       const std::string& text) {
  keyboard::decoder::LexiconNode node = lexicon.GetRootNode();
  for (char c : text) {
    std::vector<keyboard::decoder::LexiconNode> children;
    lexicon.GetChildren(node, &children);
    bool found = false;
    for (const auto& child : children) {
      // The character is compared as unsigned so that bytes from 0x80 upward match the child
      // codes.
      if (child.code == static_cast<unsigned char>(c)) {
        node = child;
        found = true;
        break;
      }
    }
    // A miss is recorded, but the walk goes on from the last node that matched.
    EXPECT_TRUE(found) << text << " at " << c;
  }
  return node;
}

TEST(SingleTrieStaticDictionaryTest, LexiconWalksInsideEdgeLabels) {
  std::unique_ptr<SingleTrieStaticDictionary> dictionary =
      Build({{"abcdef", "abcdef", 6}, {"abzz", "abzz", 7}}, {}, {});
  std::unique_ptr<keyboard::decoder::LexiconInterface> lexicon(
      dictionary->GetTraversableLexiconInterface(nullptr));
  ASSERT_NE(lexicon, nullptr);
  // "ab" branches to "cdef" and "zz", so "abcd" stops partway through a compressed edge label.
  const keyboard::decoder::LexiconNode inside = Descend(*lexicon, "abcd");
  EXPECT_EQ(lexicon->GetKey(inside), "abcd");
  EXPECT_EQ((inside.data >> 32) & 0xFFFF, 4u) << "the label cdef";
  EXPECT_EQ(inside.data >> 48, 1u);
  // A point inside a label is never the end of a term.
  EXPECT_FALSE(lexicon->IsEndOfTerm(inside));
  const keyboard::decoder::LexiconNode end = Descend(*lexicon, "abcdef");
  EXPECT_EQ(lexicon->GetKey(end), "abcdef");
  float log_prob = 0;
  ASSERT_TRUE(lexicon->TermLogProb(end, &log_prob));
  // The payload byte is scaled onto a negative log probability: 6 becomes -6 × 20 / 255, about
  // -0.4706.
  EXPECT_FLOAT_EQ(log_prob, -6 * 20.0f / 255.0f) << "the value payload's first byte is 6";
  EXPECT_TRUE(lexicon->EncodesCodepoints());
  EXPECT_FALSE(lexicon->HasPrefixProbabilities());
}

TEST(SingleTrieStaticDictionaryTest, SizeReportGoesToVerboseLog) {
  // Turns on verbose logging for this module while Build runs and restores the previous level
  // before the lines are checked.
  const int previous = absl::SetVLogLevel("single_trie_static_dictionary", 1);
  testing_util::ScopedLogCollector log;
  Build(Entries(), SelfValued(), {});
  absl::SetVLogLevel("single_trie_static_dictionary", previous);
  const std::vector<std::string> lines = log.texts(absl::LogSeverity::kInfo);
  // The report is 8 info lines: a header, then one line per part, starting with the data trie.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "Static dictionary size: ");
  EXPECT_THAT(lines[1], ::testing::StartsWith("  Data trie: "));
}

TEST(SingleTrieStaticDictionaryTest, ValuesOnlyAndRegistry) {
  Layout layout;
  layout.values_only = true;
  std::unique_ptr<SingleTrieStaticDictionary> dictionary =
      Load(ImageOf(*Build(Entries(), SelfValued(), layout)));
  // A values-only image has no key trie, so no key iterator is offered, while the value iterator
  // still works.
  EXPECT_EQ(dictionary->GetKeyIterator(DictionaryInterface::EXACT_MATCH), nullptr);
  EXPECT_THAT(Walk(*dictionary, "k", DictionaryInterface::PREFIX_MATCH, true),
              ElementsAre(Pair("", "kk")));
  // The type-name registry must produce the single-trie class.
  std::unique_ptr<DataModelInterface> model(
      DataModelFactory::CreateByTypeName("SingleTrieStaticDictionary"));
  EXPECT_NE(dynamic_cast<SingleTrieStaticDictionary*>(model.get()), nullptr);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

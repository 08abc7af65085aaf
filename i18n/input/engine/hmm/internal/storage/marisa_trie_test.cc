/*
 * Exercises MarisaTrie on stored forms made by MarisaTrieLayout, which writes a 16-byte header and
 * then the trie image padded to 8. The header holds the image size and then the value length L,
 * and the image is followed by N values of L bytes each. The tests cover key, id and value lookup,
 * persistence, the rejection of malformed layouts, the exact and prefix key iterators, node
 * traversal and breadth-first lattice search. The lattice results are also checked against
 * DATrie's search on random keys.
 */
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/da_trie.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "testing/marisa_trie_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using BFSPtr = std::unique_ptr<TrieInterface::BFSIterator, TrieObjectDeleter>;
using IteratorPtr = std::unique_ptr<TrieInterface::Iterator, TrieObjectDeleter>;
using Entries = std::vector<std::pair<std::string, std::string>>;
using marisa_testing::MarisaTrieLayout;

// Copies the bytes into a MemoryChunk that the trie loads from. A failed copy is reported as a
// test failure, not thrown.
MemoryChunk ChunkOf(const std::string& bytes) {
  MemoryChunk chunk;
  EXPECT_TRUE(memory_chunk_utils::ResizeAndCopy(bytes.data(), bytes.size(), 0, &chunk));
  return chunk;
}

std::string BytesOf(const MemoryChunk& chunk) {
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

size_t RoundUp8(size_t n) { return (n + 7) / 8 * 8; }

// Reads the image size from the first 8 bytes of a layout, the first header field, in host byte
// order.
uint64_t ImageSize(const std::string& layout) {
  uint64_t size;
  std::memcpy(&size, layout.data(), sizeof(size));
  return size;
}

// Each key's value is "v:" plus the key, so a length limit cuts it predictably. With L = 4, "abc"
// stores "v:ab".
Entries KeysWithValues(const std::vector<std::string>& keys) {
  Entries entries;
  for (const std::string& key : keys) entries.emplace_back(key, "v:" + key);
  return entries;
}

// Checks that `trie` holds exactly `entries`, each value cut to `value_length` bytes.
void ExpectHolds(const MarisaTrie& trie, const Entries& entries, size_t value_length) {
  // Size must equal the entry count, so the keys given here must be distinct.
  ASSERT_EQ(trie.Size(), entries.size());
  std::set<uint32_t> ids;
  for (const auto& entry : entries) {
    uint32_t id = 0;
    ASSERT_TRUE(trie.GetNodeId(entry.first, &id)) << entry.first;
    ids.insert(id);
    std::string key;
    ASSERT_TRUE(trie.GetKey(id, &key));
    EXPECT_EQ(key, entry.first);
    MemoryChunk value;
    if (value_length == 0) {
      EXPECT_FALSE(trie.GetValue(id, 0, &value));
    } else {
      ASSERT_TRUE(trie.GetValue(id, 0, &value)) << entry.first;
      std::string want = entry.second;
      // The expected value is cut or zero-padded to L. For example, "v:a" with L = 6 becomes "v:a"
      // followed by three zero bytes.
      want.resize(value_length, '\0');
      EXPECT_EQ(BytesOf(value), want) << entry.first;
    }
  }
  // Distinct ids for distinct keys, and the id equal to the count is out of range for both key and
  // value lookups.
  EXPECT_EQ(ids.size(), entries.size());
  EXPECT_FALSE(trie.GetKey(static_cast<uint32_t>(entries.size()), nullptr));
  EXPECT_FALSE(trie.GetValue(static_cast<uint32_t>(entries.size()), 0, nullptr));
}

TEST(MarisaTrieTest, LoadsKeysIdsAndValues) {
  const Entries entries = KeysWithValues({"a", "ab", "abc", "b", "international", "internet"});
  const std::string layout = MarisaTrieLayout(entries, 6);
  MarisaTrie trie;
  EXPECT_EQ(trie.GetClassName(), "MarisaTrie");
  // Load returns the bytes consumed, here the whole layout including the value block.
  ASSERT_EQ(trie.Load(ChunkOf(layout)), layout.size());
  EXPECT_EQ(trie.GetSerializedSizeInBytes(), layout.size());
  ExpectHolds(trie, entries, 6);
  EXPECT_FALSE(trie.GetNodeId("abcd", nullptr));
  EXPECT_FALSE(trie.GetNodeId("inter", nullptr));
  // Any key is accepted as valid, but wildcard keys are not, and Edit gives null because this
  // store cannot be changed.
  EXPECT_TRUE(trie.IsValidKey("anything"));
  EXPECT_FALSE(trie.IsValidWildCardKey("a?"));
  EXPECT_EQ(trie.Edit(), nullptr);
}

TEST(MarisaTrieTest, WithoutValuesLoadsHeaderAndImageOnly) {
  const Entries entries = KeysWithValues({"x", "xy", "z"});
  const std::string layout = MarisaTrieLayout(entries, 0);
  MarisaTrie trie;
  // With L = 0 no value block is read or written, so only the header and the padded image count.
  ASSERT_EQ(trie.Load(ChunkOf(layout)), 16 + RoundUp8(ImageSize(layout)));
  ExpectHolds(trie, entries, 0);
  MemoryChunk written;
  MemoryChunkStoragePersister persister(&written);
  ASSERT_TRUE(trie.Persist(&persister));
  EXPECT_EQ(written.GetSize(), 16 + RoundUp8(ImageSize(layout)));
}

TEST(MarisaTrieTest, PersistRoundTrip) {
  const Entries entries = KeysWithValues({"one", "two", "three", "thirty", "t"});
  MarisaTrie trie;
  ASSERT_NE(trie.Load(ChunkOf(MarisaTrieLayout(entries, 5))), 0u);
  MemoryChunk written;
  MemoryChunkStoragePersister persister(&written);
  ASSERT_TRUE(trie.Persist(&persister));
  EXPECT_EQ(written.GetSize(), trie.GetSerializedSizeInBytes());
  MarisaTrie reloaded;
  // The persisted bytes load back in full and hold the same entries.
  EXPECT_EQ(reloaded.Load(written), written.GetSize());
  ExpectHolds(reloaded, entries, 5);
}

TEST(MarisaTrieTest, BadLayoutsFailAndKeepTheEarlierLoad) {
  const Entries kept = KeysWithValues({"kept"});
  const std::string good = MarisaTrieLayout(KeysWithValues({"ab", "cd", "ef"}), 4);
  const uint64_t image_size = ImageSize(good);

  // The header's image size grows by 8 and 8 zero bytes are inserted after the image, so the sizes
  // line up but the declared image is no longer what marisa wrote.
  std::string wrong_size = good;  // T names 8 bytes more than the image holds
  const uint64_t larger = image_size + 8;
  std::memcpy(&wrong_size[0], &larger, 8);
  wrong_size.insert(16 + image_size, 8, '\0');

  // With L = 2^63 and N = 3 keys, L × N does not fit 64 bits.
  std::string overflowing = good;  // L x N does not fit 64 bits
  const uint64_t huge_value_length = uint64_t{1} << 63;
  std::memcpy(&overflowing[8], &huge_value_length, 8);

  // Flipping bits of the image's first byte makes marisa reject the image.
  std::string bad_image = good;
  bad_image[16] ^= 0x55;

  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"header only", good.substr(0, 16)},
      {"short header", good.substr(0, 12)},
      {"image cut", good.substr(0, 16 + image_size - 1)},
      {"values one byte short", good.substr(0, 16 + RoundUp8(image_size) + 3 * 4 - 1)},
      {"image size differs from T", wrong_size},
      {"values overflow", overflowing},
      {"image rejected", bad_image},
  };
  // Each case loads over a trie that already holds "kept". A failed Load must return 0 and leave
  // the earlier content readable.
  for (const auto& c : cases) {
    MarisaTrie trie;
    ASSERT_NE(trie.Load(ChunkOf(MarisaTrieLayout(kept, 4))), 0u);
    EXPECT_EQ(trie.Load(ChunkOf(c.second)), 0u) << c.first;
    ExpectHolds(trie, kept, 4);
  }
}

TEST(MarisaTrieTest, UnloadedTrieAnswersNothing) {
  MarisaTrie trie;
  EXPECT_EQ(trie.Size(), 0u);
  EXPECT_EQ(trie.GetSerializedSizeInBytes(), 0u);
  EXPECT_EQ(trie.GetKeyIterator(TrieInterface::EXACT_MATCH), nullptr);
  EXPECT_EQ(trie.GetBFSIterator(TrieInterface::BFSIteratorOptions()), nullptr);
  EXPECT_FALSE(trie.GetNodeId("a", nullptr));
  EXPECT_FALSE(trie.GetKey(0, nullptr));
  EXPECT_FALSE(trie.GetValue(0, 0, nullptr));
  uint32_t id;
  EXPECT_FALSE(trie.GetRootTraversableNodeId(&id));
  std::vector<std::string> labels;
  std::vector<uint32_t> ids;
  EXPECT_FALSE(trie.GetChildrenByTraversableNodeId(0, &labels, &ids));
  EXPECT_FALSE(trie.GetKeyByTraversableNodeId(0, nullptr));
  EXPECT_FALSE(trie.GetNodeIdByTraversableNodeId(0, nullptr));
  MemoryChunk written;
  MemoryChunkStoragePersister persister(&written);
  EXPECT_FALSE(trie.Persist(&persister));
}

// Loads keys with 4-byte values, for example "abc" → "v:ab".
std::unique_ptr<MarisaTrie> LoadedTrie(const std::vector<std::string>& keys) {
  auto trie = std::make_unique<MarisaTrie>();
  EXPECT_NE(trie->Load(ChunkOf(MarisaTrieLayout(KeysWithValues(keys), 4))), 0u);
  return trie;
}

TEST(MarisaTrieIteratorTest, ExactIteratorContinuesSegments) {
  const auto trie = LoadedTrie({"abc", "abcdef", "x"});
  IteratorPtr it(trie->GetKeyIterator(TrieInterface::EXACT_MATCH));
  ASSERT_NE(it, nullptr);
  // "ab" is on a path but is not a key, so the push succeeds while the iterator is already done.
  ASSERT_TRUE(it->Push("ab"));
  EXPECT_TRUE(it->Done());
  ASSERT_TRUE(it->Push("c"));
  ASSERT_FALSE(it->Done());
  uint32_t id = 0, want = 0;
  ASSERT_TRUE(it->GetNodeId(&id));
  ASSERT_TRUE(trie->GetNodeId("abc", &want));
  EXPECT_EQ(id, want);
  std::string key;
  ASSERT_TRUE(it->GetKey(&key));
  EXPECT_EQ(key, "abc");
  MemoryChunk value;
  ASSERT_TRUE(it->GetValue(&value));
  // The value of "abc" is "v:abc" cut to 4 bytes.
  EXPECT_EQ(BytesOf(value), "v:ab");
  it->Next();
  EXPECT_TRUE(it->Done());

  // A failed push changes nothing; a segment may end inside a multi-byte label.
  EXPECT_FALSE(it->Push("x"));
  EXPECT_EQ(it->GetNumQuerySegments(), 2);
  ASSERT_TRUE(it->Push("de"));
  EXPECT_TRUE(it->Done());
  ASSERT_TRUE(it->Push("f"));
  ASSERT_FALSE(it->Done());
  ASSERT_TRUE(it->GetKey(&key));
  EXPECT_EQ(key, "abcdef");

  // Pop drops only the last segment "f", leaving "ab", "c" and "de", which still end inside the
  // label that leads to "abcdef".
  EXPECT_TRUE(it->Pop());
  EXPECT_TRUE(it->Done());
  EXPECT_EQ(it->GetNumQuerySegments(), 3);
  ASSERT_TRUE(it->Push("f"));
  EXPECT_FALSE(it->Done());
  // Reset clears every segment, so a pop then fails and a fresh push starts from the root.
  it->Reset();
  EXPECT_EQ(it->GetNumQuerySegments(), 0);
  EXPECT_FALSE(it->Pop());
  ASSERT_TRUE(it->Push("x"));
  EXPECT_FALSE(it->Done());
}

TEST(MarisaTrieIteratorTest, PrefixIteratorListsCompletions) {
  const auto trie = LoadedTrie({"a", "ab", "abc", "b"});
  IteratorPtr it(trie->GetKeyIterator(TrieInterface::PREFIX_MATCH));
  ASSERT_NE(it, nullptr);
  // A prefix push lists every key under the path, in the order checked below.
  ASSERT_TRUE(it->Push("ab"));
  std::vector<std::string> keys;
  for (; !it->Done(); it->Next()) {
    std::string key;
    ASSERT_TRUE(it->GetKey(&key));
    uint32_t id;
    ASSERT_TRUE(it->GetNodeId(&id));
    std::string by_id;
    ASSERT_TRUE(trie->GetKey(id, &by_id));
    EXPECT_EQ(key, by_id);
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"ab", "abc"}));
  // No key starts with "abx", so the push fails and keeps the one segment.
  EXPECT_FALSE(it->Push("x"));
  EXPECT_EQ(it->GetNumQuerySegments(), 1);
  EXPECT_EQ(trie->GetKeyIterator(TrieInterface::WILDCARD_MATCH), nullptr);
}

TEST(MarisaTrieTraversalTest, WalksNodesAndLabels) {
  MarisaTrie empty;
  // A layout with no keys loads, but it has no root to walk from.
  ASSERT_NE(empty.Load(ChunkOf(MarisaTrieLayout({}, 0))), 0u);
  EXPECT_FALSE(empty.GetRootTraversableNodeId(nullptr));

  const auto trie = LoadedTrie({"apple", "apricot", "banana", "b"});
  uint32_t root = 99;
  ASSERT_TRUE(trie->GetRootTraversableNodeId(&root));
  EXPECT_EQ(root, 0u);
  std::vector<std::string> labels;
  std::vector<uint32_t> ids;
  ASSERT_TRUE(trie->GetChildrenByTraversableNodeId(root, &labels, &ids));
  ASSERT_EQ(labels.size(), ids.size());
  std::set<char> first_bytes;
  for (const std::string& label : labels) first_bytes.insert(label[0]);
  // Sibling labels differ in their first byte, so a byte picks at most one child.
  EXPECT_EQ(first_bytes.size(), labels.size());
  // A null label vector makes the call fail.
  EXPECT_FALSE(trie->GetChildrenByTraversableNodeId(root, nullptr, &ids));

  // Walk every node: its whole key is its parent's key and its edge label.
  std::set<std::string> keys;
  // Depth-first walk with an explicit stack of node and path pairs. Each node's full key must
  // equal its path from the root.
  std::vector<std::pair<uint32_t, std::string>> pending = {{root, ""}};
  while (!pending.empty()) {
    const auto [node, path] = pending.back();
    pending.pop_back();
    std::string whole;
    ASSERT_TRUE(trie->GetKeyByTraversableNodeId(node, &whole));
    EXPECT_EQ(whole, path);
    uint32_t key_id;
    // Only nodes that end a key map to a key id.
    if (trie->GetNodeIdByTraversableNodeId(node, &key_id)) {
      std::string key;
      ASSERT_TRUE(trie->GetKey(key_id, &key));
      EXPECT_EQ(key, path);
      keys.insert(key);
    }
    if (!trie->GetChildrenByTraversableNodeId(node, &labels, &ids)) continue;
    for (size_t i = 0; i < ids.size(); ++i) {
      std::string edge;
      ASSERT_TRUE(trie->GetIncomeEdgeByTraversableNodeId(ids[i], &edge));
      EXPECT_EQ(edge, labels[i]);
      pending.emplace_back(ids[i], path + labels[i]);
    }
  }
  EXPECT_EQ(keys, (std::set<std::string>{"apple", "apricot", "banana", "b"}));
  // "anana" is one multi-byte label below "b".
  std::string edge;
  uint32_t b_node = 0;
  ASSERT_TRUE(trie->GetChildrenByTraversableNodeId(root, &labels, &ids));
  for (size_t i = 0; i < labels.size(); ++i) {
    if (labels[i] == "b") b_node = ids[i];
  }
  ASSERT_TRUE(trie->GetChildrenByTraversableNodeId(b_node, &labels, &ids));
  ASSERT_EQ(labels, std::vector<std::string>{"anana"});
  ASSERT_TRUE(trie->GetIncomeEdgeByTraversableNodeId(ids[0], &edge));
  EXPECT_EQ(edge, "anana");
  // The root has no incoming edge, so its label is empty.
  ASSERT_TRUE(trie->GetIncomeEdgeByTraversableNodeId(root, &edge));
  EXPECT_EQ(edge, "");
  EXPECT_FALSE(trie->GetKeyByTraversableNodeId(1000000, &edge));
}

// --- Breadth-first lattice search ---------------------------------------------------------------

TrieInterface::BFSIteratorOptions Options(int lookup_type, int wildcard_char = -1) {
  TrieInterface::BFSIteratorOptions options;
  options.lookup_type = lookup_type;
  options.wildcard_char = wildcard_char;
  return options;
}

// Edges may start a match only at position 0, and each edge counts as one unit.
BFSIteratorInput Edge(int start, int end, absl::string_view text) {
  BFSIteratorInput edge;
  edge.start = start;
  edge.end = end;
  edge.text = text;
  edge.unit_count = 1;
  edge.can_start = start == 0;
  edge.can_continue = true;
  edge.continuable = true;
  return edge;
}

// One search result: the key as spelled by the lattice, the stored key for its id, and whether the
// match was exact. The ordering lets result lists be sorted before comparison.
struct Found {
  std::string key;
  std::string stored_key;  // the trie's key for the entry's node id
  bool exact;
  bool operator<(const Found& other) const {
    return std::tie(key, stored_key, exact) < std::tie(other.key, other.stored_key, other.exact);
  }
  bool operator==(const Found& other) const {
    return key == other.key && stored_key == other.stored_key && exact == other.exact;
  }
};

// Lists the entries that end at `position`, checking each node id against the trie's own key for
// that id.
std::vector<Found> EntriesAt(const TrieInterface& trie, TrieInterface::BFSIterator* it,
                             int position) {
  std::vector<Found> found;
  for (it->PrepareEntries(position); !it->Done(); it->Next()) {
    Found entry;
    EXPECT_TRUE(it->GetKey(&entry.key));
    uint32_t id = 0;
    EXPECT_TRUE(it->GetNodeId(&id));
    EXPECT_TRUE(trie.GetKey(id, &entry.stored_key));
    entry.exact = it->IsKeyExactMatch();
    found.push_back(entry);
  }
  return found;
}

std::vector<Found> Search(const TrieInterface& trie, const TrieInterface::BFSIteratorOptions& options,
                          const std::vector<BFSIteratorInput>& edges, int position) {
  BFSPtr it(trie.GetBFSIterator(options));
  EXPECT_NE(it, nullptr);
  if (it == nullptr) return {};
  for (const BFSIteratorInput& edge : edges) it->Add(edge);
  return EntriesAt(trie, it.get(), position);
}

TEST(MarisaTrieBFSTest, WildcardStandsForEachChild) {
  const auto trie = LoadedTrie({"ab", "ac", "ad", "b"});
  // "?" matches each child byte of "a" in turn. The reported key keeps the "?", while the stored
  // key names the real entry.
  const std::vector<Found> found = Search(*trie, Options(0, '?'), {Edge(0, 1, "a?")}, 1);
  EXPECT_EQ(found, (std::vector<Found>{{"a?", "ab", true}, {"a?", "ac", true},
                                       {"a?", "ad", true}}));
  // Without a wildcard, and with one that never occurs, "?" is a plain byte.
  for (int wildcard : {-1, 256, int{'#'}}) {
    EXPECT_TRUE(Search(*trie, Options(0, wildcard), {Edge(0, 1, "a?")}, 1).empty()) << wildcard;
    EXPECT_EQ(Search(*trie, Options(0, wildcard), {Edge(0, 1, "a"), Edge(1, 2, "b")}, 2),
              (std::vector<Found>{{"ab", "ab", true}}))
        << wildcard;
  }
}

TEST(MarisaTrieBFSTest, WildcardInsideAnEdgeTextSplitsIt) {
  const auto trie = LoadedTrie({"ab", "cb", "cd", "xyzw", "xqzw"});
  std::vector<Found> found = Search(*trie, Options(0, '?'), {Edge(0, 1, "?b")}, 1);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<Found>{{"?b", "ab", true}, {"?b", "cb", true}}));
  // A wildcard for the first byte of a multi-byte label, then the rest of it on later edges.
  found = Search(*trie, Options(0, '?'), {Edge(0, 1, "x?"), Edge(1, 2, "z"), Edge(2, 3, "w")}, 3);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<Found>{{"x?zw", "xqzw", true}, {"x?zw", "xyzw", true}}));
}

TEST(MarisaTrieBFSTest, PrefixCompletesALabelThePathEndsIn) {
  const auto trie = LoadedTrie({"international", "internet", "in", "out"});
  // Lookup type 1 is prefix search. "inte" ends inside a label, so both keys below it come back as
  // inexact completions.
  std::vector<Found> found = Search(*trie, Options(1), {Edge(0, 1, "in"), Edge(1, 2, "te")}, 2);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<Found>{{"international", "international", false},
                                       {"internet", "internet", false}}));
  found = Search(*trie, Options(1), {Edge(0, 1, "in")}, 1);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<Found>{{"in", "in", true},
                                       {"international", "international", false},
                                       {"internet", "internet", false}}));
}

// The same lattices searched in the editable double-array trie, whose search is independent of
// the succinct store, give the same entries.
TEST(MarisaTrieBFSTest, AgreesWithTheDoubleArrayTrie) {
  // Fixed seed so failures reproduce. There are 200 distinct keys over "a" to "c" of length 1 to
  // 7.
  std::mt19937 random(11);
  std::set<std::string> key_set;
  while (key_set.size() < 200) {
    std::string key;
    const int length = 1 + static_cast<int>(random() % 7);
    for (int i = 0; i < length; ++i) key.push_back(static_cast<char>('a' + random() % 3));
    key_set.insert(key);
  }
  const std::vector<std::string> keys(key_set.begin(), key_set.end());
  const auto marisa_trie = LoadedTrie(keys);
  DATrie da_trie;
  // The double-array trie gets the alphabet "abc" and "?" as its wildcard. The searches here pass
  // no wildcard.
  ASSERT_TRUE(da_trie.Initialize("abc", '?'));
  for (const std::string& key : keys) ASSERT_TRUE(da_trie.AddKeyValue(key, 1, nullptr, nullptr));

  size_t compared = 0;
  for (int round = 0; round < 40; ++round) {
    // Up to three edges between neighbouring positions, each of one to three bytes.
    std::vector<std::string> texts;
    std::vector<BFSIteratorInput> edges;
    // Edges hold views into `texts`, so the vector must never reallocate. Five positions with at
    // most three edges each make at most 15 texts, well under 64.
    texts.reserve(64);
    for (int position = 0; position < 5; ++position) {
      const int count = 1 + static_cast<int>(random() % 3);
      for (int k = 0; k < count; ++k) {
        std::string text;
        const int length = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + random() % 3));
        texts.push_back(text);
        edges.push_back(Edge(position, position + 1, texts.back()));
      }
    }
    for (int lookup_type : {0, 1}) {
      for (int position = 1; position <= 5; ++position) {
        std::vector<Found> got = Search(*marisa_trie, Options(lookup_type), edges, position);
        std::vector<Found> want = Search(da_trie, Options(lookup_type), edges, position);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        compared += want.size();
        EXPECT_EQ(got, want) << "round " << round << " type " << lookup_type << " position "
                             << position;
      }
    }
  }
  // Guards against lattices that reach no keys, which would make the agreement check pass
  // trivially.
  EXPECT_GT(compared, 100u) << "the lattices should reach many keys";
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

// The breadth-first lattice search, exercised through the editable double-array trie.
#include "i18n/input/engine/hmm/internal/storage/bfs_trie_iterator_base.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/da_trie.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using BFSPtr = std::unique_ptr<TrieInterface::BFSIterator, TrieObjectDeleter>;
using lib::lattice::EdgeStub;

// Builds a double-array trie over the lowercase letters, with '?' as the wildcard byte the trie
// understands; keys get the values 1, 2, 3 and so on in list order.
std::unique_ptr<DATrie> MakeTrie(const std::vector<std::string>& keys) {
  auto trie = std::make_unique<DATrie>();
  trie->Initialize("abcdefghijklmnopqrstuvwxyz", '?');
  int32_t value = 1;
  for (const std::string& key : keys) trie->AddKeyValue(key, value++, nullptr, nullptr);
  return trie;
}

// Lookup type 0 is the mode the tests use for exact keys only; every other option keeps its
// default.
TrieInterface::BFSIteratorOptions Options(int lookup_type = 0) {
  TrieInterface::BFSIteratorOptions options;
  options.lookup_type = lookup_type;
  return options;
}

// Each edge counts one unit and is continuable, so any path it creates may be extended;
// `can_start` lets it open a path at the root and `can_continue` lets it extend paths kept at its
// start.
BFSIteratorInput Edge(int start, int end, absl::string_view text, float weight, bool can_start,
                      bool can_continue, int edge_index = 0) {
  BFSIteratorInput edge;
  edge.start = start;
  edge.end = end;
  edge.text = text;
  edge.weight = weight;
  edge.unit_count = 1;
  edge.edge_index = edge_index;
  edge.can_start = can_start;
  edge.can_continue = can_continue;
  edge.continuable = true;
  return edge;
}

struct Entry {
  std::string key;
  uint32_t status_id;
  bool exact;
};

// Runs the PrepareEntries, Done, Next loop once and records each entry in enumeration order; the
// iterator is left done afterwards.
std::vector<Entry> EntriesAt(TrieInterface::BFSIterator* it, int position) {
  std::vector<Entry> entries;
  for (it->PrepareEntries(position); !it->Done(); it->Next()) {
    Entry entry;
    EXPECT_TRUE(it->GetKey(&entry.key));
    EXPECT_TRUE(it->GetStatusId(&entry.status_id));
    entry.exact = it->IsKeyExactMatch();
    entries.push_back(entry);
  }
  return entries;
}

std::vector<std::string> KeysAt(TrieInterface::BFSIterator* it, int position) {
  std::vector<std::string> keys;
  for (const Entry& entry : EntriesAt(it, position)) keys.push_back(entry.key);
  return keys;
}

// "a" may only start a path and "b" may only continue one, so the only path at position 2 is root,
// then "a", then "b".
TEST(BFSTrieIteratorTest, PathAcrossTwoEdges) {
  const auto trie = MakeTrie({"ab"});
  BFSPtr it(trie->GetBFSIterator(Options()));
  ASSERT_NE(it, nullptr);
  EXPECT_TRUE(it->Done());
  it->Add(Edge(0, 1, "a", 0.5f, true, false, 3));
  it->Add(Edge(1, 2, "b", 0.25f, false, true, 7));
  const std::vector<Entry> entries = EntriesAt(it.get(), 2);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key, "ab");
  EXPECT_TRUE(entries[0].exact);
  const uint32_t id = entries[0].status_id;
  lib::lattice::Range range;
  ASSERT_TRUE(it->GetPathRange(id, &range));
  EXPECT_EQ(range.start, 0);
  EXPECT_EQ(range.end, 2);
  float weight;
  ASSERT_TRUE(it->GetPathWeight(id, &weight));
  // 0.5 from the first edge plus 0.25 from the second.
  EXPECT_FLOAT_EQ(weight, 0.75f);
  EXPECT_EQ(it->GetInputEdgeCount(id), 2);
  std::vector<EdgeStub> path;
  ASSERT_TRUE(it->GetReversedLatticeEdgePath(id, &path));
  // Reversed order: the last edge first, each given as its end position and the caller's edge
  // index (7, then 3).
  EXPECT_EQ(path, (std::vector<EdgeStub>{{2, 7}, {1, 3}}));
  // Re-prepared because EntriesAt left the iterator done, and GetNodeId refuses when done.
  it->PrepareEntries(2);
  uint32_t node;
  ASSERT_TRUE(it->GetNodeId(&node));
  uint32_t expected;
  ASSERT_TRUE(trie->GetNodeId("ab", &expected));
  EXPECT_EQ(node, expected);
  // Position 1 holds the "a" status, but an exact lookup finds no key there.
  EXPECT_TRUE(KeysAt(it.get(), 1).empty()) << "\"a\" is not a key";
}

// The separator at 1 stops every extension from that position, and "b" cannot start a path, so
// nothing reaches 2.
TEST(BFSTrieIteratorTest, SeparatorStopsExtension) {
  const auto trie = MakeTrie({"ab"});
  BFSPtr it(trie->GetBFSIterator(Options()));
  it->SetSeparator(1);
  it->Add(Edge(0, 1, "a", 0, true, false));
  it->Add(Edge(1, 2, "b", 0, false, true));
  EXPECT_TRUE(KeysAt(it.get(), 2).empty());
}

TEST(BFSTrieIteratorTest, EpsilonEdgeCarriesStatuses) {
  const auto trie = MakeTrie({"a"});
  for (bool allow_epsilon : {true, false}) {
    TrieInterface::BFSIteratorOptions options = Options();
    options.allow_epsilon = allow_epsilon;
    BFSPtr it(trie->GetBFSIterator(options));
    it->Add(Edge(0, 1, "a", 1, true, false));
    // An epsilon edge cannot start here, so with epsilons off nothing reaches 2; with them on it
    // carries the "a" status forward unchanged.
    it->Add(Edge(1, 2, "", 2, false, true, 5));
    it->Add(Edge(2, 3, "", 0, false, true));
    const std::vector<Entry> entries = EntriesAt(it.get(), 2);
    if (!allow_epsilon) {
      EXPECT_TRUE(entries.empty());
      continue;
    }
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].key, "a");
    EXPECT_EQ(it->GetInputEdgeCount(entries[0].status_id), 2);
    float weight;
    ASSERT_TRUE(it->GetPathWeight(entries[0].status_id, &weight));
    // 1 from "a" plus 2 from the epsilon edge.
    EXPECT_FLOAT_EQ(weight, 3);
    std::vector<EdgeStub> path;
    ASSERT_TRUE(it->GetReversedLatticeEdgePath(entries[0].status_id, &path));
    EXPECT_EQ(path, (std::vector<EdgeStub>{{2, 5}, {1, 0}}));
    // A second epsilon edge carries the same status on to position 3.
    EXPECT_EQ(KeysAt(it.get(), 3), std::vector<std::string>{"a"});
  }
}

TEST(BFSTrieIteratorTest, DuplicateEdgeIsAbsorbed) {
  const auto trie = MakeTrie({"a"});
  for (bool allow_duplicate : {true, false}) {
    TrieInterface::BFSIteratorOptions options = Options();
    options.allow_duplicate = allow_duplicate;
    BFSPtr it(trie->GetBFSIterator(options));
    it->Add(Edge(0, 1, "a", 0, true, false));
    // Repeats the text of the edge that created the path; pushing it would need the prefix "aa",
    // which the trie lacks, so only absorption can make a status at 2.
    it->Add(Edge(1, 2, "a", 0, false, true));
    const std::vector<Entry> entries = EntriesAt(it.get(), 2);
    if (!allow_duplicate) {
      EXPECT_TRUE(entries.empty());
      continue;
    }
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].key, "a");
    lib::lattice::Range range;
    // The absorbed edge keeps the trie state at "a" but widens the path's lattice range to 0 to 2.
    ASSERT_TRUE(it->GetPathRange(entries[0].status_id, &range));
    EXPECT_EQ(range.start, 0);
    EXPECT_EQ(range.end, 2);
  }
}

// An edge's text is a view that must live only through the Add: the search keeps its own copy.
TEST(BFSTrieIteratorTest, EdgeTextNeedsToLiveOnlyThroughTheAdd) {
  const auto trie = MakeTrie({"ab", "abab"});
  TrieInterface::BFSIteratorOptions options = Options();
  options.allow_duplicate = true;  // compares the edge's text with the text of the previous edge
  BFSPtr it(trie->GetBFSIterator(options));
  for (int start : {0, 1}) {
    // Freed right after the Add: under AddressSanitizer, any later read of it is reported.
    auto text = std::make_unique<std::string>("ab");
    // The first edge can only start a path, the second can only continue one.
    it->Add(Edge(start, start + 1, *text, 0, start == 0, start > 0));
    text.reset();
  }
  // Two statuses end at 2: "abab" pushed through the trie, and the duplicate that absorbed the
  // second edge and stays at "ab"; the duplicate check read the first edge's text from the
  // iterator's own copy. The test does not fix their order.
  std::vector<std::string> keys = KeysAt(it.get(), 2);
  EXPECT_THAT(keys, testing::UnorderedElementsAre("abab", "ab"));
}

TEST(BFSTrieIteratorTest, PrefixModeCompletesFromTheMinimumUnits) {
  const auto trie = MakeTrie({"abd", "ab", "abc", "b"});
  TrieInterface::BFSIteratorOptions options = Options(TrieInterface::PREFIX_MATCH);
  options.prefix_match_min_units = 2;
  BFSPtr it(trie->GetBFSIterator(options));
  it->Add(Edge(0, 1, "a", 0, true, false));
  it->Add(Edge(1, 2, "b", 0, false, true));
  // At position 1 the path has 1 unit, below the minimum of 2, so no completions are offered, and
  // "a" is not a key.
  EXPECT_TRUE(KeysAt(it.get(), 1).empty()) << "one unit: exact keys only";
  const std::vector<Entry> entries = EntriesAt(it.get(), 2);
  // Only "ab", "abc" and "abd" continue the path; "b" is never reached because its edge cannot
  // start.
  ASSERT_EQ(entries.size(), 3u);
  // The exact key comes first, then completions in label order, though "abd" was inserted before
  // "abc".
  EXPECT_EQ(entries[0].key, "ab");
  EXPECT_TRUE(entries[0].exact);
  EXPECT_EQ(entries[1].key, "abc");
  EXPECT_FALSE(entries[1].exact);
  EXPECT_EQ(entries[2].key, "abd");
}

TEST(BFSTrieIteratorTest, WildcardByteMatchesEveryLabel) {
  const auto trie = MakeTrie({"ab", "ac", "b"});
  TrieInterface::BFSIteratorOptions options = Options();
  options.wildcard_char = '?';
  BFSPtr it(trie->GetBFSIterator(options));
  // '?' stands for any label after "a", so "ab" and "ac" match while "b" does not.
  it->Add(Edge(0, 1, "a?", 0, true, false));
  EXPECT_EQ(KeysAt(it.get(), 1), (std::vector<std::string>{"ab", "ac"}));

  // Raising the lowest byte the wildcard may match to 'c' leaves only "ac".
  options.wildcard_low_byte = 'c';
  BFSPtr narrow(trie->GetBFSIterator(options));
  narrow->Add(Edge(0, 1, "a?", 0, true, false));
  EXPECT_EQ(KeysAt(narrow.get(), 1), std::vector<std::string>{"ac"});

  options.wildcard_char = '*';  // not the trie's wildcard: matched literally
  BFSPtr literal(trie->GetBFSIterator(options));
  literal->Add(Edge(0, 1, "a?", 0, true, false));
  // '?' is then an ordinary byte, and no key contains it.
  EXPECT_TRUE(KeysAt(literal.get(), 1).empty());
}

TEST(BFSTrieIteratorTest, KeepsTheThousandHeaviestStatuses) {
  const auto trie = MakeTrie({"a"});
  BFSPtr it(trie->GetBFSIterator(Options()));
  // Fills position 1 to its capacity of 1000 statuses, weights 1 to 1000.
  for (int i = 1; i <= 1000; ++i) it->Add(Edge(0, 1, "a", static_cast<float>(i), true, false));
  // Lighter than every kept status, so it is dropped.
  it->Add(Edge(0, 1, "a", 0.5f, true, false));
  // Heavier than the weakest kept status (weight 1), which it replaces.
  it->Add(Edge(0, 1, "a", 5000.0f, true, false));
  std::vector<float> weights;
  for (const Entry& entry : EntriesAt(it.get(), 1)) {
    float weight;
    ASSERT_TRUE(it->GetPathWeight(entry.status_id, &weight));
    weights.push_back(weight);
  }
  ASSERT_EQ(weights.size(), 1000u);
  EXPECT_THAT(weights, testing::Contains(5000.0f));
  EXPECT_THAT(weights, testing::Not(testing::Contains(0.5f)));
  EXPECT_THAT(weights, testing::Not(testing::Contains(1.0f))) << "the weakest is replaced";
}

TEST(BFSTrieIteratorTest, ResetFromForgetsLaterPositions) {
  const auto trie = MakeTrie({"a", "ab", "abc"});
  BFSPtr it(trie->GetBFSIterator(Options()));
  it->Add(Edge(0, 1, "a", 0, true, false));
  it->Add(Edge(1, 2, "b", 0, false, true));
  it->Add(Edge(2, 3, "c", 0, false, true));
  ASSERT_TRUE(it->PrepareEntries(3));
  // Drops the statuses, edges and separators of positions 2 and up, and ends the cursor that sat
  // at 3.
  it->ResetFrom(2);
  EXPECT_TRUE(it->Done());
  EXPECT_EQ(KeysAt(it.get(), 1), std::vector<std::string>{"a"});
  EXPECT_TRUE(KeysAt(it.get(), 2).empty());
  EXPECT_TRUE(KeysAt(it.get(), 3).empty());
  // Position 1 survived, so re-adding the edge rebuilds position 2 from it.
  it->Add(Edge(1, 2, "b", 0, false, true));
  EXPECT_EQ(KeysAt(it.get(), 2), std::vector<std::string>{"ab"});
}

TEST(BFSTrieIteratorTest, UnknownStatusIdsAndPositionsAreRefused) {
  const auto trie = MakeTrie({"a"});
  BFSPtr it(trie->GetBFSIterator(Options()));
  it->Add(Edge(0, 1, "a", 0, true, false));
  lib::lattice::Range range;
  // Id 1 is index 0 at position 1, the single status there.
  EXPECT_TRUE(it->GetPathRange(1, &range));
  // Index 1 at position 1 does not exist.
  EXPECT_FALSE(it->GetPathRange((1u << 16) | 1, &range));
  // Position 7 has no statuses.
  EXPECT_FALSE(it->GetPathRange(7, &range));
  std::vector<EdgeStub> path = {{9, 9}};
  EXPECT_FALSE(it->GetReversedLatticeEdgePath(5, &path));
  // The path is cleared even when the id is refused.
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(it->GetInputEdgeCount(5), 0);
  // Positions a status cannot hold, and backward edges, are ignored.
  it->Add(Edge(0, 40000, "a", 0, true, false));
  it->Add(Edge(-1, 2, "a", 0, true, false));
  // An edge must end after its start, so this one and the next are ignored.
  it->Add(Edge(3, 3, "a", 0, true, false));
  it->Add(Edge(3, 2, "a", 0, true, false));
  EXPECT_FALSE(it->PrepareEntries(40000 & 0xFFFF));
  // Both edges ending at 2 were ignored, so position 2 is empty.
  EXPECT_FALSE(it->PrepareEntries(2));
  EXPECT_FALSE(it->PrepareEntries(-4));
  // The original "a" status at position 1 is untouched by the ignored edges.
  EXPECT_TRUE(it->PrepareEntries(1));
}

class CountingPruner : public BFSPrunerInterface {
 public:
  // Prunes any path whose weight would exceed 1.
  bool CanPrune(int /*start*/, int /*end*/, float weight) const override { return weight > 1; }
  void ResetFrom(int /*position*/) override {}
};

class EvenTagArbiter : public BFSPathArbiterInterface {
 public:
  // Vetoes every edge whose text is "c", at the root as well as on extensions.
  bool ShouldAppendInput(uint32_t /*tag*/, const BFSIteratorInput& edge) const override {
    return edge.text != "c";
  }
  // Completions are allowed only for paths with tag 2.
  bool ShouldTriggerPrefixMatch(int /*position*/, uint32_t tag) const override {
    return tag == 2;
  }
  // Tags start at 0 for a root start and grow by one per edge, so a tag counts the path's edges.
  uint32_t GetNewTag(uint32_t tag, const BFSIteratorInput& /*edge*/) const override {
    return tag + 1;
  }
};

TEST(BFSTrieIteratorTest, PrunerAndArbiterVetoPaths) {
  const auto trie = MakeTrie({"ab", "abc", "c"});
  BFSPtr pruned(trie->GetBFSIterator(Options()));
  CountingPruner pruner;
  pruned->SetPruner(&pruner);
  // Weight 1 is not above the limit, so this status survives.
  pruned->Add(Edge(0, 1, "a", 1, true, false));
  // The extension would weigh 1.5 and is pruned, leaving position 2 empty.
  pruned->Add(Edge(1, 2, "b", 0.5f, false, true));
  EXPECT_TRUE(KeysAt(pruned.get(), 2).empty());

  EvenTagArbiter arbiter;
  TrieInterface::BFSIteratorOptions options = Options(TrieInterface::PREFIX_MATCH);
  options.path_arbiter = &arbiter;
  BFSPtr it(trie->GetBFSIterator(options));
  it->Add(Edge(0, 1, "a", 0, true, false));
  it->Add(Edge(1, 2, "b", 0, false, true));
  it->Add(Edge(0, 1, "c", 0, true, false));
  // The two-edge path has tag 2, so the completion "abc" follows the exact key "ab".
  EXPECT_EQ(KeysAt(it.get(), 2), (std::vector<std::string>{"ab", "abc"}));
  EXPECT_TRUE(KeysAt(it.get(), 1).empty()) << "tag 1 gets no completions and \"c\" is vetoed";
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

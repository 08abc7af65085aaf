/*
 * Checks the lattice's list bookkeeping by reading back, in list order, the values of the nodes in
 * a begin or end list, and inserts single nodes through `AddNode`. The cases cover the empty key,
 * insertion order and end clamping, and shrinking and growing the key along with the cache
 * numbers. They also cover `UpdateKey`'s choice between reuse and rebuild, pruning by
 * `ResetNodeCost`, and chunk reuse in the allocator across `Clear`. The rest check the text
 * `DebugString` builds from hand-set `prev` links and costs, and the checks that stop the process
 * on positions past the key.
 */
#include "i18n/cjk/ja/i18n_kestrin/converter/lattice.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace i18n_kestrin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The values of the nodes beginning (ending) at `pos`, in list order.
std::vector<std::string> BeginValues(const Lattice& lattice, size_t pos) {
  std::vector<std::string> values;
  for (const Node* node = lattice.begin_nodes(pos); node != nullptr; node = node->bnext) {
    values.push_back(node->value);
  }
  return values;
}

std::vector<std::string> EndValues(const Lattice& lattice, size_t pos) {
  std::vector<std::string> values;
  for (const Node* node = lattice.end_nodes(pos); node != nullptr; node = node->enext) {
    values.push_back(node->value);
  }
  return values;
}

// Only key and value are set before inserting; `Insert` fills in the positions and resets cost and
// path links.
Node* AddNode(Lattice* lattice, size_t pos, const std::string& key, const std::string& value) {
  Node* node = lattice->NewNode();
  node->key = key;
  node->value = value;
  lattice->Insert(pos, node);
  return node;
}

TEST(LatticeTest, EmptyKeyHasBothSentenceNodesAtZero) {
  Lattice lattice;
  EXPECT_FALSE(lattice.has_lattice());
  lattice.SetKey("");
  ASSERT_TRUE(lattice.has_lattice());
  const Node* bos = lattice.bos_nodes();
  const Node* eos = lattice.eos_nodes();
  ASSERT_NE(bos, nullptr);
  ASSERT_NE(eos, nullptr);
  // With an empty key both sentence nodes sit at position 0: the start node in the end list and
  // the end node in the begin list.
  EXPECT_EQ(bos, lattice.end_nodes(0));
  EXPECT_EQ(eos, lattice.begin_nodes(0));
  EXPECT_EQ(bos->node_type, Node::BOS_NODE);
  EXPECT_EQ(bos->value, "BOS");
  EXPECT_EQ(eos->node_type, Node::EOS_NODE);
  EXPECT_EQ(eos->value, "EOS");
  EXPECT_EQ(eos->begin_pos, 0);
  EXPECT_EQ(eos->end_pos, 0);
  EXPECT_EQ(eos->bnext, nullptr);
}

TEST(LatticeTest, InsertLinksBothListsAndClampsTheEnd) {
  Lattice lattice;
  lattice.SetKey("abcd");
  EXPECT_EQ(lattice.eos_nodes()->begin_pos, 4);
  Node* ab = AddNode(&lattice, 0, "ab", "ab");
  Node* past = AddNode(&lattice, 2, "cdef", "cdef");
  EXPECT_EQ(ab->begin_pos, 0);
  EXPECT_EQ(ab->end_pos, 2);
  EXPECT_EQ(past->begin_pos, 2);
  EXPECT_EQ(past->end_pos, 4);  // clamped to the key
  EXPECT_THAT(EndValues(lattice, 4), ElementsAre("cdef"));

  // Later inserts come first, in the begin list and in the end list.
  AddNode(&lattice, 0, "ab", "AB");
  AddNode(&lattice, 1, "b", "b");
  EXPECT_THAT(BeginValues(lattice, 0), ElementsAre("AB", "ab"));
  // End list 2: `b` (1 to 2) was inserted last, so it comes before `AB` and then `ab`.
  EXPECT_THAT(EndValues(lattice, 2), ElementsAre("b", "AB", "ab"));
}

TEST(LatticeTest, InsertTakesAWholeList) {
  Lattice lattice;
  lattice.SetKey("abc");
  AddNode(&lattice, 1, "b", "old");
  Node* first = lattice.NewNode();
  Node* second = lattice.NewNode();
  first->key = "bc";
  first->value = "first";
  // A two-node chain; its `cost` of 5 shows that `Insert` zeroes it.
  first->bnext = second;
  first->cost = 5;
  second->key = "b";
  second->value = "second";
  lattice.Insert(1, first);
  EXPECT_THAT(BeginValues(lattice, 1), ElementsAre("first", "second", "old"));
  EXPECT_THAT(EndValues(lattice, 3), ElementsAre("first"));
  // The chain's nodes end at different positions: `first` (bc) at 3 and `second` (b) at 2, where
  // it comes before `old`.
  EXPECT_THAT(EndValues(lattice, 2), ElementsAre("second", "old"));
  EXPECT_EQ(first->cost, 0);
}

TEST(LatticeTest, ShrinkKeyDropsNodesEndingPastTheNewEnd) {
  Lattice lattice;
  lattice.SetKey("abcd");
  AddNode(&lattice, 0, "abcd", "whole");
  AddNode(&lattice, 0, "ab", "ab");
  AddNode(&lattice, 0, "abc", "abc");
  AddNode(&lattice, 2, "cd", "cd");
  // Every cache number starts at 10, so the clamp to the distance from the new end is visible.
  for (size_t pos = 0; pos <= 4; ++pos) lattice.SetCacheInfo(pos, 10);

  // To the same length: nothing changes.
  const Node* eos = lattice.eos_nodes();
  lattice.ShrinkKey(4);
  // The same length returns early, so the sentence-end node is not replaced.
  EXPECT_EQ(lattice.eos_nodes(), eos);
  EXPECT_THAT(BeginValues(lattice, 0), ElementsAre("abc", "ab", "whole"));

  // Shrinking to 2 drops `whole` (ends at 4) and `abc` (ends at 3) from list 0 and clears `cd`,
  // which begins at 2.
  lattice.ShrinkKey(2);
  EXPECT_EQ(lattice.key(), "ab");
  EXPECT_THAT(BeginValues(lattice, 0), ElementsAre("ab"));
  EXPECT_EQ(lattice.eos_nodes()->begin_pos, 2);
  EXPECT_THAT(BeginValues(lattice, 2), ElementsAre("EOS"));
  EXPECT_THAT(EndValues(lattice, 2), ElementsAre("ab"));
  // min(10, 2 - 0) = 2 and min(10, 2 - 1) = 1; position 2 is the new end and becomes 0.
  EXPECT_EQ(lattice.cache_info(0), 2u);
  EXPECT_EQ(lattice.cache_info(1), 1u);
  EXPECT_EQ(lattice.cache_info(2), 0u);
}

TEST(LatticeTest, AddSuffixStartsTheNewPositionsEmpty) {
  Lattice lattice;
  lattice.SetKey("ab");
  AddNode(&lattice, 0, "ab", "ab");
  lattice.AddSuffix("cd");
  EXPECT_EQ(lattice.key(), "abcd");
  EXPECT_THAT(BeginValues(lattice, 0), ElementsAre("ab"));
  // Position 2 was the old end: its sentence-end node is gone and nothing begins there yet.
  EXPECT_THAT(BeginValues(lattice, 2), IsEmpty());
  EXPECT_THAT(BeginValues(lattice, 4), ElementsAre("EOS"));
  EXPECT_THAT(EndValues(lattice, 0), ElementsAre("BOS"));
  // The node ending at the old end keeps its end-list entry.
  EXPECT_THAT(EndValues(lattice, 2), ElementsAre("ab"));
}

TEST(LatticeTest, UpdateKeyReusesALongSharedPrefix) {
  Lattice lattice;
  lattice.SetKey("東京都");
  AddNode(&lattice, 0, "東京", "とうきょう");
  AddNode(&lattice, 3, "京都", "きょうと");
  // 東京 (6 of 9 bytes) is shared: its node stays, the node ending past it goes.
  lattice.UpdateKey("東京タワー");
  EXPECT_EQ(lattice.key(), "東京タワー");
  EXPECT_THAT(BeginValues(lattice, 0), ElementsAre("とうきょう"));
  // 京都 ended at byte 9, past the 6 shared bytes, so it was dropped.
  EXPECT_THAT(BeginValues(lattice, 3), IsEmpty());
  EXPECT_EQ(lattice.eos_nodes()->begin_pos, lattice.key().size());

  // 東 (3 of 15 bytes) is not more than half: a new lattice.
  lattice.UpdateKey("東北");
  EXPECT_EQ(lattice.key(), "東北");
  EXPECT_THAT(BeginValues(lattice, 0), IsEmpty());
}

TEST(LatticeTest, UpdateKeyComparesWholeCharacters) {
  Lattice lattice;
  // あ (E3 81 82) and ぃ (E3 81 83) share two bytes but no character.
  lattice.SetKey("あ");
  AddNode(&lattice, 0, "あ", "a");
  lattice.UpdateKey("ぃ");
  // No character is shared, so the lattice is rebuilt and the old node is gone.
  EXPECT_THAT(BeginValues(lattice, 0), IsEmpty());
}

TEST(LatticeTest, UpdateKeyRebuildsALargeLattice) {
  Lattice lattice;
  lattice.SetKey("abcd");
  AddNode(&lattice, 0, "ab", "ab");
  // With the two sentence nodes and `ab` the count reaches 8195, above the 8192 limit, so the
  // shared prefix `abc` is not reused.
  for (int i = 0; i < 8192; ++i) lattice.NewNode();
  lattice.UpdateKey("abcx");
  EXPECT_THAT(BeginValues(lattice, 0), IsEmpty());
  EXPECT_EQ(lattice.node_allocator()->node_count(), 2u);  // the two sentence nodes
}

TEST(LatticeTest, ResetNodeCostKeepsOnlyMarkedNodes) {
  Lattice lattice;
  lattice.SetKey("abc");
  Node* kept = AddNode(&lattice, 0, "ab", "kept");
  AddNode(&lattice, 0, "a", "dropped");  // heads the begin list at 0
  AddNode(&lattice, 0, "abc", "dropped too");
  kept->attributes = Node::KEEP_ON_RESET;
  kept->wcost = 99;
  kept->raw_wcost = 7;
  // Begin list 0 holds `dropped too`, `dropped`, `kept`; because `prev` stays null past removals,
  // each removed node is the head when it is reached.
  lattice.ResetNodeCost();
  EXPECT_THAT(BeginValues(lattice, 0), ElementsAre("kept"));
  EXPECT_THAT(EndValues(lattice, 0), ElementsAre("BOS"));
  EXPECT_THAT(EndValues(lattice, 1), IsEmpty());
  // Only `kept` survives; end lists 1 and 3 lose `dropped` and `dropped too`.
  EXPECT_THAT(EndValues(lattice, 2), ElementsAre("kept"));
  EXPECT_THAT(EndValues(lattice, 3), IsEmpty());
  EXPECT_THAT(BeginValues(lattice, 3), ElementsAre("EOS"));
  // The word cost goes back from 99 to `raw_wcost` 7.
  EXPECT_EQ(kept->wcost, 7);
}

TEST(LatticeTest, ClearKeepsTheFirstChunk) {
  Lattice lattice;
  NodeAllocator* allocator = lattice.node_allocator();
  // No chunk exists until the first node is needed.
  EXPECT_EQ(allocator->chunk_count(), 0u);
  lattice.SetKey("a");  // two sentence nodes
  EXPECT_EQ(allocator->chunk_count(), 1u);
  lattice.Clear();
  // `Clear` zeroes the lattice's count of nodes handed out.
  EXPECT_EQ(allocator->node_count(), 0u);

  // At most 1023 nodes of a chunk are handed out.
  Node* first = lattice.NewNode();
  for (int i = 2; i <= 1023; ++i) lattice.NewNode();
  EXPECT_EQ(allocator->chunk_count(), 1u);
  Node* node_1024 = lattice.NewNode();
  EXPECT_EQ(allocator->chunk_count(), 2u);
  // The 1024th node lies outside the 1024 slots that start at `first`.
  EXPECT_TRUE(node_1024 < first || node_1024 >= first + 1024);
  EXPECT_EQ(allocator->node_count(), 1024u);

  // The nodes of the first chunk are reused, reset.
  first->value = "stale";
  lattice.Clear();
  // After `Clear` one chunk remains, and the first node handed out reuses the storage of `first`.
  EXPECT_EQ(allocator->chunk_count(), 1u);
  Node* reused = lattice.NewNode();
  EXPECT_EQ(reused, first);
  // `NewNode` resets the reused node, so the stale value is gone.
  EXPECT_EQ(reused->value, "");
}

TEST(LatticeTest, DebugStringExplainsTheBestPath) {
  Lattice lattice;
  EXPECT_EQ(lattice.DebugString(), "");
  // Best path BOS A C EOS; B D lost to A at position 2.
  lattice.SetKey("abc");
  Node* a = AddNode(&lattice, 0, "ab", "A");
  Node* b = AddNode(&lattice, 0, "a", "B");
  Node* c = AddNode(&lattice, 2, "c", "C");
  Node* d = AddNode(&lattice, 1, "b", "D");
  Node* bos = lattice.bos_nodes();
  Node* eos = lattice.eos_nodes();
  const auto set = [](Node* node, Node* prev, int32_t wcost, int32_t cost) {
    node->prev = prev;
    node->wcost = wcost;
    node->cost = cost;
  };
  set(a, bos, 10, 15);
  // Only A gets part-of-speech ids, so only its text shows non-zero lid and rid.
  a->lid = 1;
  a->rid = 2;
  set(c, a, 3, 25);
  set(eos, c, 0, 30);
  set(b, bos, 1, 4);
  set(d, b, 2, 40);

  // Connection costs follow from the costs set above: A 15 - 0 - 10 = 5, C 25 - 15 - 3 = 7, EOS 30
  // - 25 - 0 = 5, B 4 - 0 - 1 = 3, D 40 - 4 - 2 = 34.
  const std::string bos_text = "[con:0][lid:0]\"BOS\"[wcost:0][cost:0][rid:0]";
  const std::string a_text = "[con:5][lid:1]\"A\"[wcost:10][cost:15][rid:2]";
  const std::string c_text = "[con:7][lid:0]\"C\"[wcost:3][cost:25][rid:0]";
  const std::string best = "Best path: " + bos_text + a_text + c_text +
                           "[con:5][lid:0]\"EOS\"[wcost:0][cost:30][rid:0]\n";
  EXPECT_EQ(lattice.DebugString(), best);

  // Display node B (0 to 1): at best node C, end list 2 holds D and then A. D's path BOS B D holds
  // B, so it is reported with C's wcost 3 against BOS A. A begins at 0, before B's end at 1, so
  // the walk stops there.
  Lattice::SetDebugDisplayNode(0, 1, "B");
  EXPECT_EQ(lattice.DebugString(),
            best + "The path " + bos_text + "[con:3][lid:0]\"B\"[wcost:1][cost:4][rid:0]" +
                "[con:34][lid:0]\"D\"[wcost:2][cost:40][rid:0]" +
                " ( + connection cost + wcost: 3)\nwas defeated by the path \n" + bos_text +
                a_text + " connecting to the node " + c_text + "\n");
  Lattice::ResetDebugDisplayNode();
  // Emptying the value switches the explanation off.
  EXPECT_EQ(lattice.DebugString(), best);
}

TEST(LatticeDeathTest, PositionsBeyondTheKeyAreProgrammingErrors) {
  Lattice lattice;
  lattice.SetKey("abc");
  // Position 3 equals the key's length and is allowed.
  EXPECT_EQ(lattice.cache_info(3), 0u);
  // The death messages match the text of the failed CHECK.
  EXPECT_DEATH(lattice.cache_info(4), "pos <= key_.size\\(\\)");
  EXPECT_DEATH(lattice.SetCacheInfo(4, 1), "pos <= key_.size\\(\\)");
  EXPECT_DEATH(lattice.ShrinkKey(4), "new_len <= old_len");
}

}  // namespace
}  // namespace i18n_kestrin

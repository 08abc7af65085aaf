/*
 * Tests for Batch, which takes (sequence_length_ub, batch_size_ub, reverse_ids, time_major) as the
 * death test's messages and the named arguments show. The cases cover an empty batch, the cutting
 * and reversing of ids, the two matrix layouts, refusals that leave the batch unchanged, and the
 * parsing of tab-separated text lines. Results are read only through the accessors: ids, padding,
 * lengths, tokens, size and max_length.
 */
#include "quillmere/device/mt/embedded/batch.h"

#include <cstdint>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace quillmere {
namespace device {
namespace mt {
namespace embedded {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds `count` placeholder tokens. The token count need not match the id count: some tests pair
// one token with several ids.
std::vector<std::string> Tokens(int count) { return std::vector<std::string>(count, "t"); }

TEST(BatchTest, StartsEmpty) {
  // A batch of 2 positions by 3 slots holds 2 x 3 = 6 ids and 6 padding values. Before any add
  // these are all 0 and all 1. There is one length and one token list per slot.
  const Batch batch(2, 3, false, true);
  EXPECT_EQ(batch.size(), 0);
  EXPECT_EQ(batch.max_length(), 0);
  EXPECT_THAT(batch.ids(), ElementsAre(0, 0, 0, 0, 0, 0));
  EXPECT_THAT(batch.padding(), ElementsAre(1, 1, 1, 1, 1, 1));
  EXPECT_THAT(batch.lengths(), ElementsAre(0, 0, 0));
  EXPECT_EQ(batch.tokens().size(), 3u);
}

TEST(BatchTest, CutKeepsTheLastId) {
  // With room for 10 ids, the ids 1 to 12 keep the first 9 and then the final id 12. So 10 and 11
  // are dropped and the stored length is 10.
  Batch batch(10, 1, false, false);
  std::vector<int32_t> ids;
  for (int id = 1; id <= 12; ++id) ids.push_back(id);
  ASSERT_TRUE(batch.AddSequence(Tokens(12), ids));
  EXPECT_THAT(batch.ids(), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 12));
  EXPECT_THAT(batch.lengths(), ElementsAre(10));
  EXPECT_EQ(batch.max_length(), 10);
}

TEST(BatchTest, ReversesAllButTheLastId) {
  struct Case {
    std::vector<int32_t> ids;
    std::vector<int32_t> want;
  };
  // Sequences of one or two ids come back unchanged, since only the ids before the last are
  // reversed. Under a bound of 4, the six-id case is first cut to {1, 2, 3, 8}.
  for (const Case& c : std::vector<Case>{{{5, 6, 7, 2}, {7, 6, 5, 2}},
                                         {{9}, {9}},
                                         {{3, 2}, {3, 2}},
                                         // Cut first, then reversed.
                                         {{1, 2, 3, 4, 5, 8}, {3, 2, 1, 8}}}) {
    Batch batch(4, 1, /*reverse_ids=*/true, false);
    // One token against several ids is accepted.
    ASSERT_TRUE(batch.AddSequence(Tokens(1), c.ids));
    const std::vector<int32_t> stored(batch.ids().begin(),
                                      batch.ids().begin() + batch.lengths()[0]);
    EXPECT_EQ(stored, c.want);
  }
}

TEST(BatchTest, Layouts) {
  struct Case {
    bool time_major;
    std::vector<int32_t> ids;
    std::vector<float> padding;
  };
  // The batch has 3 positions by 2 slots after adding {4, 5} and {6}. The time-major layout stores
  // position by position, slot 0 then slot 1 at each position. The other layout stores slot by
  // slot. Padding is 0 exactly where an id was stored.
  for (const Case& c : std::vector<Case>{{true, {4, 6, 5, 0, 0, 0}, {0, 0, 0, 1, 1, 1}},
                                         {false, {4, 5, 0, 6, 0, 0}, {0, 0, 1, 0, 1, 1}}}) {
    Batch batch(3, 2, false, c.time_major);
    ASSERT_TRUE(batch.AddSequence({"a", "b"}, {4, 5}));
    ASSERT_TRUE(batch.AddSequence({"c"}, {6}));
    EXPECT_EQ(batch.ids(), c.ids) << "time_major " << c.time_major;
    EXPECT_EQ(batch.padding(), c.padding) << "time_major " << c.time_major;
    EXPECT_THAT(batch.lengths(), ElementsAre(2, 1));
    EXPECT_EQ(batch.max_length(), 2);
    EXPECT_EQ(batch.size(), 2);
    EXPECT_THAT(batch.tokens()[0], ElementsAre("a", "b"));
    EXPECT_THAT(batch.tokens()[1], ElementsAre("c"));
  }
}

TEST(BatchTest, RefusesWithoutChange) {
  Batch batch(3, 2, false, true);
  ASSERT_TRUE(batch.AddSequence({"a"}, {4}));
  // An empty id list and an empty token list are both refused. Neither one takes a slot, since the
  // later add of {"c"} still succeeds.
  EXPECT_FALSE(batch.AddSequence({"b"}, {}));
  EXPECT_FALSE(batch.AddSequence({}, {5}));
  ASSERT_TRUE(batch.AddSequence({"c"}, {6}));
  const std::vector<int32_t> ids = batch.ids();
  // Both slots are full, so the third sequence is refused and the stored ids and token lists stay
  // as they were.
  EXPECT_FALSE(batch.AddSequence({"d"}, {7}));
  EXPECT_EQ(batch.ids(), ids);
  EXPECT_EQ(batch.size(), 2);
  EXPECT_THAT(batch.tokens()[1], ElementsAre("c"));
}

TEST(BatchTest, AddSequencesFromText) {
  Batch batch(4, 3, false, false);
  // Each line holds one sequence, with tokens and ids split by a tab and each list split by
  // spaces; the blank line is skipped. With 4 positions by 3 slots in the slot-by-slot layout,
  // slot 0 holds 1, 2 and slot 1 holds 3, each padded to 4 entries.
  EXPECT_TRUE(batch.AddSequencesFromText("a b\t1 2\n\nc\t3"));
  EXPECT_EQ(batch.size(), 2);
  EXPECT_THAT(batch.tokens()[0], ElementsAre("a", "b"));
  EXPECT_THAT(batch.ids(), ElementsAre(1, 2, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0));
  // Empty text adds nothing and still succeeds.
  EXPECT_TRUE(batch.AddSequencesFromText(""));
  EXPECT_EQ(batch.size(), 2);
}

TEST(BatchTest, AddSequencesFromTextStopsAtTheFirstBadLine) {
  struct Case {
    const char* text;
    int added;
  };
  // Each case keeps the sequences from the lines before the first bad one. The bad lines are: a
  // line without a tab, a non-numeric id, a second tab, an id too large for int32, an empty id
  // list, and a fourth line for a batch of three slots.
  for (const Case& c : std::vector<Case>{{"a\t1\nno tab here\nb\t2", 1},
                                         {"a\t1\nb\tx\nc\t3", 1},
                                         {"a\t1\tb", 0},
                                         {"a\t99999999999", 0},
                                         {"a\t\nb\t2", 0},
                                         {"a\t1\nb\t2\nc\t3\nd\t4", 3}}) {
    Batch batch(4, 3, false, false);
    EXPECT_FALSE(batch.AddSequencesFromText(c.text)) << c.text;
    EXPECT_EQ(batch.size(), c.added) << c.text;
  }
}

TEST(BatchDeathTest, NonPositiveBounds) {
  // A zero sequence bound and a negative slot bound both end the process with the failed
  // condition's text.
  EXPECT_DEATH(Batch(0, 1, false, false), "sequence_length_ub_ > 0");
  EXPECT_DEATH(Batch(1, -1, false, false), "batch_size_ub_ > 0");
}

}  // namespace
}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace quillmere

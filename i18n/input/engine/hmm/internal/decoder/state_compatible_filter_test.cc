/*
 * Builds small state lattices with CompositionFixture, selects states through its selection
 * manager and checks StateCompatibleFilter against them. The tests cover prefix and exact
 * judgments, the part of a word past the selection, the switch that ignores overlaps, texts of
 * explicit ranges, the per-range cache and its Reset, and ranges that share a start vertex.
 */
#include "i18n/input/engine/hmm/internal/decoder/state_compatible_filter.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/composition_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using composition_testing::CompositionFixture;
using lib::lattice::Range;

// With nothing selected the selection end is 0, so a state at vertex 0 passes both ways with its
// whole word, while one starting at 1 lies past the end.
TEST(StateCompatibleFilterTest, EmptySelectionAcceptsOnlyStatesStartingAtZero) {
  CompositionFixture f;
  const DecodingState* first = f.AddState(0, 1, "a");
  const DecodingState* second = f.AddState(1, 2, "b");
  StateCompatibleFilter filter(f.state_selections);
  EXPECT_TRUE(filter.IsStateCompatible(*first));
  EXPECT_TRUE(filter.IsStateCompatible(*first, /*exact=*/true));
  EXPECT_FALSE(filter.IsStateCompatible(*second));
  EXPECT_EQ(filter.GetStateCompatibleString(*first), "a");
}

// "ab" over [0, 2] is selected; the lattice carries on to vertex 3 through "c".
class SelectedAbTest : public ::testing::Test {
 protected:
  SelectedAbTest() {
    ab_ = f_.AddState(0, 2, "ab");
    abc_ = f_.AddState(0, 3, "abc");
    // Same text as ab_ but over one more vertex, to check a span that adds input without adding
    // characters.
    ab_long_ = f_.AddState(0, 3, "ab");
    c_ = f_.AddState(2, 3, "c");
    // A state with no word, starting where the selection ends.
    wordless_ = f_.AddWordlessState(2, 3);
    int first_changed = 0;
    EXPECT_TRUE(f_.state_selections.Select(*ab_, &first_changed));
    EXPECT_EQ(f_.state_selections.GetSelectedRange().end, 2);
  }

  CompositionFixture f_;
  const DecodingState* ab_;
  const DecodingState* abc_;
  const DecodingState* ab_long_;
  const DecodingState* c_;
  const DecodingState* wordless_;
  StateCompatibleFilter filter_{f_.state_selections};
};

TEST_F(SelectedAbTest, StatesAgainstTheSelectedText) {
  struct Case {
    const char* name;
    const DecodingState* state;
    bool prefix;
    bool exact;
    std::string compatible_string;
  };
  for (const Case& c : std::vector<Case>{
           {"abc over [0, 3] adds c", abc_, true, false, "c"},
           {"ab over [0, 3] spans more input without adding text", ab_long_, false, false, ""},
           {"ab over [0, 2] is the selection itself", ab_, true, true, ""},
           {"c starts at the selection's end", c_, true, true, "c"},
           {"a wordless state at the selection's end", wordless_, true, true, ""},
       }) {
    EXPECT_EQ(filter_.IsStateCompatible(*c.state), c.prefix) << c.name;
    EXPECT_EQ(filter_.IsStateCompatible(*c.state, /*exact=*/true), c.exact) << c.name;
    EXPECT_EQ(filter_.GetStateCompatibleString(*c.state), c.compatible_string) << c.name;
  }
}

TEST_F(SelectedAbTest, StateStartingPastTheSelectionIsRefused) {
  const DecodingState* later = f_.AddState(3, 4, "d");
  // It starts at 3, past the selection end 2, and is refused, yet the string query still hands
  // back its whole word because it starts at or after the end.
  EXPECT_FALSE(filter_.IsStateCompatible(*later));
  EXPECT_EQ(filter_.GetStateCompatibleString(*later), "d");
}

TEST_F(SelectedAbTest, IgnoringOverlapsAcceptsWithoutComparingWords) {
  filter_.SetIgnoreOverlappedRangeString(true);
  // ab_long_ starts inside the selection and is accepted without comparing words, and its whole
  // word counts as new.
  EXPECT_TRUE(filter_.IsStateCompatible(*ab_long_));
  EXPECT_EQ(filter_.GetStateCompatibleString(*ab_long_), "ab");
}

TEST_F(SelectedAbTest, SelectedStringOfARange) {
  EXPECT_EQ(filter_.GetSelectedCompatibleStringInRange(Range{0, 2}), "ab");
  // Both an empty range and a reversed one give "".
  EXPECT_EQ(filter_.GetSelectedCompatibleStringInRange(Range{1, 1}), "");
  EXPECT_EQ(filter_.GetSelectedCompatibleStringInRange(Range{2, 1}), "");
  // No selected path covers [0, 9], so the text is "".
  EXPECT_EQ(filter_.GetSelectedCompatibleStringInRange(Range{0, 9}), "")
      << "beyond the state lattice";
}

TEST(StateCompatibleFilterTest, ResetReadsTheSelectionAnew) {
  CompositionFixture f;
  const DecodingState* ab = f.AddState(0, 2, "ab");
  const DecodingState* xy = f.AddState(0, 2, "xy");
  int first_changed = 0;
  ASSERT_TRUE(f.state_selections.Select(*ab, &first_changed));
  StateCompatibleFilter filter(f.state_selections);
  EXPECT_EQ(filter.GetSelectedCompatibleStringInRange(Range{0, 2}), "ab");

  ASSERT_TRUE(f.state_selections.Select(*xy, &first_changed));
  // The first text of [0, 2] is still served from the cache after the selection changed.
  EXPECT_EQ(filter.GetSelectedCompatibleStringInRange(Range{0, 2}), "ab") << "still cached";
  filter.Reset();
  EXPECT_EQ(filter.GetSelectedCompatibleStringInRange(Range{0, 2}), "xy");
}

TEST(StateCompatibleFilterTest, RangesSharingAStartKeepTheirOwnText) {
  // Both query orders are run to show that caching [0, 4] first does not change the text of [0,
  // 2], nor the other way round.
  for (const bool longer_first : {false, true}) {
    CompositionFixture f;
    const DecodingState* a = f.AddState(0, 2, "a");
    const DecodingState* b = f.AddState(2, 4, "b");
    int first_changed = 0;
    ASSERT_TRUE(f.state_selections.Select(std::vector<lib::lattice::Path<DecodingState>>{{a, b}},
                                          &first_changed));
    StateCompatibleFilter filter(f.state_selections);
    if (longer_first) {
      EXPECT_EQ(filter.GetSelectedCompatibleStringInRange(Range{0, 4}), "ab");
    }
    EXPECT_EQ(filter.GetSelectedCompatibleStringInRange(Range{0, 2}), "a") << longer_first;
    EXPECT_EQ(filter.GetSelectedCompatibleStringInRange(Range{0, 4}), "ab") << longer_first;
  }
}

TEST(StateCompatibleFilterTest, StateOverTwoSelectedWordsIsJudgedByTheirJoinedText) {
  CompositionFixture f;
  const DecodingState* a = f.AddState(0, 2, "a");
  const DecodingState* b = f.AddState(2, 4, "b");
  const DecodingState* ab = f.AddState(0, 4, "ab");
  int first_changed = 0;
  ASSERT_TRUE(f.state_selections.Select(std::vector<lib::lattice::Path<DecodingState>>{{a, b}},
                                        &first_changed));
  StateCompatibleFilter filter(f.state_selections);
  // The text of (0, 2) is cached first; (0, 4) must still read "ab".
  EXPECT_TRUE(filter.IsStateCompatible(*a, /*exact=*/true));
  // ab over [0, 4] equals the joined text "a" + "b", so the exact test passes.
  EXPECT_TRUE(filter.IsStateCompatible(*ab, /*exact=*/true));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

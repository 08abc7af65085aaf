/*
 * Tests Segment and SegmentBuilder through a composition fixture. The fixture provides a state
 * lattice, a selection manager, a token builder whose tokens are set per state id, and a decoder
 * whose candidate types are set per state id. The tests cover default segments, range segments,
 * rebuilding a state segment over a range, copying a state's word and tokens, selection, the
 * auto-completion check and moving segments.
 */
#include "i18n/input/engine/hmm/internal/decoder/segment.h"

#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "testing/composition_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using composition_testing::CompositionFixture;
using lib::lattice::Range;

TEST(SegmentTest, DefaultSegmentIsEmpty) {
  Segment segment;
  EXPECT_TRUE(segment.tokens().empty());
  EXPECT_EQ(segment.state(), nullptr);
  EXPECT_EQ(segment.range().start, 0);
  EXPECT_EQ(segment.range().end, 0);
  EXPECT_FALSE(segment.converted());
  EXPECT_FALSE(segment.convertible());
  EXPECT_FALSE(segment.targeted());
  EXPECT_EQ(segment.converted_string(), "");
  // A default segment is not convertible, so IsTokenFullyMatched returns true without reading any
  // state.
  EXPECT_TRUE(segment.IsTokenFullyMatched());
}

TEST(SegmentTest, RangeSegmentHoldsOneTokenAndNoState) {
  CompositionFixture f;
  Segment segment(f.segment_builder, Range{1, 4});
  // The range segment holds exactly one token, which spans the segment's own range of 1 to 4.
  ASSERT_EQ(segment.tokens().size(), 1u);
  EXPECT_EQ(segment.tokens()[0].range.start, 1);
  EXPECT_EQ(segment.tokens()[0].range.end, 4);
  EXPECT_EQ(segment.state(), nullptr);
  EXPECT_EQ(segment.range().start, 1);
  EXPECT_EQ(segment.range().end, 4);
  EXPECT_FALSE(segment.converted());
  EXPECT_FALSE(segment.convertible());
  EXPECT_FALSE(segment.targeted());
  EXPECT_TRUE(segment.IsTokenFullyMatched());
}

TEST(SegmentTest, RangeSegmentKeepsItsConvertedStringAndReplacesEverythingElse) {
  CompositionFixture f;
  const DecodingState* ab = f.AddState(0, 2, "ab");
  Segment segment(f.segment_builder, ab);
  // Rebuilding over the range clears the state, the convertible flag and the tokens. The word "ab"
  // survives because GetSegmentFromRange leaves the converted string alone.
  f.segment_builder.GetSegmentFromRange(Range{2, 3}, &segment);
  EXPECT_EQ(segment.converted_string(), "ab");
  EXPECT_EQ(segment.state(), nullptr);
  EXPECT_FALSE(segment.convertible());
  EXPECT_EQ(segment.tokens().size(), 1u);
  segment.set_converted_string("x");
  EXPECT_EQ(segment.converted_string(), "x");
}

TEST(SegmentTest, StateSegmentCarriesTheStateWordAndTokens) {
  CompositionFixture f;
  const DecodingState* ab = f.AddState(0, 2, "ab");
  Token a, b;
  a.range = {0, 1};
  b.range = {1, 2};
  // The state's tokens are set by its id, so the segment's two tokens come from the token builder
  // rather than from splitting the range.
  f.token_builder.tokens[ab->id] = {a, b};
  Segment segment(f.segment_builder, ab);
  EXPECT_EQ(segment.state(), ab);
  EXPECT_EQ(segment.range().start, 0);
  EXPECT_EQ(segment.range().end, 2);
  EXPECT_TRUE(segment.convertible());
  EXPECT_FALSE(segment.converted()) << "nothing is selected";
  EXPECT_FALSE(segment.targeted());
  EXPECT_EQ(segment.converted_string(), "ab");
  ASSERT_EQ(segment.tokens().size(), 2u);
  EXPECT_EQ(segment.tokens()[1].range.start, 1);
  EXPECT_TRUE(segment.IsTokenFullyMatched());
}

TEST(SegmentTest, SelectedStateMakesAConvertedSegment) {
  CompositionFixture f;
  const DecodingState* ab = f.AddState(0, 2, "ab");
  const DecodingState* other = f.AddState(0, 2, "xy");
  int first_changed = 0;
  // Selecting ab marks only ab. other has the same range but is a different state, so its segment
  // stays unconverted.
  ASSERT_TRUE(f.state_selections.Select(*ab, &first_changed));
  EXPECT_TRUE(Segment(f.segment_builder, ab).converted());
  EXPECT_FALSE(Segment(f.segment_builder, other).converted());
}

TEST(SegmentTest, AutoCompletionStatesAreNotFullyMatched) {
  struct Case {
    int type;
    bool fully_matched;
  };
  // 4 and 6 are the two types the segment treats as auto-completion, and 2 and 7 are samples of
  // other types. A fresh fixture for each case keeps one case's type from leaking into the next.
  for (const Case& c : std::vector<Case>{{2, true}, {4, false}, {6, false}, {7, true}}) {
    CompositionFixture f;
    const DecodingState* state = f.AddState(0, 2, "ab");
    f.decoder.types[state->id] = c.type;
    EXPECT_EQ(Segment(f.segment_builder, state).IsTokenFullyMatched(), c.fully_matched)
        << "type " << c.type;
  }
}

TEST(SegmentTest, SegmentsMoveIntoVectors) {
  CompositionFixture f;
  const DecodingState* ab = f.AddState(0, 2, "ab");
  std::vector<Segment> segments;
  segments.emplace_back(f.segment_builder, ab);
  segments.emplace_back(f.segment_builder, Range{2, 3});
  // Segments are move-only. Moving out of segments[0] must leave segments[1] with its own range.
  Segment moved = std::move(segments[0]);
  EXPECT_EQ(moved.state(), ab);
  EXPECT_EQ(segments[1].range().end, 3);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

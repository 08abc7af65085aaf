/*
 * Tests SkippableViterbiDecoder on a real search, with a delegate that scores each state as
 * channel plus word score and records every state it scored. States are added in end-vertex order,
 * with FinishAddState after each vertex. The tests then check which states the search saw, the
 * fields of the joint state, and the unfolded best paths. They cover joining, offering an ordinary
 * state alone, one skippable state per start vertex, ResetFrom, and a decoder that was never
 * initialized.
 */
#include "i18n/input/engine/hmm/internal/decoder/skippable_viterbi_decoder.h"

#include <cstdint>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using SkippablePath = lib::viterbi::Path<DecodingState>;

// Scores a state by channel + word score and records every state the search scored.
class RecordingSkippableDelegate : public lib::viterbi::ViterbiDecoderDelegate<DecodingState> {
 public:
  // Because the score is channel plus word score, a joint state scores its last part's channel
  // score plus the word_score summed over all its parts.
  float GetHmmScore(const lib::viterbi::NGram<DecodingState>& ngram, uint64_t* /*history*/,
                    uint64_t* /*context*/) override {
    const DecodingState* state = ngram.node->state;
    scored.push_back(state);
    return state->channel_score + state->word_score;
  }
  // The other answers are fixed: beam 10, bigrams, no history, no final state, and every n-gram
  // allowed.
  int GetBeamWidth(int /*vertex*/) override { return 10; }
  bool PrecheckNGram(const lib::viterbi::NGram<DecodingState>& /*ngram*/) override {
    return true;
  }
  uint64_t SentenceStartHistory() override { return 0; }
  bool IsHistorySupported() override { return false; }
  int GetNgramOrder() override { return 2; }
  bool IsFinalState(const DecodingState* /*state*/) override { return false; }

  std::vector<const DecodingState*> scored;
};

DecodingState SkippableTestState(uint32_t word_id, int16_t start, int16_t end, float channel,
                                 float word) {
  DecodingState state;
  state.word_id = word_id;
  state.start_vertex = start;
  state.end_vertex = end;
  state.channel_score = channel;
  state.word_score = word;
  // kViterbiState is set so a test can see the joint state add kJointState on top of the flags it
  // copies.
  state.flags = kViterbiState;
  return state;
}

class SkippableViterbiDecoderTest : public ::testing::Test {
 protected:
  SkippableViterbiDecoderTest() {
    lib::viterbi::ViterbiDecoderOptions options;
    options.nbest = 4;
    decoder_.Initialize(options, &delegate_);
  }

  RecordingSkippableDelegate delegate_;
  SkippableViterbiDecoder decoder_;
};

TEST_F(SkippableViterbiDecoderTest, SkippableStateJoinsTheFollowingOrdinaryState) {
  const DecodingState filler = SkippableTestState(kSkippableWordId, 0, 1, -1.0f, -2.0f);
  const DecodingState word = SkippableTestState(9, 1, 2, -0.5f, -0.25f);
  decoder_.AddState(0, 1, &filler);
  decoder_.FinishAddState(1);
  decoder_.AddState(1, 2, &word);
  decoder_.FinishAddState(2);

  ASSERT_EQ(delegate_.scored.size(), 1u) << "only the joint state reaches the search";
  const DecodingState& joint = *delegate_.scored[0];
  EXPECT_EQ(joint.flags, kViterbiState | kJointState);
  EXPECT_EQ(joint.start_vertex, 0);
  EXPECT_EQ(joint.end_vertex, 2);
  EXPECT_EQ(joint.word_id, 9u);
  EXPECT_FLOAT_EQ(joint.channel_score, -0.5f);
  EXPECT_FLOAT_EQ(joint.word_score, -1.0f - 2.0f - 0.5f - 0.25f);

  std::vector<SkippablePath> paths;
  decoder_.GetBestPaths(2, &paths, 3);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_THAT(paths[0].states, ElementsAre(&filler, &word)) << "unfolded, first part first";
  // The channel score -0.5 plus the joint word_score -3.75 gives -4.25.
  EXPECT_FLOAT_EQ(paths[0].score, -0.5f - 3.75f);
  EXPECT_FALSE(decoder_.HasBestPathEndAt(1)) << "a skippable state alone is never searched";
}

TEST_F(SkippableViterbiDecoderTest, OrdinaryStateIsOfferedAloneAndJoined) {
  const DecodingState first = SkippableTestState(7, 0, 1, 0.0f, -1.0f);
  const DecodingState filler = SkippableTestState(kSkippableWordId, 1, 2, 0.0f, -1.0f);
  const DecodingState last = SkippableTestState(8, 2, 3, 0.0f, -1.0f);
  const DecodingState direct = SkippableTestState(8, 1, 3, 0.0f, -5.0f);
  decoder_.AddState(0, 1, &first);
  decoder_.FinishAddState(1);
  decoder_.AddState(1, 2, &filler);
  decoder_.FinishAddState(2);
  decoder_.AddState(2, 3, &last);     // no ordinary state ends at 2: joined only
  decoder_.AddState(1, 3, &direct);   // an ordinary state ends at 1: offered alone
  decoder_.FinishAddState(3);

  std::vector<SkippablePath> paths;
  decoder_.GetBestPaths(3, &paths);
  // Best first: `first` (-1) plus the joint over (1,3) (0 + -2) gives -3; `first` plus `direct`
  // (-1 + -5) gives -6.
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_THAT(paths[0].states, ElementsAre(&first, &filler, &last));
  EXPECT_THAT(paths[1].states, ElementsAre(&first, &direct));
  decoder_.GetBestPaths(3, &paths, 1);
  EXPECT_EQ(paths.size(), 1u);
}

TEST_F(SkippableViterbiDecoderTest, OneSkippableStatePerStartVertex) {
  const DecodingState from0 = SkippableTestState(kSkippableWordId, 0, 2, 0.0f, -1.0f);
  const DecodingState from1 = SkippableTestState(kSkippableWordId, 1, 2, 0.0f, -1.0f);
  const DecodingState from0_again = SkippableTestState(kSkippableWordId, 0, 2, 0.0f, -0.5f);
  const DecodingState head = SkippableTestState(5, 0, 1, 0.0f, -1.0f);
  const DecodingState word = SkippableTestState(6, 2, 3, 0.0f, -1.0f);
  decoder_.AddState(0, 1, &head);
  decoder_.FinishAddState(1);
  decoder_.AddState(0, 2, &from0);
  decoder_.AddState(1, 2, &from1);
  decoder_.AddState(0, 2, &from0_again);  // ignored: vertex 0 already has one
  decoder_.FinishAddState(2);
  // Clears the record so that only the offers made for `word` are checked.
  delegate_.scored.clear();
  decoder_.AddState(2, 3, &word);
  decoder_.FinishAddState(3);

  std::vector<std::vector<const DecodingState*>> unfolded;
  // Every recorded state here is a joint one, since no ordinary state ends at 2 and `word` is
  // offered only joined. from0 starts at vertex 0, and from1 starts at 1, where `head` ends.
  for (const DecodingState* state : delegate_.scored) {
    unfolded.push_back(static_cast<const JointDecodingState*>(state)->states);
  }
  EXPECT_THAT(unfolded, ElementsAre(ElementsAre(&from0, &word), ElementsAre(&from1, &word)))
      << "both starts kept, in increasing start vertex";
}

TEST_F(SkippableViterbiDecoderTest, ResetFromDropsLaterJointAndSkippableStates) {
  const DecodingState filler = SkippableTestState(kSkippableWordId, 0, 1, 0.0f, -1.0f);
  const DecodingState word = SkippableTestState(6, 1, 2, 0.0f, -1.0f);
  const DecodingState late_filler = SkippableTestState(kSkippableWordId, 1, 2, 0.0f, -1.0f);
  decoder_.AddState(0, 1, &filler);
  decoder_.FinishAddState(1);
  decoder_.AddState(1, 2, &late_filler);
  decoder_.AddState(1, 2, &word);
  decoder_.FinishAddState(2);
  ASSERT_TRUE(decoder_.HasBestPathEndAt(2));

  // Drops late_filler, the ordinary mark at 2, the joint state there and the search's paths at 2.
  decoder_.ResetFrom(2);
  EXPECT_FALSE(decoder_.HasBestPathEndAt(2));
  // The skippable state ending at 2 and the ordinary mark of 2 are gone: a state from 2 is
  // neither joined with the forgotten filler nor offered alone.
  delegate_.scored.clear();
  const DecodingState after = SkippableTestState(7, 2, 3, 0.0f, -1.0f);
  decoder_.AddState(2, 3, &after);
  decoder_.FinishAddState(3);
  EXPECT_THAT(delegate_.scored, IsEmpty());

  // Below 2 everything stays: the filler at 1 still joins a new state from 1.
  decoder_.ResetFrom(2);
  // `word` starts at 1, where only the skippable filler ends, so it is offered only joined, over
  // (0,2).
  decoder_.AddState(1, 2, &word);
  decoder_.FinishAddState(2);
  std::vector<SkippablePath> paths;
  decoder_.GetBestPaths(2, &paths);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_THAT(paths[0].states, ElementsAre(&filler, &word));
}

TEST(SkippableViterbiDecoderNoSearchTest, NothingIsOfferedBeforeInitialize) {
  SkippableViterbiDecoder decoder;
  const DecodingState filler = SkippableTestState(kSkippableWordId, 0, 1, 0.0f, -1.0f);
  const DecodingState word = SkippableTestState(6, 1, 2, 0.0f, -1.0f);
  // Without Initialize, Offer finds no search, so both states are dropped.
  decoder.AddState(0, 1, &filler);
  decoder.AddState(1, 2, &word);
  decoder.FinishAddState(2);
  // `paths` starts with one element to show that GetBestPaths clears it.
  std::vector<SkippablePath> paths(1);
  decoder.GetBestPaths(2, &paths, 5);
  EXPECT_THAT(paths, IsEmpty());
  // ResetFrom must also work when there is no search.
  decoder.ResetFrom(0);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

/*
 * Tests the engine's two-search Viterbi decoder with a delegate that scores each state by its
 * ranking score. It also checks the decoding state comparator, word and auto-completion lookups
 * through a fake state decoder, the debug text and the token feature enum's valid range. The Paths
 * helper renders each best path as its state ids plus its origin, so expectations read as
 * "id:origin" strings with secondary paths listed before main ones.
 */
#include "i18n/input/engine/hmm/internal/decoder/viterbi_decoder.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"
#include "i18n/input/engine/hmm/internal/decoder/token_feature_type.pb.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;

// Values of proto::CandidateStatus_Type.
constexpr auto kState = static_cast<proto::CandidateStatus_Type>(2);
constexpr auto kAutoCompletion = static_cast<proto::CandidateStatus_Type>(4);
constexpr auto kConfidentTokenPath = static_cast<proto::CandidateStatus_Type>(7);

// Answers a fixed candidate type for every state it made.
class FakeStateDecoder : public StateDecoderBase {
 public:
  explicit FakeStateDecoder(proto::CandidateStatus_Type type) : type_(type) {}
  // State 2 reads "w2".
  bool GetWord(const DecodingState* state, std::string* word) const override {
    *word = "w" + std::to_string(state->id);
    return true;
  }
  bool GetWordFingerprint(const DecodingState*, uint16_t* fingerprint) const override {
    *fingerprint = 7;
    return true;
  }
  int GetPrimaryDataSource(const DecodingState*) const override { return 0; }
  proto::CandidateStatus_Type GetCandidateType(const DecodingState*) const override {
    return type_;
  }
  void DecodeVertexPreViterbi(int) override {}
  void DecodeFromPostViterbi(int, int*) override {}
  void ResetFrom(int) override {}
  void SetTokenDictionary(const TokenDictionaryInterface*) override {}

 private:
  proto::CandidateStatus_Type type_;
};

// Scores a state by its ranking score; unigram, no histories.
class RankingDelegate : public lib::viterbi::ViterbiDecoderDelegate<DecodingState> {
 public:
  // With no history, a one-state path scores just that state's ranking score, which fixes the
  // order the tests expect.
  float GetHmmScore(const lib::viterbi::NGram<DecodingState>& ngram, uint64_t*,
                    uint64_t*) override {
    return ngram.node->state->ranking_score;
  }
  int GetBeamWidth(int) override { return 10; }
  bool PrecheckNGram(const lib::viterbi::NGram<DecodingState>&) override { return true; }
  uint64_t SentenceStartHistory() override { return 0; }
  bool IsHistorySupported() override { return false; }
  int GetNgramOrder() override { return 2; }
  bool IsFinalState(const DecodingState*) override { return false; }
};

// Every test state spans vertex 0 to 1, so all of them compete for the best paths ending at 1.
DecodingState State(uint64_t id, uint16_t flags, float ranking_score) {
  DecodingState state;
  state.id = id;
  state.flags = flags;
  state.start_vertex = 0;
  state.end_vertex = 1;
  state.ranking_score = ranking_score;
  return state;
}

// Each path as "id,id...:origin".
std::vector<std::string> Paths(const ViterbiDecoder& decoder, int vertex) {
  std::vector<ViterbiDecoder::Path> paths;
  decoder.GetBestPaths(vertex, &paths);
  std::vector<std::string> out;
  for (const ViterbiDecoder::Path& path : paths) {
    std::string text;
    for (const DecodingState* state : path.states) {
      text += (text.empty() ? "" : ",") + std::to_string(state->id);
    }
    out.push_back(text + ":" + std::to_string(path.origin));
  }
  return out;
}

TEST(HmmViterbiDecoderTest, SecondarySearchTakesConfirmedCompleteWords) {
  // Only state 1 has both flags and enters the secondary search; state 2 lacks the confirmed flag
  // and state 3 has none.
  const DecodingState complete = State(1, kCompleteWordState | kConfirmedTokenPathState, -2.0f);
  const DecodingState unconfirmed = State(2, kCompleteWordState, -1.0f);
  const DecodingState other = State(3, 0, -3.0f);
  lib::viterbi::ViterbiDecoderOptions options;
  options.nbest = 5;
  struct Case {
    int secondary_size;
    std::vector<std::string> want;
  };
  // With size 0 the main search alone ranks by score: 2 at -1, 1 at -2, 3 at -3. With size 2 the
  // secondary search puts "1:1" in front of those three.
  for (const Case& c : std::vector<Case>{
           {0, {"2:0", "1:0", "3:0"}},
           {2, {"1:1", "2:0", "1:0", "3:0"}},
       }) {
    RankingDelegate delegate;
    ViterbiDecoder decoder;
    decoder.Initialize(options, &delegate, c.secondary_size);
    for (const DecodingState* state : {&complete, &unconfirmed, &other}) {
      decoder.AddState(0, 1, state);
    }
    decoder.FinishAddState(1);
    EXPECT_EQ(Paths(decoder, 1), c.want) << "secondary size " << c.secondary_size;
    EXPECT_TRUE(decoder.HasBestPathEndAt(1));
    // ResetFrom clears both searches, so no path of either remains at vertex 1.
    decoder.ResetFrom(1);
    EXPECT_THAT(Paths(decoder, 1), ElementsAre());
  }
}

TEST(HmmViterbiDecoderTest, TwoArgumentInitializeDropsTheSecondarySearch) {
  const DecodingState complete = State(1, kCompleteWordState | kConfirmedTokenPathState, -2.0f);
  lib::viterbi::ViterbiDecoderOptions options;
  options.nbest = 5;
  RankingDelegate delegate;
  ViterbiDecoder decoder;
  decoder.Initialize(options, &delegate, 3);
  // The two-argument form removes the secondary search set up just before, leaving only the main
  // path.
  decoder.Initialize(options, &delegate);
  decoder.AddState(0, 1, &complete);
  decoder.FinishAddState(1);
  EXPECT_THAT(Paths(decoder, 1), ElementsAre("1:0"));
  // Paths the caller already holds keep their origin.
  decoder.Initialize(options, &delegate, 3);
  decoder.AddState(0, 1, &complete);
  decoder.FinishAddState(1);
  // Starts with one default path so the test can show that only the appended secondary path gets
  // origin 1.
  std::vector<ViterbiDecoder::Path> paths(1);
  decoder.AppendBestPaths(1, &paths);
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0].origin, 0);
  EXPECT_EQ(paths[1].origin, 1);
  EXPECT_EQ(paths[2].origin, 0);
}

TEST(DecodingStateTest, ComparatorRanksConfidentTokenPathsFirst) {
  const FakeStateDecoder confident(kConfidentTokenPath);
  const FakeStateDecoder plain(kState);
  DecodingState a = State(1, 0, -5.0f);
  a.decoder = &confident;
  DecodingState b = State(2, 0, -1.0f);
  b.decoder = &plain;
  DecodingState c = State(3, 0, -1.0f);
  // A state whose decoder reports a confident token path ranks first despite a lower score (a at
  // -5 before b at -1). Otherwise the higher ranking score wins (b at -1 before state 4 at -2),
  // and equal scores order neither way (b and c).
  const DecodingStateScoreComparator compare;
  EXPECT_TRUE(compare(a, b));
  EXPECT_FALSE(compare(b, a));
  EXPECT_FALSE(compare(b, c));
  EXPECT_FALSE(compare(c, b));
  EXPECT_TRUE(compare(b, State(4, 0, -2.0f)));

  std::string word;
  EXPECT_TRUE(b.GetWord(&word));
  EXPECT_EQ(word, "w2");
  // c has no decoder set, so it has no word.
  EXPECT_FALSE(c.GetWord(&word));
  EXPECT_FALSE(b.IsAutoCompletion());
  const FakeStateDecoder completion(kAutoCompletion);
  c.decoder = &completion;
  // Auto-completion follows the candidate type that the state's decoder reports.
  EXPECT_TRUE(c.IsAutoCompletion());
}

TEST(DecodingStateTest, DebugString) {
  DecodingState state = State(12, 0, -0.25f);
  state.word_id = 345;
  state.start_vertex = 2;
  state.end_vertex = 5;
  state.channel_score = -1.5f;
  state.word_score = -2.0f;
  char address[32];
  std::snprintf(address, sizeof(address), "%p", static_cast<const void*>(&state));
  // Here s reads -3.5, the sum of the channel and word scores -1.5 and -2.0; ns is the ranking
  // score, and the word id is padded to a fixed width.
  EXPECT_EQ(state.DebugString(),
            std::string("(") + address +
                ") sid:12 nid:   345 range:[  2-5  ] s: -3.5000 gs: -1.5000 ws: -2.0000 ns:  "
                "-0.2500");
}

TEST(TokenFeatureTypeTest, ValuesBelowEightAreValid) {
  EXPECT_TRUE(proto::TokenFeatureType_IsValid(0));
  EXPECT_TRUE(proto::TokenFeatureType_IsValid(proto::FUZZY_CORRECTION_TOKEN));
  // Valid values run from 0 through 7; 8 and negative values are rejected.
  EXPECT_FALSE(proto::TokenFeatureType_IsValid(8));
  EXPECT_FALSE(proto::TokenFeatureType_IsValid(-1));
  EXPECT_EQ(proto::TokenFeatureType_Name(proto::MISSING_CORRECTION_TOKN),
            "MISSING_CORRECTION_TOKN");
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

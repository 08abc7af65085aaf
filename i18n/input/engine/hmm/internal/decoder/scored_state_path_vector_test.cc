/*
 * Tests ScoredStatePathVector on states from a fixture whose stub decoder reports each state's own
 * source field as its primary data source, so each test picks sources directly. The tests cover
 * score tracking, the vertex range taken from the first path, and a table of single-source cases.
 * Each case in the table is checked both strictly and leniently.
 */
#include "i18n/input/engine/hmm/internal/decoder/scored_state_path_vector.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Answers the state's `source` field as its primary data source.
class SourceDecoder : public StateDecoderBase {
 public:
  // The other decoder hooks do nothing, fail, or return a fixed candidate type; only
  // GetPrimaryDataSource affects these tests.
  bool GetWord(const DecodingState*, std::string*) const override { return false; }
  bool GetWordFingerprint(const DecodingState*, uint16_t*) const override { return false; }
  int GetPrimaryDataSource(const DecodingState* state) const override { return state->source; }
  proto::CandidateStatus_Type GetCandidateType(const DecodingState*) const override {
    return static_cast<proto::CandidateStatus_Type>(2);
  }
  void DecodeVertexPreViterbi(int) override {}
  void DecodeFromPostViterbi(int, int*) override {}
  void ResetFrom(int) override {}
  void SetTokenDictionary(const TokenDictionaryInterface*) override {}
};

class ScoredStatePathVectorTest : public ::testing::Test {
 protected:
  // Returns the state by value, pointing at decoder_. Paths hold only its address, so the caller
  // must keep the returned state alive while they are used.
  DecodingState State(int source, bool single_source, int start = 0, int end = 1) const {
    DecodingState state;
    state.decoder = &decoder_;
    state.source = source;
    state.flags = single_source ? kSingleDataSourceState : 0;
    state.start_vertex = static_cast<int16_t>(start);
    state.end_vertex = static_cast<int16_t>(end);
    return state;
  }

  SourceDecoder decoder_;
};

TEST_F(ScoredStatePathVectorTest, ScoreIsTheBestOfThePaths) {
  const DecodingState s = State(2, true);
  ScoredStatePathVector paths;
  EXPECT_EQ(paths.score, 0.0f);
  // The scores -3, -5 and -1 come in turn. -3 sets the score, -5 is smaller so -3 stays, and -1
  // raises the score to -1.
  for (float score : {-3.0f, -5.0f, -1.0f}) paths.AddStatePath({&s}, score);
  EXPECT_EQ(paths.score, -1.0f);
  EXPECT_EQ(paths.paths.size(), 3u);

  ScoredStatePathVector preset(-7.0f);
  preset.AddStatePath({&s}, -9.0f);
  EXPECT_EQ(preset.score, -9.0f) << "the first path sets the score";
}

TEST_F(ScoredStatePathVectorTest, RangeComesFromTheFirstPath) {
  // a spans vertices 1 to 3 and b spans 3 to 6. The path {a, b} gives start 1 from a and end 6
  // from b, and the later path {b} is ignored.
  const DecodingState a = State(2, true, 1, 3), b = State(2, true, 3, 6);
  ScoredStatePathVector paths;
  paths.AddStatePath({&a, &b}, 0.0f);
  paths.AddStatePath({&b}, 0.0f);
  EXPECT_EQ(paths.GetStartVertexIndex(), 1);
  EXPECT_EQ(paths.GetEndVertexIndex(), 6);
  ScoredStatePathVector empty_first;
  // An empty first path gives 0 for both ends; the CHECK only stops a vector with no paths at all.
  empty_first.AddStatePath({}, 0.0f);
  EXPECT_EQ(empty_first.GetStartVertexIndex(), 0);
  EXPECT_EQ(empty_first.GetEndVertexIndex(), 0);
}

TEST_F(ScoredStatePathVectorTest, SingleSourceTable) {
  // two and other_two are distinct states with the same source, so the table tests agreement by
  // source value, not by identity.
  const DecodingState two = State(2, true), other_two = State(2, true), three = State(3, true);
  const DecodingState mixed = State(2, false);
  struct Case {
    std::vector<std::vector<const DecodingState*>> paths;
    bool strict, lenient;
    const char* what;
  };
  // In the last case the strict check fails on the two-state path. The lenient check skips that
  // path and compares only two and other_two, which are both source 2.
  const std::vector<Case> cases = {
      {{}, true, true, "no paths"},
      {{{&two}, {&other_two}}, true, true, "sources 2 and 2"},
      {{{&two}, {&three}}, false, false, "sources 2 and 3"},
      {{{&mixed}}, false, false, "flag bit 0 clear"},
      {{{&two, &three}}, false, true, "a two-state path"},
      {{{&two}, {&two, &three}, {&other_two}}, false, true, "a two-state path between"},
  };
  for (const Case& c : cases) {
    ScoredStatePathVector paths;
    for (const auto& path : c.paths) paths.AddStatePath(path, 0.0f);
    EXPECT_EQ(paths.IsFromSingleSource(false), c.strict) << c.what;
    EXPECT_EQ(paths.IsFromSingleSource(true), c.lenient) << c.what;
  }
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

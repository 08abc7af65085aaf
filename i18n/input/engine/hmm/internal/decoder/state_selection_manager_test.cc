/*
 * Tests StateSelectionManager on a hand-built state lattice whose words come from a table keyed by
 * state id. The fixture adds states by ascending end vertex and finds them again by start, end and
 * word. It renders the selection lattice as "word@start-end" strings, so each test compares
 * exactly which states were picked. The in-edge limit is 8 unless a test lowers it.
 */
#include "i18n/input/engine/hmm/internal/decoder/state_selection_manager.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using lib::lattice::Range;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Answers the words of its states from a table by state id.
class WordTableDecoder : public StateDecoderBase {
 public:
  // An id missing from the table yields false, the case in which SelectRangeText skips a state.
  bool GetWord(const DecodingState* state, std::string* word) const override {
    const auto it = words.find(state->id);
    if (it == words.end()) return false;
    *word = it->second;
    return true;
  }
  bool GetWordFingerprint(const DecodingState*, uint16_t*) const override { return false; }
  int GetPrimaryDataSource(const DecodingState*) const override { return 0; }
  proto::CandidateStatus_Type GetCandidateType(const DecodingState*) const override {
    return static_cast<proto::CandidateStatus_Type>(2);
  }
  void DecodeVertexPreViterbi(int) override {}
  void DecodeFromPostViterbi(int, int*) override {}
  void ResetFrom(int) override {}
  void SetTokenDictionary(const TokenDictionaryInterface*) override {}

  std::map<uint64_t, std::string> words;
};

class StateSelectionManagerTest : public ::testing::Test {
 protected:
  StateSelectionManagerTest() { selections_.ResetMaxInEdgeNum(8); }

  // Adds a state spelling `word` over [start, end]; states are added by ascending end.
  void AddState(int start, int end, const std::string& word) {
    DecodingState state;
    state.id = next_id_++;
    state.decoder = &decoder_;
    state.start_vertex = static_cast<int16_t>(start);
    state.end_vertex = static_cast<int16_t>(end);
    decoder_.words[state.id] = word;
    // An ASSERT inside a void helper only returns from the helper; the calling test carries on.
    ASSERT_TRUE(states_.AddEdge(state));
  }

  const DecodingState* Find(int start, int end, const std::string& word) const {
    for (uint32_t i = 0;; ++i) {
      // Scans the in-edges of `end` until in_edge_at answers null, and returns nullptr when no
      // added state matches.
      const DecodingState* s = states_.in_edge_at(static_cast<int16_t>(end), i);
      if (s == nullptr) return nullptr;
      if (s->start_vertex == start && decoder_.words.at(s->id) == word) return s;
    }
  }

  // The words of the selected states, as "word@start-end", in vertex order.
  std::vector<std::string> Selected() const {
    std::vector<std::string> out;
    for (int v = 0; v < selections_.selection_lattice().vertex_count(); ++v) {
      for (uint32_t i = 0;; ++i) {
        const auto* edge = selections_.selection_lattice().in_edge_at(static_cast<int16_t>(v), i);
        if (edge == nullptr) break;
        out.push_back(decoder_.words.at(edge->state->id) + "@" +
                      std::to_string(edge->state->start_vertex) + "-" +
                      std::to_string(edge->state->end_vertex));
      }
    }
    return out;
  }

  WordTableDecoder decoder_;
  StateLattice states_{16};
  // Declared after states_, so the lattice it refers to is built first.
  StateSelectionManager selections_{states_};
  uint64_t next_id_ = 1;
};

// The copy holds the same fields at another address, so IsStateSelected rejects it. {3, 3} fails
// because start is not below end.
TEST_F(StateSelectionManagerTest, SelectRangeTakesEveryChainedState) {
  AddState(0, 1, "x");
  AddState(0, 3, "xyz");
  AddState(1, 3, "yz");
  int out = 0;
  ASSERT_TRUE(selections_.SelectRange({0, 3}, &out));
  EXPECT_EQ(out, 1);
  EXPECT_THAT(Selected(), UnorderedElementsAre("x@0-1", "xyz@0-3", "yz@1-3"));
  EXPECT_EQ(selections_.GetSelectedRange().end, 3);
  EXPECT_TRUE(selections_.IsStateSelected(*Find(1, 3, "yz")));
  DecodingState copy = *Find(1, 3, "yz");
  EXPECT_FALSE(selections_.IsStateSelected(copy)) << "selection is by address";
  EXPECT_FALSE(selections_.SelectRange({3, 3}, &out)) << "an empty range selects nothing";
}

// Backward from 2, b and ab spell the suffixes "b" and "ab". Forward, a, then b and ab, each fit a
// prefix and meet suffix 0 at vertex 2, while c does not start the remaining "b".
TEST_F(StateSelectionManagerTest, SelectRangeTextTakesTheStatesThatSpellTheText) {
  AddState(0, 1, "a");
  AddState(1, 2, "b");
  AddState(0, 2, "ab");
  AddState(1, 2, "c");
  int out = 0;
  ASSERT_TRUE(selections_.SelectRangeText({0, 2}, "ab", &out));
  EXPECT_EQ(out, 1);
  EXPECT_THAT(Selected(), UnorderedElementsAre("a@0-1", "b@1-2", "ab@0-2"));
  EXPECT_FALSE(selections_.IsStateSelected(*Find(1, 2, "c")));
}

// The refused {1, 2} request still truncates at 1 and keeps a@0-1. "abc" needs 3 bytes, but chains
// from 0 to 2 spell at most 2, and that failure truncates at 0.
TEST_F(StateSelectionManagerTest, UnspellableTextLeavesTheSelectionAtTheStart) {
  AddState(0, 1, "a");
  AddState(1, 2, "b");
  int out = -1;
  ASSERT_TRUE(selections_.Select(*Find(0, 1, "a"), &out));
  EXPECT_FALSE(selections_.SelectRangeText({1, 2}, "zz", &out));
  EXPECT_EQ(selections_.GetSelectedRange().end, 1);
  EXPECT_THAT(Selected(), ElementsAre("a@0-1"));
  EXPECT_FALSE(selections_.SelectRangeText({0, 2}, "abc", &out)) << "longer than any chain";
  EXPECT_EQ(selections_.GetSelectedRange().end, 0);
}

// At vertex 3 both pqr@0-3 and r@2-3, joined through p@0-2, are offered. With one slot, the state
// starting at 2 stays.
TEST_F(StateSelectionManagerTest, InEdgeLimitKeepsTheLaterStart) {
  selections_.ResetMaxInEdgeNum(1);
  AddState(0, 2, "p");
  AddState(0, 3, "pqr");
  AddState(2, 3, "r");
  int out = 0;
  ASSERT_TRUE(selections_.SelectRange({0, 3}, &out));
  std::vector<const DecodingState*> at_3;
  ASSERT_TRUE(selections_.GetSelectedDecodingStates(3, &at_3));
  ASSERT_EQ(at_3.size(), 1u);
  EXPECT_EQ(at_3[0], Find(2, 3, "r"));
}

// cd@2-4 starts where the empty selection does not reach. After a is selected, unselecting must
// end at the last selected vertex 1, and {0, 1} reports 1 as the first vertex dropped.
TEST_F(StateSelectionManagerTest, IncompatibleRangesChangeNothing) {
  AddState(0, 1, "a");
  AddState(1, 2, "b");
  AddState(2, 4, "cd");
  EXPECT_EQ(selections_.GetSelectedRange().end, 0) << "an empty selection is [0, 0]";
  int out = 0;
  EXPECT_FALSE(selections_.Select(*Find(2, 4, "cd"), &out))
      << "the selection does not reach vertex 2";
  EXPECT_TRUE(Selected().empty());
  ASSERT_TRUE(selections_.Select(*Find(0, 1, "a"), &out));
  EXPECT_EQ(out, 1);
  EXPECT_FALSE(selections_.UnselectRange({0, 2}, &out)) << "the selection ends at 1, not 2";
  EXPECT_TRUE(selections_.UnselectRange({0, 1}, &out));
  EXPECT_EQ(out, 1);
  EXPECT_TRUE(Selected().empty());
}

// first_end starts at the range end 2 and drops to the first states' ends 2 and 1, giving 1. {2,
// 2} yields no path because start must be below end. ResetFrom(2) cuts the selection back to end
// at 1.
TEST_F(StateSelectionManagerTest, PathsSelectAllTheirStates) {
  AddState(0, 1, "a");
  AddState(0, 2, "ab");
  AddState(1, 2, "b");
  const std::vector<lib::lattice::Path<DecodingState>> paths = {
      {Find(0, 2, "ab")}, {Find(0, 1, "a"), Find(1, 2, "b")}};
  EXPECT_EQ(StateSelectionManager::GetStatePathVectorRange(paths).end, 2);
  int out = 0;
  ASSERT_TRUE(selections_.Select(paths, &out));
  EXPECT_EQ(out, 1) << "the smallest end of the paths' first states";
  EXPECT_THAT(Selected(), UnorderedElementsAre("a@0-1", "ab@0-2", "b@1-2"));

  lib::lattice::Path<DecodingState> path;
  ASSERT_TRUE(selections_.GetSelectedStatePath({0, 2}, &path));
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front()->start_vertex, 0);
  EXPECT_EQ(path.back()->end_vertex, 2);
  EXPECT_FALSE(selections_.GetSelectedStatePath({2, 2}, &path));

  selections_.ResetFrom(2);
  std::vector<const DecodingState*> at_2;
  EXPECT_FALSE(selections_.GetSelectedDecodingStates(2, &at_2));
  EXPECT_EQ(selections_.GetSelectedRange().end, 1);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

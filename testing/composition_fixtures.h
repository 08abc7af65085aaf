// Fixtures for tests of the composing-text classes (segments, candidates, the composition
// manager and the filters over selections): a token builder that makes one token per state or
// range without reading token paths, and a fixture that owns the lattices, the selection and the
// builders those classes borrow, with states answered by a TableStateDecoder
// (testing/state_info_fakes.h).
//
//   composition_testing::CompositionFixture f;
//   const hmm::DecodingState* ab = f.AddState(0, 2, "ab");
//   f.AddInput(0, 1, "a");
//   hmm::Segment segment(f.segment_builder, ab);
#ifndef TESTING_COMPOSITION_FIXTURES_H_
#define TESTING_COMPOSITION_FIXTURES_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/segment.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"
#include "i18n/input/engine/hmm/internal/decoder/state_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/state_selection_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token.h"
#include "i18n/input/engine/hmm/internal/decoder/token_builder.h"
#include "i18n/input/engine/hmm/internal/decoder/token_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "i18n/input/engine/lib/lattice/range.h"
#include "testing/state_info_fakes.h"

namespace composition_testing {

namespace hmm = ::i18n_input::engine::hmm;

// A path factory that knows no path.
template <typename Key, typename Lattice>
class NoPaths : public hmm::LatticePathIteratorFactory<Key, Lattice> {
 public:
  typename hmm::LatticePathIteratorFactory<Key, Lattice>::Iterator GetIterator(
      const Key&) const override {
    return {};
  }
};

// Gives a state the tokens set for its id (one plain token over its range when none is set),
// and a range one token over the range, with no input units either way.
class TableTokenBuilder : public hmm::TokenBuilder {
 public:
  TableTokenBuilder(const hmm::InputLattice& input, const hmm::TokenLattice& tokens,
                    const hmm::TokenEdgePathIteratorFactory& token_paths,
                    const hmm::DecodingStatePathIteratorFactory& state_paths,
                    const hmm::TokenSelectionManager& token_selections)
      : hmm::TokenBuilder(input, tokens, token_paths, state_paths, token_selections, nullptr) {}

  void GetTokensFromDecodingState(const hmm::DecodingState* state,
                                  std::vector<hmm::Token>* out) const override {
    const auto it = tokens.find(state->id);
    if (it != tokens.end()) {
      out->insert(out->end(), it->second.begin(), it->second.end());
      return;
    }
    hmm::Token token;
    token.range = {state->start_vertex, state->end_vertex};
    out->push_back(token);
  }
  void GetTokenFromRange(const i18n_input::engine::lib::lattice::Range& range,
                         hmm::Token* token) const override {
    token->range = range;
  }

  std::map<uint64_t, std::vector<hmm::Token>> tokens;
};

struct CompositionFixture {
  static constexpr int kLimit = 8;

  CompositionFixture() { state_selections.ResetMaxInEdgeNum(kLimit); }

  // Adds a state of `decoder` spelling `word` over [start, end] to the state lattice; states are
  // added by ascending end vertex. Returns the kept state, or null.
  const hmm::DecodingState* AddState(int start, int end, const std::string& word,
                                     uint16_t flags = 0) {
    hmm::DecodingState state = MakeState(start, end, next_id, &decoder, flags);
    decoder.words[next_id++] = word;
    if (!state_lattice.AddEdge(state)) return nullptr;
    return Find(start, end, word);
  }
  // A state spelling no word.
  const hmm::DecodingState* AddWordlessState(int start, int end) {
    const uint64_t id = next_id++;
    if (!state_lattice.AddEdge(MakeState(start, end, id, &decoder))) return nullptr;
    for (uint32_t i = 0;; ++i) {
      const hmm::DecodingState* s = state_lattice.in_edge_at(static_cast<int16_t>(end), i);
      if (s == nullptr || s->id == id) return s;
    }
  }
  const hmm::DecodingState* Find(int start, int end, const std::string& word) const {
    std::string found;
    for (uint32_t i = 0;; ++i) {
      const hmm::DecodingState* s = state_lattice.in_edge_at(static_cast<int16_t>(end), i);
      if (s == nullptr) return nullptr;
      if (s->start_vertex == start && s->GetWord(&found) && found == word) return s;
    }
  }
  // Adds an input edge reading `text`, best of its vertex unless a better one is added.
  void AddInput(int start, int end, const std::string& text, float score = 0.0f) {
    input_lattice.AddEdge(hmm::InputEdge(score, score, hmm::NORMAL_INPUT, text,
                                         static_cast<int16_t>(start), static_cast<int16_t>(end)));
  }

  TableStateDecoder decoder;
  uint64_t next_id = 1;
  hmm::InputLattice input_lattice{kLimit};
  hmm::TokenLattice token_lattice{kLimit};
  NoPaths<hmm::TokenEdge, hmm::InputLattice> token_paths;
  NoPaths<hmm::DecodingState, hmm::TokenLattice> state_paths;
  hmm::TokenSelectionManager token_selections{token_lattice};
  TableTokenBuilder token_builder{input_lattice, token_lattice, token_paths, state_paths,
                                  token_selections};
  hmm::StateLattice state_lattice{kLimit};
  hmm::StateSelectionManager state_selections{state_lattice};
  hmm::SegmentBuilder segment_builder{state_selections, token_builder};
};

}  // namespace composition_testing

#endif  // TESTING_COMPOSITION_FIXTURES_H_

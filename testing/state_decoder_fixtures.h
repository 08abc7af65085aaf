// Fixtures for tests of the state decoders: the token lattice, separators, token selections,
// best-path recorders, state lattice and path store that the sub state decoders share, with
// helpers that add token edges and read back the states of a vertex.
//
//   state_decoder_testing::StateDecodingFixture f;
//   f.AddToken(0, 1, "k");
//   f.AddToken(1, 2, "a", /*score=*/-0.5f);
//   DictionaryStateDecoder decoder(f.token_lattice, &model, f.separators, ...);
//   decoder.DecodeVertexPreViterbi(1);
//   decoder.DecodeVertexPreViterbi(2);
//   std::vector<DecodingState> states = f.StatesAt(2);
#ifndef TESTING_STATE_DECODER_FIXTURES_H_
#define TESTING_STATE_DECODER_FIXTURES_H_

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/state_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/token.h"
#include "i18n/input/engine/hmm/internal/decoder/token_builder.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"

namespace state_decoder_testing {

namespace hmm = ::i18n_input::engine::hmm;

// Token id bits used by the fixtures.
inline constexpr uint64_t kInitialBit = uint64_t{1} << 21;
inline constexpr uint64_t kNotJoinableBit = uint64_t{1} << 26;
inline constexpr uint64_t kUnknownBit = uint64_t{1} << 28;

// A token edge whose value and original value are `text` with `id` (a confident, uncorrected
// edge unless changed by the caller).
inline hmm::TokenEdge MakeToken(int start, int end, const std::string& text, float score = -1.0f,
                                uint64_t id = 1, int16_t language = 26) {
  hmm::TokenValue value;
  value.encoded_string = text;
  value.id = id;
  value.language = language;
  hmm::TokenEdge edge(value, value, /*confident=*/true, score, /*ranking_score=*/score, 0, 0,
                      static_cast<int16_t>(start), static_cast<int16_t>(end));
  return edge;
}

struct StateDecodingFixture {
  static constexpr int kLimit = 64;

  // Adds a token edge; edges are added in order of non-decreasing end vertex.
  void AddToken(const hmm::TokenEdge& edge) { token_lattice.AddEdge(edge); }
  void AddToken(int start, int end, const std::string& text, float score = -1.0f,
                uint64_t id = 1) {
    AddToken(MakeToken(start, end, text, score, id));
  }

  // Copies of the states kept at `vertex`, in slot order.
  std::vector<hmm::DecodingState> StatesAt(int vertex) const {
    std::vector<hmm::DecodingState> states;
    for (uint32_t i = 0;; ++i) {
      const hmm::DecodingState* state = state_lattice.in_edge_at(static_cast<int16_t>(vertex), i);
      if (state == nullptr) break;
      states.push_back(*state);
    }
    return states;
  }

  hmm::TokenLattice token_lattice{kLimit};
  hmm::SeparatorManager separators;
  hmm::TokenSelectionManager token_selections{token_lattice};
  hmm::LatticeBestPathFromStartRecorder from_start;
  hmm::LatticeBestPathToEndRecorder state_to_end{kLimit};
  hmm::LatticeBestPathToEndRecorder token_to_end{kLimit};
  hmm::StateLattice state_lattice{kLimit};
  hmm::StatePathStore state_paths;
};

class NoTokenPaths : public hmm::TokenEdgePathIteratorFactory {
 public:
  Iterator GetIterator(const hmm::TokenEdge&) const override { return Iterator(); }
};
class NoStatePaths : public hmm::DecodingStatePathIteratorFactory {
 public:
  Iterator GetIterator(const hmm::DecodingState&) const override { return Iterator(); }
};

// Makes each token's confident text "<encoded string>", through one input edge per token.
class BracketingTokenBuilder : public hmm::TokenBuilder {
 public:
  BracketingTokenBuilder(const hmm::InputLattice& input_lattice,
                         const hmm::TokenLattice& token_lattice,
                         const hmm::TokenSelectionManager& selections)
      : TokenBuilder(input_lattice, token_lattice, token_paths_, state_paths_, selections,
                     nullptr) {}

  void GetTokenFromTokenEdge(const hmm::TokenEdge& edge, hmm::Token* token) const override {
    const std::string text = "<" + edge.value.encoded_string + ">";
    edges_.emplace_back(0.0f, 0.0f, hmm::NORMAL_INPUT, text, edge.start_vertex, edge.end_vertex);
    token->input_units = {hmm::InputUnit(&edges_.back())};
  }

 private:
  NoTokenPaths token_paths_;
  NoStatePaths state_paths_;
  mutable std::deque<hmm::InputEdge> edges_;
};

}  // namespace state_decoder_testing

#endif  // TESTING_STATE_DECODER_FIXTURES_H_

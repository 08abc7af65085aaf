/*
 * Turns token edges, decoding states and bare input ranges into Tokens. GetTokenFromTokenEdge
 * walks an edge's input path, and GetTokensFromDecodingState walks a state's token path and fills
 * one Token per edge. GetTokenFromRange runs a LatticePathMatcher over the input lattice. Every
 * walk yields edges from last to first, so outputs are filled from the back to come out in input
 * order.
 */
#include "i18n/input/engine/hmm/internal/decoder/token_builder.h"

#include <cstddef>
#include <cstdint>

#include "i18n/input/engine/hmm/internal/decoder/lattice_path_matcher.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"

namespace i18n_input {
namespace engine {
namespace hmm {

Token::Token(const TokenBuilder& builder, const TokenEdge& edge) {
  builder.GetTokenFromTokenEdge(edge, this);
}

Token::Token(const TokenBuilder& builder, const lib::lattice::Range& range) {
  builder.GetTokenFromRange(range, this);
}

// Joins each unit's text as chosen by `confident`; a token without units gives an empty string.
std::string Token::GetString(bool confident) const {
  std::string text;
  for (const InputUnit& unit : input_units) text += unit.GetString(confident);
  return text;
}

InputType Token::GetInputType() const {
  // A token without units, or whose first unit has no input edge, counts as NORMAL_INPUT;
  // otherwise the first unit's edge decides for the whole token.
  if (input_units.empty() || input_units.front().edge() == nullptr) return NORMAL_INPUT;
  return input_units.front().edge()->input_type;
}

TokenBuilder::TokenBuilder(const InputLattice& input_lattice,
                           const TokenLattice& /*token_lattice*/,
                           const TokenEdgePathIteratorFactory& token_path_factory,
                           const DecodingStatePathIteratorFactory& state_path_factory,
                           const TokenSelectionManager& token_selection_manager,
                           const TokenDictionaryInterface* /*token_dictionary*/)
    : input_lattice_(input_lattice),
      token_path_factory_(token_path_factory),
      state_path_factory_(state_path_factory),
      token_selection_manager_(token_selection_manager) {}

void TokenBuilder::GetTokenFromTokenEdge(const TokenEdge& edge, Token* token) const {
  token->range = {edge.start_vertex, edge.end_vertex};
  token->has_value = true;
  token->selected = token_selection_manager_.IsTokenEdgeSelected(edge);
  // The path runs backwards: fill the units from the last one.
  token->input_units.assign(edge.input_path_length, InputUnit());
  size_t slot = token->input_units.size();
  // `slot > 0` caps the walk at input_path_length units, and units the iterator never reaches keep
  // their default. For a 2 -> 5 edge of length 3, the walk yields 4 -> 5, 3 -> 4 and 2 -> 3 into
  // slots 2, 1 and 0.
  for (InputPathIterator it = token_path_factory_.GetIterator(edge); !it.Done() && slot > 0;
       it.Next()) {
    token->input_units[--slot] = InputUnit(&it.edge());
  }
  token->value = edge.value;
  token->original_value = edge.original_value;
  token->confident = edge.confident;
}

void TokenBuilder::GetTokenFromRange(const lib::lattice::Range& range, Token* token) const {
  token->range = range;
  token->has_value = false;
  token->selected = false;
  // The saver keeps only the first path the matcher reports. So among several covering paths, the
  // first met depth-first in storage order wins, and an uncoverable range leaves no units.
  PathRangeArbiter<InputEdge> arbiter(range);
  FirstMatchedPathSaver<InputLattice> saver;
  LatticePathMatcher<InputLattice, void*> matcher(&input_lattice_, &saver, &arbiter);
  matcher.Enumerate(range.end);
  token->input_units.clear();
  // The saved path runs from range.end backwards, so reading it in reverse gives input order.
  for (auto stub = saver.path().rbegin(); stub != saver.path().rend(); ++stub) {
    const InputEdge* edge = input_lattice_.in_edge_at(static_cast<int16_t>(stub->vertex),
                                                      static_cast<uint32_t>(stub->index));
    token->input_units.emplace_back(edge);
    // Confidence is only ever lowered here; with all edges confident it keeps its prior value.
    if (!edge->confident) token->confident = false;
  }
}

void TokenBuilder::GetTokensFromDecodingState(const DecodingState* state,
                                              std::vector<Token>* tokens) const {
  // The count sits in path_info from bit 24 up. For 3 << 24, three slots are appended and filled
  // from the back.
  const size_t count = state->path_info >> 24;
  if (count == 0) return;
  const size_t first = tokens->size();
  tokens->resize(first + count);
  size_t slot = first + count;
  for (auto it = state_path_factory_.GetIterator(*state); !it.Done() && slot > first; it.Next()) {
    GetTokenFromTokenEdge(it.edge(), &(*tokens)[--slot]);
  }
}

bool TokenBuilder::ContainsSingleNonPrefixMatchedToken(int vertex,
                                                       const DecodingState& state) const {
  auto it = state_path_factory_.GetIterator(state);
  // The iterator's first edge is the state's last token edge; a state without a token path answers
  // false.
  if (it.Done()) return false;
  const TokenEdge& last = it.edge();
  return last.start_vertex == vertex && !last.value.prefix_matched;
}

bool TokenBuilder::ContainsSingleNonPrefixMatchedToken(
    int vertex, const lib::lattice::Path<DecodingState>& path) const {
  if (path.empty() || path.back() == nullptr) return false;
  const DecodingState& last = *path.back();
  // Only the last state is asked, and only for a vertex in its half-open [start_vertex,
  // end_vertex).
  if (vertex < last.start_vertex || vertex >= last.end_vertex) return false;
  return ContainsSingleNonPrefixMatchedToken(vertex, last);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

// TokenSelectionManager: the token selections the user made, and whether a token edge agrees with
// them. A selection fixes what a range of the input means at the token level: one or more
// accepted token values (SelectToken) and/or the text the range must read as
// (SelectTokenByString). There is at most one selection per end vertex of the token lattice.
//
//   TokenSelectionManager selections(token_lattice);
//   selections.SetTokenStringProvider(&provider);
//   selections.SelectToken({0, 2}, value);
//   if (selections.IsTokenEdgeCompatible(edge)) ...   // every decoder asks before using an edge
//
// An edge exactly over a selected range must carry one of the selected tokens (or read as the
// selected text); an edge that covers a selection partly or crosses its boundary is refused;
// every other edge is free. A selection is valid while it holds a token value with a non-zero
// id or a non-empty text; an unselected one keeps its range but counts as absent.
//
// Borrows the token lattice and the string provider. Not thread-safe; the queries are const but
// ContainsTokenEdge may remember a token value that matched a selection by text.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_SELECTION_MANAGER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_SELECTION_MANAGER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/token_string_provider.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class TokenSelectionManager {
 public:
  struct SelectedTokenInfo {
    lib::lattice::Range range;
    std::vector<TokenValue> values;  // the accepted tokens; never one with id 0
    std::string text;                // the text the range must read as; empty for none
  };

  explicit TokenSelectionManager(const TokenLattice& token_lattice)
      : token_lattice_(token_lattice) {}

  // The provider of edge texts for selections by text; may be null.
  void SetTokenStringProvider(const TokenStringProviderInterface* provider) {
    token_string_provider_ = provider;
  }

  // Adds `value` to the selection of `range` (creating it). False, changing nothing, when the
  // range ends past the token lattice's last vertex or conflicts with another selection. A value
  // with id 0 adds nothing but still creates the selection's range.
  bool SelectToken(const lib::lattice::Range& range, const TokenValue& value);
  // Sets the text of the selection of `range` (creating it), replacing an earlier text; the same
  // refusals as SelectToken.
  bool SelectTokenByString(const lib::lattice::Range& range, absl::string_view text);
  // Clears every selection overlapping `range`. True when one was cleared; `*first_changed` then
  // receives one more than the start of the first one cleared.
  bool UnselectRange(const lib::lattice::Range& range, int* first_changed);
  // Drops the selections ending at `vertex` or later.
  void ResetFrom(int16_t vertex);

  // Whether a valid selection covers exactly `range`.
  bool IsRangeSelected(const lib::lattice::Range& range) const;
  // Whether a token over `range` agrees with the selections: it is selected, or no selection
  // ends inside it or spans across its end.
  bool IsRangeCompatible(const lib::lattice::Range& range) const;
  // Whether the edge's range is selected and the selection holds the edge.
  bool IsTokenEdgeSelected(const TokenEdge& edge) const;
  // Whether a decoder may use the edge.
  bool IsTokenEdgeCompatible(const TokenEdge& edge) const;
  // Whether the selection ending at the edge's end vertex holds the edge's original token, or
  // its text equals the edge's text (the token is then remembered as accepted). False when no
  // selection is recorded at that vertex.
  bool ContainsTokenEdge(const TokenEdge& edge) const;

  const std::vector<SelectedTokenInfo>& selections() const { return selections_; }

 private:
  static lib::lattice::Range RangeOf(const TokenEdge& edge) {
    return {edge.start_vertex, edge.end_vertex};
  }
  static bool IsValid(const SelectedTokenInfo& selection);
  static bool SameValue(const TokenValue& a, const TokenValue& b);
  // A valid selection ends at `vertex`.
  bool HasValidSelectionAt(int vertex) const;
  int LastTokenVertex() const;
  // The selection of `range` after the common checks, created empty when the range is not yet
  // selected; null when the range is refused.
  SelectedTokenInfo* PrepareSelection(const lib::lattice::Range& range);

  mutable std::vector<SelectedTokenInfo> selections_;  // indexed by end vertex
  const TokenLattice& token_lattice_;
  const TokenStringProviderInterface* token_string_provider_ = nullptr;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_SELECTION_MANAGER_H_

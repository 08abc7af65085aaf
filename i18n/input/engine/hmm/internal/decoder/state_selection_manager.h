// StateSelectionManager: the word states the user fixed (by picking a candidate, converting a
// range or typing the text a range should become), kept as a small selection lattice whose edges
// point at states of the state lattice and which always runs from vertex 0 to the end of the
// converted range.
//
//   StateSelectionManager selections(state_decoder.state_lattice());
//   selections.ResetMaxInEdgeNum(setting.max_state_lattice_in_edges());
//   int first_changed;
//   if (selections.SelectRangeText({0, 2}, "ab", &first_changed)) ...
//   selections.GetSelectedDecodingStates(vertex, &states);   // fed to the Viterbi search
//
// Every select operation first truncates the selection to the range's start, so a new selection
// replaces what was selected after it; a range the selection cannot continue (or that the state
// lattice cannot carry on to its end) is refused and changes nothing. A vertex keeps at most the
// in-edge limit of selected states, those starting latest.
//
// Selected states are not copied: they stay valid only while the state lattice keeps them, and
// the engine resets the selection from every vertex where the input changes. `out` arguments may
// be null. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_SELECTION_MANAGER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_SELECTION_MANAGER_H_

#include <cstdint>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/state_lattice.h"
#include "i18n/input/engine/lib/lattice/lattice.h"
#include "i18n/input/engine/lib/lattice/path.h"
#include "i18n/input/engine/lib/lattice/range.h"
#include "i18n/input/engine/lib/lattice/selected_lattice_edge.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class StateSelectionManager {
 public:
  using SelectionLattice =
      lib::lattice::Lattice<lib::lattice::SelectedLatticeEdge<DecodingState>,
                            lib::lattice::SelectedLatticeEdgeComparator<DecodingState>, false>;

  // An empty selection over `state_lattice`, which must outlive the manager.
  explicit StateSelectionManager(const StateLattice& state_lattice);
  StateSelectionManager(const StateSelectionManager&) = delete;
  StateSelectionManager& operator=(const StateSelectionManager&) = delete;

  // Clears the selection and sets the per-vertex limit of selected states.
  void ResetMaxInEdgeNum(int limit);

  // Selects every state of every path (the alternatives of one candidate). The paths must not be
  // empty, nor any of them. `*out`: the smallest end vertex of the paths' first states.
  bool Select(const std::vector<lib::lattice::Path<DecodingState>>& paths, int* out);
  // Selects one state. `*out`: its end vertex.
  bool Select(const DecodingState& state, int* out);
  // Selects every state inside `range` that an unbroken chain of selected states joins to the
  // range's start. `*out`: the first vertex at which a state was selected.
  bool SelectRange(const lib::lattice::Range& range, int* out);
  // Selects every state on some chain of states from the range's start to its end whose words
  // spell `text`. False, with the selection truncated to the range's start, when no chain does.
  // `*out`: the first vertex after the start holding a selected state.
  bool SelectRangeText(const lib::lattice::Range& range, absl::string_view text, int* out);
  // Truncates the selection to `range.start` when the range ends at the selection's last vertex
  // and the selection joins it. `*out`: range.start + 1.
  bool UnselectRange(const lib::lattice::Range& range, int* out);

  // [0, the selection's last vertex].
  lib::lattice::Range GetSelectedRange() const;
  void ResetFrom(int16_t vertex);
  // Appends the selected states ending at `vertex` to `states` when the selection carries on
  // from there to its end.
  bool GetSelectedDecodingStates(int16_t vertex, std::vector<const DecodingState*>* states) const;
  // Whether this very state (by address) is selected.
  bool IsStateSelected(const DecodingState& state) const;
  // The chain of selected states from `range.start` to `range.end`, inserted at the front of
  // `path`, first state first.
  bool GetSelectedStatePath(const lib::lattice::Range& range,
                            lib::lattice::Path<DecodingState>* path) const;
  // Whether a selection of `range` would join the current selection and the state lattice.
  bool IsRangeCompatible(const lib::lattice::Range& range) const;
  // From the first path's first state's start to its last state's end; {0, 0} for no path or
  // an empty first path.
  static lib::lattice::Range GetStatePathVectorRange(
      const std::vector<lib::lattice::Path<DecodingState>>& paths);

  const SelectionLattice& selection_lattice() const { return selection_lattice_; }

 private:
  int LastSelectedVertex() const;
  int LastStateVertex() const;
  bool SelectionReaches(int from, int to) const;
  bool StatesReach(int from, int to) const;
  // Whether vertex `i` lies on the state lattice and can still reach `end`.
  bool StateVertexLeadsTo(int i, int end) const;
  // Whether a state starting at `start` continues the selection from `range_start`.
  bool ContinuesSelection(int range_start, int start) const;
  void Add(const DecodingState* state);

  const StateLattice& state_lattice_;
  SelectionLattice selection_lattice_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_SELECTION_MANAGER_H_

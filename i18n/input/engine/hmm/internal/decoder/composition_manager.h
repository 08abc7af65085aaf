// CompositionManager: the current composition, the sequence of segments that covers the input
// from vertex 0: the converted words along the Viterbi search's best path (or, without one, a
// path through the state lattice that keeps the user's selection), then one unconverted segment
// for the input no word covers. The engine rebuilds it after each decode, fill of the candidate
// list and highlighting, and reads its segments directly.
//
//   CompositionManager composition(input_lattice, state_lattice, &viterbi_decoder, selections,
//                                  segment_builder, &score_provider);
//   composition.UpdateComposition();                    // the default composition
//   composition.UpdateCompositionWithCandidate(&c);     // the composition through candidate c
//   for (const Segment& segment : composition.segments()) ...
//
// A CompositionManagerDelegate, when given, is told about every composition rebuilt whole
// (including the empty one of Reset()); UpdateCompositionWithState replaces the composition
// without telling it.
//
// Every reference and pointer is borrowed and must outlive the manager; segments point at states
// of the state lattice and are valid only while it keeps them. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_COMPOSITION_MANAGER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_COMPOSITION_MANAGER_H_

#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/candidate.h"
#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/segment.h"
#include "i18n/input/engine/hmm/internal/decoder/state_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/state_selection_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/viterbi_decoder.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class CompositionManager;

class CompositionManagerDelegate {
 public:
  virtual ~CompositionManagerDelegate() = default;
  // The composition was rebuilt; `composition` is the manager.
  virtual void OnCompositionUpdated(const CompositionManager& composition) = 0;
};

class CompositionManager {
 public:
  // An empty composition. `viterbi_decoder` and `delegate` may be null.
  CompositionManager(const InputLattice& input_lattice, const StateLattice& state_lattice,
                     const ViterbiDecoder* viterbi_decoder,
                     const StateSelectionManager& state_selection_manager,
                     const SegmentBuilder& segment_builder, CompositionManagerDelegate* delegate);
  CompositionManager(const CompositionManager&) = delete;
  CompositionManager& operator=(const CompositionManager&) = delete;

  // Empties the composition and tells the delegate.
  bool Reset();
  // The default composition: the states of the best Viterbi path to the state lattice's last
  // vertex, or else a path through the state lattice around the selection, then the unconverted
  // rest of the input. Tells the delegate.
  bool UpdateComposition();
  // The composition through `candidate`: nothing changes, and nobody is told, when the
  // composition already holds the candidate's states from its start; otherwise it is rebuilt
  // around the selection and the candidate and the delegate is told.
  bool UpdateCompositionWithCandidate(const Candidate* candidate);
  // Exactly one segment, of `state`; no unconverted rest. The delegate is not told.
  bool UpdateCompositionWithState(const DecodingState& state);

  // [0, the end of the last segment]; (0, 0) when empty.
  lib::lattice::Range GetRange() const;
  const std::vector<Segment>& segments() const { return segments_; }

 private:
  using StatePath = lib::lattice::Path<DecodingState>;

  int LastStateVertex() const;
  // Whether the state lattice has a last vertex that vertex 0 reaches.
  bool HasReachableLastVertex() const;
  void AppendConvertibleSegments();
  void AppendUnconvertibleTail();
  void AppendStates(const StatePath& states);
  void NotifyDelegate();

  // Appends to `states` a path through the selection and the state lattice from 0 to the last
  // vertex, and the same through `candidate`. Pieces that cannot be found leave gaps.
  void FindPathFromStateLattice(StatePath* states) const;
  void FindPathFromStateLatticeWithCandidate(const Candidate& candidate,
                                             StatePath* states) const;
  void AppendSelectedStates(const lib::lattice::Range& range, StatePath* states) const;
  // Appends a chain of states from `from` to `to`, found greedily from `to` backwards, each
  // vertex trying its states best first. False, appending nothing, when there is none.
  bool FindPath(int from, int to, StatePath* states) const;
  // The next state ending at `vertex` from slot `*slot` on (the slot is advanced past
  // it) that begins at or after `from` and that `from` reaches; null when none is left.
  const DecodingState* NextStepBack(int from, int vertex, uint32_t* slot) const;

  bool IsSelectionCompatible(const Candidate& candidate) const;
  bool IsCompositionCompatible(const Candidate& candidate) const;

  std::vector<Segment> segments_;
  const InputLattice& input_lattice_;
  const StateLattice& state_lattice_;
  const ViterbiDecoder* viterbi_decoder_;
  const StateSelectionManager& state_selection_manager_;
  const SegmentBuilder& segment_builder_;
  CompositionManagerDelegate* delegate_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_COMPOSITION_MANAGER_H_

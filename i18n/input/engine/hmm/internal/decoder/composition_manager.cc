/*
 * Builds the composition as a vector of segments, from a Viterbi best path or from a greedy
 * backward search through the state lattice that splices in the user's selected states and an
 * optional candidate. An unconverted tail segment then covers the rest of the input. Reset and the
 * two whole rebuilds notify the delegate; the state-only replacement does not. Path search uses an
 * explicit frame stack with a dead-end table, so its depth is not limited by the call stack.
 */
#include "i18n/input/engine/hmm/internal/decoder/composition_manager.h"

#include <algorithm>
#include <cstdint>

namespace i18n_input {
namespace engine {
namespace hmm {

using lib::lattice::Range;

CompositionManager::CompositionManager(const InputLattice& input_lattice,
                                       const StateLattice& state_lattice,
                                       const ViterbiDecoder* viterbi_decoder,
                                       const StateSelectionManager& state_selection_manager,
                                       const SegmentBuilder& segment_builder,
                                       CompositionManagerDelegate* delegate)
    : input_lattice_(input_lattice),
      state_lattice_(state_lattice),
      viterbi_decoder_(viterbi_decoder),
      state_selection_manager_(state_selection_manager),
      segment_builder_(segment_builder),
      delegate_(delegate) {}

bool CompositionManager::Reset() {
  segments_.clear();
  // Because UpdateComposition and the candidate rebuild both call Reset, the delegate is told
  // twice per rebuild: once with the empty composition and once with the final one.
  NotifyDelegate();
  return true;
}

bool CompositionManager::UpdateComposition() {
  Reset();
  AppendConvertibleSegments();
  AppendUnconvertibleTail();
  NotifyDelegate();
  return true;
}

bool CompositionManager::UpdateCompositionWithCandidate(const Candidate* candidate) {
  if (candidate == nullptr) return UpdateComposition();
  // Returns early without touching segments_ or notifying when the existing segments already hold
  // the candidate's states from its start.
  if (IsCompositionCompatible(*candidate)) return true;
  Reset();
  // Without a reachable last state vertex no converted path exists, so only the unconverted tail
  // is appended.
  if (HasReachableLastVertex()) {
    StatePath states;
    FindPathFromStateLatticeWithCandidate(*candidate, &states);
    AppendStates(states);
  }
  AppendUnconvertibleTail();
  NotifyDelegate();
  return true;
}

bool CompositionManager::UpdateCompositionWithState(const DecodingState& state) {
  // Skips Reset and NotifyDelegate, so a delegate keeps what it was last told.
  segments_.clear();
  segments_.emplace_back(segment_builder_, &state);
  return true;
}

Range CompositionManager::GetRange() const {
  if (segments_.empty()) return Range{0, 0};
  return Range{0, segments_.back().range().end};
}

int CompositionManager::LastStateVertex() const {
  const int64_t count = state_lattice_.vertex_count();
  // A lattice with n vertices has its last at n - 1; an empty lattice gives 0 rather than -1.
  return count > 0 ? static_cast<int>(count - 1) : 0;
}

bool CompositionManager::HasReachableLastVertex() const {
  // At least two vertices are needed for any state to span from 0 to the last vertex.
  return state_lattice_.vertex_count() >= 2 &&
         state_lattice_.bitmaps().IsReachable(0, static_cast<int16_t>(LastStateVertex()));
}

void CompositionManager::AppendConvertibleSegments() {
  if (!HasReachableLastVertex()) return;
  if (viterbi_decoder_ != nullptr) {
    std::vector<ViterbiDecoder::Path> best_paths;
    viterbi_decoder_->GetBestPaths(LastStateVertex(), &best_paths);
    // Only the first returned path is used; the rest are ignored.
    if (!best_paths.empty()) AppendStates(best_paths.front().states);
  }
  // Falls back to the lattice search only when the Viterbi decoder is absent or returned no paths.
  if (!segments_.empty()) return;
  StatePath states;
  FindPathFromStateLattice(&states);
  AppendStates(states);
}

void CompositionManager::AppendUnconvertibleTail() {
  // Example: input "abcde" has 6 input vertices, so end is 5; with converted segments ending at 3
  // this appends [3-5]. When the segments already reach the end, or the input is empty, nothing is
  // added.
  const int start = segments_.empty() ? 0 : segments_.back().range().end;
  const int64_t count = input_lattice_.vertex_count();
  const int end = count > 0 ? static_cast<int>(count - 1) : 0;
  if (start < end) segments_.emplace_back(segment_builder_, Range{start, end});
}

void CompositionManager::AppendStates(const StatePath& states) {
  segments_.reserve(segments_.size() + states.size());
  for (const DecodingState* state : states) segments_.emplace_back(segment_builder_, state);
}

void CompositionManager::NotifyDelegate() {
  if (delegate_ != nullptr) delegate_->OnCompositionUpdated(*this);
}

void CompositionManager::FindPathFromStateLattice(StatePath* states) const {
  const Range selection = state_selection_manager_.GetSelectedRange();
  const int last = LastStateVertex();
  // An empty selection (start equals end) means there is nothing to keep, so one search covers the
  // whole lattice.
  if (selection.start == selection.end) {
    FindPath(0, last, states);
    return;
  }
  // The pieces before and after the selection are searched separately. A piece that FindPath
  // cannot find appends nothing and leaves a gap in the path.
  FindPath(0, selection.start, states);
  AppendSelectedStates(selection, states);
  FindPath(selection.end, last, states);
}

void CompositionManager::FindPathFromStateLatticeWithCandidate(const Candidate& candidate,
                                                               StatePath* states) const {
  const Range selection = state_selection_manager_.GetSelectedRange();
  const Range range{candidate.GetStartVertexIndex(), candidate.GetEndVertexIndex()};
  StatePath candidate_states;
  // A path candidate contributes the states of its first path; otherwise a single-state candidate
  // contributes its one state. With neither, candidate_states stays empty.
  if (const ScoredStatePathVector* paths = candidate.GetStatePaths(); paths != nullptr) {
    if (!paths->paths.empty()) candidate_states = paths->paths.front();
  } else if (candidate.GetDecodingState() != nullptr) {
    candidate_states.push_back(candidate.GetDecodingState());
  }

  // Where the lattice search continues after the candidate or selection; by default it continues
  // right after the candidate.
  int resume = range.end;
  if (selection.start == selection.end) {
    FindPath(0, range.start, states);
    states->insert(states->end(), candidate_states.begin(), candidate_states.end());
  } else {
    FindPath(0, selection.start, states);
    // A compatible candidate is spliced inside the selection. Selected states before its start and
    // after its end are kept, and the search resumes at whichever of the two ends is later.
    if (IsSelectionCompatible(candidate)) {
      if (selection.start < range.start) {
        AppendSelectedStates(Range{selection.start, range.start}, states);
      }
      states->insert(states->end(), candidate_states.begin(), candidate_states.end());
      if (range.end < selection.end) AppendSelectedStates(Range{range.end, selection.end}, states);
      resume = std::max(range.end, selection.end);
    } else {
      // An incompatible candidate is dropped and the whole selection kept. Example: with ab [0,2]
      // selected and candidate bc [1,3], the result is ab, then a path from 2 such as c.
      AppendSelectedStates(selection, states);
      resume = selection.end;
    }
  }
  FindPath(resume, LastStateVertex(), states);
}

void CompositionManager::AppendSelectedStates(const Range& range, StatePath* states) const {
  StatePath selected;
  if (state_selection_manager_.GetSelectedStatePath(range, &selected)) {
    states->insert(states->end(), selected.begin(), selected.end());
  }
}

// A depth-first search from `to` back to `from` with an explicit stack: each frame is a vertex
// and the next of its in-states to try. The result is the one a recursive greedy search finds
// (first working state of each vertex, in lattice order); vertices from which `from` proved
// unreachable through states are not searched twice, which changes no result.
bool CompositionManager::FindPath(int from, int to, StatePath* states) const {
  // An empty span succeeds and appends nothing.
  if (to == from) return true;
  if (to < from || to >= state_lattice_.vertex_count()) return false;
  // The reachability bitmap prunes the whole search early when `to` cannot be reached from `from`.
  if (to != 0 && !state_lattice_.bitmaps().IsReachable(static_cast<int16_t>(from),
                                                       static_cast<int16_t>(to))) {
    return false;
  }
  struct Frame {
    int vertex;
    uint32_t slot;
  };
  // Each frame's slot records which in-state of its vertex to try next, so a popped-back frame
  // resumes where it left off.
  std::vector<Frame> frames{{to, 0}};
  StatePath chosen;  // chosen[i] leads from frames[i] back to frames[i + 1]
  // Indexed by vertex, which is at most `to` because states run forward.
  std::vector<bool> dead_end(static_cast<size_t>(to) + 1, false);
  while (!frames.empty()) {
    const size_t top = frames.size() - 1;
    const DecodingState* state = NextStepBack(from, frames[top].vertex, &frames[top].slot);
    if (state == nullptr) {
      // Every state into this vertex failed. The vertex is marked so other branches skip it, and
      // the state that led here is popped with its frame. The root frame has no chosen state,
      // hence the empty check.
      dead_end[frames[top].vertex] = true;
      frames.pop_back();
      if (!chosen.empty()) chosen.pop_back();
      continue;
    }
    const int start = state->start_vertex;
    if (start == from) {
      chosen.push_back(state);
      // chosen runs from `to` backwards, so it is appended reversed. Example from vertex 3 with
      // in-states bc then c: bc leads to 1, then a reaches 0, and the appended order is a, bc.
      states->insert(states->end(), chosen.rbegin(), chosen.rend());
      return true;
    }
    // The slot has already moved past this state, so the next iteration tries the vertex's next
    // in-state.
    if (dead_end[start]) continue;
    chosen.push_back(state);
    frames.push_back({start, 0});
  }
  return false;
}

const DecodingState* CompositionManager::NextStepBack(int from, int vertex,
                                                      uint32_t* slot) const {
  const auto* in_states = state_lattice_.in_edges(static_cast<int16_t>(vertex));
  if (in_states == nullptr) return nullptr;
  while (*slot < in_states->size()) {
    const DecodingState* state = state_lattice_.in_edge_at(static_cast<int16_t>(vertex), *slot);
    // The slot advances before filtering, so a state that is skipped or returned is never offered
    // again for this frame.
    ++*slot;
    // A null entry ends the scan of this vertex altogether.
    if (state == nullptr) return nullptr;
    const int start = state->start_vertex;
    // States beginning before `from` or outside the lattice cannot be part of the path.
    if (start < from || start >= state_lattice_.vertex_count()) continue;
    if (start != 0 && !state_lattice_.bitmaps().IsReachable(static_cast<int16_t>(from),
                                                            static_cast<int16_t>(start))) {
      continue;
    }
    return state;
  }
  return nullptr;
}

bool CompositionManager::IsSelectionCompatible(const Candidate& candidate) const {
  const int selection_end = state_selection_manager_.GetSelectedRange().end;
  // A candidate starting right at the selection's end cannot conflict with it.
  if (candidate.GetStartVertexIndex() == selection_end) return true;
  if (const DecodingState* state = candidate.GetDecodingState(); state != nullptr) {
    return state_selection_manager_.IsStateSelected(*state);
  }
  const ScoredStatePathVector* paths = candidate.GetStatePaths();
  if (paths == nullptr || paths->paths.empty()) return false;
  // Every state that begins inside the selection must be selected. The first state at or past its
  // end must start exactly at the end. Example: with a [0,1] selected, path {a, bc} passes, and
  // {ab, c} fails on ab.
  for (const DecodingState* state : paths->paths.front()) {
    if (state->start_vertex >= selection_end) return state->start_vertex == selection_end;
    if (!state_selection_manager_.IsStateSelected(*state)) return false;
  }
  // Every state of the path lies inside the selection and is selected.
  return true;
}

bool CompositionManager::IsCompositionCompatible(const Candidate& candidate) const {
  const int start = candidate.GetStartVertexIndex();
  // Finds the first segment that starts at or after the candidate. It must start exactly there.
  const auto first = std::find_if(segments_.begin(), segments_.end(), [start](const Segment& s) {
    return s.range().start >= start;
  });
  if (first == segments_.end() || first->range().start != start) return false;
  if (!IsPathCandidateType(candidate.type())) {
    // A non-path candidate matches only when that segment holds the very same state pointer.
    return first->state() == candidate.GetDecodingState();
  }
  const ScoredStatePathVector* paths = candidate.GetStatePaths();
  // A path candidate without paths has no states to contradict, so it counts as compatible.
  if (paths == nullptr || paths->paths.empty()) return true;
  auto segment = first;
  for (const DecodingState* state : paths->paths.front()) {
    // The path's states must occupy consecutive segments in order; running out of segments fails.
    if (segment == segments_.end() || segment->state() != state) return false;
    ++segment;
  }
  return true;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

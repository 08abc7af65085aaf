/*
 * Joins skippable states to the ordinary states after them. AddState holds each skippable state
 * back by end and start vertex. For an ordinary state, Join walks the held chains backwards from
 * the state's start, and Offer hands each chain that may start there to the underlying search; a
 * chain of two or more parts goes in as an owned JointDecodingState. GetBestPaths reads the
 * search's paths and replaces each joint state with its parts. ResetFrom truncates the per-vertex
 * tables along with the search.
 */
#include "i18n/input/engine/hmm/internal/decoder/skippable_viterbi_decoder.h"

#include <algorithm>
#include <utility>

namespace i18n_input {
namespace engine {
namespace hmm {

// The base is copied from parts.back() before `parts` is moved into `states`, since bases are
// built before members. Example: filler (channel -1, word -2) and word (-0.5, -0.25) give a
// word_score of -3.75, while channel_score stays -0.5.
JointDecodingState::JointDecodingState(std::vector<const DecodingState*> parts)
    : DecodingState(*parts.back()), states(std::move(parts)) {
  flags = static_cast<uint16_t>(flags | kJointState);
  start_vertex = states.front()->start_vertex;
  float sum = 0.0f;
  for (const DecodingState* part : states) sum += part->channel_score + part->word_score;
  word_score = sum;
}

SkippableViterbiDecoder::~SkippableViterbiDecoder() = default;

void SkippableViterbiDecoder::ResetFrom(int vertex) {
  if (impl() != nullptr) impl()->ResetFrom(vertex);
  // The tables are indexed by end vertex, so truncating them to `vertex` forgets everything ending
  // at it or later. A negative vertex empties them and destroys every joint state held.
  const size_t keep = static_cast<size_t>(std::max(vertex, 0));
  if (joint_states_.size() > keep) joint_states_.resize(keep);
  if (skippable_states_.size() > keep) skippable_states_.resize(keep);
  if (has_ordinary_state_.size() > keep) has_ordinary_state_.resize(keep);
}

void SkippableViterbiDecoder::AddState(int start, int end, const DecodingState* state) {
  if (end < 0) return;
  const size_t slot = static_cast<size_t>(end);
  if (state->word_id == kSkippableWordId) {
    if (skippable_states_.size() <= slot) skippable_states_.resize(slot + 1);
    if (skippable_states_[slot] == nullptr) {
      skippable_states_[slot] = std::make_unique<std::map<int, const DecodingState*>>();
    }
    skippable_states_[slot]->emplace(start, state);  // an earlier state of this start stays
    return;
  }
  // Only ordinary states mark their end vertex, and a chain may only be offered from a vertex
  // marked this way or from vertex 0.
  if (has_ordinary_state_.size() <= slot) has_ordinary_state_.resize(slot + 1, false);
  has_ordinary_state_[slot] = true;
  std::vector<const DecodingState*> parts = {state};
  Join(start, end, &parts);
}

bool SkippableViterbiDecoder::HasOrdinaryStateEndingAt(int vertex) const {
  return vertex >= 0 && static_cast<size_t>(vertex) < has_ordinary_state_.size() &&
         has_ordinary_state_[static_cast<size_t>(vertex)];
}

void SkippableViterbiDecoder::Join(int start, int end, std::vector<const DecodingState*>* parts) {
  // The chain in `parts` already reaches `end`. It goes to the search only if it starts at 0 or
  // right after an ordinary state; otherwise only longer chains can reach the search.
  if (start == 0 || HasOrdinaryStateEndingAt(start)) Offer(start, end, *parts);
  if (start < 0 || static_cast<size_t>(start) >= skippable_states_.size()) return;
  const std::map<int, const DecodingState*>* skippable = skippable_states_[start].get();
  if (skippable == nullptr) return;
  // The map yields skippable starts in increasing order, so chains are offered in that order. The
  // part is prepended for the recursion and erased after it, leaving `parts` as the caller had it.
  for (const auto& [skippable_start, skippable_state] : *skippable) {
    // Skippable states span start < end, so the recursion walks strictly backwards.
    if (skippable_start >= start) continue;
    parts->insert(parts->begin(), skippable_state);
    Join(skippable_start, end, parts);
    parts->erase(parts->begin());
  }
}

void SkippableViterbiDecoder::Offer(int start, int end,
                                    const std::vector<const DecodingState*>& parts) {
  // Before Initialize there is no search, so nothing is offered and states are simply dropped.
  if (impl() == nullptr) return;
  if (parts.size() == 1) {
    impl()->AddState(start, end, parts.front());
    return;
  }
  auto joint = std::make_unique<JointDecodingState>(parts);
  // Filed under the ordinary state's end vertex, clamped at 0, so ResetFrom frees it with that
  // vertex. The pointer is taken before the move hands ownership to the table.
  const size_t slot = static_cast<size_t>(std::max<int>(parts.back()->end_vertex, 0));
  if (joint_states_.size() <= slot) joint_states_.resize(slot + 1);
  if (joint_states_[slot] == nullptr) {
    joint_states_[slot] = std::make_unique<std::vector<std::unique_ptr<JointDecodingState>>>();
  }
  const JointDecodingState* offered = joint.get();
  joint_states_[slot]->push_back(std::move(joint));
  impl()->AddState(start, end, offered);
}

void SkippableViterbiDecoder::GetBestPaths(int vertex, std::vector<Path>* paths) const {
  // size_t(-1) is the largest size, so no path is cut.
  GetBestPaths(vertex, paths, static_cast<size_t>(-1));
}

void SkippableViterbiDecoder::GetBestPaths(int vertex, std::vector<Path>* paths,
                                           size_t n) const {
  std::vector<Path> found;
  AppendBestPaths(vertex, &found);
  // Clearing `paths` first means no earlier content survives, even when no path is found.
  if (found.size() > n) found.resize(n);
  paths->clear();
  paths->resize(found.size());
  for (size_t i = 0; i < found.size(); ++i) {
    Path& unfolded = (*paths)[i];
    unfolded.score = found[i].score;
    for (const DecodingState* state : found[i].states) {
      // Ordinary states are copied as they are; a joint state is replaced by its parts in vertex
      // order.
      if ((state->flags & kJointState) == 0) {
        unfolded.states.push_back(state);
        continue;
      }
      const auto* joint = static_cast<const JointDecodingState*>(state);
      unfolded.states.insert(unfolded.states.end(), joint->states.begin(), joint->states.end());
    }
  }
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

/*
 * Keeps two running best-path bounds over a lattice that grows by end vertex. The from-start
 * recorder is a dense score vector that each edge updates immediately: a Viterbi step
 * max(best[end], best[start] + score). The to-end recorder stores edges in a Lattice that keeps a
 * bounded number of in-edges per vertex. Repeated edges into the last vertex are merged by finding
 * the kept edge through last_in_edge_ or the per-start hints in in_edge_index_. Backward scores
 * are computed lazily into best_scores_to_end_, a cache that every accepted change clears. Both
 * rely on edges arriving in non-decreasing end order.
 */
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"

#include <algorithm>

#include "absl/log/log.h"

namespace i18n_input {
namespace engine {
namespace hmm {

void LatticeBestPathFromStartRecorder::AddEdge(const ScoredEdge& edge) {
  // The score vector is never empty, so last is at least 0.
  const int last = static_cast<int>(best_scores_from_start_.size()) - 1;
  if (edge.end < last) {
    LOG(ERROR) << "Can't add edge end_vertex_index " << edge.end << " smaller than " << last;
    return;
  }
  // Unlike the to-end recorder, start == end is accepted here. Either way edge.start is a valid
  // index below, since end is at most last, or the vector grows to end.
  if (edge.start < 0 || edge.start > edge.end) return;
  // Jumped-over vertices copy the last score and edge.end starts at kMinScore. Example: from {0},
  // edge {0, 2, -1.5} makes Expand(1) give {0, 0}, the push gives {0, 0, kMin}, and the max gives
  // -1.5. When end is last + 1, Expand(last) does nothing.
  if (edge.end > last) {
    Expand(edge.end - 1);
    best_scores_from_start_.push_back(kMinScore);
  }
  float& best = best_scores_from_start_[edge.end];
  best = std::max(best, best_scores_from_start_[edge.start] + edge.score);
}

float LatticeBestPathFromStartRecorder::GetBestScoreFromStart(int vertex) const {
  if (vertex < 0 || vertex >= static_cast<int>(best_scores_from_start_.size())) return kMinScore;
  return best_scores_from_start_[vertex];
}

void LatticeBestPathFromStartRecorder::Expand(int vertex) {
  if (vertex < static_cast<int>(best_scores_from_start_.size())) return;
  // back() is safe because the vector is never empty; only vertices past the end are added.
  best_scores_from_start_.resize(vertex + 1, best_scores_from_start_.back());
}

void LatticeBestPathFromStartRecorder::ResetFrom(int vertex) {
  if (vertex < 0 || vertex >= static_cast<int>(best_scores_from_start_.size())) return;
  // Keeping at least one entry preserves the never-empty rule, so ResetFrom(0) still leaves vertex
  // 0 with its score.
  best_scores_from_start_.resize(std::max(vertex, 1));
}

// A negative limit is clamped to 0, which keeps no in-edges.
LatticeBestPathToEndRecorder::LatticeBestPathToEndRecorder(int max_in_edge_num)
    : lattice_(static_cast<uint32_t>(std::max(max_in_edge_num, 0))) {}

int LatticeBestPathToEndRecorder::last_vertex() const {
  // An empty lattice reports vertex 0, the same as a lattice holding only vertex 0.
  return lattice_.vertex_count() == 0 ? 0 : static_cast<int>(lattice_.vertex_count() - 1);
}

void LatticeBestPathToEndRecorder::ResetMaxInEdgeNum(int max_in_edge_num) {
  lattice_.ResetFrom(0);
  best_scores_to_end_.clear();
  // One hint slot, for vertex 0, which can have no kept in-edge since every edge has start < end.
  in_edge_index_.assign(1, kInvalidInEdgeIndex);
  last_in_edge_ = nullptr;
  lattice_.set_max_in_edge_num(static_cast<uint32_t>(std::max(max_in_edge_num, 0)));
}

void LatticeBestPathToEndRecorder::AddEdge(const ScoredEdge& edge) {
  // start == end is rejected here, so every kept edge goes strictly forward, as the backward pass
  // needs.
  if (edge.start < 0 || edge.start >= edge.end) return;
  const int last = last_vertex();
  if (edge.end < last) {
    LOG(ERROR) << "Can't add edge end_vertex_index equals to " << edge.end << " smaller than "
               << last;
    return;
  }
  // The cache is dropped even when the edge turns out to change nothing, for example a raise that
  // is not higher.
  best_scores_to_end_.clear();
  // Into the current last vertex: look for a kept edge from the same start, first by the cached
  // pointer, then by the hint.
  if (edge.end == last) {
    // A start keeps at most one in-edge of the last vertex: a repeated edge raises it.
    ScoredEdge* kept = (last_in_edge_ != nullptr && last_in_edge_->start == edge.start)
                           ? last_in_edge_
                           : FindKeptInEdgeOfLastVertex(edge.start);
    if (kept != nullptr) {
      // Restoring the heap can move edges, so the kept edge is located again to refresh the
      // pointer and the hint. If the score is not higher, the repeat is simply dropped.
      if (RaiseKeptInEdge(kept, edge.score)) {
        last_in_edge_ = NoteKeptInEdgeOfLastVertex(edge.start);
      }
      return;
    }
  } else {
    // A new last vertex: hints about the old last vertex's in-edges no longer apply. StoreEdge
    // then refills the hints up to edge.end with kInvalidInEdgeIndex.
    in_edge_index_.clear();
  }
  StoreEdge(edge);
}

void LatticeBestPathToEndRecorder::StoreEdge(const ScoredEdge& edge) {
  lattice_.AddEdge(edge);
  // Ensures a hint slot exists for every start up to edge.end, so NoteKeptInEdgeOfLastVertex can
  // record into it.
  if (in_edge_index_.size() < static_cast<size_t>(edge.end) + 1) {
    in_edge_index_.resize(static_cast<size_t>(edge.end) + 1, kInvalidInEdgeIndex);
  }
  // A full in-edge vector may have dropped the edge, or another one to make room for it.
  last_in_edge_ = NoteKeptInEdgeOfLastVertex(edge.start);
}

ScoredEdge* LatticeBestPathToEndRecorder::FindKeptInEdgeOfLastVertex(int start) {
  // A start with no hint slot has nothing noted.
  if (static_cast<size_t>(start) >= in_edge_index_.size()) return nullptr;
  const int32_t hint = in_edge_index_[start];
  if (hint == kInvalidInEdgeIndex) return nullptr;
  const int16_t last = static_cast<int16_t>(last_vertex());
  // The hint is only a position, so it is trusted only if the edge there still has this start;
  // otherwise the in-edges are scanned.
  ScoredEdge* at_hint = lattice_.mutable_in_edge_at(last, static_cast<uint32_t>(hint));
  if (at_hint != nullptr && at_hint->start == start) return at_hint;
  return NoteKeptInEdgeOfLastVertex(start);
}

ScoredEdge* LatticeBestPathToEndRecorder::NoteKeptInEdgeOfLastVertex(int start) {
  const int16_t last = static_cast<int16_t>(last_vertex());
  int32_t position = kInvalidInEdgeIndex;
  ScoredEdge* kept = nullptr;
  // mutable_in_edge_at returns null past the last in-edge, which ends the scan.
  for (uint32_t i = 0; ScoredEdge* edge = lattice_.mutable_in_edge_at(last, i); ++i) {
    if (edge->start == start) {
      position = static_cast<int32_t>(i);
      kept = edge;
      break;
    }
  }
  // Records the found position, or kInvalidInEdgeIndex when this start has no kept edge, so a
  // later lookup can skip the scan.
  if (static_cast<size_t>(start) < in_edge_index_.size()) in_edge_index_[start] = position;
  return kept;
}

bool LatticeBestPathToEndRecorder::RaiseKeptInEdge(ScoredEdge* kept, float score) {
  // Only a strictly higher score replaces the kept one; equal or lower leaves the heap untouched.
  if (score <= kept->score) return false;
  kept->score = score;
  // The raised edge may no longer be the worst kept one: restore the vector's heap order so that
  // the next push into a full vector drops the right edge.
  lattice_.mutable_in_edges(static_cast<int16_t>(last_vertex()))->restore_heap();
  return true;
}

float LatticeBestPathToEndRecorder::GetBestScoreToEnd(int vertex) {
  const int last = last_vertex();
  if (vertex < 0 || vertex > last) return kMinScore;
  // The cache is empty after any change, so the backward pass runs at most once between changes.
  if (best_scores_to_end_.empty()) UpdateVertexToEndMaxScores();
  return best_scores_to_end_[vertex];
}

// Every edge goes forward, so walking the vertices from the last one down finalizes each
// vertex's score before the edges into it pass it on.
void LatticeBestPathToEndRecorder::UpdateVertexToEndMaxScores() {
  const int last = last_vertex();
  // Example: edges 0→1 (-1), 1→2 (-2), 0→2 (-4), last 2. Start with s[2] = 0. At v = 2, s[1] = -2
  // and s[0] = -4. At v = 1, s[0] = max(-4, -2 - 1) = -3. The loop stops at 1 because vertex 0 has
  // no in-edges.
  best_scores_to_end_.assign(static_cast<size_t>(last) + 1, kMinScore);
  best_scores_to_end_[last] = 0.0f;
  for (int v = last; v >= 1; --v) {
    for (uint32_t i = 0; const ScoredEdge* edge = lattice_.in_edge_at(static_cast<int16_t>(v), i);
         ++i) {
      float& best = best_scores_to_end_[edge->start];
      best = std::max(best, best_scores_to_end_[v] + edge->score);
    }
  }
}

void LatticeBestPathToEndRecorder::ResetFrom(int vertex) {
  if (vertex < 0 || vertex > last_vertex()) return;
  // After the lattice forgets vertices, last_vertex is read again to get the new last vertex.
  lattice_.ResetFrom(static_cast<int16_t>(vertex));
  best_scores_to_end_.clear();
  const int last = last_vertex();
  // Hints are rebuilt from the new last vertex's kept in-edges, so a later edge into it from the
  // same start merges instead of being added. Vertex 0 has no in-edges, hence the last > 0 check.
  in_edge_index_.assign(static_cast<size_t>(last) + 1, kInvalidInEdgeIndex);
  if (last > 0) {
    for (uint32_t i = 0;
         const ScoredEdge* edge = lattice_.in_edge_at(static_cast<int16_t>(last), i); ++i) {
      in_edge_index_[edge->start] = static_cast<int32_t>(i);
    }
  }
  // The pointer may refer to a forgotten edge, so it is dropped.
  last_in_edge_ = nullptr;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

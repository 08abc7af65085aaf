// The lattice best-path recorders: while the engine grows its input lattice vertex by vertex,
// they keep running best-path bounds that decoders read for pruning and ranking.
//
// LatticeBestPathFromStartRecorder keeps for every vertex the best score of any recorded path
// from vertex 0 to it (a forward Viterbi bound, updated edge by edge).
//
//   LatticeBestPathFromStartRecorder recorder;   // vertex 0 scores 0
//   recorder.AddEdge({0, 2, -1.5f});
//   float best = recorder.GetBestScoreFromStart(2);   // -1.5
//
// LatticeBestPathToEndRecorder keeps the recorded edges, at most a set number per end vertex,
// and computes on demand the best score of any path from a vertex to the current last vertex (a
// backward bound). Repeated edges into the last vertex from one start raise the one kept edge
// instead of adding more. The backward pass runs only when a score is asked for after a change.
//
// Scores are log-domain floats, higher is better. Edges are added in order of non-decreasing end
// vertex, with 0 <= start < end. Not thread-safe: one engine owns each recorder.
#ifndef I18N_INPUT_ENGINE_HMM_LIB_LATTICE_LATTICE_BEST_PATH_RECORDER_H_
#define I18N_INPUT_ENGINE_HMM_LIB_LATTICE_LATTICE_BEST_PATH_RECORDER_H_

#include <cstdint>
#include <vector>

#include "i18n/input/engine/hmm/lib/lattice/scored_edge.h"
#include "i18n/input/engine/lib/lattice/lattice.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// No in-edge of the last vertex is noted from this start vertex.
inline constexpr int32_t kInvalidInEdgeIndex = -1;

class LatticeBestPathFromStartRecorder {
 public:
  // The score of a vertex first reached by an edge, and the answer outside the recorder.
  static constexpr float kMinScore = -10000000.0f;

  LatticeBestPathFromStartRecorder() : best_scores_from_start_{0.0f} {}

  // Raises the best score of edge.end by the path through edge.start. An edge ending before the
  // last vertex logs an error and changes nothing; vertices jumped over inherit the last score.
  void AddEdge(const ScoredEdge& edge);
  // The best score from vertex 0 to `vertex`; kMinScore outside the recorder.
  float GetBestScoreFromStart(int vertex) const;
  // Makes the recorder cover `vertex`, new vertices inheriting the last score.
  void Expand(int vertex);
  // Forgets the vertices from `vertex` on; vertex 0 always stays.
  void ResetFrom(int vertex);

 private:
  std::vector<float> best_scores_from_start_;  // never empty
};

class LatticeBestPathToEndRecorder {
 public:
  // The best-to-end score of a vertex no kept edge leads on from, and the answer past the last.
  static constexpr float kMinScore = -10000.0f;

  // Keeps no in-edge until ResetMaxInEdgeNum sets a limit.
  LatticeBestPathToEndRecorder() : LatticeBestPathToEndRecorder(0) {}
  // Keeps at most `max_in_edge_num` in-edges per vertex, the best by score.
  explicit LatticeBestPathToEndRecorder(int max_in_edge_num);
  LatticeBestPathToEndRecorder(const LatticeBestPathToEndRecorder&) = delete;
  LatticeBestPathToEndRecorder& operator=(const LatticeBestPathToEndRecorder&) = delete;

  // Discards everything recorded and sets the in-edge limit of the vertices to come.
  void ResetMaxInEdgeNum(int max_in_edge_num);
  // Records `edge`. An edge into the last vertex from a start that already has a kept edge there
  // raises that edge's score instead (when higher). An edge ending before the last vertex logs
  // an error and changes nothing; one with start < 0 or start >= end is ignored.
  void AddEdge(const ScoredEdge& edge);
  // The best score of a path of kept edges from `vertex` to the last vertex: 0 for the last
  // vertex, kMinScore when none exists or `vertex` is outside the lattice.
  float GetBestScoreToEnd(int vertex);
  // Forgets `vertex` and every later vertex; nothing for a vertex outside the lattice.
  void ResetFrom(int vertex);

  // The last vertex: the greatest end vertex recorded, or 0 when empty.
  int last_vertex() const;
  const lib::lattice::Lattice<ScoredEdge, ScoredEdgeComparator>& lattice() const {
    return lattice_;
  }

 private:
  using InEdgeLattice = lib::lattice::Lattice<ScoredEdge, ScoredEdgeComparator>;

  void StoreEdge(const ScoredEdge& edge);
  ScoredEdge* FindKeptInEdgeOfLastVertex(int start);
  ScoredEdge* NoteKeptInEdgeOfLastVertex(int start);
  bool RaiseKeptInEdge(ScoredEdge* kept, float score);
  void UpdateVertexToEndMaxScores();

  std::vector<float> best_scores_to_end_;  // a cache; empty whenever it is stale
  // The in-edge of the last vertex most recently stored or raised, or null. Points into
  // `lattice_`; checked by its start before use, since pushes and raises move kept edges.
  ScoredEdge* last_in_edge_ = nullptr;
  // By start vertex: a hint at the position of its kept in-edge of the last vertex, checked
  // before use; kInvalidInEdgeIndex when no such edge is kept.
  std::vector<int32_t> in_edge_index_;
  InEdgeLattice lattice_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_LIB_LATTICE_LATTICE_BEST_PATH_RECORDER_H_

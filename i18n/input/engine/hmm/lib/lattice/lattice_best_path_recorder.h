// LatticeBestPathFromStartRecorder: while the engine grows its input lattice vertex by vertex,
// keeps for every vertex the best score of any recorded path from vertex 0 to it (a forward
// Viterbi bound, updated edge by edge). Decoders and dictionary searches read it to rank a
// match by the best way the lattice reaches the match's start.
//
//   LatticeBestPathFromStartRecorder recorder;   // vertex 0 scores 0
//   recorder.AddEdge({0, 2, -1.5f});
//   float best = recorder.GetBestScoreFromStart(2);   // -1.5
//
// Scores are log-domain floats, higher is better. Edges are added in order of non-decreasing end
// vertex. Not thread-safe: one engine owns it.
#ifndef I18N_INPUT_ENGINE_HMM_LIB_LATTICE_LATTICE_BEST_PATH_RECORDER_H_
#define I18N_INPUT_ENGINE_HMM_LIB_LATTICE_LATTICE_BEST_PATH_RECORDER_H_

#include <cstdint>
#include <vector>

namespace i18n_input {
namespace engine {
namespace hmm {

struct ScoredEdge {
  int16_t start;
  int16_t end;
  float score;
};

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

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_LIB_LATTICE_LATTICE_BEST_PATH_RECORDER_H_

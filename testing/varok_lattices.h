// Small lattices for tests of the decoder library's graph algorithms. Every edge carries one
// sparse feature whose value is the edge's score under `ScoreWeights()`, so `Rescore` recomputes
// exactly the scores a test chose.
#ifndef TESTING_VAROK_LATTICES_H_
#define TESTING_VAROK_LATTICES_H_

#include <string>

#include "nlp/varok/base/hybrid_vector.h"
#include "nlp/varok/nlp/nlp_graph.h"

namespace testing_varok {

// A sparse feature id (above the dense range).
inline constexpr unsigned long long kScoreFeature = 70000;  // NOLINT(runtime/int)

// Weight 1 on `kScoreFeature`, no dense part.
inline varok_base::HybridVector ScoreWeights() {
  varok_base::HybridVector weights(0, 0);
  weights.PushBackSparse({kScoreFeature, 1.0});
  return weights;
}

// An edge from `from` to `to` with `text` whose score under `ScoreWeights()` is `score`.
inline varok_nlp::NLP_Graph::Edge* AddEdge(varok_nlp::NLP_Graph* lattice,
                                          varok_nlp::NLP_Graph::Node* from,
                                          varok_nlp::NLP_Graph::Node* to, const std::string& text,
                                          double score) {
  varok_nlp::NLP_Edge edge;
  edge.text = text;
  edge.ff_values.PushBackSparse({kScoreFeature, score});
  return lattice->NewEdge(from, to, edge);
}

}  // namespace testing_varok

#endif  // TESTING_VAROK_LATTICES_H_

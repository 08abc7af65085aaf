// The future-cost estimate of the stack search: for a hypothesis, the score that its still
// uncovered source words will add. Rebuilt per sentence from the chart's spans (each edge's score
// plus the estimate a feature function gave it) and the end edge.
//
//   varok_mt::RestCost rest_cost;
//   rest_cost.Reset(config, chart, edge_estimates);
//   float estimate = rest_cost.Estimate(coverage, last_end);
//
// `rest()[i]` is the increment of the best monotone completion score at position i, so that the
// increments over [s, t) sum to the completion score from s minus that from t; the last element
// is the end edge's score. Positions from which no chain of chart spans reaches the end get an
// increment of 0, so estimates stay finite and comparable; the search itself then finds no
// complete path through them.
//
// Errors: an empty backbone and duplicate feature names in the configuration stop the process.
// Thread-safety: none.
#ifndef NLP_VAROK_MT_RESTCOST_H_
#define NLP_VAROK_MT_RESTCOST_H_

#include <map>
#include <vector>

#include "nlp/varok/mt/chart.h"
#include "nlp/varok/mt/decoder_spec.pb.h"

namespace varok_mt {

class RestCost {
 public:
  static constexpr char kMonotonicityFeature[] = "SMTSearchFeatureFunction_Monotonicity";

  // Rebuilds the estimate for `chart`. Edges without an entry in `edge_estimates` count 0. With
  // `use_rest_cost` false every estimate is 0.
  void Reset(const DecoderSpec_Config& config, const Chart& chart,
             const std::map<const ChartEdge*, float>& edge_estimates);

  // The estimate for coverage `coverage` of a hypothesis whose last phrase ends at `last_end`.
  float Estimate(const std::vector<bool>& coverage, int last_end) const;

  const std::vector<float>& rest() const { return rest_; }
  float distortion_weight() const { return distortion_weight_; }

 private:
  std::vector<float> rest_;
  float distortion_weight_ = 0;
};

}  // namespace varok_mt

#endif  // NLP_VAROK_MT_RESTCOST_H_

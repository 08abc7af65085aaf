/*
 * Turns a sentence's chart into a per-position future-cost table and answers estimates from it.
 * SpanTable first records the best score of covering each short range with chart edges, where an
 * edge counts its score plus its estimate, and keeps a split into two adjacent ranges where that
 * scores higher than a single edge. Reset then chains ranges into the best monotone completion
 * from every position, stores it as per-position increments and reads the distortion weight from
 * the configuration. Estimate, meaningful only after Reset, adds the increments of each uncovered
 * run and a distortion charge for reaching it.
 */
#include "nlp/varok/mt/restcost.h"

#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "absl/log/check.h"
#include "nlp/varok/base/matrix.h"

namespace varok_mt {
namespace {

// Marks a range that no chain of edges covers.
constexpr float kNegInf = -std::numeric_limits<float>::infinity();

void Improve(float candidate, float* best) { *best = std::max(*best, candidate); }

// The span table: element (r, c) is the best score of covering [r, r + c + 1) with chart spans.
varok_base::Matrix<float> SpanTable(const DecoderSpec_Config& config, const Chart& chart,
                                    const std::map<const ChartEdge*, float>& edge_estimates) {
  const int64_t rows = static_cast<int64_t>(chart.Backbone().size());
  const int64_t cols =
      std::min<int64_t>(std::max(chart.MaxPhraseLen(), config.max_jump_width()), rows) + 1;
  varok_base::Matrix<float> table(rows, cols, kNegInf);
  auto add_edge = [&](const ChartEdge& edge) {
    const int64_t length = edge.end - edge.begin;
    // Edges that start outside the table, or whose length has no column, are ignored.
    if (edge.begin < 0 || edge.begin >= rows || length < 1 || length > cols) return;
    auto found = edge_estimates.find(&edge);
    const float estimate = found == edge_estimates.end() ? 0.0f : found->second;
    Improve(estimate + edge.score, &table(edge.begin, length - 1));
  };
  for (const Chart::Edge* edge : chart.edges()) add_edge(edge->GetItem());
  // Reset reads the end edge back as table(n, 0).
  add_edge(chart.Final());

  // Rows go from right to left, so both halves of a split are final when used: row i's shorter
  // ranges and the ranges starting at i + k. For example, one-word edges of -1 at 0 and 1 give
  // table(0, 1) = -2 unless a two-word edge scores higher.
  for (int64_t i = rows - 2; i >= 0; --i) {
    for (int64_t length = 2; length < cols; ++length) {
      float& best = table(i, length - 1);
      for (int64_t k = 1; k < length && i + k < rows; ++k) {
        Improve(table(i, k - 1) + table(i + k, length - k - 1), &best);
      }
      // Longer ranges from i would run past the last row.
      if (i + length >= rows) break;
    }
  }
  return table;
}

}  // namespace

constexpr char RestCost::kMonotonicityFeature[];

void RestCost::Reset(const DecoderSpec_Config& config, const Chart& chart,
                     const std::map<const ChartEdge*, float>& edge_estimates) {
  CHECK(!chart.Backbone().empty());
  const int64_t rows = static_cast<int64_t>(chart.Backbone().size());
  if (!config.use_rest_cost()) {
    rest_.assign(rows, 0.0f);
    distortion_weight_ = 0;
    return;
  }
  const varok_base::Matrix<float> table = SpanTable(config, chart, edge_estimates);
  const int64_t n = rows - 1;
  rest_.assign(rows, kNegInf);
  // The completion from the last position is just the end edge's score.
  rest_[n] = table(n, 0);
  for (int64_t i = n; i >= 0; --i) {
    for (int64_t j = 1; j < table.cols() && i + j < rows; ++j) {
      // rest_[i] becomes the best score of a first range of length j from i plus the best
      // completion from i + j.
      Improve(rest_[i + j] + table(i, j - 1), &rest_[i]);
    }
  }
  // j rises, so rest_[j + 1] still holds the absolute completion score when the increment at j is
  // taken. With one word, a -1.5 edge and an end score of -0.25, rest_ goes from {-1.75, -0.25} to
  // {-1.5, -0.25}.
  for (int64_t j = 0; j < n; ++j) {
    // A position without a completion (or next to one) adds nothing rather than an infinity
    // or NaN, which would make every estimate through it incomparable.
    const float increment = rest_[j] - rest_[j + 1];
    rest_[j] = std::isfinite(increment) ? increment : 0.0f;
  }
  if (!std::isfinite(rest_[n])) rest_[n] = 0.0f;

  std::map<std::string, const FF*> s2f;
  // Duplicate feature names stop the process.
  for (const FF& ff : config.ffs()) CHECK(s2f.emplace(ff.name(), &ff).second);
  distortion_weight_ = 0;
  auto monotonicity = s2f.find(kMonotonicityFeature);
  if (monotonicity != s2f.end() && monotonicity->second->weights_size() > 0) {
    // Only a negative first weight is kept and a positive one gives 0, so distortion never raises
    // an estimate.
    distortion_weight_ = std::min(0.0f, static_cast<float>(monotonicity->second->weights(0)));
  }
}

float RestCost::Estimate(const std::vector<bool>& coverage, int last_end) const {
  const int n = static_cast<int>(coverage.size());
  // The end edge's score is always owed; it is 0 if Reset was never called.
  float x = rest_.empty() ? 0.0f : rest_.back();
  int end = last_end;
  int s = 0;
  while (s < n) {
    if (coverage[s]) {
      ++s;
      continue;
    }
    int t = s;
    while (t < n && !coverage[t]) ++t;
    // Reaching the start of this run from the previous end costs the distance times the weight;
    // the next run is measured from this run's end.
    x += distortion_weight_ * static_cast<float>(std::abs(s - end));
    // The bound on k keeps a coverage longer than rest_ from reading past it.
    for (int k = s; k < t && k < static_cast<int>(rest_.size()); ++k) x += rest_[k];
    end = t;
    s = t;
  }
  return x;
}

}  // namespace varok_mt

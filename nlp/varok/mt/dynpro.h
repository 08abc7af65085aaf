// The core of the phrase-based stack decoder: feature functions and search configurations built
// from a `DecoderSpec`, the per-sentence preparation for a chart, the expansion of hypotheses by
// the chart's phrase edges under the reordering limits, their scoring (feature functions plus the
// future-cost estimate), recombination and the pruning of the stacks.
//
// The driver `Decoder` (decoder.h) owns the stacks and calls, per sentence, `Reset`, then per
// stack `Expand` and the pruning operations, and finally `Finalize`. A hypothesis waiting in a
// stack carries its future-cost estimate in its score until its stack is the next to be expanded;
// pruning removes it there, so the stack being expanded and the final stack hold model scores.
//
// Stacks keep their coverage vectors and recombination keys in a fixed order (coverage of earlier
// positions first), so equal scores resolve the same way on every run.
//
// Errors: the decoder description and configuration are built by the decoder's owner; an unknown feature alias,
// a configuration failing its checks, a missing configuration or feature name and a weight count
// that differs from the function's value count stop the process.
//
// Thread-safety: none; a `DynPro` serves one sentence at a time.
#ifndef NLP_VAROK_MT_DYNPRO_H_
#define NLP_VAROK_MT_DYNPRO_H_

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "nlp/varok/base/timer.h"
#include "nlp/varok/mt/chart.h"
#include "nlp/varok/mt/decoder_spec.pb.h"
#include "nlp/varok/mt/feature_function.h"
#include "nlp/varok/mt/hypothesis.h"
#include "nlp/varok/mt/restcost.h"
#include "nlp/varok/mt/rift.h"
#include "nlp/varok/nlp/census.h"
#include "nlp/varok/nlp/config.h"

namespace varok_mt {

class DynPro {
 public:
  // Recombination key -> group of equivalent hypotheses.
  using GroupMap = std::map<uint64_t, std::shared_ptr<BackPtr>>;
  // Coverage -> its groups; coverage of earlier positions first.
  using Stack = std::map<std::vector<bool>, GroupMap, std::greater<std::vector<bool>>>;
  // Cardinality (covered words) -> stack.
  using Stacks = std::map<int, Stack>;
  // A min-heap of scores: its top is the lowest score it keeps.
  using ScoreHeap = std::priority_queue<float, std::vector<float>, std::greater<float>>;
  using ScoreHeaps = std::vector<ScoreHeap>;

  // One active feature function of the current configuration.
  struct FFPair {
    FeatureFunction* ptr = nullptr;
    std::vector<float> weights;
    int num_states = 0;
    int num_values = 0;
    int category = 0;
    bool batch = false;
    // First state word of the function in a hypothesis's state block.
    int state_offset = 0;
  };

  // Creates one feature function per entry of the description's `ff_spec` through the registry and
  // checks and files the configurations by label.
  explicit DynPro(const DecoderSpec& spec);
  DynPro(const DynPro&) = delete;
  DynPro& operator=(const DynPro&) = delete;
  virtual ~DynPro();

  // Prepares everything for `chart_` (set by the caller) and returns the first hypothesis.
  void Reset(std::shared_ptr<TransHyp>* initial);

  // Scores `next` as an extension of `prev` with the active functions (in modes other than
  // NORMAL only those with batch lookup): adds their weighted values to its score and their values
  // to its values, and writes its state words.
  void ApplyFeatures(FFSpec_Mode mode, const TransHyp* prev, TransHyp* next) const;

  // Expands the best hypothesis of the group `back` (coverage `coverage`, `cardinality` words) by
  // every admissible chart edge and files the results into `stacks`. The Rift must have been set
  // for the hypothesis. Returns the number of hypotheses filed.
  int Expand(int cardinality, const std::vector<bool>& coverage,
             const std::shared_ptr<BackPtr>& back, Stacks* stacks, ScoreHeaps* heaps) const;

  // The rescoring pass over a later stack after the stack of `current_cardinality` was
  // expanded: finishes batch scores, drops hypotheses below the running beam and recombines
  // again. Reads and updates `*threshold`.
  void Expand(int current_cardinality, int later_cardinality, Stack* later,
              float* threshold) const;
  // Removes the groups of `groups` below `threshold` and the lowest beyond `beamsize_coverage`.
  int PruneCoverage(float threshold, GroupMap* groups) const;
  // Removes the lowest groups of `stack` beyond `beamsize_cardinality`; when `stack` is `next`,
  // also removes the future-cost estimate from the remaining hypotheses.
  int PruneCardinality(const Stack* next, Stack* stack) const;
  // Cube pruning of the next stack (cardinality `cardinality`). Returns hypotheses removed.
  int PruneCube(int cardinality, Stack* stack, const ScoreHeaps& heaps, bool* exception) const;

  // Moves the groups of the full-coverage stack `groups` into `final` as hypotheses ending with
  // the sentence-end edge (one, the best, in single-best mode).
  void Finalize(GroupMap* groups, BackPtr* final) const;

  const DecoderSpec& spec() const { return spec_; }
  const DecoderSpec_Config* config() const { return config_; }
  const std::vector<FFPair>& ffs() const { return ffs_; }
  int num_values() const { return num_values_; }
  int num_states() const { return num_states_; }
  int jump() const { return jump_; }
  const RestCost& rest_cost() const { return rest_cost_; }

 protected:
  // The recombination key of `hyp`.
  uint64_t Key(const TransHyp& hyp) const;
  // Subtracts the future-cost estimate from every hypothesis of `groups` (coverage `coverage`).
  void RemoveEstimates(const std::vector<bool>& coverage, GroupMap* groups) const;

  DecoderSpec spec_;
  std::map<varok_nlp::Config, const DecoderSpec_Config*> config_map_;
  const DecoderSpec_Config* config_ = nullptr;
  varok_nlp::Census* census_ = nullptr;
  varok_nlp::Census own_census_;
  const Chart* chart_ = nullptr;
  int num_values_ = 0;
  int num_states_ = 0;
  int num_words_ = 0;
  std::map<std::string, std::unique_ptr<FeatureFunction>> ff_map_;
  std::vector<FFPair> ffs_;
  RestCost rest_cost_;
  Rift rift_;
  std::vector<KeyRange> exposed_;
  varok_base::Timer timer_;
  int jump_ = 0;
};

}  // namespace varok_mt

#endif  // NLP_VAROK_MT_DYNPRO_H_

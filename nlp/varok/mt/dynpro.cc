/*
 * Runs the steps of a phrase-based stack search. Stacks are keyed by the number of covered source
 * words, then by coverage, then by recombination key. The constructor builds one feature function
 * per spec entry and indexes the configurations by label. `Reset` must run first for each
 * sentence: it selects the chart's configuration, fixes the jump width and each feature's value
 * and state offsets, builds the initial hypothesis and primes the rest-cost estimates. The first
 * `Expand` files a hypothesis's successors into later stacks with the rest cost added. The
 * rescoring `Expand`, the `Prune*` methods and `Finalize` then apply batched feature values, trim
 * by beam sizes and beam width, and remove the rest cost again. Offsets from `Reset` locate each
 * feature's slots in every hypothesis.
 */
#include "nlp/varok/mt/dynpro.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "absl/log/check.h"
#include "nlp/varok/mt/feature_function_registerer.h"

namespace varok_mt {
namespace {

// Start value of the best score in `PruneCube`, so that the first candidate becomes the best.
constexpr float kNegInf = -std::numeric_limits<float>::infinity();
// Tolerance of the comparison of `beam_width` with its "no beam" default.
constexpr float kBeamTolerance = 3.814697265625e-06f;
constexpr float kNoBeam = 1e20f;

// A group is ranked by the score of its first hypothesis.
float FirstScore(const std::shared_ptr<BackPtr>& back) { return back->hyps.front()->score; }

// Counts maximal runs of covered positions. For example, {T,F,T,F,F} has 2 runs and {T,T,T,F,F}
// has 1.
int CountRuns(const std::vector<bool>& coverage) {
  int runs = 0;
  for (size_t i = 0; i < coverage.size(); ++i) {
    if (coverage[i] && (i == 0 || !coverage[i - 1])) ++runs;
  }
  return runs;
}

// Keeps the `keep` best of `entries` (by score, descending; among equal scores the earlier) and
// returns the others.
template <typename Entry>
std::vector<Entry> SplitBest(std::vector<Entry> entries, size_t keep,
                             std::vector<Entry>* removed) {
  // Stable sort, so entries with equal scores keep their input order. When `entries` holds no more
  // than `keep`, `removed` is left untouched.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.score > b.score; });
  if (entries.size() > keep) {
    removed->assign(entries.begin() + static_cast<std::ptrdiff_t>(keep), entries.end());
    entries.resize(keep);
  }
  return entries;
}

}  // namespace

// Feature functions are keyed by alias, so a repeated name replaces the earlier function. A label
// that appears in two configs fails the CHECK on `emplace`.
DynPro::DynPro(const DecoderSpec& spec) : spec_(spec) {
  for (const FFSpec_FF& ff : spec_.ff_spec().ff()) {
    ff_map_[ff.name()].reset(FeatureFunctionRegisterer::CreateByAlias(ff.name(), ff));
  }
  for (const DecoderSpec_Config& config : spec_.config()) {
    CHECK(0 <= config.max_jump_width());
    CHECK(0 < config.beamsize_cardinality());
    CHECK(0 < config.beamsize_coverage());
    using varok_nlp::Config;
    CHECK(config_map_.emplace(Config(config.label()), &config).second);
  }
}

DynPro::~DynPro() = default;

// Needs `chart_` and `census_` already set. The chart's label must match a configured label.
void DynPro::Reset(std::shared_ptr<TransHyp>* initial) {
  const varok_nlp::Config& key = chart_->Tablet().config();
  const auto config = config_map_.find(key);
  CHECK(config != config_map_.end()) << "Map key not found: " << key;
  config_ = config->second;

  // The rift must be reset first, because the jump lambda passed to `Leap::Reset` asks it which
  // jumps are valid.
  rift_.Reset(chart_->Rifts(), chart_->Walls());
  varok_base::Timer::Cycle cycle;
  timer_.Restart(&cycle);
  jump_ = Leap::Reset(*chart_, *config_,
                      [this](int from, int to) { return rift_.IsValidJump(from, to); });
  timer_.Get(&cycle);
  rift_.set_jump(jump_);
  varok_nlp::Add("Decoder/Leap", cycle, census_);
  census_->Get<int>("Decoder/JumpWidth").Add(jump_);

  // Slots are laid out in config order. For example, features with 1 and 3 values get value
  // offsets 0 and 1, and `num_values_` becomes 4. States are laid out the same way.
  num_values_ = 0;
  num_states_ = 0;
  ffs_.clear();
  std::vector<FeatureFunction*> functions;
  for (const FF& ff_pb : config_->ffs()) {
    const auto found = ff_map_.find(ff_pb.name());
    CHECK(found != ff_map_.end()) << "Map key not found: " << ff_pb.name();
    FeatureFunction& ff = *found->second;
    ff.Preset(chart_);
    ff.set_value_offset(num_values_);
    FFPair pair;
    pair.ptr = &ff;
    pair.num_states = ff.GetNumStates();
    pair.num_values = ff.GetValueSize();
    pair.category = ff.GetCategory();
    pair.batch = ff.HasBatchLookup();
    pair.state_offset = num_states_;
    const int value_size = pair.num_values;
    // The message text is what the weight-count death test matches.
    CHECK(ff_pb.weights_size() == value_size) << "ff_pb.weights_size() == ff.value_size";
    pair.weights.assign(ff_pb.weights().begin(), ff_pb.weights().end());
    num_values_ += pair.num_values;
    num_states_ += pair.num_states;
    ffs_.push_back(std::move(pair));
    functions.push_back(&ff);
  }
  exposed_ = RecombinationRanges(functions);

  *initial = TransHyp::Create(num_values_, num_states_);
  (*initial)->edge = &chart_->Initial();
  (*initial)->score = 0;
  (*initial)->first_gap = 0;
  std::map<const ChartEdge*, float> estimates;
  for (const FFPair& pair : ffs_) {
    // Writes each feature's start states into the initial hypothesis at that feature's state
    // offset. `Proxy` adds its weighted estimates per chart edge to `estimates`, which seeds
    // `rest_cost_`.
    pair.ptr->Reset(chart_, (*initial)->GetStates(num_values_) + pair.state_offset);
    pair.ptr->Proxy(pair.weights, chart_, &estimates);
  }

  // The chart must list the same features in the same order with matching value counts, because
  // slot offsets are shared between chart and decoder.
  CHECK(chart_->FFs().size() == ffs_.size());
  for (size_t i = 0; i < ffs_.size(); ++i) {
    CHECK(chart_->FFs()[i].name() == ffs_[i].ptr->GetFFName());
    CHECK(chart_->FFs()[i].weights_size() == ffs_[i].ptr->GetValueSize());
  }
  rest_cost_.Reset(*config_, *chart_, estimates);
}

// In NORMAL mode every feature runs; in QUEUE and BATCH modes only features with batch lookup run.
// Category 0 sees only the new edge, category 1 sees the previous and new edges, and other
// categories are skipped. Each value adds value × weight to the score and accumulates into the
// feature's slots.
void DynPro::ApplyFeatures(FFSpec_Mode mode, const TransHyp* prev, TransHyp* next) const {
  const uint64_t* prev_states = prev->GetStates(num_values_);
  uint64_t* next_states = next->GetStates(num_values_);
  float* values = next->GetValues();
  for (const FFPair& pair : ffs_) {
    if (mode != FFSpec::NORMAL && !pair.batch) continue;
    ScoreArray scores;
    if (pair.category == 0) {
      scores = pair.ptr->GetFFScores(prev_states + pair.state_offset, next->edge, mode,
                                     next_states + pair.state_offset);
    } else if (pair.category == 1) {
      const ChartEdge* edges[2] = {prev->edge, next->edge};
      scores = pair.ptr->GetFFScores(prev_states + pair.state_offset, edges, mode,
                                     next_states + pair.state_offset);
    } else {
      continue;
    }
    float* slots = values + pair.ptr->value_offset();
    for (int k = 0; k < pair.num_values; ++k) {
      next->score += scores[k] * pair.weights[k];
      slots[k] += scores[k];
    }
  }
}

uint64_t DynPro::Key(const TransHyp& hyp) const {
  return RecombinationKey(hyp.GetStates(num_values_), exposed_);
}

// Tries every phrase that starts at an admissible position within the rift's start range and is no
// longer than the rift allows. Each one is temporarily marked in `copy`. A successor is filed into
// `stacks[c][copy][key]` only when its run count stays within `max_covered_blocks` and its score
// is not below the top of heap c. Returns the number filed.
int DynPro::Expand(int cardinality, const std::vector<bool>& coverage,
                   const std::shared_ptr<BackPtr>& back, Stacks* stacks,
                   ScoreHeaps* heaps) const {
  CHECK(!back->hyps.empty()) << "!backptr->empty()";
  const TransHyp* h = back->hyps.front().get();
  const int window = jump_;
  const int blocks = CountRuns(coverage);
  const int n = static_cast<int>(coverage.size());
  std::vector<bool> copy = coverage;
  const std::pair<int, int> range = rift_.StartRange();
  int filed = 0;
  for (int i = std::max(range.first, 0); i < range.second && i < n; ++i) {
    const int max_span = chart_->MaxSpan()[i];
    if (!rift_.IsAdmissibleStart(i, max_span)) continue;
    const int longest = rift_.MaxPhraseLength(i, max_span);
    for (const Chart::Edge* graph_edge : chart_->Backbone()[i]->out_edges()) {
      const ChartEdge& edge = graph_edge->GetItem();
      const int length = edge.end - edge.begin;
      if (length > longest) continue;
      for (int p = i; p < i + length; ++p) copy[p] = true;
      const bool joins_left = i > 0 && copy[i - 1];
      const bool joins_right = i + length < n && copy[i + length];
      // Covering b in {T,F,T,F,F} joins both neighbours, so change = 1-1-1 = -1. Covering e alone
      // joins neither, so change = +1.
      const int change = 1 - (joins_left ? 1 : 0) - (joins_right ? 1 : 0);
      if (config_->max_covered_blocks() >= blocks + change) {
        std::shared_ptr<TransHyp> x = TransHyp::Create(num_values_, num_states_);
        x->score = h->score;
        x->edge = &edge;
        x->back = back;
        // A phrase that starts at the first gap moves the gap to its end. `SkipCoveredPositions`
        // later advances it past any words already covered.
        x->first_gap = i == h->first_gap ? edge.end : h->first_gap;
        ApplyFeatures(FFSpec::NORMAL, h, x.get());
        // The rest cost is added only for filing and pruning. `RemoveEstimates` subtracts the same
        // estimate later.
        x->score += rest_cost_.Estimate(copy, edge.end);
        const int c = cardinality + length;
        ScoreHeap& heap = (*heaps)[c];
        if (!(x->score < heap.top())) {
          if (config_->pruning_mode() >= 3) {
            heap.push(x->score);
            // For example, cube_factor 2 and beam 10 cap the heap at 20 scores. The max with 1
            // keeps at least one score when the product is 0.
            const size_t limit = static_cast<size_t>(config_->cube_factor()) *
                                 static_cast<size_t>(config_->beamsize_cardinality());
            while (heap.size() > std::max<size_t>(limit, 1)) heap.pop();
          }
          x->first_gap = SkipCoveredPositions(x->first_gap, copy, window);
          const uint64_t key = Key(*x);
          Recombine(x, copy, c, /*may_drop=*/false, config_->single_best_decoding_only(),
                    &(*stacks)[c][copy][key]);
          ++filed;
        }
      }
      // Unmarks the phrase, so the next edge is tested against the hypothesis's own coverage.
      for (int p = i; p < i + length; ++p) copy[p] = false;
    }
  }
  return filed;
}

// Rescores each hypothesis in a later stack and rebuilds each coverage's groups from the
// survivors. A hypothesis survives if it scores at least the larger of the heap top and `best -
// beam_width`. Modes ≥1 keep the `beam` best scores in the heap, so its top rises as better scores
// arrive. Survival depends on visiting order.
void DynPro::Expand(int current_cardinality, int later_cardinality, Stack* later,
                    float* threshold) const {
  ScoreHeap heap;
  heap.push(*threshold);
  float best = *threshold;
  const size_t beam = static_cast<size_t>(config_->beamsize_cardinality());
  const float beam_width = config_->beam_width();
  for (auto& [coverage, groups] : *later) {
    GroupMap rebuilt;
    for (auto& [key, back] : groups) {
      for (const std::shared_ptr<TransHyp>& x : back->hyps) {
        // BATCH values are applied only when the predecessor's cardinality is at least the current
        // one.
        if (x->back->cardinality >= current_cardinality) {
          ApplyFeatures(FFSpec::BATCH, x->back->hyps.front().get(), x.get());
        }
        if (config_->pruning_mode() >= 1) {
          heap.push(x->score);
          while (heap.size() > beam) heap.pop();
        }
        if (x->score >= std::max(heap.top(), best - beam_width)) {
          Recombine(x, coverage, later_cardinality, /*may_drop=*/true,
                    config_->single_best_decoding_only(), &rebuilt[Key(*x)]);
          best = std::max(best, x->score);
        }
      }
    }
    // A coverage whose hypotheses all fail keeps an empty group map. `PruneCardinality` erases
    // such entries.
    groups.swap(rebuilt);
  }
  // Only mode ≥2 passes the tightened threshold on to the caller.
  if (config_->pruning_mode() >= 2) *threshold = std::max(heap.top(), best - beam_width);
}

namespace {

struct GroupEntry {
  float score;
  uint64_t key;
};

struct StackEntry {
  float score;
  const std::vector<bool>* coverage;
  uint64_t key;
};

}  // namespace

// Returns early when there is nothing to prune: `beam_width` is at its no-beam value and the
// groups already fit the beam. Otherwise it drops groups below `threshold`, then keeps the
// `beamsize_coverage` best. Returns the number of groups removed.
int DynPro::PruneCoverage(float threshold, GroupMap* groups) const {
  const size_t beam = static_cast<size_t>(config_->beamsize_coverage());
  if (std::fabs(config_->beam_width() - kNoBeam) <= kBeamTolerance && groups->size() <= beam) {
    return 0;
  }
  int removed = 0;
  std::vector<GroupEntry> entries;
  for (auto it = groups->begin(); it != groups->end();) {
    if (FirstScore(it->second) < threshold) {
      it = groups->erase(it);
      ++removed;
    } else {
      entries.push_back({FirstScore(it->second), it->first});
      ++it;
    }
  }
  std::vector<GroupEntry> dropped;
  SplitBest(std::move(entries), beam, &dropped);
  for (const GroupEntry& entry : dropped) groups->erase(entry.key);
  return removed + static_cast<int>(dropped.size());
}

// Subtracts the estimate added in `Expand`. It uses the same coverage and edge end, so the score
// no longer includes the rest cost.
void DynPro::RemoveEstimates(const std::vector<bool>& coverage, GroupMap* groups) const {
  for (auto& [key, back] : *groups) {
    for (const std::shared_ptr<TransHyp>& hyp : back->hyps) {
      hyp->score -= rest_cost_.Estimate(coverage, hyp->edge->end);
    }
  }
}

// Ranks every group of the stack together and keeps `beamsize_cardinality` of them. Estimates are
// removed only when `stack` is `next`, the stack about to be expanded.
int DynPro::PruneCardinality(const Stack* next, Stack* stack) const {
  std::vector<StackEntry> entries;
  for (const auto& [coverage, groups] : *stack) {
    for (const auto& [key, back] : groups) entries.push_back({FirstScore(back), &coverage, key});
  }
  std::vector<StackEntry> dropped;
  SplitBest(std::move(entries), static_cast<size_t>(config_->beamsize_cardinality()), &dropped);
  // Dropped entries point at the stack's coverage keys. Empty coverages are therefore erased only
  // after this loop.
  for (const StackEntry& entry : dropped) (*stack)[*entry.coverage].erase(entry.key);
  for (auto it = stack->begin(); it != stack->end();) {
    it = it->second.empty() ? stack->erase(it) : std::next(it);
  }
  if (stack == next) {
    for (auto& [coverage, groups] : *stack) RemoveEstimates(coverage, &groups);
  }
  return static_cast<int>(dropped.size());
}

// Cube pruning runs in stages. First it keeps hypotheses scoring at least the heap top for this
// cardinality and fetches their batched values: queue, flush, wait, apply. Then it keeps the
// `beamsize_cardinality` best, drops any below `best - beam_width`, recombines, and keeps
// `beamsize_coverage` groups per coverage. Returns the number of hypotheses removed.
int DynPro::PruneCube(int cardinality, Stack* stack, const ScoreHeaps& heaps,
                      bool* exception) const {
  struct Candidate {
    float score;
    std::shared_ptr<TransHyp> hyp;
    const std::vector<bool>* coverage;
  };
  const float top = heaps[cardinality].top();
  int removed = 0;
  std::vector<Candidate> kbest;
  for (const auto& [coverage, groups] : *stack) {
    for (const auto& [key, back] : groups) {
      for (const std::shared_ptr<TransHyp>& x : back->hyps) {
        if (x->score >= top) {
          kbest.push_back({0, x, &coverage});
        } else {
          ++removed;
        }
      }
    }
  }
  for (Candidate& c : kbest) {
    ApplyFeatures(FFSpec::QUEUE, c.hyp->back->hyps.front().get(), c.hyp.get());
  }
  // Every feature flushes before any feature waits, so all queued lookups are in flight together.
  for (const FFPair& pair : ffs_) pair.ptr->Flush(exception);
  for (const FFPair& pair : ffs_) pair.ptr->Wait(exception);
  for (Candidate& c : kbest) {
    ApplyFeatures(FFSpec::BATCH, c.hyp->back->hyps.front().get(), c.hyp.get());
    c.score = c.hyp->score;
  }
  // At least one hypothesis must reach the heap top.
  CHECK(!kbest.empty()) << "!kbest.empty()";
  std::vector<Candidate> dropped;
  kbest = SplitBest(std::move(kbest), static_cast<size_t>(config_->beamsize_cardinality()),
                    &dropped);
  removed += static_cast<int>(dropped.size());

  const float beam_width = config_->beam_width();
  float best = kNegInf;
  for (const Candidate& c : kbest) best = std::max(best, c.score);
  Stack rebuilt;
  for (const Candidate& c : kbest) {
    if (c.score >= best - beam_width) {
      Recombine(c.hyp, *c.coverage, cardinality, /*may_drop=*/true,
                config_->single_best_decoding_only(), &rebuilt[*c.coverage][Key(*c.hyp)]);
    } else {
      ++removed;
    }
  }
  const size_t beam = static_cast<size_t>(config_->beamsize_coverage());
  for (auto it = rebuilt.begin(); it != rebuilt.end();) {
    GroupMap& groups = it->second;
    std::vector<GroupEntry> entries;
    for (auto group = groups.begin(); group != groups.end();) {
      // Groups left without hypotheses after recombination, or ranking below the beam width, are
      // dropped here and counted.
      if (group->second->hyps.empty() || FirstScore(group->second) < best - beam_width) {
        removed += static_cast<int>(group->second->hyps.size());
        group = groups.erase(group);
      } else {
        entries.push_back({FirstScore(group->second), group->first});
        ++group;
      }
    }
    std::vector<GroupEntry> over;
    SplitBest(std::move(entries), beam, &over);
    for (const GroupEntry& entry : over) {
      removed += static_cast<int>(groups[entry.key]->hyps.size());
      groups.erase(entry.key);
    }
    if (groups.empty()) {
      it = rebuilt.erase(it);
    } else {
      // Survivors lose their rest cost, since this stack is expanded next.
      RemoveEstimates(it->first, &groups);
      ++it;
    }
  }
  stack->swap(rebuilt);
  return removed;
}

// Consumes `groups`: each group yields one hypothesis on the chart's final edge, pointing back at
// that group. In single-best mode only the highest score remains, and ties keep the front. For
// example, -2, -1, -3: -3 is popped, then -1 is swapped to the front and -2 is popped. Each
// feature reports to the census at the end.
void DynPro::Finalize(GroupMap* groups, BackPtr* final) const {
  for (auto it = groups->begin(); it != groups->end(); it = groups->erase(it)) {
    const TransHyp* first = it->second->hyps.front().get();
    std::shared_ptr<TransHyp> y = TransHyp::Create(num_values_, num_states_);
    y->score = first->score;
    y->edge = &chart_->Final();
    y->back = it->second;
    y->first_gap = first->first_gap;
    ApplyFeatures(FFSpec::NORMAL, first, y.get());
    final->hyps.push_back(std::move(y));
  }
  // Mode ≥3 queues the final lookups. Otherwise only the NORMAL and BATCH passes run.
  if (config_->pruning_mode() >= 3) {
    for (const std::shared_ptr<TransHyp>& y : final->hyps) {
      ApplyFeatures(FFSpec::QUEUE, y->back->hyps.front().get(), y.get());
    }
  }
  bool exception = false;
  for (const FFPair& pair : ffs_) pair.ptr->Flush(&exception);
  for (const FFPair& pair : ffs_) pair.ptr->Wait(&exception);
  for (const std::shared_ptr<TransHyp>& y : final->hyps) {
    ApplyFeatures(FFSpec::BATCH, y->back->hyps.front().get(), y.get());
  }
  if (config_->single_best_decoding_only()) {
    std::vector<std::shared_ptr<TransHyp>>& hyps = final->hyps;
    while (hyps.size() > 1) {
      if (hyps.front()->score < hyps.back()->score) std::swap(hyps.front(), hyps.back());
      hyps.pop_back();
    }
  }
  for (const FFPair& pair : ffs_) pair.ptr->Finish(census_);
}

}  // namespace varok_mt

/*
 * Runs the stack search over a Chart and reads out its result. Reset points the decoder at a chart
 * and seeds stack 0 with the initial hypothesis; it needs the stacks to be empty, which is how
 * Decode leaves them. Decode expands every hypothesis group of the first stack into later stacks,
 * prunes, and erases that stack, repeating until the first stack's key equals the word count. It
 * then finalizes the first group of that stack into final_ and records timings and hypothesis
 * counts in the census. Both Traceback forms walk back pointers from final_: one returns the
 * single best path, and the other builds a graph of hypotheses limited per back pointer.
 */
#include "nlp/varok/mt/decoder.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <map>

#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "nlp/varok/base/hash.h"

namespace varok_mt {

Decoder::~Decoder() {
  final_.reset();
  stacks_.clear();
}

void Decoder::Reset(const Chart& chart, varok_nlp::Census* census) {
  timer_.Restart();
  final_.reset();
  chart_ = &chart;
  // At least one node is required, and the word count is one less than the node count; for
  // example, five nodes give 4 words.
  CHECK(0 < chart_->Backbone().size());
  num_words_ = static_cast<int>(chart_->Backbone().size()) - 1;
  // Without a census the decoder's own is used, so the counters in Decode always have somewhere to
  // go.
  census_ = census != nullptr ? census : &own_census_;
  std::shared_ptr<TransHyp> initial;
  DynPro::Reset(&initial);
  // The seed back pointer has an all-false coverage of num_words_ entries and holds the initial
  // hypothesis, filed in stack 0 under its coverage and key.
  std::shared_ptr<BackPtr> back =
      std::make_shared<BackPtr>(std::vector<bool>(num_words_, false), 0);
  const uint64_t key = Key(*initial);
  back->hyps.push_back(std::move(initial));
  // A second Reset with no Decode in between stops here, since only the end of Decode clears the
  // stacks.
  CHECK(stacks_.empty());
  stacks_[0][back->coverage][key] = back;
}

absl::Status Decoder::Decode() {
  varok_base::Timer::Cycle cycle;
  timer_.Restart(&cycle);
  // There is one heap per key from 0 to num_words_, each seeded with minus infinity so that none
  // starts empty.
  ScoreHeaps heaps(num_words_ + 1);
  for (ScoreHeap& heap : heaps) heap.push(-std::numeric_limits<float>::infinity());
  unsigned int before = 0;
  unsigned int after = 0;
  // The loop ends when no stack is left or when the first stack's key reaches num_words_; that
  // stack is kept for Finalize.
  while (!stacks_.empty() && stacks_.begin()->first != num_words_) {
    const auto current = stacks_.begin();
    const int cardinality = current->first;
    Stack& stack = current->second;
    int filed = 0;
    for (const auto& [coverage, groups] : stack) {
      for (const auto& [key, back] : groups) {
        const TransHyp* h = back->hyps.front().get();
        // Before a group is expanded, the rift state is set from its coverage, its front
        // hypothesis's first gap and the last source position that hypothesis's edge covers.
        rift_.Set(coverage, h->first_gap, h->edge->end - 1);
        // Expand files new hypotheses into stacks_ and returns how many it filed, which are
        // counted as hypotheses before pruning.
        filed += Expand(cardinality, coverage, back, &stacks_, &heaps);
      }
    }
    bool exception = false;
    int pruned = 0;
    const auto next = std::next(current);
    // All feature functions are flushed before any is waited on. Then each later stack gets a
    // threshold from Expand, is pruned per coverage, and is pruned against the next stack.
    if (config_->pruning_mode() < 3) {
      for (const FFPair& pair : ffs_) pair.ptr->Flush(&exception);
      for (const FFPair& pair : ffs_) pair.ptr->Wait(&exception);
      for (auto later = next; later != stacks_.end(); ++later) {
        float threshold = -std::numeric_limits<float>::infinity();
        Expand(cardinality, later->first, &later->second, &threshold);
        for (auto& [coverage, groups] : later->second) pruned += PruneCoverage(threshold, &groups);
        pruned += PruneCardinality(&next->second, &later->second);
      }
    } else if (next != stacks_.end()) {
      // For modes 3 and up, only the next stack is pruned, using the heaps.
      pruned = PruneCube(next->first, &next->second, heaps, &exception);
    }
    // The expanded groups are released before the stack goes, so that their hypotheses stay
    // reachable through later back pointers without their state words.
    if (config_->release_expanded_states()) Release(&stack);
    // If any feature function flagged an exception, the hypotheses of every remaining stack go
    // through Exception.
    if (exception) Exception(next, stacks_.end());
    before += static_cast<unsigned int>(filed);
    // after adds what was filed minus what was pruned for this stack, so both counters cover the
    // same hypotheses.
    after += static_cast<unsigned int>(filed - pruned);
    stacks_.erase(current);
  }
  // final_ is made even when decoding fails, so a Traceback after a failure finds a back pointer
  // with no hypotheses and yields an empty path or a graph with only its end node.
  final_ = std::make_shared<BackPtr>(std::vector<bool>(), num_words_ + 1);
  absl::Status status;
  // No stack left, or an empty first stack, means that no hypothesis reached all num_words_ words.
  if (stacks_.empty() || stacks_.begin()->second.empty()) {
    status = absl::NotFoundError("no hypothesis covers the whole sentence");
  } else {
    Finalize(&stacks_.begin()->second.begin()->second, final_.get());
  }
  // Clearing here lets the next Reset pass its empty-stacks check.
  stacks_.clear();
  timer_.Get(&cycle);
  varok_nlp::Add("Decoder/Decode", cycle, census_);
  census_->Get<unsigned int>("Decoder/NumHypsBeforePruning").Add(before);
  census_->Get<unsigned int>("Decoder/NumHypsAfterPruning").Add(after);
  return status;
}

// Pairs the state words of each hypothesis with those of its predecessor's first hypothesis, in
// one list shared by all feature functions. After each function handles the list, every pointer
// moves past that function's num_states words, so the next function sees its own slots; this
// relies on states being laid out per feature function in ffs_ order.
void Decoder::Exception(Stacks::iterator first, Stacks::iterator end) {
  std::vector<uint64_t*> pointers;
  for (auto stack = first; stack != end; ++stack) {
    for (auto& [coverage, groups] : stack->second) {
      for (auto& [key, back] : groups) {
        for (const std::shared_ptr<TransHyp>& x : back->hyps) {
          pointers.push_back(x->GetStates(num_values_));
          pointers.push_back(x->back->hyps.front()->GetStates(num_values_));
        }
      }
    }
  }
  for (const FFPair& pair : ffs_) {
    pair.ptr->Exception(&pointers, census_);
    for (uint64_t*& pointer : pointers) pointer += pair.num_states;
  }
}

// Each hypothesis is replaced by a new one from TransHyp::Create(num_values_, 0), which keeps only
// the edge, score, back pointer and first gap.
void Decoder::Release(Stack* stack) const {
  for (auto& [coverage, groups] : *stack) {
    for (auto& [key, back] : groups) {
      for (std::shared_ptr<TransHyp>& x : back->hyps) {
        std::shared_ptr<TransHyp> light = TransHyp::Create(num_values_, 0);
        light->edge = x->edge;
        light->score = x->score;
        light->back = x->back;
        light->first_gap = x->first_gap;
        x = std::move(light);
      }
    }
  }
}

// Walks from final_ through each back pointer's first hypothesis, collecting target text and
// source length, until a back pointer is null or empty. It then reverses the path into sentence
// order; it requires single-best mode, which takes the first hypothesis as the path.
std::vector<std::pair<std::string, short>> Decoder::Traceback() const {  // NOLINT(runtime/int)
  CHECK(config_->single_best_decoding_only());
  std::vector<std::pair<std::string, short>> path;  // NOLINT(runtime/int)
  for (const BackPtr* back = final_.get(); back != nullptr && !back->hyps.empty();) {
    const TransHyp* x = back->hyps.front().get();
    path.emplace_back(absl::StrJoin(x->edge->trg->words_, " "),
                      static_cast<short>(x->edge->src->words_.size()));  // NOLINT(runtime/int)
    back = x->back.get();
  }
  std::reverse(path.begin(), path.end());
  return path;
}

// Slot 0 keeps the bare name and later slots get "/k"; for example, slot 2 of "LM" is "LM/2".
std::string Decoder::SlotName(const std::string& name, int k) {
  return k == 0 ? name : absl::StrCat(name, "/", k);
}

// Works breadth-first from final_. Each back pointer becomes one node, made the first time a
// hypothesis leads to it, and each kept hypothesis becomes an edge from its predecessor's node to
// the node of the back pointer holding it. Hypotheses with no back pointer all start at one shared
// start node.
void Decoder::Traceback(MT_Graph* graph) const {
  graph->Clear();
  graph->mutable_ff_map()->clear();
  if (final_ == nullptr) return;
  using GraphNode = MT_Graph::Node;
  std::map<const BackPtr*, GraphNode*> nodes;
  std::deque<std::pair<BackPtr*, GraphNode*>> queue;
  GraphNode* start = nullptr;
  GraphNode* end = graph->NewNode(MT_Node());
  nodes[final_.get()] = end;
  queue.emplace_back(final_.get(), end);
  // A negative beam counts as 0, which drops every hypothesis of a back pointer and leaves the
  // graph with only the end node.
  const size_t beam = static_cast<size_t>(std::max(config_->beamsize_graph_edges(), 0));
  while (!queue.empty()) {
    auto [b, head] = queue.front();
    queue.pop_front();
    // The trimming changes the back pointer's own list, so a later call sees the shortened list.
    if (b->hyps.size() > beam) {
      // Stable, so that the best member stays first and equal scores keep their order.
      std::stable_sort(b->hyps.begin(), b->hyps.end(),
                       [](const std::shared_ptr<TransHyp>& x, const std::shared_ptr<TransHyp>& y) {
                         return x->score > y->score;
                       });
      b->hyps.resize(beam);
    }
    for (const std::shared_ptr<TransHyp>& x : b->hyps) {
      BackPtr* p = x->back.get();
      GraphNode* tail;
      if (p == nullptr) {
        if (start == nullptr) start = graph->NewNode(MT_Node());
        tail = start;
      } else {
        auto found = nodes.find(p);
        if (found == nodes.end()) {
          MT_Node node;
          node.coverage = p->coverage;
          found = nodes.emplace(p, graph->NewNode(node)).first;
          queue.emplace_back(p, found->second);
        }
        tail = found->second;
      }
      MT_Edge edge;
      // Each value slot becomes a sparse feature keyed by the thumbprint of its slot name, and the
      // model score sums weight times value; for example, weights 0.5 and 2 with values 1 and 3
      // give 6.5.
      double model_score = 0;
      const float* values = x->GetValues();
      for (const FFPair& pair : ffs_) {
        const std::string name = pair.ptr->GetFFName();
        const float* slots = values + pair.ptr->value_offset();
        for (int k = 0; k < pair.num_values; ++k) {
          edge.ff_values.PushBackSparse({varok::base::Thumbprint(SlotName(name, k).data(),
                                                                 SlotName(name, k).size(), 0),
                                         static_cast<double>(slots[k])});
          model_score += static_cast<double>(pair.weights[k] * slots[k]);
        }
      }
      edge.score = model_score;
      // total_score keeps the hypothesis's search score next to the recomputed model score.
      edge.total_score = x->score;
      const ChartEdge& chart_edge = *x->edge;
      edge.src_phrase = *chart_edge.src;
      edge.trg_phrase = *chart_edge.trg;
      // The graph edge's target phrase keeps only the dense part of the chart target's scores.
      varok_base::HybridVector dense_only(0, 0);
      dense_only.dense() = chart_edge.trg->scores_.dense();
      edge.trg_phrase.scores_ = dense_only;
      edge.begin = chart_edge.begin;
      edge.end = chart_edge.end;
      // The graph edge points back into the chart, so the chart must outlive any use of this
      // pointer.
      edge.source_chart_edge = &chart_edge;
      edge.text = absl::StrJoin(chart_edge.trg->words_, " ");
      graph->NewEdge(tail, head, edge);
    }
  }
  // ff_map lets readers turn each sparse feature key back into its slot name.
  for (const FFPair& pair : ffs_) {
    const std::string name = pair.ptr->GetFFName();
    for (int k = 0; k < pair.num_values; ++k) {
      const std::string slot = SlotName(name, k);
      (*graph->mutable_ff_map())[varok::base::Thumbprint(slot.data(), slot.size(), 0)] = slot;
    }
  }
}

}  // namespace varok_mt

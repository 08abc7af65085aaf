/*
 * Finds the k best derivations of hypergraph nodes lazily. LazyKthBest seeds a node's candidate
 * heap once through GetCandidates. After each accepted derivation, it asks LazyNext for that
 * derivation's successors, and LazyNext recurses into LazyKthBest for tail nodes. Each node's
 * SearchState holds the heap, the accepted list, and the signatures and yields seen so far, and it
 * stays in states_ for the searcher's lifetime. Scores and features are summed along the way: an
 * edge's own values plus those of the tail derivations it uses.
 */
#include "nlp/varok/nlp/kbest.h"

#include <algorithm>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "util/hash/jenkins_mix.h"

namespace varok_nlp {
namespace {

constexpr uint32_t kSignatureSeed = 314159265;
constexpr int kMissingRank = 65535;

// One Jenkins mix of x with the seed, returning the mixed c word. sig chains calls by passing each
// result as the next seed.
uint32_t MixWord(uint32_t x, uint32_t seed) {
  uint32_t a = x;
  uint32_t b = util_hash::kJenkinsGoldenRatio;
  uint32_t c = seed;
  util_hash::JenkinsMix(a, b, c);
  return c;
}

// Trace pointers are not owned. The leaf derivation's empty trace adds nothing.
void AppendTrace(const Derivation& from, Derivation* to) {
  to->trace.insert(to->trace.end(), from.trace.begin(), from.trace.end());
}

}  // namespace

Derivation::Derivation(const Edge* edge, bool in_best)
    : edge(edge),
      ranks(edge == nullptr ? 0 : edge->Tail().size(), 1),
      score(edge == nullptr ? 0.0 : edge->GetItem().total_score),
      in_best(in_best) {
  if (edge != nullptr) features = edge->GetItem().ff_values;
}

Derivation::Derivation(const Edge* edge, std::vector<int> ranks, double score, bool in_best)
    : edge(edge), ranks(std::move(ranks)), score(score), in_best(in_best) {
  if (edge != nullptr) features = edge->GetItem().ff_values;
}

uint32_t Derivation::sig() const {
  // A leaf derivation has no ranks, so both slots take kMissingRank. Ranks beyond the second do
  // not enter the hash.
  const uint32_t r0 = static_cast<uint32_t>(ranks.empty() ? kMissingRank : ranks[0]);
  const uint32_t r1 = static_cast<uint32_t>(ranks.size() < 2 ? kMissingRank : ranks[1]);
  // The edge address is split into two 32-bit halves so both halves enter the hash.
  const uint64_t address = reinterpret_cast<uintptr_t>(edge);
  uint32_t h = MixWord(r0, kSignatureSeed);
  h = MixWord(r1, h);
  h = MixWord(static_cast<uint32_t>(address), h);
  return MixWord(static_cast<uint32_t>(address >> 32), h);
}

KBestSearcher::KBestSearcher(const NLP_Hypergraph& /*graph*/,
                             absl::Span<const NLP_Hypergraph::Antecedent> best, bool unique)
    : unique_(unique) {
  best_edges_.reserve(best.size());
  // Only the edges are kept. HeapCandCmp breaks ties in favor of a derivation whose edge is in
  // this set.
  for (const NLP_Hypergraph::Antecedent& step : best) best_edges_.insert(step.edge);
}

KBestSearcher::~KBestSearcher() {
  for (auto& [node, state] : states_) {
    // Each derivation still owned sits in cand (never popped) or in kbest (accepted). The ones
    // rejected as duplicates were deleted at rejection.
    for (const Derivation* d : state.cand) delete d;
    for (const Derivation* d : state.kbest) delete d;
  }
}

bool KBestSearcher::HeapCandCmp(const Derivation* a, const Derivation* b) {
  // The std heap functions treat this as less-than, so the heap top has the highest score and,
  // among equal scores, one on the 1-best path.
  return a->score < b->score || (a->score == b->score && !a->in_best && b->in_best);
}

const Derivation* KBestSearcher::LazyKthBest(const Node* node, int k, int global_k) {
  // A k of 0 or below asks for nothing.
  if (k < 1) return nullptr;
  // node_hash_map keeps this reference valid while the recursive calls below insert states for
  // other nodes.
  SearchState& state = states_[node];
  if (!state.initialized) {
    state.initialized = true;
    GetCandidates(node, global_k);
  }
  while (state.kbest.size() < static_cast<size_t>(k)) {
    // Successors of the last accepted derivation are pushed only now, when a further rank is
    // wanted. On the first pass kbest is empty, so there is nothing to extend.
    if (!state.kbest.empty()) LazyNext(node, state.kbest.back(), global_k);
    const Derivation* accepted = nullptr;
    while (accepted == nullptr && !state.cand.empty()) {
      std::pop_heap(state.cand.begin(), state.cand.end(), HeapCandCmp);
      const Derivation* d = state.cand.back();
      state.cand.pop_back();
      // Without unique, every candidate is accepted. With it, the space-joined yield text must be
      // new at this node.
      if (!unique_ || state.yields.insert(d->yield.AsString(" ")).second) {
        accepted = d;
      } else {
        // Its successors may still differ in yield.
        LazyNext(node, d, global_k);
        delete d;
      }
    }
    // The heap is exhausted, so the node has fewer than k derivations, and later calls will find
    // the same.
    if (accepted == nullptr) break;
    state.kbest.push_back(accepted);
  }
  // Ranks already computed are returned from kbest without further work.
  return state.kbest.size() >= static_cast<size_t>(k) ? state.kbest[k - 1] : nullptr;
}

void KBestSearcher::GetCandidates(const Node* node, int global_k) {
  SearchState& state = states_[node];
  if (node->in_edges().empty()) {
    // A node with no in-edges gets one leaf derivation with an empty yield and score 0. It is not
    // signed, and LazyNext never extends it.
    state.cand.push_back(new Derivation(nullptr, false));
    return;
  }
  state.cand.reserve(node->Indegree());
  for (const Edge* edge : node->in_edges()) {
    auto* d = new Derivation(edge, best_edges_.contains(edge));
    // The score starts from the edge's own score, replacing the total_score the constructor set,
    // and then adds each tail's 1-best score. Features start from the edge's values and add each
    // tail's.
    double total = edge->GetItem().score;
    std::vector<Rule::Yield> tail_yields;
    tail_yields.reserve(edge->Tail().size());
    for (const Node* tail : edge->Tail()) {
      const Derivation* best = LazyKthBest(tail, 1, global_k);
      CHECK(best != nullptr);  // every node has a first derivation
      total += best->score;
      d->features.AssignOpT(best->features, varok_base::HybridVector::Plus);
      tail_yields.push_back(best->yield);
      AppendTrace(*best, d);
    }
    d->score = total;
    d->yield = edge->GetItem().rule.Apply(tail_yields);
    // The trace is in post-order: the tail traces in tail order, then this derivation.
    d->trace.push_back(d);
    VLOG(3) << d->features.ToString() << " => " << d->score;
    state.cand.push_back(d);
    // Signing the rank-1 candidates keeps LazyNext from pushing them again.
    state.sigs.insert(d->sig());
  }
  std::make_heap(state.cand.begin(), state.cand.end(), HeapCandCmp);
}

void KBestSearcher::LazyNext(const Node* node, const Derivation* derivation, int global_k) {
  const Edge* edge = derivation->edge;
  // Leaf derivations and edges without tails have no successors.
  if (edge == nullptr || edge->Tail().empty()) return;
  SearchState& state = states_[node];
  const std::vector<Node*>& tails = edge->Tail();
  for (size_t i = 0; i < tails.size(); ++i) {
    std::vector<int> ranks = derivation->ranks;
    // Ranks are 1-based. Raising position i asks tail i for its next derivation, and a tail with
    // none gives no successor.
    ++ranks[i];
    const Derivation* raised = LazyKthBest(tails[i], ranks[i], global_k);
    if (raised == nullptr) continue;
    auto* c = new Derivation(edge, ranks, 0.0, derivation->in_best);
    // The signature is checked before any other work. A candidate with the same edge and first two
    // ranks as an earlier one is dropped: ranks (1,1,2) collide with (1,1,1).
    if (!state.sigs.insert(c->sig()).second) {
      delete c;
      continue;
    }
    // The 0 score passed to the constructor is replaced here by the edge score plus the score of
    // every tail.
    double total = raised->score + edge->GetItem().score;
    c->features.AssignOpT(raised->features, varok_base::HybridVector::Plus);
    std::vector<Rule::Yield> tail_yields(tails.size());
    for (size_t j = 0; j < tails.size(); ++j) {
      if (j == i) {
        AppendTrace(*raised, c);
        tail_yields[j] = raised->yield;
        continue;
      }
      // The other positions keep the ranks of derivation, which were computed when it was built.
      const Derivation* kept = LazyKthBest(tails[j], derivation->ranks[j], global_k);
      CHECK(kept != nullptr);  // already computed for `derivation`
      tail_yields[j] = kept->yield;
      total += kept->score;
      c->features.AssignOpT(kept->features, varok_base::HybridVector::Plus);
      AppendTrace(*kept, c);
    }
    c->yield = edge->GetItem().rule.Apply(tail_yields);
    c->score = total;
    c->trace.push_back(c);
    VLOG(3) << c->features.ToString() << " => " << c->score;
    state.cand.push_back(c);
    // push_heap restores the heap order so the next pop sees the best candidate.
    std::push_heap(state.cand.begin(), state.cand.end(), HeapCandCmp);
  }
}

}  // namespace varok_nlp

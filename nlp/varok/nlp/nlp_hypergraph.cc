/*
 * Builds and searches a hypergraph whose edges carry features, a rule with its yield, and two
 * scores. Convert turns a lattice into a left-branching hypergraph. Rescore fills each hyperedge's
 * model score and best inside total bottom-up in topological order. Traceback then follows the
 * best in-edges down from the root; Join reads text and features from its steps, and NBest and
 * Unfold seed a k-best searcher with it. Posterior runs inside-outside in log space, and Prune
 * uses its Viterbi form to drop low max-marginal edges, then deletes whatever can no longer be
 * derived from the root.
 */
#include "nlp/varok/nlp/nlp_hypergraph.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <memory>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "nlp/varok/nlp/kbest.h"
#include "nlp/varok/nlp/nlp_graph.pb.h"

namespace varok_nlp {
namespace {

using Node = NLP_Hypergraph::Node;
using Edge = NLP_Hypergraph::Edge;

// Seeds the maxima in Rescore and Traceback; the comparisons are strict, so only a larger total
// replaces it.
constexpr double kLowest = std::numeric_limits<double>::lowest();
// The log of zero: the identity element of LogPlus in summed mode.
constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

// Log of e^x + e^y, or the larger of the two with `viterbi`.
double LogPlus(double x, double y, bool viterbi) {
  if (viterbi) return std::max(x, y);
  // Guarding minus infinity avoids -inf - -inf = NaN in the difference below. When both inputs are
  // infinite, the result is minus infinity.
  if (x == kMinusInfinity) return y;
  if (y == kMinusInfinity) return x;
  // Factoring out the larger term keeps exp from overflowing. Example: LogPlus(log 0.75, log 0.25)
  // = log 0.75 + log1p(1/3) = 0.
  const double high = std::max(x, y);
  return high + std::log1p(std::exp(std::min(x, y) - high));
}

// Treats a node with no entry as having the value `missing`.
double ValueOr(const absl::flat_hash_map<const Node*, double>& values, const Node* node,
               double missing) {
  auto it = values.find(node);
  return it == values.end() ? missing : it->second;
}

// Stops the process when `key` is absent. It is used where the topological order means the key
// must already have been inserted.
template <typename Map, typename Key>
const typename Map::mapped_type& FindOrDie(const Map& map, const Key& key) {
  auto it = map.find(key);
  CHECK(it != map.end()) << "Map key not found: " << key;
  return it->second;
}

// Runs the searcher over the root's derivations and hands each one to `visit`, best first.
template <typename Visit>
void ForEachBestDerivation(const NLP_Hypergraph& graph, int n, bool unique, Visit visit) {
  // Nothing is searched for a non-positive n or a graph without nodes or edges. Otherwise the
  // Traceback derivation seeds the searcher.
  if (n <= 0 || graph.Nodes().empty() || graph.Edges().empty()) return;
  std::vector<NLP_Hypergraph::Antecedent> best;
  graph.Traceback(&best);
  KBestSearcher searcher(graph, best, unique);
  const Node* root;
  graph.GetRootNode(&root);
  if (root == nullptr) return;
  // `k` counts from 1, and the loop ends at the first null derivation, so fewer than `n` entries
  // may be visited.
  for (int k = 1; k <= n; ++k) {
    const Derivation* derivation = searcher.LazyKthBest(root, k, n);
    if (derivation == nullptr) break;
    visit(*derivation);
  }
}

}  // namespace

// Nodes carry no data, so no node extension is written.
void NLP_Hypergraph::SerializeNode(const NLP_Node& /*node*/, varok_base::NodePB* /*pb*/) const {}

// MutableExtension creates the extension, so even a default edge gets one with all four fields
// set.
void NLP_Hypergraph::SerializeEdge(const NLP_Hyperedge& edge, varok_base::EdgePB* pb) const {
  NLP_HyperedgePB* edge_pb = pb->MutableExtension(nlp_hyperedge);
  edge.ff_values.Serialize(edge_pb->mutable_ff_values());
  edge.rule.Serialize(edge_pb->mutable_rule());
  edge_pb->set_score(edge.score);
  edge_pb->set_total_score(edge.total_score);
}

void NLP_Hypergraph::DeserializeNode(const varok_base::NodePB& /*pb*/, NLP_Node* /*node*/) {}

void NLP_Hypergraph::DeserializeEdge(const varok_base::EdgePB& pb, NLP_Hyperedge* edge) {
  // GetExtension yields the default message when the extension is absent, so the scores then read
  // as 0.
  const NLP_HyperedgePB& edge_pb = pb.GetExtension(nlp_hyperedge);
  edge->ff_values.Deserialize(edge_pb.ff_values());
  edge->rule.Deserialize(edge_pb.rule());
  edge->score = edge_pb.score();
  edge->total_score = edge_pb.total_score();
}

// Rebuilds this graph from an acyclic lattice, making one node per non-source lattice node. An
// edge leaving a source becomes a tail-less edge with the yield [text]; any other edge t->v gets
// t's node as its tail and the yield [nonterminal, text]. Example: lattice a->b "x", b->c "y"
// gives node B with []->B [x] and node C with [B]->C [nonterminal, y], so C derives "x y".
// Features and both scores are copied unchanged.
void NLP_Hypergraph::Convert(const NLP_Graph& graph) {
  Clear();
  std::vector<const NLP_Graph::Node*> order;
  graph.TopoSort(&order);
  // An empty lattice leaves this graph empty after Clear.
  if (order.empty()) return;
  CHECK(0 == order.front()->Indegree());
  std::map<const NLP_Graph::Node*, Node*> converted;
  for (const NLP_Graph::Node* v : order) {
    if (v->Indegree() == 0) continue;
    Node* u = NewNode(NLP_Node());
    CHECK(converted.emplace(v, u).second) << "duplicate key: " << v;
    for (const NLP_Graph::Edge* e : v->in_edges()) {
      const NLP_Graph::Node* t = e->Tail();
      const NLP_Edge& lattice_edge = e->GetItem();
      std::vector<Node*> tail;
      Rule::Yield yield;
      if (t->Indegree() != 0) {
        // The topological order converted t before v, so this lookup finds every non-source tail.
        tail.push_back(FindOrDie(converted, t));
        yield.emplace_back(Rule::kNonterminalSymbol, RulePB::NONTERMINAL);
      }
      yield.emplace_back(lattice_edge.text, RulePB::TERMINAL);
      NLP_Hyperedge payload;
      payload.ff_values = lattice_edge.ff_values;
      payload.rule = Rule(yield);
      payload.score = lattice_edge.score;
      payload.total_score = lattice_edge.total_score;
      NewEdge(tail, u, payload);
    }
  }
}

// A node's best total is the maximum over its in-edges of score plus the tails' best totals, so
// every tail must be scored first; the topological order ensures this. Example: []->B with score
// -1 gives B = -1, and [B]->C with score -2 then gets total -3.
void NLP_Hypergraph::Rescore(const varok_base::HybridVector& weights) {
  std::vector<const Node*> order;
  TopoSort(&order);
  absl::flat_hash_map<const Node*, double> node2score;
  for (const Node* head : order) {
    double best = kLowest;
    for (Edge* edge : head->in_edges()) {
      NLP_Hyperedge* item = edge->mutable_item();
      item->score = weights.DotProduct(item->ff_values);
      double total = item->score;
      for (const Node* tail : edge->Tail()) total += FindOrDie(node2score, tail);
      item->total_score = total;
      if (total > best) best = total;
    }
    // Each node is recorded once. A node without in-edges records kLowest.
    CHECK(node2score.emplace(head, best).second);
  }
}

// Expands breadth-first from the root. At each node it takes the in-edge with the highest
// total_score (the first of equal ones) and splices that rule's yield into `working` where the
// node's placeholder nonterminal stood. Each nonterminal in the spliced yield is queued with the
// next tail node and its own position, so it is later replaced in place. Every step records its
// edge together with a copy of the yield so far.
void NLP_Hypergraph::Traceback(std::vector<Antecedent>* derivation) const {
  derivation->clear();
  const Node* root;
  GetRootNode(&root);
  if (root == nullptr) return;
  Rule::Yield working{Rule::Token(Rule::kNonterminalSymbol, RulePB::NONTERMINAL)};
  // Positions are iterators into `working` that stay in use across later insertions and erasures,
  // so the yield container must keep the other elements' iterators valid.
  std::deque<std::pair<const Node*, Rule::Yield::iterator>> queue;
  queue.emplace_back(root, working.begin());
  while (!queue.empty()) {
    const auto [node, position] = queue.front();
    queue.pop_front();
    const Edge* argmin = nullptr;
    double best = kLowest;
    for (const Edge* edge : node->in_edges()) {
      if (edge->GetItem().total_score > best) {
        argmin = edge;
        best = edge->GetItem().total_score;
      }
    }
    // A node without in-edges keeps its placeholder nonterminal in the yield.
    if (argmin == nullptr) continue;
    // The rule's nonterminals consume the tails in order, so the two counts must match; the CHECK
    // after the loop confirms that every tail was used.
    CHECK(argmin->Tail().size() == static_cast<size_t>(argmin->GetItem().rule.Arity()));
    // erase returns the position after the placeholder, and inserting before it keeps the rule's
    // tokens in their order.
    auto insert_at = working.erase(position);
    auto tail_it = argmin->Tail().begin();
    for (const Rule::Token& token : argmin->GetItem().rule.yield()) {
      auto inserted = working.insert(insert_at, token);
      if (token.type == RulePB::NONTERMINAL) queue.emplace_back(*tail_it++, inserted);
    }
    CHECK(tail_it == argmin->Tail().end());
    derivation->push_back({argmin, working, argmin->GetItem().total_score});
  }
}

// Sums the features of every step and takes the text from the last step's yield, the most expanded
// copy when the steps come from Traceback. An empty derivation gives an empty text and an empty
// vector.
std::pair<std::string, varok_base::HybridVector> NLP_Hypergraph::Join(
    absl::Span<const Antecedent> derivation, absl::string_view separator) {
  std::pair<std::string, varok_base::HybridVector> joined("", varok_base::HybridVector(0, 0));
  for (const Antecedent& step : derivation) {
    joined.second.AssignOpT(step.edge->GetItem().ff_values, varok_base::HybridVector::Plus);
  }
  if (!derivation.empty()) joined.first = derivation.back().yield.AsString(separator);
  return joined;
}

void NLP_Hypergraph::NBest(int n, bool unique, std::vector<NBestHyp>* out) const {
  // Cleared first, so a non-positive `n` or an empty graph leaves `out` empty.
  out->clear();
  if (n > 0) out->reserve(static_cast<size_t>(n));
  ForEachBestDerivation(*this, n, unique, [out](const Derivation& derivation) {
    NBestHyp hyp;
    hyp.features = derivation.features;
    hyp.text = derivation.yield.AsString(" ");
    hyp.score = derivation.score;
    out->push_back(std::move(hyp));
  });
}

void NLP_Hypergraph::Unfold(int n, bool unique,
                            std::vector<std::vector<Antecedent>>* out) const {
  out->clear();
  // Each derivation's trace becomes one list of steps, each carrying an entry's edge, yield and
  // score.
  ForEachBestDerivation(*this, n, unique, [out](const Derivation& derivation) {
    std::vector<Antecedent> steps;
    steps.reserve(derivation.trace.size());
    for (const Derivation* step : derivation.trace) {
      steps.push_back({step->edge, step->yield, step->score});
    }
    out->push_back(std::move(steps));
  });
}

std::set<unsigned long long> NLP_Hypergraph::CollectFeatures() const {  // NOLINT(runtime/int)
  std::set<unsigned long long> ids;  // NOLINT(runtime/int)
  // AddFeatureIds stops the process on a dense position or sparse id outside its range.
  for (const Edge* edge : Edges()) AddFeatureIds(edge->GetItem().ff_values, &ids);
  return ids;
}

// Each edge weighs scale x score. inside(v) combines, over v's in-edges, that weight plus the
// inside of all the edge's tails; a node without in-edges starts at 0 (log 1). The outside pass
// walks the order backwards from its last node, which serves as the root. An edge's result is
// weight + outside(head) + inside(tails) - Z, with Z = inside(root). With `viterbi` every sum
// becomes a maximum, which gives max-marginals relative to the best derivation.
double NLP_Hypergraph::Posterior(bool viterbi, double scale) {
  CHECK(0.0 <= scale);
  std::vector<const Node*> order;
  TopoSort(&order);
  // An empty graph has normaliser 0 and nothing to update.
  if (order.empty()) return 0.0;
  // Σ I(t) over the tail entries of `edge`, skipping position `skip`.
  absl::flat_hash_map<const Node*, double> inside;
  auto tail_inside = [&inside](const Edge* edge, size_t skip) {
    double sum = 0.0;
    for (size_t j = 0; j < edge->Tail().size(); ++j) {
      if (j != skip) sum += ValueOr(inside, edge->Tail()[j], 0.0);
    }
    return sum;
  };
  // No tail index equals the largest size_t, so passing it counts every tail.
  constexpr size_t kNoSkip = std::numeric_limits<size_t>::max();
  for (const Node* node : order) {
    double value = node->Indegree() == 0 ? 0.0 : kMinusInfinity;
    for (const Edge* edge : node->in_edges()) {
      value = LogPlus(value, scale * edge->GetItem().score + tail_inside(edge, kNoSkip), viterbi);
    }
    inside[node] = value;
  }
  absl::flat_hash_map<const Node*, double> outside;
  // The root's outside is log 1.
  outside[order.back()] = 0.0;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const double head_outside = ValueOr(outside, *it, 0.0);
    for (const Edge* edge : (*it)->in_edges()) {
      for (size_t i = 0; i < edge->Tail().size(); ++i) {
        const double candidate = scale * edge->GetItem().score + head_outside + tail_inside(edge, i);
        const Node* tail = edge->Tail()[i];
        // A tail reached through several edges accumulates the contribution of each one.
        outside[tail] = LogPlus(ValueOr(outside, tail, kMinusInfinity), candidate, viterbi);
      }
    }
  }
  // Example: two tail-less edges into one node with scores log 0.75 and log 0.25. Summed, Z = 0
  // and the results are log 0.75 and log 0.25; with viterbi, Z = log 0.75 and the results are 0
  // and log(1/3).
  const double z = inside[order.back()];
  for (const Node* node : order) {
    const double head_outside = ValueOr(outside, node, 0.0);
    for (Edge* edge : node->in_edges()) {
      NLP_Hyperedge* item = edge->mutable_item();
      item->total_score = scale * item->score + head_outside - z + tail_inside(edge, kNoSkip);
    }
  }
  return z;
}

// Keeps the best derivation's edges and the `keep` edges with the highest max-marginals, then
// deletes edges until what remains can be derived from the root.
void NLP_Hypergraph::Prune(double density) {
  std::vector<Antecedent> derivation;
  Traceback(&derivation);
  if (derivation.empty()) return;
  const size_t edge_count = Edges().size();
  // A derivation that uses every edge leaves nothing to prune.
  if (derivation.size() == edge_count) return;
  CHECK(derivation.size() < Edges().size());
  // Edges per derivation step. Example: 6 edges and a 2-step derivation give 3, and any requested
  // density at or above that keeps everything.
  const double graph_density =
      static_cast<double>(edge_count) / static_cast<double>(derivation.size());
  LOG(INFO) << "graph_density: " << graph_density;
  if (density >= graph_density) return;
  // Viterbi posteriors at scale 1 set each edge's total_score to its best derivation's score minus
  // the overall best, which is 0 on the best derivation.
  Posterior(true, 1.0);
  std::vector<Edge*> by_score(Edges().begin(), Edges().end());
  // Densities below 1 still keep as many edges as the best derivation has steps. The product is
  // truncated, so 1.5 x 2 keeps 3.
  const size_t keep = std::min(
      edge_count,
      static_cast<size_t>(std::max(density, 1.0) * static_cast<double>(derivation.size())));
  // Partitions so the first `keep` entries hold the highest max-marginals, in no particular order.
  // Ties at the cut may fall on either side.
  std::nth_element(by_score.begin(), by_score.begin() + keep, by_score.end(),
                   [](const Edge* a, const Edge* b) {
                     return a->GetItem().total_score > b->GetItem().total_score;
                   });
  const Node* root;
  GetRootNode(&root);
  absl::flat_hash_set<const Edge*> in_derivation;
  for (const Antecedent& step : derivation) in_derivation.insert(step.edge);
  // Edges of the best derivation survive even when they rank below the cut.
  for (size_t i = keep; i < by_score.size(); ++i) {
    if (!in_derivation.contains(by_score[i])) DeleteEdge(by_score[i]);
  }

  // Repeats until a pass deletes nothing. Deleting edges can leave others unreachable from the
  // root, and a node left without in-edges makes every edge that has it as a tail underivable.
  for (bool deleted = true; deleted;) {
    // Edges reachable from the root, walking down through the tails.
    absl::flat_hash_set<const Edge*> reachable;
    absl::flat_hash_set<const Node*> expanded;
    std::vector<const Node*> stack = {root};
    while (!stack.empty()) {
      const Node* node = stack.back();
      stack.pop_back();
      if (!expanded.insert(node).second) continue;
      for (const Edge* edge : node->in_edges()) {
        reachable.insert(edge);
        stack.insert(stack.end(), edge->Tail().begin(), edge->Tail().end());
      }
    }
    std::vector<Edge*> doomed;
    for (Edge* edge : Edges()) {
      if (!reachable.contains(edge)) doomed.push_back(edge);
    }
    for (Edge* edge : doomed) CHECK(DeleteEdge(edge));
    deleted = !doomed.empty();
    // Edges whose antecedent can no longer be derived.
    doomed.clear();
    // A node can be derived only through an in-edge, so a tail with indegree 0 can no longer be
    // built.
    for (Edge* edge : Edges()) {
      for (const Node* tail : edge->Tail()) {
        if (tail->Indegree() == 0) {
          doomed.push_back(edge);
          break;
        }
      }
    }
    for (Edge* edge : doomed) CHECK(DeleteEdge(edge));
    deleted = deleted || !doomed.empty();
  }
  // Nodes left with no edges at all are deleted last.
  std::vector<Node*> isolated;
  for (Node* node : Nodes()) {
    if (node->Indegree() == 0 && node->Outdegree() == 0) isolated.push_back(node);
  }
  for (Node* node : isolated) CHECK(DeleteNode(node));
}

}  // namespace varok_nlp

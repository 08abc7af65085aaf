/*
 * Scores, searches, prunes and serializes an acyclic graph whose edges carry a text, feature
 * values, a local score and a total score. Rescore sets each edge's score from a weight vector,
 * and its total to the best total reaching its tail plus that score. Traceback and Unfold read
 * those totals to recover the best path or the n best source-to-sink paths, and NBest turns
 * Unfold's chains into texts, scores and summed features. Posterior replaces the totals with
 * forward-backward values, which Prune uses to drop low-ranked edges while keeping the best path.
 * Rescore and Posterior walk the nodes in TopoSort order, so every in-edge is done before the node
 * it enters.
 */
#include "nlp/varok/nlp/nlp_graph.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "nlp/varok/base/hash.h"

namespace varok_nlp {
namespace {

using Node = NLP_Graph::Node;
using Edge = NLP_Graph::Edge;

// This is the start value for every maximum here, so the first real score examined replaces it.
constexpr double kLowest = std::numeric_limits<double>::lowest();

// The in-edge of `node` with the greatest `total_score`; ties keep the first.
const Edge* BestInEdge(const Node* node) {
  // Stays nullptr for a node with no in-edges, which is how Traceback stops at a source.
  const Edge* best = nullptr;
  double best_score = kLowest;
  for (const Edge* edge : node->in_edges()) {
    if (edge->GetItem().total_score > best_score) {
      best = edge;
      best_score = edge->GetItem().total_score;
    }
  }
  return best;
}

// Appends `text` to `out` with one space between two non-empty texts.
void AppendWord(const std::string& text, std::string* out) {
  // Empty texts add no space: "a", "", "b" give "a b".
  if (!out->empty() && !text.empty()) out->push_back(' ');
  out->append(text);
}

// The texts of an item chain in path order, joined as n-best texts are.
std::string ChainText(const NLP_Graph::Item* item) {
  std::string text;
  // An Item's `prev` points to the step nearer the sink. Starting at the item nearest the source
  // and following `prev` therefore yields the texts in path order.
  for (; item != nullptr; item = item->prev.get()) AppendWord(item->edge->GetItem().text, &text);
  return text;
}

// a + ln(1 + sum of e^(v - a)) over the other edges, where a is the greatest value of `edges`
// (0 when there is none): the log-sum of the edge values, or their maximum with `viterbi`.
double CombineEdges(const std::list<Edge*>& edges,
                    const absl::flat_hash_map<const Edge*, double>& values, bool viterbi) {
  // An edge with no stored value counts as 0.
  auto value_of = [&values](const Edge* edge) {
    auto it = values.find(edge);
    return it == values.end() ? 0.0 : it->second;
  };
  const Edge* best = nullptr;
  double best_value = kLowest;
  for (const Edge* edge : edges) {
    if (value_of(edge) > best_value) {
      best = edge;
      best_value = value_of(edge);
    }
  }
  // An empty list gives a = 0 and s = 0, so the result is 0; that is the start value at a source
  // or a sink.
  const double a = best == nullptr ? 0.0 : best_value;
  double s = 0.0;
  if (!viterbi) {
    for (const Edge* edge : edges) {
      // Subtracting a before exp keeps every term at most 1. Example: the values 1 and 1 give a =
      // 1, s = 1 and a result of 1 + ln 2 ≈ 1.693; with viterbi the result is 1.
      if (edge != best) s += std::exp(value_of(edge) - a);
    }
  }
  return a + std::log(1.0 + s);
}

}  // namespace

bool NLP_Graph::HeapCmp(const std::shared_ptr<Item>& a, const std::shared_ptr<Item>& b) {
  // Orders a max-heap by score. On equal scores an item on the best path ranks higher, so it is
  // popped first.
  return a->score < b->score || (a->score == b->score && !a->on_best_path && b->on_best_path);
}

bool NLP_Graph::SortCmp(const std::shared_ptr<Item>& a, const std::shared_ptr<Item>& b) {
  // Sorts in descending order for trimming the heap, with the same tie rule as HeapCmp.
  return a->score > b->score || (a->score == b->score && a->on_best_path && !b->on_best_path);
}

void NLP_Graph::Rescore(const varok_base::HybridVector& weights) {
  std::vector<const Node*> order;
  // Topological order sets every in-edge's total before the node it enters is reached.
  TopoSort(&order);
  for (const Node* node : order) {
    double node_score = 0.0;
    // A source starts at 0; every other node starts from the best total among its in-edges.
    // Example: in-edge totals 2 and 5, with an out-edge scoring 1, give that edge a total of 6.
    if (node->Indegree() != 0) {
      node_score = kLowest;
      for (const Edge* edge : node->in_edges()) {
        node_score = std::max(node_score, edge->GetItem().total_score);
      }
    }
    for (Edge* edge : node->out_edges()) {
      NLP_Edge* item = edge->mutable_item();
      item->score = weights.DotProduct(item->ff_values);
      item->total_score = node_score + item->score;
    }
  }
}

void NLP_Graph::Rescore(
    const varok_base::SparseFeatureVectorT<unsigned long long, double>& weights) {  // NOLINT
  // Converts the sparse weights and reuses the HybridVector pass.
  Rescore(varok_base::HybridVector(weights));
}

void NLP_Graph::Traceback(std::vector<const Edge*>* path) const {
  path->clear();
  std::set<Node*> sinks;
  GetSinkNodes(&sinks);
  const Edge* best = nullptr;
  double best_score = kLowest;
  // The best edge into any sink ends the path. With no sinks, or no edges into them, the path
  // stays empty.
  for (const Node* sink : sinks) {
    for (const Edge* edge : sink->in_edges()) {
      if (edge->GetItem().total_score > best_score) {
        best = edge;
        best_score = edge->GetItem().total_score;
      }
    }
  }
  // Each step moves to the best in-edge of the current edge's tail, so the path is built from the
  // sink end and reversed afterwards. The result depends on totals already set by Rescore or
  // Posterior.
  for (const Edge* edge = best; edge != nullptr; edge = BestInEdge(edge->Tail())) {
    path->push_back(edge);
  }
  std::reverse(path->begin(), path->end());
}

std::pair<std::string, varok_base::HybridVector> NLP_Graph::Join(
    const std::vector<const Edge*>& path, absl::string_view separator) {
  std::pair<std::string, varok_base::HybridVector> joined("", varok_base::HybridVector(0, 0));
  for (size_t i = 0; i < path.size(); ++i) {
    // The separator goes between every pair of texts, including empty ones, unlike AppendWord:
    // "a", "", "b" joined with " " give "a  b".
    if (i > 0) joined.first.append(separator.data(), separator.size());
    joined.first += path[i]->GetItem().text;
    // The features of all path edges are summed.
    joined.second.AssignOpT(path[i]->GetItem().ff_values, varok_base::HybridVector::Plus);
  }
  return joined;
}

void NLP_Graph::Unfold(int n, bool unique, std::vector<std::shared_ptr<Item>>* out) const {
  out->clear();
  std::vector<const Edge*> best_path;
  Traceback(&best_path);
  // Best-path edges are marked only to break score ties in the heap.
  const absl::flat_hash_set<const Edge*> on_best(best_path.begin(), best_path.end());
  absl::flat_hash_set<uint64_t> seen_texts;
  std::vector<std::shared_ptr<Item>> heap;
  std::set<Node*> sinks;
  GetSinkNodes(&sinks);
  for (const Node* sink : sinks) {
    for (const Edge* edge : sink->in_edges()) {
      // Each edge into a sink seeds one partial path, whose score is that edge's total.
      heap.push_back(std::make_shared<Item>(
          Item{nullptr, edge, edge->GetItem().total_score, on_best.contains(edge)}));
    }
  }
  std::make_heap(heap.begin(), heap.end(), HeapCmp);
  // Each pop yields the highest remaining score; an n of 0 or less returns nothing.
  while (!heap.empty() && static_cast<int>(out->size()) < n) {
    std::pop_heap(heap.begin(), heap.end(), HeapCmp);
    std::shared_ptr<Item> top = std::move(heap.back());
    heap.pop_back();
    const Node* tail = top->edge->Tail();
    if (tail->Indegree() != 0) {
      double best = kLowest;
      for (const Edge* edge : tail->in_edges()) best = std::max(best, edge->GetItem().total_score);
      for (const Edge* edge : tail->in_edges()) {
        // A continuation loses exactly how far its in-edge falls behind the tail's best in-edge.
        // Example: a parent score of 10 with in-edge totals 7 and 5 gives children scoring 10 and
        // 8.
        const double score = top->score - (best - edge->GetItem().total_score);
        heap.push_back(std::make_shared<Item>(Item{top, edge, score, on_best.contains(edge)}));
        std::push_heap(heap.begin(), heap.end(), HeapCmp);
      }
      // Bounds the heap: at most h x max(ln(h + 1), 1) partial paths, h being the paths still
      // wanted (at least 100).
      int wanted = n - static_cast<int>(out->size());
      if (wanted <= 100) wanted = 100;
      // Example: with n = 10 and nothing output yet, wanted is 100 and the limit is ln(101) × 100
      // ≈ 461.5. A heap of 462 partial paths is therefore cut to the 100 best by SortCmp.
      if (std::max(std::log(wanted + 1.0), 1.0) * wanted < static_cast<double>(heap.size())) {
        std::stable_sort(heap.begin(), heap.end(), SortCmp);
        heap.resize(static_cast<size_t>(wanted));
        // Sorting and resizing break the heap order, so it is rebuilt.
        std::make_heap(heap.begin(), heap.end(), HeapCmp);
      }
      continue;
    }
    // A path is complete once its first edge starts at a node with no in-edges.
    out->push_back(top);
    if (unique) {
      const std::string text = ChainText(top.get());
      // Texts are compared by a 64-bit thumbprint of the joined text. A later path whose text was
      // already seen is dropped and does not count toward n.
      if (!seen_texts.insert(varok::base::Thumbprint(text.data(), text.size(), 0)).second) {
        out->pop_back();
      }
    }
  }
}

void NLP_Graph::NBest(int n, bool unique, std::vector<NBestHyp>* out) const {
  std::vector<std::shared_ptr<Item>> items;
  Unfold(n, unique, &items);
  out->clear();
  for (const std::shared_ptr<Item>& item : items) {
    NBestHyp hyp;
    // The score is Unfold's path score, and the features are summed over every edge of the chain.
    hyp.score = item->score;
    hyp.text = ChainText(item.get());
    for (const Item* step = item.get(); step != nullptr; step = step->prev.get()) {
      hyp.features.AssignOpT(step->edge->GetItem().ff_values, varok_base::HybridVector::Plus);
    }
    out->push_back(std::move(hyp));
  }
}

void AddFeatureIds(const varok_base::HybridVector& values,
                   std::set<unsigned long long>* ids) {  // NOLINT(runtime/int)
  // Dense positions become ids 0, 1, 2 and so on, and must fit in 16 bits; sparse keys must lie
  // above 65535. The two kinds of id therefore never overlap, and a breach of either rule stops
  // the process.
  for (size_t i = 0; i < values.dense().size(); ++i) {
    CHECK(i <= std::numeric_limits<uint16_t>::max());
    ids->insert(i);
  }
  for (const auto& entry : values.sparse()) {
    const unsigned long long fp = entry.first;  // NOLINT(runtime/int)
    CHECK(std::numeric_limits<uint16_t>::max() < fp);
    ids->insert(fp);
  }
}

std::set<unsigned long long> NLP_Graph::CollectFeatures() const {  // NOLINT(runtime/int)
  std::set<unsigned long long> ids;  // NOLINT(runtime/int)
  // Takes the union of ids over all edges; the set is ordered and holds no duplicates.
  for (const Edge* edge : edges()) AddFeatureIds(edge->GetItem().ff_values, &ids);
  return ids;
}

double NLP_Graph::Posterior(bool viterbi, double scale) {
  // A negative scale stops the process.
  CHECK(0.0 <= scale);
  std::vector<const Node*> order;
  TopoSort(&order);
  absl::flat_hash_map<const Edge*, double> fwd;
  absl::flat_hash_map<const Edge*, double> bwd;
  double z_fwd = 0.0;
  for (const Node* node : order) {
    // alpha combines the forward values of all in-edges, and each out-edge adds its own scaled
    // score to it. z_fwd ends as the alpha of the last node in topological order.
    const double alpha = CombineEdges(node->in_edges(), fwd, viterbi);
    for (const Edge* edge : node->out_edges()) fwd[edge] = alpha + scale * edge->GetItem().score;
    z_fwd = alpha;
  }
  double z_bwd = 0.0;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const Node* node = *it;
    const double beta = CombineEdges(node->out_edges(), bwd, viterbi);
    for (const Edge* edge : node->in_edges()) bwd[edge] = beta + scale * edge->GetItem().score;
    z_bwd = beta;
  }
  // An empty graph gives z = 0; otherwise the forward and backward totals are averaged.
  const double z = order.empty() ? 0.0 : (z_fwd + z_bwd) * 0.5;
  for (Edge* edge : edges()) {
    NLP_Edge* item = edge->mutable_item();
    const double forward = fwd.contains(edge) ? fwd[edge] : 0.0;
    const double backward = bwd.contains(edge) ? bwd[edge] : 0.0;
    // The edge's scaled score is included in both fwd and bwd, so it is subtracted once. Example:
    // a single edge u→v with score 2 and scale 1 gives fwd = bwd = 2, z = 2, and a total of 2 + 2
    // − 2 − 2 = 0.
    item->total_score = forward + backward - scale * item->score - z;
  }
  return z;
}

void NLP_Graph::Prune(double density) {
  std::vector<const Edge*> path;
  Traceback(&path);
  // Traceback reads the totals before Posterior overwrites them; a graph with no path is left
  // untouched.
  if (path.empty()) return;
  // With max-marginal totals, each edge is ranked by the best full path through it.
  Posterior(true, 1.0);
  std::vector<Edge*> by_score(edges().begin(), edges().end());
  std::sort(by_score.begin(), by_score.end(), [](const Edge* a, const Edge* b) {
    return a->GetItem().total_score > b->GetItem().total_score;
  });
  CHECK(path.size() <= by_score.size());
  // Example: 30 edges and a best path of 5 give a density of 6. Asking for 6 or more returns with
  // nothing deleted, though the totals have already been replaced.
  const double graph_density =
      static_cast<double>(by_score.size()) / static_cast<double>(path.size());
  LOG(INFO) << "graph_density: " << graph_density;
  if (density >= graph_density) return;

  std::deque<Node*> sources;
  // Sources and sinks are taken before any deletion, so nodes stranded by the deletion do not
  // count as new ends.
  GetSourceNodes(&sources);
  std::deque<Node*> sinks;
  GetSinkNodes(&sinks);
  const absl::flat_hash_set<const Edge*> on_path(path.begin(), path.end());
  const size_t keep = std::min(
      by_score.size(), static_cast<size_t>(std::max(density, 1.0) * static_cast<double>(path.size())));
  for (size_t i = keep; i < by_score.size(); ++i) {
    if (!on_path.contains(by_score[i])) DeleteEdge(by_score[i]);
  }

  // Edges on some source-to-sink path are reached both forwards and backwards.
  absl::flat_hash_set<const Edge*> forward;
  absl::flat_hash_set<const Node*> visited(sources.begin(), sources.end());
  for (std::deque<Node*> queue = sources; !queue.empty(); queue.pop_front()) {
    for (const Edge* edge : queue.front()->out_edges()) {
      forward.insert(edge);
      if (visited.insert(edge->Head()).second) queue.push_back(edge->Head());
    }
  }
  absl::flat_hash_set<const Edge*> backward;
  visited.clear();
  visited.insert(sinks.begin(), sinks.end());
  for (std::deque<Node*> queue = sinks; !queue.empty(); queue.pop_front()) {
    for (const Edge* edge : queue.front()->in_edges()) {
      backward.insert(edge);
      if (visited.insert(edge->Tail()).second) queue.push_back(edge->Tail());
    }
  }
  std::vector<Edge*> unreachable;
  // Edges are collected first, so edges() is not changed while it is walked; the same holds for
  // the isolated nodes below.
  for (Edge* edge : edges()) {
    if (!forward.contains(edge) || !backward.contains(edge)) unreachable.push_back(edge);
  }
  for (Edge* edge : unreachable) CHECK(DeleteEdge(edge));
  std::vector<Node*> isolated;
  for (Node* node : nodes()) {
    if (node->Indegree() == 0 && node->Outdegree() == 0) isolated.push_back(node);
  }
  for (Node* node : isolated) CHECK(DeleteNode(node));
}

// Nodes carry no payload, so nothing is written or read for them.
void NLP_Graph::SerializeNode(const NLP_Node& /*node*/, varok_base::NodePB* /*pb*/) const {}

void NLP_Graph::SerializeEdge(const NLP_Edge& edge, varok_base::EdgePB* pb) const {
  // The four edge fields go into the nlp_edge extension of the generic edge message, and
  // DeserializeEdge reads the same four back.
  NLP_EdgePB* edge_pb = pb->MutableExtension(nlp_edge);
  edge.ff_values.Serialize(edge_pb->mutable_ff_values());
  edge_pb->set_text(edge.text);
  edge_pb->set_score(edge.score);
  edge_pb->set_total_score(edge.total_score);
}

void NLP_Graph::DeserializeNode(const varok_base::NodePB& /*pb*/, NLP_Node* /*node*/) {}

void NLP_Graph::DeserializeEdge(const varok_base::EdgePB& pb, NLP_Edge* edge) {
  const NLP_EdgePB& edge_pb = pb.GetExtension(nlp_edge);
  edge->ff_values.Deserialize(edge_pb.ff_values());
  edge->text = edge_pb.text();
  edge->score = edge_pb.score();
  edge->total_score = edge_pb.total_score();
}

}  // namespace varok_nlp

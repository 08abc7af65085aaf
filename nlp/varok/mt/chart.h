// The search chart of one sentence: the lattice of phrase pairs over source positions that the
// stack search walks. Node p is source position p (before word p; node n follows the last of the
// n words). Every occurrence of a tablet source phrase in the sentence, paired with each usable
// target phrase of it, is one edge from the position where the occurrence starts to the one where
// it ends. The sentence-begin and sentence-end markers "<S>" and "</S>" are two further edges
// (`Initial`, `Final`) that are not part of the graph.
//
//   varok_mt::Chart chart{varok_mt::ChartSpec()};
//   chart.Reset(tablet);
//   for (const auto* edge : chart.Backbone()[0]->out_edges()) { ... }
//
// The chart also holds the sentence's reordering constraints: a rift number per position (from
// the boundary words of the chart spec and the RIFT_GROUPS annotations of the segment) and a wall
// per position (how many words follow a word in its run of group values).
//
// Ownership: the chart owns its graph, its copy of the tablet and the marker phrases; edges point
// into them and stay valid until the next `Reset` or the chart's end. A chart made by the
// constructor has no tablet and must be reset before anything reads it.
//
// Errors: two spec entries with the same configuration id, and broken invariants of the
// constraints, stop the process. Reordering positions outside the segment's tokens are logged
// and the words are then taken in token order.
//
// Thread-safety: none; a chart belongs to one decoder call.
#ifndef NLP_VAROK_MT_CHART_H_
#define NLP_VAROK_MT_CHART_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "absl/types/span.h"
#include "nlp/varok/base/graph.h"
#include "nlp/varok/mt/chart.pb.h"
#include "nlp/varok/mt/ff_spec.pb.h"
#include "nlp/varok/mt/phrase_tablet.h"

namespace varok_mt {

// A chart node carries nothing: the graph node that holds it is the position.
struct ChartNode {
  // Nodes print with an empty label.
  std::string ToString() const { return ""; }
};

// One phrase pair over one source span [begin, end).
struct ChartEdge {
  const SrcPhrase* src = nullptr;
  // Its `scores_` are the pair's feature values.
  const TrgPhrase* trg = nullptr;
  // The pair's weighted score from the tablet.
  float score = 0;
  int32_t begin = 0;
  int32_t end = 0;

  // "SRC: <source words> TRG: <target words> SPAN: <begin> <end>".
  std::string ToString() const;
};

// Writes `edge.ToString()`.
inline std::ostream& operator<<(std::ostream& out, const ChartEdge& edge) {
  return out << edge.ToString();
}

class Chart : public varok_base::Graph<ChartNode, ChartEdge> {
 public:
  using Base = varok_base::Graph<ChartNode, ChartEdge>;

  static constexpr char kSentBeg[] = "<S>";
  static constexpr char kSentEnd[] = "</S>";

  // An empty chart with a copy of `spec` and the boundary words of its configurations.
  explicit Chart(const ChartSpec& spec);
  ~Chart() override;

  // Replaces the tablet by a copy of (or by) `tablet` and rebuilds the chart.
  void Reset(const PhraseTablet& tablet);
  void Reset(PhraseTablet&& tablet);

  // Rebuilds nodes, edges, the marker edges and the constraints from the tablet.
  void Build();
  // Computes the rift and wall vectors for the sentence's surface words.
  void ReorderingConstraints(absl::Span<const std::string> surface);

  // The tablet's feature-function specs.
  const std::vector<FF>& FFs() const { return pt_->ffs(); }

  const std::vector<const Node*>& Backbone() const { return backbone_; }
  // Per start position, the length of the longest usable phrase starting there (0: none).
  const std::vector<int32_t>& MaxSpan() const { return max_span_; }
  // Indexed by position + 1: index 0 is the sentence begin, index n + 1 the sentence end.
  const std::vector<int32_t>& Rifts() const { return rift_; }
  const std::vector<int32_t>& Walls() const { return wall_; }
  int32_t MaxPhraseLen() const { return max_phrase_len_; }
  const ChartEdge& Initial() const { return initial_; }
  const ChartEdge& Final() const { return final_; }
  const PhraseTablet& Tablet() const { return *pt_; }
  const ChartSpec& Spec() const { return spec_; }

  // The message form, for diagnostics. `Deserialize` stops the process when an edge names a
  // phrase the message's tablet lacks, and answers false when the graph's numbering is broken.
  void Serialize(ChartPB* pb) const;
  bool Deserialize(const ChartPB& pb);

  // Graphviz text of the graph (nodes as circles, sources as diamonds, sinks as double
  // circles, edges labelled with their text form).
  std::string Print(bool left_to_right) const { return Base::Print(left_to_right); }

  void SerializeNode(const ChartNode& node, varok_base::NodePB* pb) const override;
  void SerializeEdge(const ChartEdge& edge, varok_base::EdgePB* pb) const override;
  void DeserializeNode(const varok_base::NodePB& pb, ChartNode* node) override;
  void DeserializeEdge(const varok_base::EdgePB& pb, ChartEdge* edge) override;

  // Hooks for derived charts that store more per node or edge; the chart stores nothing.
  virtual void SerializePayload(const ChartNode& node, ChartNodePB* pb) const;
  virtual void SerializePayload(const ChartEdge& edge, ChartEdgePB* pb) const;
  virtual void DeserializePayload(const ChartNodePB& pb, ChartNode* node);
  virtual void DeserializePayload(const ChartEdgePB& pb, ChartEdge* edge);

 private:
  void ResetMarkers();
  std::vector<std::string> SurfaceWords() const;

  ChartSpec spec_;
  ChartEdge initial_;
  ChartEdge final_;
  SrcPhrase sent_beg_src_;
  TrgPhrase sent_beg_trg_;
  SrcPhrase sent_end_src_;
  TrgPhrase sent_end_trg_;
  std::unique_ptr<const PhraseTablet> pt_;
  std::map<uint32_t, std::set<std::string>> wall_words_;
  std::vector<const Node*> backbone_;
  std::vector<int32_t> max_span_;
  std::vector<int32_t> rift_;
  std::vector<int32_t> wall_;
  int32_t max_phrase_len_ = 0;
};

}  // namespace varok_mt

#endif  // NLP_VAROK_MT_CHART_H_

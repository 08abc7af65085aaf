/*
 * Builds the search lattice of one sentence from a phrase tablet, derives its reordering
 * constraints, and converts the chart to and from its message form. The constructor indexes
 * boundary words by configuration id. Reset copies in a tablet and runs Build, which lays out one
 * node per position, adds an edge per occurrence and usable target, sizes the marker scores and
 * then calls ReorderingConstraints. Every edge, the markers included, points at phrases the chart
 * owns: keys and targets of its tablet, or its own marker phrases. So the graph is cleared before
 * the tablet is replaced, and Deserialize restores the tablet before reading edges.
 */
#include "nlp/varok/mt/chart.h"

#include <limits>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "nlp/varok/mt/segment_words.h"
#include "nlp/varok/nlp/config.h"

namespace varok_mt {
namespace {

// Vectors print as their elements separated by blanks, cut after 100 with " ...".
std::string VectorText(const std::vector<int32_t>& values) {
  constexpr size_t kMaxShown = 100;
  std::string out;
  for (size_t i = 0; i < values.size() && i < kMaxShown; ++i) {
    // No separator goes before the first value, so {3, 1, 4} prints as "3 1 4".
    absl::StrAppend(&out, i == 0 ? "" : " ", values[i]);
  }
  if (values.size() > kMaxShown) out += " ...";
  return out;
}

// Makes a one-word marker pair whose source and target are both `word`, aligned one to one and not
// filtered; its scores are sized later in Build, once the tablet's weight count is known.
void SetUpMarker(const char* word, SrcPhrase* src, TrgPhrase* trg) {
  src->words_ = {word};
  trg->words_ = {word};
  trg->src_words_ = {word};
  trg->alignment_s2t_ = 1;
  trg->alignment_t2s_ = 1;
  trg->filter_reason_ = TrgPhrasePB::NOT_FILTERED;
}

// The group value of a word: the integer of its annotation's first label.
int GroupValue(const nlp::TokenAnnotation* annotation) {
  return annotation->label_size() > 0 ? annotation->label(0).int_value() : 0;
}

}  // namespace

// Namespace-scope definitions of the marker arrays declared in the class, giving them storage for
// uses that take their address, such as passing them to SetUpMarker.
constexpr char Chart::kSentBeg[];
constexpr char Chart::kSentEnd[];

std::string ChartEdge::ToString() const {
  return absl::StrCat("SRC: ", src ? absl::StrJoin(src->words_, " ") : "",
                      " TRG: ", trg ? absl::StrJoin(trg->words_, " ") : "", " SPAN: ", begin, " ",
                      end);
}

// Each spec entry is keyed by the id of its configuration, and its boundary and extra boundary
// words merge into one set, so a word listed in both counts once.
Chart::Chart(const ChartSpec& spec) : spec_(spec) {
  for (const ChartSpec::Config& config : spec_.config()) {
    const uint32_t id = varok_nlp::Config(config.config()).id();
    auto res = wall_words_.emplace(id, std::set<std::string>());
    // A second entry with the same id stops the process rather than merging into the first.
    CHECK(res.second) << "duplicate key: " << id;
    res.first->second.insert(config.boundary_word().begin(), config.boundary_word().end());
    res.first->second.insert(config.extra_boundary_word().begin(),
                             config.extra_boundary_word().end());
  }
  SetUpMarker(kSentBeg, &sent_beg_src_, &sent_beg_trg_);
  SetUpMarker(kSentEnd, &sent_end_src_, &sent_end_trg_);
  ResetMarkers();
  // The final span sits far past any sentence until Build sets it to [n, n + 1); using max - 1
  // keeps begin below end.
  final_.begin = std::numeric_limits<int32_t>::max() - 1;
  final_.end = std::numeric_limits<int32_t>::max();
}

Chart::~Chart() {
  // Edges point into the tablet: delete them before it goes.
  Clear();
}

// Restores the marker pointers and zero scores. The initial span is always [-1, 0), while the
// final span is left as it is because it depends on the sentence length, which only Build sets.
void Chart::ResetMarkers() {
  initial_ = ChartEdge{&sent_beg_src_, &sent_beg_trg_, 0.0f, -1, 0};
  final_.src = &sent_end_src_;
  final_.trg = &sent_end_trg_;
  final_.score = 0.0f;
}

void Chart::Reset(const PhraseTablet& tablet) {
  // The graph is cleared before the old tablet is freed, since edges point at its phrases.
  Clear();
  pt_ = std::make_unique<const PhraseTablet>(tablet);
  Build();
}

void Chart::Reset(PhraseTablet&& tablet) {
  Clear();
  pt_ = std::make_unique<const PhraseTablet>(std::move(tablet));
  Build();
}

std::vector<std::string> Chart::SurfaceWords() const {
  // The true flag asks for the order given by the REORDERING annotation; if that fails, a warning
  // is logged and the words are taken again in token order.
  absl::StatusOr<std::vector<std::string>> surface = GetSurfaceTokens(pt_->segment(), true);
  if (surface.ok()) return *std::move(surface);
  LOG(WARNING) << "Invalid REORDERING annotation found, skipping reordering: "
               << surface.status();
  return *GetSurfaceTokens(pt_->segment(), false);
}

void Chart::Build() {
  Clear();
  const std::vector<std::string> surface = SurfaceWords();
  const int n = static_cast<int>(surface.size());
  std::vector<Node*> nodes;
  nodes.reserve(n + 1);
  // There are n + 1 nodes, and node p is the position before word p, so a four-word sentence gets
  // nodes 0 to 4.
  for (int p = 0; p <= n; ++p) nodes.push_back(NewNode(ChartNode()));

  // The longest source phrase in the tablet bounds the lookup below, even if it never fits the
  // sentence, such as a three-word phrase in a two-word sentence.
  max_phrase_len_ = 0;
  for (const auto& entry : *pt_) {
    max_phrase_len_ = std::max(max_phrase_len_, static_cast<int32_t>(entry.first.words_.size()));
  }
  max_span_.assign(n, 0);
  for (int j = 0; j < n; ++j) {
    SrcPhrase phrase;
    // The phrase grows one word at a time from start j, so edges from one node come shortest
    // first. The loop stops at the tablet's longest phrase or at the sentence end. For "a b a b"
    // with only "a b" in the tablet, j = 0 finds nothing at k = 1 and two targets at k = 2, giving
    // two edges 0→2.
    for (int k = 1; k <= max_phrase_len_ && j + k <= n; ++k) {
      phrase.words_.push_back(surface[j + k - 1]);
      auto kv = pt_->find(phrase);
      if (kv == pt_->end()) continue;
      for (const auto& target : kv->second) {
        // Filtered targets add no edge; if all targets of a source are filtered, max_span_[j] is
        // not raised for that length.
        if (IsFiltered(target.first.filter_reason_)) continue;
        // k only grows in this loop, so the last assignment is the longest usable span from j.
        max_span_[j] = k;
        NewEdge(nodes[j], nodes[j + k],
                ChartEdge{&kv->first, &target.first, target.second, j, j + k});
      }
    }
  }
  // Nodes were made in position order, so backbone_[p] is the node of position p.
  backbone_.assign(nodes.begin(), nodes.end());

  // The markers get one zero per weight across all feature functions: specs with 1 and 2 weights
  // give three dense zeros.
  size_t total_weights = 0;
  for (const FF& ff : pt_->ffs()) total_weights += ff.weights_size();
  for (TrgPhrase* marker : {&sent_beg_trg_, &sent_end_trg_}) {
    marker->scores_ = varok_base::HybridVector(total_weights, 0);
  }
  // This comes after the score vectors are set, and the final span is set after it, because
  // ResetMarkers leaves the final span unchanged.
  ResetMarkers();
  final_.begin = n;
  final_.end = n + 1;
  VLOG(1) << Print(true);
  // Runs last, because it checks that backbone_ has one more entry than there are surface words.
  ReorderingConstraints(surface);
}

void Chart::ReorderingConstraints(absl::Span<const std::string> surface) {
  const int n = static_cast<int>(surface.size());
  // Used when the tablet's configuration id has no spec entry, in which case no word is a
  // boundary; it is allocated once and never destroyed, so the reference below stays valid.
  static const std::set<std::string>* const kNoBoundary = new std::set<std::string>();
  auto found = wall_words_.find(pt_->config().id());
  const std::set<std::string>& boundary =
      found == wall_words_.end() ? *kNoBoundary : found->second;
  std::vector<bool> is_boundary(n);
  for (int i = 0; i < n; ++i) is_boundary[i] = boundary.count(surface[i]) > 0;
  CHECK(backbone_.size() == surface.size() + 1);

  // rift_[i + 1] is the rift number of word i. It rises at the first word and at each word that is
  // a boundary or follows one. For "x . y" with "." a boundary this gives 0 1 2 3, and without
  // boundaries 0 1 1 1; the sentence end always adds one more.
  rift_.assign(n + 2, 0);
  for (int i = 0; i < n; ++i) {
    const bool opens = i == 0 || is_boundary[i - 1] || is_boundary[i];
    rift_[i + 1] = rift_[i] + (opens ? 1 : 0);
  }
  rift_[n + 1] = rift_[n] + 1;
  // The value n + 2 in every slot means no wall, and the slots stay so when the first annotation
  // slot is empty.
  wall_.assign(n + 2, n + 2);

  // Tried first with the third argument true and then with it false; if both fail, the list is
  // empty.
  absl::StatusOr<std::vector<const nlp::TokenAnnotation*>> found_annotations =
      GetTokenAnnotations(pt_->segment(), nlp::TokenAnnotation::RIFT_GROUPS, true, true);
  if (!found_annotations.ok()) {
    found_annotations =
        GetTokenAnnotations(pt_->segment(), nlp::TokenAnnotation::RIFT_GROUPS, false, true);
  }
  const std::vector<const nlp::TokenAnnotation*> annotations =
      found_annotations.ok() ? *std::move(found_annotations)
                             : std::vector<const nlp::TokenAnnotation*>();
  // Requires one annotation slot per surface word. The block below runs only when the first slot
  // is filled, and then every slot must be.
  CHECK(wall_.size() == annotations.size() + 2);

  if (!annotations.empty() && annotations[0] != nullptr) {
    // Breaks compare the rift numbers from the boundary words, not those being raised here.
    const std::vector<int32_t> boundary_rift = rift_;
    // A break is a rise in group value between neighbouring words where the boundary words gave no
    // new rift, and each break shifts all later rift numbers up by one. With groups 0 0 1 over "a
    // b c", the rise before "c" turns rifts 0 1 1 1 2 into 0 1 1 2 3.
    int breaks = 0;
    for (int j = 1; j < n; ++j) {
      CHECK(annotations[j - 1]) << "annotations[i - 1]";
      CHECK(annotations[j]) << "annotations[i]";
      if (GroupValue(annotations[j - 1]) < GroupValue(annotations[j]) &&
          boundary_rift[j] == boundary_rift[j + 1]) {
        ++breaks;
      }
      rift_[j + 1] += breaks;
    }
    rift_[n + 1] += breaks;

    // Walls count, from the right, how many words follow each word before the group value next
    // rises; a fall or an equal value continues the run. Groups 0 0 1 over "a b c" give 2 1 0 0 0:
    // "c" and "b" end their runs, and "a" has one follower.
    wall_[n + 1] = 0;
    int following = 0;
    for (int k = n; k >= 1; --k) {
      if (k == n) {
        following = 0;
      } else {
        CHECK(annotations[k - 1]) << "annotations[i - 2]";
        CHECK(annotations[k]) << "annotations[i - 1]";
        if (GroupValue(annotations[k - 1]) < GroupValue(annotations[k])) following = 0;
      }
      wall_[k] = following++;
    }
    // The sentence-begin slot counts as one more member of the first word's run.
    wall_[0] = following;
  }
  VLOG(1) << "rifts: " << VectorText(rift_);
  VLOG(1) << "walls: " << VectorText(wall_);
}

void Chart::Serialize(ChartPB* pb) const {
  pb->Clear();
  *pb->mutable_spec() = spec_;
  // The tablet is written only when one is set, so a chart that was never reset still serializes.
  if (pt_ != nullptr) pt_->Serialize(pb->mutable_pt());
  SerializeEdge(initial_, pb->mutable_initial());
  SerializeEdge(final_, pb->mutable_final());
  Base::Serialize(pb->mutable_chart());
}

bool Chart::Deserialize(const ChartPB& pb) {
  Clear();
  backbone_.clear();
  spec_ = pb.spec();
  // The tablet must be in place before the graph is read, since DeserializeEdge looks each
  // non-marker phrase up in it and points the edge at the tablet's own copy.
  pt_ = std::make_unique<const PhraseTablet>(PhraseTablet::Deserialize(pb.pt()));
  DeserializeEdge(pb.initial(), &initial_);
  DeserializeEdge(pb.final(), &final_);
  if (!Base::Deserialize(pb.chart())) return false;
  // Rebuilds backbone_ in topological order of the graph just read.
  TopoSort(&backbone_);
  return true;
}

void Chart::SerializeNode(const ChartNode& node, varok_base::NodePB* pb) const {
  ChartNodePB* node_pb = pb->MutableExtension(chart_node);
  node_pb->Clear();
  SerializePayload(node, node_pb);
}

void Chart::SerializeEdge(const ChartEdge& edge, varok_base::EdgePB* pb) const {
  ChartEdgePB* edge_pb = pb->MutableExtension(chart_edge);
  // Null phrase pointers are not written; the span and score always are.
  if (edge.src != nullptr) edge.src->Serialize(edge_pb->mutable_src_phrase());
  if (edge.trg != nullptr) edge.trg->Serialize(edge_pb->mutable_trg_phrase());
  edge_pb->mutable_span()->set_begin(edge.begin);
  edge_pb->mutable_span()->set_end(edge.end);
  edge_pb->set_score(edge.score);
  SerializePayload(edge, edge_pb);
}

void Chart::DeserializeNode(const varok_base::NodePB& pb, ChartNode* node) {
  DeserializePayload(pb.GetExtension(chart_node), node);
}

void Chart::DeserializeEdge(const varok_base::EdgePB& pb, ChartEdge* edge) {
  const ChartEdgePB& edge_pb = pb.GetExtension(chart_edge);
  SrcPhrase src;
  src.Deserialize(edge_pb.src_phrase());
  // A source equal to a marker phrase is taken as that marker rather than looked up in the tablet.
  if (src == sent_beg_src_ || src == sent_end_src_) {
    // The marker edges point at the chart's own marker phrases.
    const bool begin = src == sent_beg_src_;
    edge->src = begin ? &sent_beg_src_ : &sent_end_src_;
    TrgPhrase* trg = begin ? &sent_beg_trg_ : &sent_end_trg_;
    // The chart's marker target is overwritten from the message, which also restores its score
    // vector.
    trg->Deserialize(edge_pb.trg_phrase());
    edge->trg = trg;
  } else {
    auto kv = pt_->find(src);
    // A source or target missing from the tablet stops the process.
    CHECK(kv != pt_->end());
    TrgPhrase trg;
    trg.Deserialize(edge_pb.trg_phrase());
    auto p = kv->second.find(trg);
    CHECK(p != kv->second.end());
    edge->src = &kv->first;
    edge->trg = &p->first;
  }
  edge->begin = edge_pb.span().begin();
  edge->end = edge_pb.span().end();
  edge->score = static_cast<float>(edge_pb.score());
  DeserializePayload(edge_pb, edge);
}

void Chart::SerializePayload(const ChartNode& /*node*/, ChartNodePB* /*pb*/) const {}
void Chart::SerializePayload(const ChartEdge& /*edge*/, ChartEdgePB* /*pb*/) const {}
void Chart::DeserializePayload(const ChartNodePB& /*pb*/, ChartNode* /*node*/) {}
void Chart::DeserializePayload(const ChartEdgePB& /*pb*/, ChartEdge* /*edge*/) {}

}  // namespace varok_mt

/*
 * Implements the sorter's parser features. Three locators move an in-sentence focus along the
 * chains of the SortState held by the ParserState, one picks a token from the sort input by its
 * argument, and four value functions read the focused token. Each function's Init reads its
 * parameters and model inputs from the TaskContext and fixes the feature's domain, after which
 * Compute only reads members. A focus outside the sentence, such as the kNullToken a locator
 * returns, becomes -1 or a reserved value at the top of the domain. The registration lines at the
 * end bind each spec name to its class.
 */
#include "nlp/lumo/components/reordering/reordering_features.h"

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "nlp/lumo/components/common/mobile/in_memory_model.h"
#include "nlp/lumo/components/common/mobile/term_frequency_map.h"
#include "nlp/lumo/components/reordering/sort_transition_system.h"
#include "nlp/lumo/components/segmentation/mobile/segmenter_utils.h"

namespace nlp_lumo {
namespace mobile {
namespace {

constexpr uint32_t kWordHashSeed = 0xBEEF;

// Aborts through CHECK when no transition state is set, and the static_cast assumes without
// checking that the transition state is a SortState.
const SortState& GetSortState(const ParserState& state) {
  CHECK(state.transition_state() != nullptr) << "state.transition_state() != nullptr";
  return *static_cast<const SortState*>(state.transition_state());
}

// The bounds test shared by every function here is true only for 0 <= focus < token count, so
// kNullToken (-2), -1 and indices past the end all count as outside.
bool Inside(const ParserState& state, int focus) {
  return focus >= 0 && focus < state.sentence()->token_size();
}

}  // namespace

// Tail gives the last token of the chain the focus heads; in a fresh state every token is its own
// chain, so the focus comes back unchanged.
int SpanRightmostFeatureLocator::GetFocus(const WorkspaceSet& /*workspaces*/,
                                          const ParserState& state, int focus) const {
  return Inside(state, focus) ? GetSortState(state).Tail(focus) : SortState::kNullToken;
}

int PrecedesFeatureLocator::GetFocus(const WorkspaceSet& /*workspaces*/, const ParserState& state,
                                     int focus) const {
  return Inside(state, focus) ? GetSortState(state).PrevInChain(focus) : SortState::kNullToken;
}

int FollowsFeatureLocator::GetFocus(const WorkspaceSet& /*workspaces*/, const ParserState& state,
                                    int focus) const {
  return Inside(state, focus) ? GetSortState(state).NextInChain(focus) : SortState::kNullToken;
}

// Adds a focus instead of moving one: k is the spec's argument, and a spec without parentheses
// reads the next input token, as the tests show.
int SortInputFeatureLocator::GetFocus(const WorkspaceSet& /*workspaces*/,
                                      const ParserState& state) const {
  // Unlike the chain locators, a missing transition state is logged and yields no token instead of
  // aborting, so the value features then give their outside values.
  if (state.transition_state() == nullptr) {
    LOG(ERROR) << "No transition_state set in the parser state";
    return SortState::kNullToken;
  }
  const int64_t k = descriptor()->argument();
  // Arguments beyond the int range are rejected before the narrowing cast, which would otherwise
  // wrap them into an index.
  if (k < 0 || k > INT32_MAX) return SortState::kNullToken;
  return GetSortState(state).Input(static_cast<int>(k));
}

bool HasSwappedWhileSortingFeatureFunction::Init(TaskContext* /*context*/) {
  set_feature_type(new BinaryFeatureType(name(), "FALSE", "TRUE"));
  return true;
}

FeatureValue HasSwappedWhileSortingFeatureFunction::Compute(const WorkspaceSet& /*workspaces*/,
                                                            const ParserState& state,
                                                            int focus) const {
  // As the tests show, a feature valued -1 here gets no entry in the extracted vector, though its
  // domain of 2 is still recorded.
  if (!Inside(state, focus)) return -1;
  return GetSortState(state).Swapped(focus) ? 1 : 0;
}

bool ParserHashedWordFeatureFunction::Init(TaskContext* context) {
  // Defaults to 100000 when the parameter is absent.
  dimension_ = context->Get("hashed_word_dimension", 100000);
  if (dimension_ < 1) {
    LOG(ERROR) << "hashed_word_dimension must be positive, got " << dimension_;
    return false;
  }
  set_feature_type(new NumericFeatureType(name(), dimension_));
  return true;
}

FeatureValue ParserHashedWordFeatureFunction::Compute(const WorkspaceSet& /*workspaces*/,
                                                      const ParserState& state, int focus) const {
  if (!Inside(state, focus)) return -1;
  const std::string& word = state.sentence()->token(focus).word();
  // Hashing with a constant seed and then taking the remainder by dimension_, at least 1 after
  // Init, keeps the value in [0, dimension_); with a dimension of 1000 every word lands in 0..999.
  const uint32_t hash = utils::Hash32(word.data(), word.size(), kWordHashSeed);
  return hash % static_cast<uint32_t>(dimension_);
}

// The domain is the tag count plus two reserved values: for a map listing NOUN, ADJ, DET, NOUN the
// three distinct tags take indices up to 2, an unlisted tag gets 3, a focus outside the sentence
// 4, and the domain size is 5.
bool ParserTagFeatureFunction::Init(TaskContext* context) {
  const absl::string_view tag_map_bytes = GetBytesForInput(context, "tag-map");
  if (tag_map_bytes.data() == nullptr) {
    LOG(ERROR) << "Unable to find tag-map TaskInput data";
    return false;
  }
  std::vector<std::string> pos_tags;
  if (!ReadTermsFromTermFrequencyMap(tag_map_bytes, &pos_tags)) {
    LOG(ERROR) << "Problem parsing term frequency map for tags";
    return false;
  }
  AddTags(pos_tags);
  const int32_t num_tags = static_cast<int32_t>(tag_to_index_.size());
  unlisted_value_ = num_tags;
  outside_value_ = num_tags + 1;
  set_feature_type(new NumericFeatureType(name(), num_tags + 2));
  return true;
}

// Later duplicates overwrite earlier ones, so NOUN listed first and fourth ends at 3, the map's
// size counts it once, and in that example no tag keeps index 0.
void ParserTagFeatureFunction::AddTags(const std::vector<std::string>& tags) {
  for (size_t i = 0; i < tags.size(); ++i) tag_to_index_[tags[i]] = static_cast<int32_t>(i);
}

FeatureValue ParserTagFeatureFunction::Compute(const WorkspaceSet& /*workspaces*/,
                                               const ParserState& state, int focus) const {
  if (!Inside(state, focus)) return outside_value_;
  const auto it = tag_to_index_.find(state.sentence()->token(focus).tag());
  return it == tag_to_index_.end() ? unlisted_value_ : it->second;
}

// With c clusters the domain is c + 2, c marking an unknown word and c + 1 a focus outside the
// sentence, so two clusters give a domain of 4.
bool ApproxMapClusterFeatureFunction::Init(TaskContext* context) {
  const int padding_factor = context->Get("approx_map_padding_factor", 1);
  if (padding_factor < 1) {
    LOG(ERROR) << "approx_map_padding_factor must be positive, got " << padding_factor;
    return false;
  }
  const absl::string_view bytes = GetBytesForInput(context, "approx-map-clusters");
  if (bytes.data() == nullptr) {
    LOG(ERROR) << "Unable to find approx-map-clusters TaskInput data";
    return false;
  }
  uint64_t bytes_loaded = 0;
  cluster_map_.reset(
      ClusterMap::GetApproxMap(bytes.data(), bytes.size(), &bytes_loaded, padding_factor));
  // A loaded map without a value table counts as failure too, and the map is dropped so no
  // half-loaded map stays behind.
  if (cluster_map_ == nullptr || cluster_map_->value_table() == nullptr) {
    LOG(ERROR) << "Unable to load the approx-map-clusters image";
    cluster_map_.reset();
    return false;
  }
  num_clusters_ = static_cast<int64_t>(cluster_map_->value_table()->num_values());
  set_feature_type(new NumericFeatureType(name(), num_clusters_ + 2));
  return true;
}

FeatureValue ApproxMapClusterFeatureFunction::Compute(const WorkspaceSet& /*workspaces*/,
                                                      const ParserState& state, int focus) const {
  if (!Inside(state, focus)) return num_clusters_ + 1;
  int64_t cluster = 0;
  if (!cluster_map_->GetValue(state.sentence()->token(focus).word(), &cluster)) {
    return num_clusters_;
  }
  // Keeps the low 32 bits of the stored cluster id.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(cluster)));
}

// Each class is registered under the name used in feature specs; sort-input is registered as a
// ParserFeatureFunction because it adds a focus instead of taking one.
LUMO_REGISTER_CLASS_COMPONENT(ParserIndexFeatureFunction, "span-rightmost",
                              SpanRightmostFeatureLocator);
LUMO_REGISTER_CLASS_COMPONENT(ParserIndexFeatureFunction, "precedes", PrecedesFeatureLocator);
LUMO_REGISTER_CLASS_COMPONENT(ParserIndexFeatureFunction, "follows", FollowsFeatureLocator);
LUMO_REGISTER_CLASS_COMPONENT(ParserIndexFeatureFunction, "has-swapped-while-sorting",
                              HasSwappedWhileSortingFeatureFunction);
LUMO_REGISTER_CLASS_COMPONENT(ParserFeatureFunction, "sort-input", SortInputFeatureLocator);
LUMO_REGISTER_CLASS_COMPONENT(ParserIndexFeatureFunction, "hashed-word",
                              ParserHashedWordFeatureFunction);
LUMO_REGISTER_CLASS_COMPONENT(ParserIndexFeatureFunction, "no-ternwisp-tag",
                              ParserTagFeatureFunction);
LUMO_REGISTER_CLASS_COMPONENT(ParserIndexFeatureFunction, "approx-map-cluster",
                              ApproxMapClusterFeatureFunction);

}  // namespace mobile
}  // namespace nlp_lumo

/*
 * Computes the segmenter's per-character feature values for the sentence feature extractor and its
 * parser variant. Init resolves the model provider named by the task context and derives the
 * special values from the map sizes. Preprocess fills a per-sentence integer workspace once, and
 * Compute only reads it or returns the outside value. The required call order is Setup, Init,
 * RequestWorkspaces, Preprocess and then Compute. Features that request the same workspace name
 * share one vector, and whichever Preprocess runs first fills it.
 */
#include "nlp/lumo/components/segmentation/mobile/segmentation_features.h"

#include "nlp/lumo/components/common/mobile/lite_logging.h"
#include "nlp/lumo/components/common/mobile/workspace.h"
#include "nlp/lumo/components/segmentation/mobile/model_provider.h"
#include "nlp/lumo/components/segmentation/mobile/segmenter_utils.h"

namespace nlp_lumo {
namespace mobile {
namespace {

// Fixed seed, so the hash of a character is stable from run to run and matches the value tests
// compute.
constexpr uint32_t kHashedCharSeed = 0xBEEF;

// The provider named by `context`, or null with an ERROR line naming the missing part.
const segmenter::ModelProvider* ProviderOrLog(const TaskContext* context, const char* feature) {
  // A null context also yields null here, and GetModelProvider logs that case itself.
  const segmenter::ModelProvider* provider = segmenter::GetModelProvider(context);
  if (provider == nullptr) {
    LUMO_LITE_LOG(ERROR) << "No segmenter model provider for feature " << feature;
  }
  return provider;
}

// True for negative positions and for positions at or past the token count.
bool Outside(const Sentence& sentence, int index) {
  return index < 0 || index >= sentence.token_size();
}

}  // namespace

bool HashedCharFeatureFunction::Setup(TaskContext* /*context*/) {
  // Read in Setup, before Init uses it to size the feature type.
  char_id_dimension_ = GetIntParameter("char_id_dimension", 1000);
  return true;
}

bool HashedCharFeatureFunction::Init(TaskContext* /*context*/) {
  // The type spans D values: hashes fill 0 .. D-2 and D-1 marks positions outside the sentence.
  set_feature_type(new NumericFeatureType(name(), char_id_dimension_));
  return true;
}

void HashedCharFeatureFunction::RequestWorkspaces(WorkspaceRegistry* registry) {
  workspace_index_ = registry->Request<VectorIntWorkspace>("hashed-char");
}

void HashedCharFeatureFunction::Preprocess(WorkspaceSet* workspaces,
                                           const Sentence* sentence) const {
  // A workspace already filled by another feature with this workspace name is kept, so values are
  // computed once per sentence.
  if (workspaces->Has<VectorIntWorkspace>(workspace_index_)) return;
  // With the default D = 1000 the modulus is 999, so hashes land in 0 .. 998 and 999 stays free
  // for the outside value; with D = 1 the modulus is 0 and the raw hash is stored.
  const uint32_t modulus = static_cast<uint32_t>(char_id_dimension_ - 1);
  auto* values = new VectorIntWorkspace(sentence->token_size());
  for (int i = 0; i < sentence->token_size(); ++i) {
    const std::string& word = sentence->token(i).word();
    const uint32_t hash = utils::Hash32(word.data(), word.size(), kHashedCharSeed);
    values->set_element(i, static_cast<int32_t>(modulus == 0 ? hash : hash % modulus));
  }
  workspaces->Set(workspace_index_, values);
}

FeatureValue HashedCharFeatureFunction::Compute(const WorkspaceSet& workspaces,
                                                const Sentence& sentence, int index) const {
  if (Outside(sentence, index)) return char_id_dimension_ - 1;
  return workspaces.Get<VectorIntWorkspace>(workspace_index_).element(index);
}

bool CharFeatureFunction::Init(TaskContext* context) {
  const segmenter::ModelProvider* provider = ProviderOrLog(context, "char");
  if (provider == nullptr) return false;
  map_ = provider->GetCharMap();
  if (map_ == nullptr) {
    LUMO_LITE_LOG(ERROR) << "The segmenter model provider has no character map";
    return false;
  }
  // With the compiled-in map of 6000 characters this gives break 6000, unknown 6001, outside 6002
  // and 6003 values, which matches the row count of the character embedding.
  break_value_ = map_->size();
  oov_value_ = break_value_ + 1;
  outside_value_ = break_value_ + 2;
  set_feature_type(new NumericFeatureType(name(), break_value_ + 3));
  return true;
}

void CharFeatureFunction::RequestWorkspaces(WorkspaceRegistry* registry) {
  workspace_index_ = registry->Request<VectorIntWorkspace>("char");
}

int32_t CharFeatureFunction::GetFeatureID(absl::string_view text) const {
  // The break check comes first, so a break character gets the break value even when the map lists
  // it.
  if (SegmenterUtils::IsBreakChar(text)) return break_value_;
  const int32_t id = map_->Find(text);
  return id >= 0 ? id : oov_value_;
}

void CharFeatureFunction::Preprocess(WorkspaceSet* workspaces, const Sentence* sentence) const {
  if (workspaces->Has<VectorIntWorkspace>(workspace_index_)) return;
  auto* values = new VectorIntWorkspace(sentence->token_size());
  for (int i = 0; i < sentence->token_size(); ++i) {
    values->set_element(i, GetFeatureID(sentence->token(i).word()));
  }
  workspaces->Set(workspace_index_, values);
}

FeatureValue CharFeatureFunction::Compute(const WorkspaceSet& workspaces,
                                          const Sentence& sentence, int index) const {
  if (Outside(sentence, index)) return outside_value_;
  return workspaces.Get<VectorIntWorkspace>(workspace_index_).element(index);
}

bool CharBigramFeatureFunction::Init(TaskContext* context) {
  const segmenter::ModelProvider* provider = ProviderOrLog(context, "char-bigram");
  if (provider == nullptr) return false;
  map_ = provider->GetCharBigramMap();
  if (map_ == nullptr) {
    LUMO_LITE_LOG(ERROR) << "The segmenter model provider has no character-pair map";
    return false;
  }
  // With 15000 pairs, unknown is 15000, outside 15001 and the type spans 15002 values, which
  // matches the row count of the pair embedding.
  oov_value_ = map_->size();
  outside_value_ = oov_value_ + 1;
  set_feature_type(new NumericFeatureType(name(), oov_value_ + 2));
  return true;
}

void CharBigramFeatureFunction::RequestWorkspaces(WorkspaceRegistry* registry) {
  workspace_index_ = registry->Request<VectorIntWorkspace>("char-bigram");
}

void CharBigramFeatureFunction::Preprocess(WorkspaceSet* workspaces,
                                           const Sentence* sentence) const {
  if (workspaces->Has<VectorIntWorkspace>(workspace_index_)) return;
  const int n = sentence->token_size();
  const std::string& text = sentence->text();
  // Every entry starts as unknown; only pairs found in the map are overwritten, and the last
  // entry, which starts no pair, is never read because Compute treats it as outside.
  auto* values = new VectorIntWorkspace(n, oov_value_);
  // A sentence with fewer than two tokens runs no iterations.
  for (int i = 0; i + 1 < n; ++i) {
    // The key runs from the first byte of token i to the last byte of token i + 1, inside the
    // text; spans that do not fit stay unknown.
    const int64_t start = sentence->token(i).start();
    const int64_t end = sentence->token(i + 1).end();
    // The end offset is inclusive, so it must be below the text size; a span that would reach past
    // the text is skipped and stays unknown.
    if (start < 0 || end < start || end >= static_cast<int64_t>(text.size())) continue;
    // For tokens "a" at byte 0 and "b" at byte 1, the key is text[0 .. 1], that is "ab".
    const int32_t id = map_->Find(absl::string_view(text).substr(start, end - start + 1));
    if (id >= 0) values->set_element(i, id);
  }
  workspaces->Set(workspace_index_, values);
}

FeatureValue CharBigramFeatureFunction::Compute(const WorkspaceSet& workspaces,
                                                const Sentence& sentence, int index) const {
  // The last token starts no pair, so it counts as outside, and for an empty sentence every index
  // is outside.
  if (index < 0 || index >= sentence.token_size() - 1) return outside_value_;
  return workspaces.Get<VectorIntWorkspace>(workspace_index_).element(index);
}

// The sentence and parser families each register a component under the same names "char" and
// "char-bigram"; the family decides which class a spec gets.
LUMO_REGISTER_CLASS_COMPONENT(SentenceIndexFeature, "hashed-char", HashedCharFeatureFunction);
LUMO_REGISTER_CLASS_COMPONENT(SentenceIndexFeature, "char", CharFeatureFunction);
LUMO_REGISTER_CLASS_COMPONENT(ParserIndexFeatureFunction, "char", ParserCharFeatureFunction);
LUMO_REGISTER_CLASS_COMPONENT(SentenceIndexFeature, "char-bigram", CharBigramFeatureFunction);
LUMO_REGISTER_CLASS_COMPONENT(ParserIndexFeatureFunction, "char-bigram",
                              ParserCharBigramFeatureFunction);

}  // namespace mobile
}  // namespace nlp_lumo

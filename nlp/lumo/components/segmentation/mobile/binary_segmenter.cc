#include "nlp/lumo/components/segmentation/mobile/binary_segmenter.h"

#include <algorithm>

#include "i18n/languages/internal/languages.h"
#include "i18n/utf8/char_properties.h"
#include "nlp/lumo/components/common/mobile/embedding_feature_extractor.h"
#include "nlp/lumo/components/common/mobile/embedding_network.h"
#include "nlp/lumo/components/common/mobile/fel/sentence_features.h"
#include "nlp/lumo/components/common/mobile/lite_logging.h"
#include "nlp/lumo/components/common/mobile/task_context.h"
#include "nlp/lumo/components/common/mobile/workspace.h"
#include "nlp/lumo/components/segmentation/mobile/model_provider.h"
#include "nlp/lumo/components/segmentation/mobile/segmenter_utils.h"

namespace nlp_lumo {
namespace mobile {

class BinarySegmenterImpl {
 public:
  explicit BinarySegmenterImpl(const std::string& name);
  BinarySegmenterImpl(const BinarySegmenterImpl&) = delete;
  BinarySegmenterImpl& operator=(const BinarySegmenterImpl&) = delete;

  bool is_valid() const { return is_valid_; }
  void Tokenize(absl::string_view text, std::vector<Token*>* tokens) const;

 private:
  // Setup and Init of the features on a copy of the provider's context; false leaves the
  // segmenter invalid.
  bool SetupFeatures(const std::string& name, const TaskContext& provider_context);

  // One token per character of `text` (none when it is not valid UTF-8).
  static void CreateOneCharacterTokens(absl::string_view text, Sentence* sentence);
  // The network's class for character `i`: 1 when a word starts there.
  int PredictLabel(const Sentence& sentence, int i, const WorkspaceSet& workspaces) const;

  bool is_valid_ = false;
  EmbeddingFeatureInterface<SentenceExtractor, Sentence, int> feature_interface_{"bin_segmenter"};
  std::unique_ptr<EmbeddingNetwork> network_;
  i18n::languages::Language language_ = i18n::languages::UNKNOWN_LANGUAGE;
};

BinarySegmenterImpl::BinarySegmenterImpl(const std::string& name) {
  const segmenter::ModelProvider* provider = segmenter::GetModelProvider(name);
  if (provider == nullptr) {
    LUMO_LITE_LOG(ERROR) << "Unable to get model provider " << name;
    return;
  }
  const EmbeddingNetworkParams* params = provider->GetNnParams();
  if (params == nullptr) {
    LUMO_LITE_LOG(ERROR) << "Unable to get NN params";
    return;
  }
  network_ = std::make_unique<EmbeddingNetwork>(params);
  const TaskContext* context = provider->GetTaskContext();
  if (context == nullptr) {
    LUMO_LITE_LOG(ERROR) << "Unable to get TaskContext";
    return;
  }
  // The network checks the model's shapes; a model it cannot run is no model.
  if (!params->is_valid() || !network_->is_valid()) {
    LUMO_LITE_LOG(ERROR) << "Invalid segmenter network for model provider " << name;
    return;
  }
  is_valid_ = SetupFeatures(name, *context);
}

bool BinarySegmenterImpl::SetupFeatures(const std::string& name,
                                        const TaskContext& provider_context) {
  TaskContext context = provider_context;
  context.SetParameter(segmenter::ModelProvider::GetTaskContextParameterName(), name);
  if (!feature_interface_.Setup(&context)) return false;
  if (!::LanguageFromCode(context.Get("language", ""), &language_)) return false;
  if (!feature_interface_.Init(&context)) return false;
  feature_interface_.RequestWorkspaces();
  return true;
}

void BinarySegmenterImpl::CreateOneCharacterTokens(absl::string_view text, Sentence* sentence) {
  std::vector<absl::string_view> chars;
  SegmenterUtils::GetUTF8Chars(text, &chars);
  SegmenterUtils::SetCharsAsTokens(text, chars, sentence);
}

int BinarySegmenterImpl::PredictLabel(const Sentence& sentence, int i,
                                      const WorkspaceSet& workspaces) const {
  std::vector<FeatureVector> features(feature_interface_.NumEmbeddings());
  feature_interface_.ExtractFeatures(workspaces, sentence, i, &features);
  std::vector<float> scores;
  network_->ComputeFinalScores(features, &scores);
  if (scores.empty()) return 0;
  return static_cast<int>(std::max_element(scores.begin(), scores.end()) - scores.begin());
}

void BinarySegmenterImpl::Tokenize(absl::string_view text, std::vector<Token*>* tokens) const {
  LUMO_LITE_CHECK(tokens != nullptr);
  for (Token* token : *tokens) delete token;
  tokens->clear();
  if (!is_valid_) {
    LUMO_LITE_LOG(WARNING) << "Tokenize invoked on invalid tokenizer";
    return;
  }

  Sentence sentence;
  CreateOneCharacterTokens(text, &sentence);
  WorkspaceSet workspaces;
  workspaces.Reset(feature_interface_.workspace_registry());
  feature_interface_.Preprocess(&workspaces, &sentence);

  const bool is_english = language_ == i18n::languages::ENGLISH;
  const int n = sentence.token_size();
  std::vector<Token*> words;
  bool prev_break = false;
  bool prev_punct = false;
  for (int i = 0; i < n; ++i) {
    const Token& c = sentence.token(i);
    const std::string& bytes = c.word();
    const bool brk = SegmenterUtils::IsBreakChar(bytes);
    const bool punct = is_punctuation_or_symbol(bytes.data(), static_cast<int>(bytes.size()));
    const bool apos = i < n - 1 && sentence.token(i + 1).word() == "'";
    bool starts = prev_break || brk || i == 0;
    if (!starts && (!is_english || prev_punct || punct || apos)) {
      starts = PredictLabel(sentence, i, workspaces) == 1;
    }
    if (!starts && !words.empty()) {
      Token* last = words.back();
      last->mutable_word()->append(bytes);
      last->set_end(c.end());
    } else if (!brk) {
      Token* word = new Token;
      word->set_word(bytes);
      word->set_start(c.start());
      word->set_end(c.end());
      words.push_back(word);
    }
    prev_break = brk;
    prev_punct = punct;
  }

  for (Token* word : words) {
    if (SegmenterUtils::IsValidSegment(sentence, *word)) {
      tokens->push_back(word);
    } else {
      delete word;
    }
  }
}

BinarySegmenter::BinarySegmenter(const std::string& name)
    : impl_(std::make_unique<BinarySegmenterImpl>(name)) {}

BinarySegmenter::~BinarySegmenter() = default;

bool BinarySegmenter::is_valid() const { return impl_->is_valid(); }

void BinarySegmenter::Tokenize(absl::string_view text, std::vector<Token*>* tokens) const {
  impl_->Tokenize(text, tokens);
}

}  // namespace mobile
}  // namespace nlp_lumo

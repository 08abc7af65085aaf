/*
 * Splits text into words: the text first becomes one token per character, then each character
 * either starts a word or joins the word before it. The constructor loads the network and the
 * feature setup from a named model provider, and marks the segmenter valid only when every step
 * succeeds. Tokenize settles most characters by rule, sends the rest to PredictLabels in batches,
 * and merges the characters into word tokens. BinarySegmenter only forwards to
 * BinarySegmenterImpl, and all per-call state lives in Tokenize's locals.
 */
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
  // The network's class for each character of `positions`: 1 when a word starts there. The
  // characters go through the network in batches, one matrix product per layer and batch.
  std::vector<int> PredictLabels(const Sentence& sentence, const std::vector<int>& positions,
                                 const WorkspaceSet& workspaces) const;

  // Set only on the constructor's last line; Tokenize does nothing but clear the list while it is
  // false.
  bool is_valid_ = false;
  EmbeddingFeatureInterface<SentenceExtractor, Sentence, int> feature_interface_{"bin_segmenter"};
  std::unique_ptr<EmbeddingNetwork> network_;
  // Read from the context's "language" parameter. ENGLISH makes Tokenize ask the network only near
  // punctuation, symbols and apostrophes.
  i18n::languages::Language language_ = i18n::languages::UNKNOWN_LANGUAGE;
};

// Each early return leaves is_valid_ false. network_ may already exist on such a path, but it is
// not used, because Tokenize checks is_valid_ before calling PredictLabels.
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
  // The provider's context is const, so a copy carries the provider's name under
  // GetTaskContextParameterName(). The steps run in order: Setup, the language lookup (an unknown
  // code fails), then Init. Workspaces are requested only when all three pass.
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

std::vector<int> BinarySegmenterImpl::PredictLabels(const Sentence& sentence,
                                                    const std::vector<int>& positions,
                                                    const WorkspaceSet& workspaces) const {
  // Large enough to read each weight once per several characters, small enough to keep the
  // batch's activations in cache.
  constexpr size_t kBatchSize = 64;
  // A position keeps 0 (continue the word) when its batch's scores have the wrong size or the
  // model has no classes.
  std::vector<int> labels(positions.size(), 0);
  std::vector<std::vector<FeatureVector>> batch;
  std::vector<float> scores;
  const int num_classes = network_->num_classes();
  // For example, 150 positions give batches of 64, 64 and 22. An empty list never runs the network
  // and returns no labels.
  for (size_t first = 0; first < positions.size(); first += kBatchSize) {
    const size_t count = std::min(kBatchSize, positions.size() - first);
    // For the last, shorter batch this shrinks the vector; rows already present are kept and
    // passed to ExtractFeatures again.
    batch.resize(count, std::vector<FeatureVector>(feature_interface_.NumEmbeddings()));
    for (size_t b = 0; b < count; ++b) {
      feature_interface_.ExtractFeatures(workspaces, sentence, positions[first + b], &batch[b]);
    }
    // The scores are row-major: row b holds the num_classes scores of character first + b.
    network_->ComputeFinalScoresForBatch(batch, &scores);
    if (scores.size() != count * num_classes || num_classes == 0) continue;
    for (size_t b = 0; b < count; ++b) {
      const float* row = scores.data() + b * num_classes;
      // The label is the index of the highest score. On a tie max_element picks the lower class,
      // so a tie between 0 and 1 continues the word.
      labels[first + b] = static_cast<int>(std::max_element(row, row + num_classes) - row);
    }
  }
  return labels;
}

void BinarySegmenterImpl::Tokenize(absl::string_view text, std::vector<Token*>* tokens) const {
  LUMO_LITE_CHECK(tokens != nullptr);
  // Old tokens are deleted even when the segmenter is invalid, so the caller always gets back an
  // empty or freshly filled list.
  for (Token* token : *tokens) delete token;
  tokens->clear();
  if (!is_valid_) {
    LUMO_LITE_LOG(WARNING) << "Tokenize invoked on invalid tokenizer";
    return;
  }

  Sentence sentence;
  CreateOneCharacterTokens(text, &sentence);
  WorkspaceSet workspaces;
  // The workspaces are sized from the registry before Preprocess fills them. They belong to this
  // call, so concurrent Tokenize calls do not share them.
  workspaces.Reset(feature_interface_.workspace_registry());
  feature_interface_.Preprocess(&workspaces, &sentence);

  // Rules settle most characters; the rest go to the network together.
  const bool is_english = language_ == i18n::languages::ENGLISH;
  const int n = sentence.token_size();
  std::vector<bool> is_break(n);
  std::vector<bool> starts(n);
  std::vector<int> ask_network;
  bool prev_punct = false;
  for (int i = 0; i < n; ++i) {
    const std::string& bytes = sentence.token(i).word();
    is_break[i] = SegmenterUtils::IsBreakChar(bytes);
    const bool punct = is_punctuation_or_symbol(bytes.data(), static_cast<int>(bytes.size()));
    const bool apos = i < n - 1 && sentence.token(i + 1).word() == "'";
    // A character starts a word by rule when it is the first one, is a break character, or follows
    // one. None of these is sent to the network.
    starts[i] = i == 0 || is_break[i - 1] || is_break[i];
    // For English, a character is asked about only when it is punctuation or a symbol, follows
    // one, or comes just before an apostrophe. For example, in "ab,c" the 'b' joins by rule while
    // ',' and 'c' are asked. For other languages every character not settled above is asked.
    if (!starts[i] && (!is_english || prev_punct || punct || apos)) ask_network.push_back(i);
    prev_punct = punct;
  }
  const std::vector<int> labels = PredictLabels(sentence, ask_network, workspaces);
  // labels[k] belongs to ask_network[k], and only class 1 starts a word.
  for (size_t k = 0; k < ask_network.size(); ++k) starts[ask_network[k]] = labels[k] == 1;

  std::vector<Token*> words;
  // A non-starting character appends its bytes and end offset to the last word. A starting one
  // opens a new word unless it is a break character, which is dropped. For example, in "北\t京" the
  // 北 opens a word, the tab is dropped, and 京 starts by rule after the break.
  for (int i = 0; i < n; ++i) {
    const Token& c = sentence.token(i);
    if (!starts[i] && !words.empty()) {
      Token* last = words.back();
      last->mutable_word()->append(c.word());
      last->set_end(c.end());
    } else if (!is_break[i]) {
      Token* word = new Token;
      word->set_word(c.word());
      word->set_start(c.start());
      word->set_end(c.end());
      words.push_back(word);
    }
  }

  // Words that IsValidSegment rejects are deleted here; the caller owns the rest.
  for (Token* word : words) {
    if (SegmenterUtils::IsValidSegment(sentence, *word)) {
      tokens->push_back(word);
    } else {
      delete word;
    }
  }
}

// A failed load still builds an impl, so impl_ is never null in is_valid or Tokenize.
BinarySegmenter::BinarySegmenter(const std::string& name)
    : impl_(std::make_unique<BinarySegmenterImpl>(name)) {}

BinarySegmenter::~BinarySegmenter() = default;

bool BinarySegmenter::is_valid() const { return impl_->is_valid(); }

void BinarySegmenter::Tokenize(absl::string_view text, std::vector<Token*>* tokens) const {
  impl_->Tokenize(text, tokens);
}

}  // namespace mobile
}  // namespace nlp_lumo

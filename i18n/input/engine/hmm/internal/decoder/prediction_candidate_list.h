// PredictionCandidateList: next-word predictions after committed input. When the whole input
// was entered as committed target text (every vertex keeps exactly one input edge, of type
// TARGET_TOKEN_INPUT), Fill() reads the last words before the cursor (the context), asks a
// next-word n-gram model and an LSTM model for continuations, completes the last word by prefix
// lookup in the prediction dictionaries, drops the words the sensitive word filter refuses, keeps
// the best 20 and places one emoji for the last words second.
//
//   PredictionCandidateList list(lattice, &viterbi, &generation_model, &separators, &recorder,
//                                &sensitive_word_filter);
//   list.ResetDecoderSetting(setting);
//   list.set_ngram_model(ngram_model, /*min_score=*/0);
//   if (list.Fill()) {
//     for (int i = 0; i < list.GetPredictionCandidateCount(); ++i) {
//       Show(list.GetPredictionCandidateString(i));
//     }
//   }
//
// A missing or unready model contributes nothing. The lattice, decoder, models, dictionaries and
// filter are not owned and must outlive the list. Not thread-safe: one list per engine, used on
// the engine's thread.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_PREDICTION_CANDIDATE_LIST_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_PREDICTION_CANDIDATE_LIST_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/node_hash_map.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/viterbi_decoder.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "i18n/input/engine/hmm/lib/lattice/scored_edge.h"
#include "i18n/input/engine/hmm/public/dictionary_interface.h"
#include "i18n/input/engine/lib/lattice/lattice.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class LanguageModelReaderBase;
class LstmModel;
class SensitiveWordFilter;

class PredictionCandidateList {
 public:
  using InputLattice = lib::lattice::Lattice<InputEdge, ScoredEdgeComparator, true>;
  // The context words in text order and the score of the path they come from.
  using Context = std::pair<std::vector<std::string>, float>;

  // Which predictor made a prediction.
  static constexpr uint32_t kNgramWithDictionaryMask = 0x8000000;  // n-gram word in the dictionary
  static constexpr uint32_t kNgramOrPrefixMask = 2;  // n-gram alone, and prefix completions
  static constexpr uint32_t kLstmMask = 0x800;
  static constexpr uint32_t kEmojiMask = 0x20000;
  // Predictions kept, and asked of each model per context.
  static constexpr int kMaxPredictionCount = 20;
  // Context words the LSTM model reads; an n-gram model must read fewer.
  static constexpr int kLSTMMaxOrder = 10;

  struct PredictionCandidate {
    PredictionCandidate() = default;
    PredictionCandidate(float score, absl::string_view word, uint32_t context_length,
                        uint32_t context_word_count, uint32_t data_source_mask)
        : score(score),
          word(word),
          data_source_mask(data_source_mask),
          context_length(context_length),
          context_word_count(context_word_count) {}

    float score = 0.0f;  // a sum of log-probabilities; higher is better
    std::string word;    // a whole word, or the rest of a word for a prefix completion
    uint32_t data_source_mask = 0;
    uint32_t context_length = 0;  // code points of the context words used
    uint32_t context_word_count = 0;
  };

  // a.score > b.score.
  static bool ComparePredictionCandidates(const PredictionCandidate& a,
                                          const PredictionCandidate& b);

  // No models, no emoji dictionary; the settings' defaults until ResetDecoderSetting.
  PredictionCandidateList(const InputLattice& input_lattice, const ViterbiDecoder* viterbi_decoder,
                          const GenerationModelInterface* generation_model,
                          const SeparatorManager* separator_manager,
                          const LatticeBestPathFromStartRecorder* from_start_recorder,
                          SensitiveWordFilter* sensitive_word_filter);
  PredictionCandidateList(const PredictionCandidateList&) = delete;
  PredictionCandidateList& operator=(const PredictionCandidateList&) = delete;

  // Takes the context segmentation fields and the dictionary weight λ; clears the predictions.
  void ResetDecoderSetting(const proto::DecoderSetting& setting);
  // Clears the predictions.
  void Reset();
  // Recomputes the predictions. False (and none) when the input is not all committed target text.
  bool Fill();

  // The models, as the engine's settings load them (null: none). `min_score` applies only when
  // negative: predictions scoring below it are skipped.
  void set_ngram_model(LanguageModelReaderBase* model, float min_score);
  // Contexts of fewer than `min_context_words` words (when positive) go to the n-gram model,
  // the others to the LSTM model.
  void set_lstm_model(LstmModel* model, int32_t min_context_words, float min_score);
  void set_emoji_dictionary(const DictionaryInterface* dictionary);
  void set_generation_model(const GenerationModelInterface* model);

  // The predictions; `i` must be below the count.
  int GetPredictionCandidateCount() const { return static_cast<int>(candidates_.size()); }
  const std::string& GetPredictionCandidateString(int i) const { return candidates_[i].word; }
  uint32_t GetPredictionCandidateDataSourceMask(int i) const {
    return candidates_[i].data_source_mask;
  }
  uint32_t GetPredictionCandidateContextLength(int i) const {
    return candidates_[i].context_length;
  }
  uint32_t GetPredictionCandidateContextWordCount(int i) const {
    return candidates_[i].context_word_count;
  }
  float GetPredictionCandidateScore(int i) const { return candidates_[i].score; }

  // Logs the first 100 predictions at `verbosity`.
  void DebugLogCandidateList(int verbosity) const;

  // Sets how contexts are segmented without a setting: by the Viterbi paths (`viterbi`), and by
  // word markers in the paths' words (`bow`).
  void ResetDecoderSettingforTest(bool viterbi);
  void ResetDecoderSettingforTest(bool viterbi, bool bow);

 private:
  int LastVertex() const;
  const InputEdge* BestEdge(int vertex) const;
  bool GetInputLatticeStringsTotalLength(int* total) const;

  void AddToCandidateList(absl::string_view word, float score, uint32_t context_length,
                          uint32_t context_word_count, uint32_t mask);

  bool IsNgramModelReadyForPrediction() const;
  bool IsLstmModelReadyForPrediction() const;
  void FillLanguageModelPredictionCandidates();
  void FillNGramModelPredictionCandidatesGivenContext(
      const Context& context, int ngram_context_word_count,
      GenerationModelInterface::WordIterator* word_iterator);
  void FillLstmModelPredictionCandidatesGivenContext(const Context& context);
  // Whether a restricted entry of the prediction dictionaries spells `word` after the context.
  bool IsRestrictedAfterContext(GenerationModelInterface::BFSIterator* iterator, int next_vertex,
                                absl::string_view word) const;

  std::vector<Context> SegmentContext(int max_words) const;
  std::vector<Context> SegmentContextByViterbi(int max_words) const;
  std::vector<Context> SegmentContextByBOWAndEOW(int max_words) const;
  std::vector<Context> SegmentContextBySeparator(int max_words) const;
  // The best paths of the Viterbi search whose last state ends at the last vertex and is not an
  // auto-completion.
  std::vector<ViterbiDecoder::Path> CompletedBestPaths() const;

  void FillPrefixMatchingPredictionCandidates();
  void AddPredictionCandidatesByPrefix(int start, absl::string_view prefix,
                                       GenerationModelInterface::WordIterator* iterator);

  void FillEmojiPredictionCandidates();
  void GetLastSegments(std::vector<std::string>* suffixes) const;

  void ClearCandidates();

  const InputLattice& input_lattice_;
  const ViterbiDecoder* viterbi_decoder_;
  const DictionaryInterface* emoji_dictionary_ = nullptr;
  LanguageModelReaderBase* ngram_model_ = nullptr;
  LstmModel* lstm_model_ = nullptr;
  const GenerationModelInterface* generation_model_;
  const SeparatorManager* separator_manager_;
  const LatticeBestPathFromStartRecorder* from_start_recorder_;
  SensitiveWordFilter* sensitive_word_filter_;
  bool character_token_boundaries_ = true;
  bool exclude_last_vertex_ = false;
  std::vector<PredictionCandidate> candidates_;
  absl::node_hash_map<std::string, int> candidate_index_;
  float dictionary_weight_ = 0.1f;
  float log_dictionary_weight_ = -2.3025851f;
  float log_lm_weight_ = -0.10536055f;
  int32_t lstm_min_context_words_ = 0;
  float lstm_min_score_ = 0.0f;
  float ngram_min_score_ = 0.0f;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_PREDICTION_CANDIDATE_LIST_H_

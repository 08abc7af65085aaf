// HmmEngine: the input engine of one engine id and one user id. It wires the input decoder, the
// token decoder, the state (word) decoder, the Viterbi search, the selections, the composition and
// the candidate lists together, subscribes to its settings and keeps its data models current.
//
//   HmmEngine engine("engine", "user", &data_manager, &setting_manager);
//   engine.Initialize();          // applies the enrolled settings, loads the data models
//   const int n = engine.Append({ScoredInput("ab cd", 0.0f)}, STRING_INPUT);
//   if (engine.FillCandidateList({0, n})) Show(engine.GetCandidateString(0));
//
// Most of the graph exists from construction; the decoders, selections, builders and lists that
// depend on the decoder setting are made when the first decoder setting arrives and are then
// re-configured by later ones. Until then the engine refuses every edit, fill and selection (-1,
// false or (-1, -1)), its getters answer their bad-index defaults, and every refresh logs
// "Engine not initialized. Check whether decoder settings are specified completely.".
//
// Settings and data come from packages: a decoder setting that does not parse, or names a token
// decoder or input normalizer nobody registered, is logged and refused (the previous one stays);
// a data id whose model is missing or of another kind counts as none, with an ERROR line.
//
// Decoding is incremental: an edit names the first stale vertex and every later stage restarts
// there. After any decode the pending decode start equals the input vertex count.
//
// Not thread-safe: one engine serves one thread at a time. The data and setting managers, which
// several engines may share, must outlive the engine.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_HMM_ENGINE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_HMM_ENGINE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/composition_first_token_score_provider.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine_interface.h"
#include "i18n/input/engine/hmm/internal/decoder/input_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/ngram_viterbi_decoder_delegate.h"
#include "i18n/input/engine/hmm/internal/decoder/prediction_candidate_list.h"
#include "i18n/input/engine/hmm/internal/decoder/scored_input.h"
#include "i18n/input/engine/hmm/internal/decoder/sensitive_word_filter.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/touch_spatial_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/viterbi_decoder.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model.h"
#include "i18n/input/engine/hmm/internal/storage/lstm_model.h"
#include "i18n/input/engine/hmm/internal/storage/setting_client.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager_interface.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_manager.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_manager.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/hmm/public/input_normalizer_interface.h"
#include "i18n/input/engine/hmm/public/reffed_ptr.h"
#include "i18n/input/engine/hmm/public/tagged_refcounted_ptr.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class Candidate;
class CandidateList;
class CompositionManager;
class PolyphoneWordDictionaryInterface;
class SegmentBuilder;
class StateCompatibleFilter;
class StateDecoder;
class StateSelectionManager;
class TokenBuilder;
class TokenCandidateList;
class TokenDecoderBase;
class TokenSelectionManager;
class TokenStringProvider;

// The setting types an engine subscribes to, in delivery order: the decoder setting first, so
// that a first decoder setting builds the graph before any data setting is applied.
inline constexpr proto::SettingType kHmmEngineSettingTypes[] = {
    proto::DECODER_SETTING,
    proto::LANGUAGE_MODEL_DATA_SETTING,
    proto::TWIDDLER_DATA_SETTING,
    proto::PHONETIC_MAPPINGS_SETTING,
    proto::PREDICTION_LANGUAGE_MODEL_DATA_SETTING,
    proto::TOKEN_LANGUAGE_MODEL_DATA_SETTING,
    proto::EMOJI_DICTIONARY_DATA_SETTING,
    proto::ANNOTATION_DICTIONARY_DATA_SETTING,
    proto::BLACKLIST_DATA_SETTING,
    proto::PREDICTION_NGRAM_MODEL_DATA_SETTING,
};

class HmmEngine : public HmmEngineInterface, public SettingDelegate {
 public:
  // Inputs beyond this many vertices are refused whatever the decoder setting asks: vertices are
  // 16-bit and 0x7fff stands for the last one.
  static constexpr int kMaxInputVertices = 32766;

  // `data_manager` and `setting_manager` are not owned and must outlive the engine.
  HmmEngine(const std::string& engine_id, const std::string& user_id, DataManager* data_manager,
            SettingManagerInterface* setting_manager);
  HmmEngine(const HmmEngine&) = delete;
  HmmEngine& operator=(const HmmEngine&) = delete;
  ~HmmEngine() override;

  // Applies the enrolled settings and loads the data models (RefreshData).
  void Initialize();

  // HmmEngineInterface.
  void RefreshData() override;
  void ResetUserId(const std::string& user_id) override;
  int Append(const std::vector<ScoredInput>& inputs, InputType input_type) override;
  int AppendTouchPoint(const keyboard::decoder::TouchPoint& point) override;
  lib::lattice::Range BulkInput(const std::vector<ScoredTokenSequence>& sequences,
                                const lib::lattice::Range& range) override;
  lib::lattice::Range BulkInputTargetTokens(const std::vector<ScoredTokenSequence>& sequences,
                                            const lib::lattice::Range& range) override;
  int AddInputEdge(int from, int to, const ScoredInput& input, InputType input_type) override;
  bool SetTokenSeparator(int vertex) override;
  bool RemoveTokenSeparator(int vertex) override;
  bool HasTokenSeparator(int vertex) const override;
  bool SetSeparator(int vertex, SeparatorManager::SeparatorLevel level) override;
  SeparatorManager::SeparatorLevel GetSeparator(int vertex) const override;
  bool Delete(const lib::lattice::Range& range) override;
  bool SelectRange(const lib::lattice::Range& range) override;
  bool SelectRangeText(const lib::lattice::Range& range, absl::string_view text) override;
  void Reset() override;
  void BeginBatchEditing() override;
  void EndBatchEditing() override;
  lib::lattice::Range GetDecodingRange() const override;
  lib::lattice::Range GetConvertedSegmentsRange() const override;
  int GetSegmentCount() const override;
  const Segment* GetSegment(int index) const override;
  bool IsSegmentConverted(const Segment* segment) const override;
  bool IsSegmentConvertible(const Segment* segment) const override;
  bool IsSegmentTargeted(const Segment* segment) const override;
  bool IsSegmentTokenFullyMatched(const Segment* segment) const override;
  lib::lattice::Range GetSegmentRange(const Segment* segment) const override;
  std::string GetSegmentConvertedString(const Segment* segment) const override;
  int GetSegmentTokenCount(const Segment* segment) const override;
  const Token* GetSegmentToken(const Segment* segment, int index) const override;
  bool IsTokenSelected(const Token* token) const override;
  lib::lattice::Range GetTokenRange(const Token* token) const override;
  std::string GetTokenString(const Token* token) const override;
  InputType GetTokenInputType(const Token* token) const override;
  std::string GetTokenConfidentString(const Token* token) const override;
  bool IsTokenConfident(const Token* token) const override;
  std::string GetTokenNormalizedString(const Token* token) const override;
  int GetTokenCategory(const Token* token) const override;
  int GetTokenLanguage(const Token* token) const override;
  int GetTokenInputUnitCount(const Token* token) const override;
  const InputUnit* GetTokenInputUnit(const Token* token, int index) const override;
  lib::lattice::Range GetInputUnitRange(const InputUnit* unit) const override;
  std::string GetInputUnitString(const InputUnit* unit) const override;
  std::string GetInputUnitConfidentString(const InputUnit* unit) const override;
  bool IsInputUnitConfident(const InputUnit* unit) const override;
  bool IsInputUnitEmpty(const InputUnit* unit) const override;
  bool FillTokenCandidateList(const lib::lattice::Range& range) override;
  int GetTokenCandidateCount() const override;
  std::string GetTokenCandidateString(int index) const override;
  lib::lattice::Range GetTokenCandidateRange(int index) const override;
  bool SelectTokenCandidate(int index) override;
  int SelectTokens(const std::vector<const Token*>& tokens) override;
  bool FillCandidateList(const lib::lattice::Range& range) override;
  int GetCandidateCount() const override;
  bool SelectCandidate(int index) override;
  bool DeleteCandidate(int index) override;
  bool IsCandidateCorrected(int index) const override;
  bool HighlightCandidate(int index) override;
  int GetHighlightedCandidate() const override;
  std::string GetCandidateString(int index) const override;
  std::string GetCandidateAnnotation(int index) const override;
  int GetCandidateSegmentCount(int index) const override;
  const Segment* GetCandidateSegment(int index, int segment) const override;
  lib::lattice::Range GetCandidateRange(int index) const override;
  int GetCandidateType(int index) const override;
  bool IsCandidateDuplicated(int index) const override;
  int GetCandidateTokenCount(int index) const override;
  int GetCandidateTokenFeatureCount(int index, int kind) const override;
  const Token* GetCandidateToken(int index, int token) const override;
  int GetCandidatePrimaryDataSource(int index) const override;
  uint32_t GetCandidateDataSourceMask(int index) const override;
  bool IsCandidateFromSingleDataSource(int index) const override;
  int GetDataSourceIndex(const std::string& data_id) const override;
  float GetInputChannelScore() const override;
  bool FillPredictionCandidateList() override;
  int GetPredictionCandidateCount() const override;
  std::string GetPredictionCandidateString(int index) const override;
  uint32_t GetPredictionCandidateDataSourceMask(int index) const override;
  uint32_t GetPredictionCandidateContextLength(int index) const override;
  uint32_t GetPredictionCandidateContextWordCount(int index) const override;
  bool UnconvertSegments(const lib::lattice::Range& range) override;
  bool UnselectTokens(const lib::lattice::Range& range) override;
  float GetCandidateRankingScore(int index) const override;
  float GetCandidateChannelScore(int index) const override;
  float GetCandidateWordScore(int index) const override;

  // HmmEngineInterface and SettingDelegate: 24, 26, 29, 34, 41, 43, 45 and 46 reload their data
  // model, 28 applies a decoder setting; other types are ignored.
  void OnSettingChanged(proto::SettingType type, const std::string& setting) override;

  // Read-only views for callers that query the decoded input.
  bool initialized() const { return initialized_; }
  const proto::DecoderSetting& decoder_setting() const { return decoder_setting_; }
  const InputDecoder::InputLattice& input_lattice() const { return input_decoder_.lattice(); }
  const SeparatorManager& separator_manager() const { return separator_manager_; }
  // The token decoder made by the decoder setting; null before the first one.
  const TokenDecoderBase* token_decoder() const { return token_decoder_.get(); }
  const StateDecoder* state_decoder() const { return state_decoder_.get(); }
  const CandidateList* candidate_list() const { return candidate_list_.get(); }
  const ViterbiDecoder& viterbi_decoder() const { return viterbi_decoder_; }
  // The data models held; null when none is loaded.
  const DataModelInterface* language_model() const { return ModelOf(language_model_); }
  const DataModelInterface* prediction_language_model() const {
    return ModelOf(prediction_language_model_);
  }
  const DataModelInterface* token_language_model() const { return ModelOf(token_language_model_); }
  const DataModelInterface* emoji_dictionary() const { return ModelOf(emoji_dictionary_); }
  const DataModelInterface* annotation_dictionary() const {
    return ModelOf(annotation_dictionary_);
  }
  const DataModelInterface* twiddler() const { return ModelOf(twiddler_); }
  const DataModelInterface* blacklist() const { return ModelOf(blacklist_); }
  const DataModelInterface* polyphone_dictionary() const { return ModelOf(polyphone_dictionary_); }
  const InputNormalizerInterface* input_normalizer() const { return input_normalizer_.get(); }
  int pending_decode_start() const { return pending_decode_start_; }
  int viterbi_frontier() const { return viterbi_frontier_; }
  int bulk_input_start() const { return bulk_input_start_; }
  bool batch_editing() const { return batch_editing_; }

  // Verbose dumps of appended inputs and bulk token sequences.
  static void DebugLogScoredInputVector(const std::vector<ScoredInput>& inputs, int verbosity);
  static void DebugLogScoredInputSequenceVector(const std::vector<ScoredTokenSequence>& sequences,
                                                int verbosity);

 private:
  using ModelHandle = refcount::reffed_ptr<TaggedRefcountedPtr<DataModelInterface>>;

  static const DataModelInterface* ModelOf(const ModelHandle& handle) {
    return handle == nullptr ? nullptr : handle->value();
  }

  // Settings and data.
  void ResetDecoderSetting(const std::string& setting);
  bool AreRegisteredNamesValid(const proto::DecoderSetting& setting) const;
  void InitByDecoderSetting(const proto::DecoderSetting& setting);
  void ApplyPolyphoneDictionary();
  void ReloadLanguageModel(const std::string& setting);
  void ReloadTwiddler(const std::string& setting);
  void ReloadPredictionLanguageModel(const std::string& setting);
  void ReloadPredictionNgramModel(const std::string& setting);
  void ReloadTokenLanguageModel(const std::string& setting);
  void ReloadEmojiDictionary(const std::string& setting);
  void ReloadAnnotationDictionary(const std::string& setting);
  void ReloadBlacklist(const std::string& setting);
  // Replaces `*handle` by the model of the first data id of `setting`; on a parse failure logs
  // `error` and uses the ids parsed.
  void ReloadDataModel(const std::string& setting, const std::string& error, ModelHandle* handle);
  void ReplaceModel(const std::vector<std::string>& ids, ModelHandle* handle);
  void RefreshLanguageModelIfObsoleted();
  void RefreshPredictionLanguageModelIfObsoleted();
  void RefreshPredictionNgramModelIfObsoleted();
  void RefreshTokenLanguageModelIfObsoleted();
  void RefreshTwiddlerIfObsoleted();
  void RefreshBlacklistIfObsoleted();
  // The current setting of `type`, or null; for the refresh-if-obsolete family.
  const std::string* CurrentSetting(proto::SettingType type) const;
  void ReloadCandidateLimitSetting();
  void ReloadCandidateSeparatorSetting();
  void ReloadNoTokenCandidateLanguageSetting();

  // Input editing.
  int AppendStr(const ScoredInput& input);
  int AppendUnit(const std::string& text, float score);
  int AddInputEdge(int from, int to, const ScoredInput& input, InputType input_type, bool is_best,
                   const std::string* best_text);
  lib::lattice::Range BulkInputInternal(const std::vector<ScoredTokenSequence>& sequences,
                                        const lib::lattice::Range& range, InputType input_type);
  void EndBulkInput();
  bool CompactLattice(const lib::lattice::Range& range);
  void ResetFrom(int vertex);
  // The largest number of input vertices the decoder setting accepts.
  int MaxInputVertices() const;

  // The decoding cascade.
  int DecodeFromInputLattice(int vertex);
  void DecodeFromTokenLattice(int vertex);
  void DecodeFromStateLattice(int vertex);
  void ViterbiDecode(int from, int to);
  bool UpdateDefaultComposition(int vertex);
  int GetSelectionCompatibleConfidientStateIndex(int16_t vertex) const;

  // Candidates and selection.
  // Tries the Viterbi search with `candidate` selected for a moment; true when some best path
  // then reaches the last state vertex, so the composition can follow the best path.
  bool ViterbiDecodeWithHighlightCandidate(const Candidate& candidate);
  bool IsValidCandidateIndex(int index) const;
  // Whether input below the last vertex still waits for the token and state stages.
  bool IsDecodingPending() const;
  // Re-decodes after a change of the token selections from `vertex`: from the input lattice
  // when the least-initial filter reads them there, else from the token lattice.
  void DecodeAfterTokenSelection(int vertex);
  int LastTokenVertex() const;
  // Removes the word tokens "{" and "}" from text shown to the caller when the input carries them.
  std::string StripWordTokens(std::string text) const;

  // Vertex checks; kLastVertex in a position or range becomes `last` or the last input vertex.
  static void NormalizeRange(lib::lattice::Range* range, int last);
  int NormalizeInputVertexIndex(int vertex) const;
  bool IsValidVertexIndex(int vertex) const;
  bool IsValidRange(const lib::lattice::Range& range) const;
  int LastInputVertex() const;
  int LastStateVertex() const;
  int InputVertexCount() const;

  // Members in construction order; the ones marked "decoder setting" are null until the first
  // decoder setting arrives.
  std::string engine_id_;
  proto::DecoderSetting decoder_setting_;
  DataManager* data_manager_;
  SettingClient setting_client_;
  TokenDictionaryManager token_dictionary_manager_;
  TokenDictionaryManager forward_token_dictionary_manager_;
  TokenExpanderManager token_expander_manager_;
  ModelHandle language_model_;
  ModelHandle prediction_language_model_;  // shared by types 29 and 46
  ModelHandle token_language_model_;
  PredictionLstmModel prediction_lstm_model_;
  RerankLstmModel rerank_lstm_model_;
  ModelHandle emoji_dictionary_;
  ModelHandle annotation_dictionary_;
  InputDecoder input_decoder_;
  SeparatorManager separator_manager_;
  LatticeBestPathToEndRecorder input_best_path_to_end_recorder_;
  LatticeBestPathToEndRecorder token_best_path_to_end_recorder_;
  std::unique_ptr<TokenDecoderBase> token_decoder_;                    // decoder setting
  std::unique_ptr<TokenSelectionManager> token_selection_manager_;     // decoder setting
  ModelHandle polyphone_dictionary_;                                   // decoder setting
  GenerationModel decoding_generation_model_;
  LatticeBestPathFromStartRecorder best_path_from_start_recorder_;
  LatticeBestPathToEndRecorder state_best_path_to_end_recorder_;
  std::unique_ptr<NGramViterbiDecoderDelegate> ngram_delegate_;
  ViterbiDecoder viterbi_decoder_;
  GenerationModel prediction_generation_model_;
  std::unique_ptr<StateDecoder> state_decoder_;                        // decoder setting
  std::unique_ptr<StateSelectionManager> state_selection_manager_;     // decoder setting
  std::unique_ptr<TokenBuilder> token_builder_;                        // decoder setting
  std::unique_ptr<SegmentBuilder> segment_builder_;                    // decoder setting
  std::unique_ptr<StateCompatibleFilter> state_compatible_filter_;     // decoder setting
  ModelHandle twiddler_;
  std::unique_ptr<CandidateList> candidate_list_;                      // decoder setting
  std::unique_ptr<TokenStringProvider> token_string_provider_;         // decoder setting
  CompositionFirstTokenScoreProvider composition_score_provider_;
  std::unique_ptr<TokenCandidateList> token_candidate_list_;           // decoder setting
  std::unique_ptr<CompositionManager> composition_manager_;            // decoder setting
  ModelHandle blacklist_;
  SensitiveWordFilter sensitive_word_filter_;
  PredictionCandidateList prediction_candidate_list_;
  TouchSpatialDecoder touch_spatial_decoder_;
  int32_t pending_decode_start_ = 0;
  int32_t viterbi_frontier_ = 0;
  int32_t bulk_input_start_ = -1;  // -1: no bulk input open
  bool initialized_ = false;
  bool batch_editing_ = false;
  std::unique_ptr<InputNormalizerInterface> input_normalizer_;        // decoder setting
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_HMM_ENGINE_H_

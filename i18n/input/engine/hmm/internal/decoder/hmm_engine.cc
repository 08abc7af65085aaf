/*
 * Runs the input method's decoding cascade. Edits go into the input lattice,
 * DecodeFromInputLattice re-decodes tokens from the first changed vertex, DecodeFromTokenLattice
 * re-decodes dictionary states, and DecodeFromStateLattice runs the Viterbi search and refreshes
 * the composition. Settings arrive through setting_client_, which calls OnSettingChanged; the
 * first accepted decoder setting builds the token decoder and every component that hangs off its
 * lattice, and until then initialized_ stays false and most calls fail. pending_decode_start_ and
 * viterbi_frontier_ hold the lowest vertices still owed decoding, which lets batch editing and
 * lazy decoding defer the work until states or candidates are asked for. Data models are held
 * through refcounted handles and handed to the components as raw pointers.
 */
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine.h"

#include <algorithm>
#include <utility>

#include "absl/cleanup/cleanup.h"
#include "absl/strings/escaping.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_split.h"
#include "absl/log/log.h"
#include "absl/log/vlog_is_on.h"
#include "i18n/input/engine/hmm/internal/decoder/candidate.h"
#include "i18n/input/engine/hmm/internal/decoder/candidate_list.h"
#include "i18n/input/engine/hmm/internal/decoder/composition_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/contextual_viterbi_decoder_delegate.h"
#include "i18n/input/engine/hmm/internal/decoder/segment.h"
#include "i18n/input/engine/hmm/internal/decoder/state_compatible_filter.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/state_selection_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token_builder.h"
#include "i18n/input/engine/hmm/internal/decoder/token_candidate_list.h"
#include "i18n/input/engine/hmm/internal/decoder/token_decoder_base.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token_string_provider.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/annotation_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/bloom_filter_blacklist.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/hmm/internal/storage/polyphone_word_dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/setting_utils.h"
#include "i18n/input/engine/hmm/public/dictionary_interface.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using lib::lattice::Range;

// Logged by RefreshData whenever the settings it fetched did not bring in an acceptable decoder
// setting.
constexpr char kNotInitialized[] =
    "Engine not initialized. Check whether decoder settings are specified completely.";
// Returned for failures and for null segments, tokens or units, since no vertex index is negative.
constexpr Range kNoRange = {-1, -1};

// The model held by `*handle` as a `Model`, or null. A model of another kind is an error of
// the package's data: logged, and dropped as if there were none.
template <typename Model>
Model* ModelAs(refcount::reffed_ptr<TaggedRefcountedPtr<DataModelInterface>>* handle,
               const char* kind) {
  // An empty handle yields null without any logging.
  if (*handle == nullptr) return nullptr;
  Model* model = dynamic_cast<Model*>((*handle)->value());
  if (model == nullptr) {
    LOG(ERROR) << "Data model is not a " << kind << "; ignored.";
    // Releases the wrong-kind model so the handle reads as empty, which also makes IsObsolete ask
    // for a reload on the next RefreshData.
    handle->reset();
  }
  return model;
}

// The model held by `handle` as a `Model`, or null; for handles ModelAs has already checked.
template <typename Model>
Model* HeldModel(const refcount::reffed_ptr<TaggedRefcountedPtr<DataModelInterface>>& handle) {
  // Null for an empty handle, and also for a model of another kind that ModelAs has not yet
  // dropped.
  return handle == nullptr ? nullptr : dynamic_cast<Model*>(handle->value());
}

}  // namespace

// Only the parts that need no decoder setting are built here. The token decoder, the state decoder
// and everything that depends on their lattices wait for InitByDecoderSetting.
HmmEngine::HmmEngine(const std::string& engine_id, const std::string& user_id,
                     DataManager* data_manager, SettingManagerInterface* setting_manager)
    : engine_id_(engine_id),
      data_manager_(data_manager),
      setting_client_(setting_manager, engine_id, user_id, kHmmEngineSettingTypes,
                      static_cast<int>(std::size(kHmmEngineSettingTypes)), this),
      token_dictionary_manager_(data_manager, setting_manager, engine_id, user_id, false),
      forward_token_dictionary_manager_(data_manager, setting_manager, engine_id, user_id, true),
      token_expander_manager_(data_manager, setting_manager, engine_id, user_id),
      prediction_lstm_model_(data_manager, setting_manager, engine_id, user_id),
      rerank_lstm_model_(data_manager, setting_manager, engine_id, user_id),
      separator_manager_(SeparatorManager::WORD_SEPARATOR),
      decoding_generation_model_(data_manager, setting_manager, engine_id, user_id,
                                 proto::DECODING_DICTIONARY_DATA_SETTING),
      ngram_delegate_(std::make_unique<NGramViterbiDecoderDelegate>()),
      prediction_generation_model_(data_manager, setting_manager, engine_id, user_id,
                                   proto::PREDICTION_DICTIONARY_DATA_SETTING),
      sensitive_word_filter_(input_decoder_.lattice(), &viterbi_decoder_,
                             &prediction_generation_model_, &separator_manager_),
      prediction_candidate_list_(input_decoder_.lattice(), &viterbi_decoder_,
                                 &prediction_generation_model_, &separator_manager_,
                                 &best_path_from_start_recorder_, &sensitive_word_filter_),
      touch_spatial_decoder_(engine_id, user_id, setting_manager) {}

HmmEngine::~HmmEngine() = default;

// Fetching the settings inside RefreshData is what delivers the first decoder setting and builds
// the decoders.
void HmmEngine::Initialize() { RefreshData(); }

// ---------------------------------------------------------------------------------------------
// Settings and data.

void HmmEngine::RefreshData() {
  // Reset comes first so that no lattice or candidate still points into data that is about to be
  // replaced; before the first decoder setting it does nothing. RefreshSetting may call
  // OnSettingChanged, which can set initialized_, so the check has to follow it.
  Reset();
  setting_client_.RefreshSetting();
  if (!initialized_) {
    LOG(ERROR) << kNotInitialized;
    return;
  }
  // The decoders are pointed at a token dictionary manager only when its RefreshData reports true.
  if (token_dictionary_manager_.RefreshData()) {
    token_decoder_->SetTokenDictionary(&token_dictionary_manager_);
    state_decoder_->SetTokenDictionary(&token_dictionary_manager_);
  }
  if (forward_token_dictionary_manager_.RefreshData()) {
    token_decoder_->SetForwardOrderTokenDictionary(&forward_token_dictionary_manager_);
  }
  if (prediction_lstm_model_.RefreshData()) {
    prediction_candidate_list_.set_lstm_model(&prediction_lstm_model_,
                                              prediction_lstm_model_.setting_count(),
                                              prediction_lstm_model_.setting_score());
  }
  // candidate_list_ exists here because initialized_ is only set after InitByDecoderSetting has
  // built it.
  if (rerank_lstm_model_.RefreshData()) candidate_list_->set_rerank_model(&rerank_lstm_model_);
  RefreshLanguageModelIfObsoleted();
  RefreshPredictionLanguageModelIfObsoleted();
  RefreshPredictionNgramModelIfObsoleted();
  RefreshTokenLanguageModelIfObsoleted();
  // The token language model is passed on after RefreshTokenLanguageModelIfObsoleted has had the
  // chance to reload it; an empty handle leaves the token decoder's model unchanged.
  if (LanguageModelReaderBase* model = HeldModel<LanguageModelReaderBase>(token_language_model_)) {
    token_decoder_->SetTokenLanguageModel(model);
  }
  RefreshTwiddlerIfObsoleted();
  RefreshBlacklistIfObsoleted();
  token_expander_manager_.RefreshData();
  token_decoder_->SetTokenExpanderManager(&token_expander_manager_);
  decoding_generation_model_.RefreshData();
  prediction_generation_model_.RefreshData();
  // The state decoder is handed the decoding model only after the model's own RefreshData, so it
  // builds its token iterators over fresh data.
  state_decoder_->SetGenerationModel(&decoding_generation_model_);
  ReloadCandidateLimitSetting();
  touch_spatial_decoder_.RefreshData();
}

// The per-user components take the new id before RefreshData, which then resets the lattices and
// reloads everything for that user.
void HmmEngine::ResetUserId(const std::string& user_id) {
  token_expander_manager_.ResetUserId(user_id);
  decoding_generation_model_.ResetUserId(user_id);
  prediction_generation_model_.ResetUserId(user_id);
  setting_client_.ResetUserId(user_id);
  RefreshData();
}

// Each data setting is applied the moment it arrives; setting types not listed here are ignored.
void HmmEngine::OnSettingChanged(proto::SettingType type, const std::string& setting) {
  switch (type) {
    case proto::LANGUAGE_MODEL_DATA_SETTING:
      ReloadLanguageModel(setting);
      break;
    case proto::TWIDDLER_DATA_SETTING:
      ReloadTwiddler(setting);
      break;
    case proto::DECODER_SETTING:
      ResetDecoderSetting(setting);
      break;
    case proto::PREDICTION_LANGUAGE_MODEL_DATA_SETTING:
      ReloadPredictionLanguageModel(setting);
      break;
    case proto::EMOJI_DICTIONARY_DATA_SETTING:
      ReloadEmojiDictionary(setting);
      break;
    case proto::BLACKLIST_DATA_SETTING:
      ReloadBlacklist(setting);
      break;
    case proto::TOKEN_LANGUAGE_MODEL_DATA_SETTING:
      ReloadTokenLanguageModel(setting);
      break;
    case proto::ANNOTATION_DICTIONARY_DATA_SETTING:
      ReloadAnnotationDictionary(setting);
      break;
    case proto::PREDICTION_NGRAM_MODEL_DATA_SETTING:
      ReloadPredictionNgramModel(setting);
      break;
    default:
      break;
  }
}

// Both names are checked before the setting is accepted, so the CreateByNameOrDie calls made later
// cannot die on an unknown name. An empty normalizer name means no normalizer and passes.
bool HmmEngine::AreRegisteredNamesValid(const proto::DecoderSetting& setting) const {
  const std::string& decoder_name = setting.token_decoder_setting().token_decoder_name();
  if (!TokenDecoderBaseRegisterer::Contains(decoder_name)) {
    LOG(ERROR) << "Unregistered token decoder \"" << absl::CEscape(decoder_name)
               << "\"; decoder setting refused.";
    return false;
  }
  const std::string& normalizer_name = setting.input_normalizer_name();
  if (!normalizer_name.empty() && !InputNormalizerRegisterer::Contains(normalizer_name)) {
    LOG(ERROR) << "Unregistered input normalizer \"" << absl::CEscape(normalizer_name)
               << "\"; decoder setting refused.";
    return false;
  }
  return true;
}

// A setting that fails to parse or names an unregistered decoder leaves the current setting and
// every component untouched.
void HmmEngine::ResetDecoderSetting(const std::string& setting) {
  proto::DecoderSetting parsed;
  if (!parsed.ParseFromString(setting)) {
    LOG(ERROR) << "Parse decoder setting failed.";
    return;
  }
  if (!AreRegisteredNamesValid(parsed)) return;
  // After the swap, `parsed` holds the old setting and is discarded.
  decoder_setting_.Swap(&parsed);
  // Only the first accepted setting builds the decoders; later settings reconfigure the same
  // objects, so they do not create a new token decoder even if they name another one.
  if (!initialized_) InitByDecoderSetting(decoder_setting_);

  input_decoder_.ResetDecoderSetting(decoder_setting_);
  // The two token-lattice recorders and the state-lattice recorder are bounded by the in-edge
  // limits of the lattices they record.
  input_best_path_to_end_recorder_.ResetMaxInEdgeNum(decoder_setting_.max_token_lattice_in_edges());
  token_best_path_to_end_recorder_.ResetMaxInEdgeNum(decoder_setting_.max_token_lattice_in_edges());
  token_decoder_->ResetDecoderSetting(decoder_setting_);
  state_best_path_to_end_recorder_.ResetMaxInEdgeNum(decoder_setting_.max_state_lattice_in_edges());

  // The old delegate stays alive until the Viterbi decoder is given the new one.
  std::unique_ptr<NGramViterbiDecoderDelegate> replaced_delegate;
  // A polyphone dictionary id switches the n-gram delegate for a contextual one; without that id
  // the current delegate is kept and only reconfigured.
  if (decoder_setting_.has_polyphone_dictionary_data_id()) {
    replaced_delegate = std::move(ngram_delegate_);
    ApplyPolyphoneDictionary();
  }
  ngram_delegate_->ResetDecoderSetting(decoder_setting_);

  ViterbiDecoder::Options options;
  // A negative n-best size is clamped to 0, which turns the Viterbi search off everywhere else in
  // this file.
  options.nbest = static_cast<uint32_t>(std::max(0, decoder_setting_.viterbi_nbest_size()));
  options.state_penalty = decoder_setting_.viterbi_state_penalty();
  options.prune_beam = decoder_setting_.viterbi_prune_beam();
  options.keep_nbest_on_prune = decoder_setting_.viterbi_prune_to_nbest();
  viterbi_decoder_.Initialize(options, ngram_delegate_.get(),
                              decoder_setting_.second_viterbi_nbest_size());
  // Only now that viterbi_decoder_ holds the new delegate can the old one be destroyed.
  replaced_delegate.reset();

  state_decoder_->ResetDecoderSetting(decoder_setting_);
  state_selection_manager_->ResetMaxInEdgeNum(decoder_setting_.max_state_lattice_in_edges());
  candidate_list_->ResetDecoderSetting(decoder_setting_);
  prediction_candidate_list_.ResetDecoderSetting(decoder_setting_);

  input_normalizer_.reset();
  if (!decoder_setting_.input_normalizer_name().empty()) {
    input_normalizer_.reset(
        InputNormalizerRegisterer::CreateByNameOrDie(decoder_setting_.input_normalizer_name()));
  }
  // Set after every component has been configured; the two Reload calls below use
  // token_candidate_list_ and candidate_list_, which exist from here on.
  initialized_ = true;
  ReloadNoTokenCandidateLanguageSetting();
  ReloadCandidateSeparatorSetting();
}

// A missing or wrong-kind polyphone model leaves `dictionary` null; the new delegate is then given
// null and the fallback factor is not set.
void HmmEngine::ApplyPolyphoneDictionary() {
  ReplaceModel({decoder_setting_.polyphone_dictionary_data_id()}, &polyphone_dictionary_);
  PolyphoneWordDictionaryInterface* dictionary =
      ModelAs<PolyphoneWordDictionaryInterface>(&polyphone_dictionary_, "polyphone dictionary");
  if (dictionary != nullptr) {
    dictionary->SetFallbackFactor(decoder_setting_.polyphone_dictionary_weight());
  }
  std::unique_ptr<ContextualNGramViterbiDecoderDelegate> delegate;
  if (decoder_setting_.use_reverse_transliteration_delegate()) {
    delegate = std::make_unique<ContextualRt13nViterbiDecoderDelegate>();
  } else {
    delegate = std::make_unique<ContextualNGramViterbiDecoderDelegate>();
  }
  // The new delegate must receive the language model itself, because ReloadLanguageModel handed it
  // only to the delegate in place at the time.
  delegate->SetNGramModelReader(HeldModel<LanguageModelReaderBase>(language_model_));
  delegate->SetPolyphoneWordDictionary(dictionary);
  delegate->SetTokenBuilder(token_builder_.get());
  ngram_delegate_ = std::move(delegate);
}

// Construction follows dependency order: the token decoder owns the token lattice, the state
// decoder owns the state lattice, and each later component takes references to objects built
// before it, so they must all outlive it.
void HmmEngine::InitByDecoderSetting(const proto::DecoderSetting& setting) {
  const InputLattice& input_lattice = input_decoder_.lattice();
  token_decoder_.reset(TokenDecoderBaseRegisterer::CreateByNameOrDie(
      setting.token_decoder_setting().token_decoder_name(), input_lattice, separator_manager_,
      &input_best_path_to_end_recorder_, &token_best_path_to_end_recorder_,
      setting.token_decoder_setting()));
  const TokenLattice& token_lattice = token_decoder_->lattice();
  token_selection_manager_ = std::make_unique<TokenSelectionManager>(token_lattice);
  state_decoder_ = std::make_unique<StateDecoder>(
      token_lattice, &decoding_generation_model_, &prediction_generation_model_,
      separator_manager_, &viterbi_decoder_, *token_selection_manager_,
      &best_path_from_start_recorder_, &state_best_path_to_end_recorder_,
      &token_best_path_to_end_recorder_);
  const StateLattice& state_lattice = state_decoder_->state_lattice();
  state_selection_manager_ = std::make_unique<StateSelectionManager>(state_lattice);
  // The state decoder and the selection manager refer to each other, so the link is made after
  // both exist.
  state_decoder_->set_state_selection_manager(state_selection_manager_.get());
  token_builder_ = std::make_unique<TokenBuilder>(input_lattice, token_lattice, *token_decoder_,
                                                  *state_decoder_, *token_selection_manager_,
                                                  &token_dictionary_manager_);
  state_decoder_->set_token_builder(token_builder_.get());
  segment_builder_ = std::make_unique<SegmentBuilder>(*state_selection_manager_, *token_builder_);
  state_compatible_filter_ = std::make_unique<StateCompatibleFilter>(*state_selection_manager_);
  candidate_list_ = std::make_unique<CandidateList>(
      state_lattice, &state_best_path_to_end_recorder_, *state_compatible_filter_,
      &viterbi_decoder_, *token_builder_, *segment_builder_, &decoding_generation_model_);
  token_string_provider_ =
      std::make_unique<TokenStringProvider>(token_decoder_.get(), &token_dictionary_manager_);
  token_candidate_list_ = std::make_unique<TokenCandidateList>(
      token_lattice, token_decoder_.get(), token_string_provider_.get(),
      &input_best_path_to_end_recorder_, &composition_score_provider_);
  composition_manager_ = std::make_unique<CompositionManager>(
      input_lattice, state_lattice, &viterbi_decoder_, *state_selection_manager_,
      *segment_builder_, &composition_score_provider_);
  token_decoder_->SetTokenSelectionManager(token_selection_manager_.get());
  token_selection_manager_->SetTokenStringProvider(token_string_provider_.get());
  // Data settings delivered before this decoder setting are already held.
  candidate_list_->set_twiddler(HeldModel<CandidateTwiddlerInterface>(twiddler_));
  candidate_list_->set_emoji_dictionary(HeldModel<DictionaryInterface>(emoji_dictionary_));
  candidate_list_->set_annotation_dictionary(HeldModel<AnnotationDictionary>(annotation_dictionary_));
}

// Only the first id is used. An empty list, or an id with no model, leaves the handle empty,
// releasing whatever model it held.
void HmmEngine::ReplaceModel(const std::vector<std::string>& ids, ModelHandle* handle) {
  TaggedRefcountedPtr<DataModelInterface>* model = nullptr;
  if (!ids.empty()) {
    model = data_manager_->RefAndGetDataModel(ids.front());
    if (model == nullptr) {
      LOG(ERROR) << "No data model for data id \"" << absl::CEscape(ids.front()) << "\".";
    }
  }
  handle->reset(model);
}

// A setting that fails to parse is logged and still applied, usually with no ids, so the old model
// is dropped rather than kept.
void HmmEngine::ReloadDataModel(const std::string& setting, const std::string& error,
                                ModelHandle* handle) {
  std::vector<std::string> ids;
  if (!setting_utils::ParseDataIds(setting, &ids)) LOG(ERROR) << error;
  ReplaceModel(ids, handle);
}

void HmmEngine::ReloadLanguageModel(const std::string& setting) {
  // With the Viterbi search off, the language model is neither loaded nor handed to the delegate.
  if (decoder_setting_.viterbi_nbest_size() == 0) return;
  ReloadDataModel(setting, "Parsing language model setting failed.", &language_model_);
  ngram_delegate_->SetNGramModelReader(
      ModelAs<LanguageModelReaderBase>(&language_model_, "language model"));
  // The Viterbi decoder refreshes after its delegate has the new reader.
  viterbi_decoder_.RefreshData();
}

void HmmEngine::ReloadTwiddler(const std::string& setting) {
  ReloadDataModel(setting, "Parsing twiddler setting failed.", &twiddler_);
  CandidateTwiddlerInterface* twiddler = ModelAs<CandidateTwiddlerInterface>(&twiddler_, "twiddler");
  // Before the first decoder setting there is no candidate list; the handle still keeps the model,
  // and InitByDecoderSetting applies it later.
  if (candidate_list_ != nullptr) candidate_list_->set_twiddler(twiddler);
}

// The plain prediction language model is given a minimum prediction score of 0.
void HmmEngine::ReloadPredictionLanguageModel(const std::string& setting) {
  ReloadDataModel(setting, "Parsing prediction language model setting failed.",
                  &prediction_language_model_);
  prediction_candidate_list_.set_ngram_model(
      ModelAs<LanguageModelReaderBase>(&prediction_language_model_, "language model"), 0.0f);
  prediction_candidate_list_.Reset();
}

// Shares the prediction_language_model_ handle with ReloadPredictionLanguageModel, so whichever
// setting is applied last decides the model. When parsing fails, `parsed` keeps its defaults and
// the handle is emptied.
void HmmEngine::ReloadPredictionNgramModel(const std::string& setting) {
  proto::PredictionNgramModelDataSetting parsed;
  std::vector<std::string> ids;
  if (parsed.ParseFromString(setting)) {
    ids.assign(parsed.data_id().begin(), parsed.data_id().end());
  } else {
    LOG(ERROR) << "Parsing prediction ngram model data setting failed.";
  }
  ReplaceModel(ids, &prediction_language_model_);
  prediction_candidate_list_.set_ngram_model(
      ModelAs<LanguageModelReaderBase>(&prediction_language_model_, "language model"),
      parsed.min_prediction_score());
  prediction_candidate_list_.Reset();
}

void HmmEngine::ReloadTokenLanguageModel(const std::string& setting) {
  ReloadDataModel(setting, "Parsing token language model setting failed.",
                  &token_language_model_);
  // The model is only checked for its kind here; RefreshData is what hands it to the token
  // decoder.
  ModelAs<LanguageModelReaderBase>(&token_language_model_, "language model");
}

// The raw setting is escaped into the error text because it is a serialized message that may hold
// any bytes.
void HmmEngine::ReloadEmojiDictionary(const std::string& setting) {
  ReloadDataModel(setting, "Parsing emoji dictionary setting failed: " + absl::CEscape(setting),
                  &emoji_dictionary_);
  const DictionaryInterface* dictionary =
      ModelAs<DictionaryInterface>(&emoji_dictionary_, "dictionary");
  if (candidate_list_ != nullptr) candidate_list_->set_emoji_dictionary(dictionary);
  prediction_candidate_list_.set_emoji_dictionary(dictionary);
}

void HmmEngine::ReloadAnnotationDictionary(const std::string& setting) {
  ReloadDataModel(setting,
                  "Parsing annotation dictionary setting failed: " + absl::CEscape(setting),
                  &annotation_dictionary_);
  const AnnotationDictionary* dictionary =
      ModelAs<AnnotationDictionary>(&annotation_dictionary_, "annotation dictionary");
  if (candidate_list_ != nullptr) candidate_list_->set_annotation_dictionary(dictionary);
}

void HmmEngine::ReloadBlacklist(const std::string& setting) {
  ReloadDataModel(setting, "Parsing blacklist setting failed.", &blacklist_);
  sensitive_word_filter_.set_blacklist(ModelAs<BloomFilterBlacklist>(&blacklist_, "blacklist"));
}

namespace {

// An empty handle, or one tagged 1, counts as obsolete; either way it triggers a reload from the
// current setting.
bool IsObsolete(const refcount::reffed_ptr<TaggedRefcountedPtr<DataModelInterface>>& handle) {
  return handle == nullptr || handle->tag() == 1;
}

}  // namespace

// Null when the setting client holds no setting of that type, which the refresh functions below
// treat as nothing to load.
const std::string* HmmEngine::CurrentSetting(proto::SettingType type) const {
  return setting_client_.GetSetting(type);
}

void HmmEngine::RefreshLanguageModelIfObsoleted() {
  // Matches ReloadLanguageModel: with the Viterbi search off, no reload is attempted and nothing
  // is logged.
  if (decoder_setting_.viterbi_nbest_size() == 0 || !IsObsolete(language_model_)) return;
  const std::string* setting = CurrentSetting(proto::LANGUAGE_MODEL_DATA_SETTING);
  if (setting == nullptr) {
    LOG(WARNING) << "Unable to get language model data setting";
    return;
  }
  ReloadLanguageModel(*setting);
}

// This and the next function refresh the same handle. When the first finds a model, the second
// sees it as current and returns, so the n-gram setting is read only if the plain one left the
// handle empty or tagged.
void HmmEngine::RefreshPredictionLanguageModelIfObsoleted() {
  if (!IsObsolete(prediction_language_model_)) return;
  const std::string* setting = CurrentSetting(proto::PREDICTION_LANGUAGE_MODEL_DATA_SETTING);
  if (setting != nullptr) ReloadPredictionLanguageModel(*setting);
}

void HmmEngine::RefreshPredictionNgramModelIfObsoleted() {
  if (!IsObsolete(prediction_language_model_)) return;
  const std::string* setting = CurrentSetting(proto::PREDICTION_NGRAM_MODEL_DATA_SETTING);
  if (setting != nullptr) ReloadPredictionNgramModel(*setting);
}

void HmmEngine::RefreshTokenLanguageModelIfObsoleted() {
  if (!IsObsolete(token_language_model_)) return;
  const std::string* setting = CurrentSetting(proto::TOKEN_LANGUAGE_MODEL_DATA_SETTING);
  if (setting != nullptr) ReloadTokenLanguageModel(*setting);
}

void HmmEngine::RefreshTwiddlerIfObsoleted() {
  if (!IsObsolete(twiddler_)) return;
  const std::string* setting = CurrentSetting(proto::TWIDDLER_DATA_SETTING);
  if (setting != nullptr) ReloadTwiddler(*setting);
}

void HmmEngine::RefreshBlacklistIfObsoleted() {
  if (!IsObsolete(blacklist_)) return;
  const std::string* setting = CurrentSetting(proto::BLACKLIST_DATA_SETTING);
  if (setting != nullptr) ReloadBlacklist(*setting);
}

// Limits are keyed by dictionary index in the decoding model; a data id the model does not know
// (index below 0) is skipped.
void HmmEngine::ReloadCandidateLimitSetting() {
  candidate_list_->ClearCandidatesCountLimits();
  for (const proto::CandidateLimitByDataSource& limit :
       decoder_setting_.candidate_limit_by_data_source()) {
    const int32_t index = decoding_generation_model_.GetDictionaryIndex(limit.data_id());
    if (index >= 0) candidate_list_->AddCandidatesCountLimits(index, limit.max_candidates());
  }
}

// The rules replace any earlier ones, in the order the setting lists them.
void HmmEngine::ReloadCandidateSeparatorSetting() {
  candidate_list_->ClearCandidatesSeparators();
  for (const proto::CandidateSeparatorRule& rule : decoder_setting_.candidate_separator_rule()) {
    candidate_list_->AddCandidatesSeparator(rule.left_language(), rule.right_language(),
                                            rule.separator());
  }
}

// Copies the repeated field into a vector, replacing the list the token candidate list held
// before.
void HmmEngine::ReloadNoTokenCandidateLanguageSetting() {
  token_candidate_list_->set_no_token_candidate_languages(
      std::vector<int32_t>(decoder_setting_.no_token_candidate_language().begin(),
                           decoder_setting_.no_token_candidate_language().end()));
}

// ---------------------------------------------------------------------------------------------
// Input editing.

int HmmEngine::MaxInputVertices() const {
  // The configured input length cannot raise the cap past kMaxInputVertices.
  return std::min(decoder_setting_.max_input_length(), kMaxInputVertices);
}

int HmmEngine::InputVertexCount() const {
  return static_cast<int>(input_decoder_.lattice().vertex_count());
}

int HmmEngine::LastInputVertex() const {
  const int64_t count = input_decoder_.lattice().vertex_count();
  // An empty lattice reports 0, the same as a lattice with a single vertex. Otherwise the last
  // index is count - 1 narrowed to int16_t, so 5 vertices give 4.
  return count == 0 ? 0 : static_cast<int16_t>(count - 1);
}

int HmmEngine::LastStateVertex() const {
  // Before the first decoder setting there is no state lattice, and 0 is reported.
  if (state_decoder_ == nullptr) return 0;
  const int64_t count = state_decoder_->state_lattice().vertex_count();
  return count == 0 ? 0 : static_cast<int16_t>(count - 1);
}

// kLastVertex in either end stands for `last`; other values, including invalid ones, pass through
// for the caller to check.
void HmmEngine::NormalizeRange(Range* range, int last) {
  if (range->start == kLastVertex) range->start = last;
  if (range->end == kLastVertex) range->end = last;
}

int HmmEngine::NormalizeInputVertexIndex(int vertex) const {
  return vertex == kLastVertex ? LastInputVertex() : vertex;
}

bool HmmEngine::IsValidVertexIndex(int vertex) const {
  return vertex >= 0 && vertex <= LastInputVertex();
}

bool HmmEngine::IsValidRange(const Range& range) const {
  // Empty ranges (start == end) are valid; both ends must lie within the input lattice.
  return range.start >= 0 && range.start <= range.end && range.end <= LastInputVertex();
}

// Fails with -1 before initialization, when the input is at its length cap, or when there is
// nothing to append. A string input must come alone and is split into per-character units by
// AppendStr.
int HmmEngine::Append(const std::vector<ScoredInput>& inputs, InputType input_type) {
  if (!initialized_) return -1;
  if (LastInputVertex() >= MaxInputVertices()) return -1;
  if (inputs.empty()) return -1;
  if (input_type == STRING_INPUT) return inputs.size() == 1 ? AppendStr(inputs.front()) : -1;
  DebugLogScoredInputVector(inputs, 2);
  // Closing an open bulk input first gets its region compacted before new input lands after it.
  EndBulkInput();
  const int vertex = input_decoder_.Push(inputs, input_type);
  // 0 is what ResetFrom(0) leaves behind; the first push afterwards records its own vertex as the
  // point where decoding is still owed.
  if (pending_decode_start_ == 0) pending_decode_start_ = vertex;
  DecodeFromInputLattice(vertex);
  return vertex;
}

int HmmEngine::AppendUnit(const std::string& text, float score) {
  return Append({ScoredInput(text, score, 0.0f)}, NORMAL_INPUT);
}

// Splits the text on spaces, dropping empty pieces, and appends each piece one UTF-8 character at
// a time with the input's score. restart_vertex records how far to roll back if an append fails
// part way.
int HmmEngine::AppendStr(const ScoredInput& input) {
  const int restart_vertex = std::max(InputVertexCount(), 1);
  const std::vector<absl::string_view> pieces =
      absl::StrSplit(input.text, ' ', absl::SkipEmpty());
  if (pieces.empty()) return 0;
  const bool word_tokens = decoder_setting_.word_based_input();
  const bool word_boundary_tokens = word_tokens && decoder_setting_.insert_word_boundary_tokens();
  int result = 0;
  for (absl::string_view piece : pieces) {
    // Without word-based input, each piece starts with a word separator at the last vertex
    // appended so far, which is vertex 0 for the first piece.
    if (!word_tokens) {
      SetSeparator(result, SeparatorManager::WORD_SEPARATOR);
    } else if (word_boundary_tokens) {
      result = AppendUnit(std::string(kBOWToken), 0.0f);
      if (result < 0) break;
    }
    std::string text(piece);
    if (input_normalizer_ != nullptr) {
      std::string normalized = input_normalizer_->NormalizeInput(text);
      // An empty normalization result falls back to the raw piece rather than dropping it.
      if (!normalized.empty()) text = std::move(normalized);
    }
    std::vector<std::string> characters;
    string_utils::SplitToUTF8Chars(text, &characters);
    for (const std::string& character : characters) {
      result = AppendUnit(character, input.score);
      if (result < 0) break;
    }
    if (result < 0) break;
    if (word_boundary_tokens) {
      result = AppendUnit(std::string(kEOWToken), 0.0f);
      if (result < 0) break;
    }
  }
  if (result < 0) {
    // All or nothing: drop what this string added.
    ResetFrom(restart_vertex);
    return -1;
  }
  return result;
}

// Turns a touch into the keys nearest to it. Without a space among them, it is a plain append of
// all the keys. With a space, the keys other than the space go in as parallel edges from the last
// vertex f to a new end vertex g, and the space itself becomes the word-boundary pair when input
// is word based.
int HmmEngine::AppendTouchPoint(const keyboard::decoder::TouchPoint& point) {
  if (!initialized_) return -1;
  const std::vector<ScoredInput> nearest = touch_spatial_decoder_.GetNearestInputs(point);
  const auto space = std::find_if(nearest.begin(), nearest.end(),
                                  [](const ScoredInput& input) { return input.text == " "; });
  if (space == nearest.end()) return Append(nearest, NORMAL_INPUT);

  const int f = LastInputVertex();
  if (f >= MaxInputVertices()) return -1;
  int g = f + 1;
  if (decoder_setting_.word_based_input()) {
    // For word-based input, the space yields an EOW edge f to f+1 and a BOW edge f+1 to f+2
    // carrying the space's scores, and the letter edges then span f to f+2. For example, with f =
    // 3 and nearest keys {" ", "a" at -1, "s" at -2}, the edges are EOW 3-4, BOW 4-5, and "a" and
    // "s" both 3-5, and 5 is returned.
    if (AddInputEdge(f, f + 1, ScoredInput(std::string(kEOWToken), 0.0f), NORMAL_INPUT) < 0 ||
        AddInputEdge(f + 1, f + 2,
                     ScoredInput(std::string(kBOWToken), space->score, space->secondary_score),
                     NORMAL_INPUT) < 0) {
      return -1;
    }
    g = f + 2;
  }
  const ScoredInput* best = nullptr;
  for (const ScoredInput& input : nearest) {
    // Strict comparison keeps the first of several keys with the top score as the best.
    if (input.text != " " && (best == nullptr || input.score > best->score)) best = &input;
  }
  // Only the space bar without word tokens: nothing was added, so there is no vertex g.
  if (best == nullptr) return decoder_setting_.word_based_input() ? g : -1;
  const std::string best_text = best->text;
  const float best_score = best->score;
  for (const ScoredInput& input : nearest) {
    if (input.text == " ") continue;
    // Every key whose score ties the best one is marked as best, and each edge carries the best
    // key's text.
    if (AddInputEdge(f, g, input, NORMAL_INPUT, input.score == best_score, &best_text) < 0) {
      return -1;
    }
  }
  return g;
}

int HmmEngine::AddInputEdge(int from, int to, const ScoredInput& input, InputType input_type) {
  return AddInputEdge(from, to, input, input_type, true, nullptr);
}

// Lowers pending_decode_start_ to the edge's end, since an edge added before an already pending
// vertex must be decoded as well.
int HmmEngine::AddInputEdge(int from, int to, const ScoredInput& input, InputType input_type,
                            bool is_best, const std::string* best_text) {
  if (!initialized_) return -1;
  const int end = input_decoder_.AddInputEdge(from, to, input, input_type, is_best, best_text);
  if (end < 0) return -1;
  EndBulkInput();
  if (pending_decode_start_ == 0 || pending_decode_start_ > end) pending_decode_start_ = end;
  DecodeFromInputLattice(end);
  return end;
}

Range HmmEngine::BulkInput(const std::vector<ScoredTokenSequence>& sequences,
                           const Range& range) {
  return BulkInputInternal(sequences, range, SOURCE_TOKEN_INPUT);
}

Range HmmEngine::BulkInputTargetTokens(const std::vector<ScoredTokenSequence>& sequences,
                                       const Range& range) {
  return BulkInputInternal(sequences, range, TARGET_TOKEN_INPUT);
}

// A bulk input at a different start closes the previous bulk first, while repeated bulks at the
// same start extend the open one. The input decoder may adjust bulk_range and reports the first
// vertex it changed, which is where decoding restarts.
Range HmmEngine::BulkInputInternal(const std::vector<ScoredTokenSequence>& sequences,
                                   const Range& range, InputType input_type) {
  if (!initialized_) return kNoRange;
  if (LastInputVertex() >= MaxInputVertices() || sequences.empty()) return kNoRange;
  DebugLogScoredInputSequenceVector(sequences, 2);
  Range bulk_range = range;
  NormalizeRange(&bulk_range, LastInputVertex());
  if (bulk_range.start != bulk_input_start_) EndBulkInput();
  int changed_vertex = 0;
  if (!input_decoder_.BulkInput(sequences, input_type, &bulk_range, &changed_vertex)) {
    return kNoRange;
  }
  DecodeFromInputLattice(changed_vertex);
  bulk_input_start_ = bulk_range.start;
  return bulk_range;
}

void HmmEngine::EndBulkInput() {
  // -1 means no bulk input is open; a bulk starting at or after the last vertex has nothing to
  // compact.
  if (bulk_input_start_ < 0 || bulk_input_start_ >= LastInputVertex()) return;
  input_decoder_.EndBulkInput();
  // Compacts the bulk region in all three lattices at once, so their vertex numbering stays
  // aligned.
  CompactLattice({bulk_input_start_, LastInputVertex()});
  bulk_input_start_ = -1;
}

bool HmmEngine::CompactLattice(const Range& range) {
  // Evaluated state, then token, then input; the first that fails stops the rest and makes the
  // result false.
  return state_decoder_->Compact(range) && token_decoder_->Compact(range) &&
         input_decoder_.Compact(range);
}

bool HmmEngine::SetTokenSeparator(int vertex) {
  return SetSeparator(vertex, SeparatorManager::TOKEN_SEPARATOR);
}

bool HmmEngine::RemoveTokenSeparator(int vertex) {
  return SetSeparator(vertex, SeparatorManager::NO_SEPARATOR);
}

bool HmmEngine::HasTokenSeparator(int vertex) const {
  vertex = NormalizeInputVertexIndex(vertex);
  return IsValidVertexIndex(vertex) &&
         separator_manager_.separator_at(vertex) == SeparatorManager::TOKEN_SEPARATOR;
}

// Nothing is re-decoded when the level is unchanged. Otherwise decoding restarts at vertex + 1,
// the first vertex whose in-edges can cross the separator at `vertex`.
bool HmmEngine::SetSeparator(int vertex, SeparatorManager::SeparatorLevel level) {
  if (!initialized_) return false;
  vertex = NormalizeInputVertexIndex(vertex);
  if (!IsValidVertexIndex(vertex)) return false;
  if (separator_manager_.separator_at(vertex) != level) {
    EndBulkInput();
    separator_manager_.set_separator_at(vertex, level);
    DecodeFromInputLattice(vertex + 1);
  }
  return true;
}

SeparatorManager::SeparatorLevel HmmEngine::GetSeparator(int vertex) const {
  return separator_manager_.separator_at(NormalizeInputVertexIndex(vertex));
}

// Deletes only a suffix of the input: the end must be the last vertex. For example, with last = 5
// and {3, kLastVertex}, the range becomes {3, 5} and everything from vertex 4 on is dropped, which
// keeps vertex 3 as the new end.
bool HmmEngine::Delete(const Range& range) {
  if (!initialized_) return false;
  Range deleted = range;
  const int last = LastInputVertex();
  NormalizeRange(&deleted, last);
  if (deleted.start < 0 || deleted.start > last || deleted.end != last ||
      deleted.end < deleted.start) {
    return false;
  }
  ResetFrom(deleted.start + 1);
  const StateLattice& states = state_decoder_->state_lattice();
  // When no state ends at the new last vertex, states are decoded again from the token lattice
  // there, unless the setting lets segment prediction context come from the Viterbi search.
  if (deleted.start < states.vertex_count() &&
      states.in_edge_at(static_cast<int16_t>(deleted.start), 0) == nullptr &&
      !decoder_setting_.segment_prediction_context_by_viterbi()) {
    DecodeFromTokenLattice(deleted.start);
  }
  EndBulkInput();
  // Under lazy decoding the composition is left to be updated once states are asked for.
  if (decoder_setting_.lazy_decoding()) return true;
  return UpdateDefaultComposition(LastStateVertex());
}

void HmmEngine::Reset() {
  if (!initialized_) return;
  ResetFrom(0);
  // Interpolation quotas are renewed only on a full reset, not on a partial ResetFrom.
  decoding_generation_model_.UpdateInterpolationQuota();
  prediction_generation_model_.UpdateInterpolationQuota();
  batch_editing_ = false;
}

void HmmEngine::ResetFrom(int vertex) {
  bulk_input_start_ = -1;
  prediction_candidate_list_.Reset();
  composition_manager_->Reset();
  // Clamped because several components take the vertex as int16_t: -3 becomes 0 and 40000 becomes
  // 32767.
  vertex = std::clamp(vertex, 0, 32767);
  input_decoder_.ResetFrom(vertex);
  separator_manager_.reset_separator_from(vertex);
  input_best_path_to_end_recorder_.ResetFrom(vertex);
  token_decoder_->ResetFrom(vertex);
  state_decoder_->ResetFrom(vertex);
  best_path_from_start_recorder_.ResetFrom(vertex);
  state_best_path_to_end_recorder_.ResetFrom(vertex);
  viterbi_decoder_.ResetFrom(vertex);
  candidate_list_->Reset();
  state_compatible_filter_->Reset();
  state_selection_manager_->ResetFrom(static_cast<int16_t>(vertex));
  token_selection_manager_->ResetFrom(static_cast<int16_t>(vertex));
  // Both markers can only move down, so the next decode covers every vertex that was reset.
  pending_decode_start_ = std::min(pending_decode_start_, vertex);
  viterbi_frontier_ = std::min(viterbi_frontier_, vertex);
}

// During batch editing, DecodeFromInputLattice does nothing; the vertices owed decoding collect in
// pending_decode_start_ until EndBatchEditing.
void HmmEngine::BeginBatchEditing() {
  if (initialized_) batch_editing_ = true;
}

void HmmEngine::EndBatchEditing() {
  if (!initialized_) return;
  batch_editing_ = false;
  DecodeFromInputLattice(pending_decode_start_);
}

// ---------------------------------------------------------------------------------------------
// The decoding cascade.

int HmmEngine::DecodeFromInputLattice(int vertex) {
  // Callers have already recorded the vertex in pending_decode_start_, so the work is only
  // deferred.
  if (batch_editing_) return vertex;
  // The token candidates point into the token lattice, which is decoded anew.
  token_candidate_list_->Reset();
  input_best_path_to_end_recorder_.ResetFrom(vertex);
  const int token_vertex = token_decoder_->DecodeFrom(vertex);
  // Lazy decoding stops after the tokens; IsDecodingPending stays true until SelectRange,
  // FillCandidateList or FillPredictionCandidateList decodes the states.
  if (decoder_setting_.lazy_decoding()) return token_vertex;
  DecodeFromTokenLattice(token_vertex);
  return token_vertex;
}

// States are decoded before the Viterbi search and then again after it. When the post-Viterbi pass
// reports a changed vertex, the Viterbi search and the composition are redone from there.
void HmmEngine::DecodeFromTokenLattice(int vertex) {
  // The states ending at `vertex` or later are decoded anew: neither the selection nor the
  // candidates may keep pointing at the old ones.
  if (vertex >= 0 && vertex < state_decoder_->state_lattice().vertex_count()) {
    state_selection_manager_->ResetFrom(static_cast<int16_t>(vertex));
    candidate_list_->Reset();
  }
  best_path_from_start_recorder_.ResetFrom(vertex);
  state_best_path_to_end_recorder_.ResetFrom(vertex);
  state_decoder_->DecodeFromPreViterbi(vertex);
  DecodeFromStateLattice(vertex);
  int revisit = StateDecoder::kNoChangedVertex;
  state_decoder_->DecodeFromPostViterbi(vertex, &revisit);
  if (revisit != StateDecoder::kNoChangedVertex) DecodeFromStateLattice(revisit);
}

// The Viterbi search starts at the lower of the frontier and `vertex`, and never at 0, and runs to
// the last state vertex. Afterwards the frontier sits past that vertex and pending_decode_start_
// moves past the last input vertex, so IsDecodingPending turns false: 4 input vertices give last =
// 3 and pending 4 > 3; an empty lattice gives pending 1 > 0.
void HmmEngine::DecodeFromStateLattice(int vertex) {
  const int last = LastStateVertex();
  if (decoder_setting_.viterbi_nbest_size() > 0) {
    int from = std::min(viterbi_frontier_, vertex);
    if (from == 0) from = 1;
    ViterbiDecode(from, last);
    viterbi_frontier_ = last + 1;
  }
  UpdateDefaultComposition(last);
  pending_decode_start_ = std::max(InputVertexCount(), 1);
}

// Within the selected range, only the states the user selected are added, so the search must
// follow the selection. Past it, each vertex contributes up to max_state_top_in_edges
// Viterbi-flagged states in in-edge order; a state starting inside the selection is skipped unless
// early-start states are allowed and the state is compatible with the selection.
void HmmEngine::ViterbiDecode(int from, int to) {
  if (to < from || LastStateVertex() < from) return;
  viterbi_decoder_.ResetFrom(from);
  const int selected_end = state_selection_manager_->GetSelectedRange().end;
  std::vector<const DecodingState*> selected;
  for (int i = from; i <= selected_end; ++i) {
    selected.clear();
    state_selection_manager_->GetSelectedDecodingStates(static_cast<int16_t>(i), &selected);
    for (const DecodingState* state : selected) {
      viterbi_decoder_.AddState(state->start_vertex, state->end_vertex, state);
    }
  }
  const StateLattice& states = state_decoder_->state_lattice();
  const int limit = decoder_setting_.max_state_top_in_edges();
  for (int i = std::max(from, selected_end + 1); i <= to; ++i) {
    int added = 0;
    // Only the states actually added count toward the limit, so skipped in-edges do not use it up;
    // a limit of 0 or less adds none.
    for (uint32_t k = 0; added < limit; ++k) {
      const DecodingState* state = states.in_edge_at(static_cast<int16_t>(i), k);
      if (state == nullptr) break;
      if ((state->flags & kViterbiState) == 0) continue;
      if (state->start_vertex < selected_end &&
          (!decoder_setting_.allow_early_start_states() ||
           !state_compatible_filter_->IsStateCompatible(*state))) {
        continue;
      }
      viterbi_decoder_.AddState(state->start_vertex, state->end_vertex, state);
      ++added;
    }
  }
  // FinishAddState closes the search at `to`, even when the vertices beyond the selection added
  // nothing.
  viterbi_decoder_.FinishAddState(to);
}

// With the confident-state option on, a compatible confident token-path state ending at the vertex
// drives the composition; otherwise, or when there is no such state, the default composition is
// used.
bool HmmEngine::UpdateDefaultComposition(int vertex) {
  if (decoder_setting_.update_composition_with_confident_state()) {
    const int index = GetSelectionCompatibleConfidientStateIndex(static_cast<int16_t>(vertex));
    if (index >= 0) {
      const DecodingState* state = state_decoder_->state_lattice().in_edge_at(
          static_cast<int16_t>(vertex), static_cast<uint32_t>(index));
      return composition_manager_->UpdateCompositionWithState(*state);
    }
  }
  return composition_manager_->UpdateComposition();
}

// Only the first state of type CONFIDENT_TOKEN_PATH is considered: if it is not compatible with
// the selection, the result is -1 even when a later one might be. States with no decoder are
// skipped.
int HmmEngine::GetSelectionCompatibleConfidientStateIndex(int16_t vertex) const {
  const StateLattice& states = state_decoder_->state_lattice();
  for (uint32_t k = 0;; ++k) {
    const DecodingState* state = states.in_edge_at(vertex, k);
    if (state == nullptr) return -1;
    if (state->decoder == nullptr ||
        state->decoder->GetCandidateType(state) != proto::CandidateStatus::CONFIDENT_TOKEN_PATH) {
      continue;
    }
    return state_compatible_filter_->IsStateCompatible(*state, true) ? static_cast<int>(k) : -1;
  }
}

// ---------------------------------------------------------------------------------------------
// Candidates and selection.

bool HmmEngine::SelectRange(const Range& range) {
  if (!initialized_) return false;
  if (IsDecodingPending()) DecodeFromTokenLattice(pending_decode_start_);
  Range selected = range;
  NormalizeRange(&selected, LastStateVertex());
  if (!IsValidRange(selected)) return false;
  int changed = 0;
  if (!state_selection_manager_->SelectRange(selected, &changed)) return false;
  DecodeFromStateLattice(changed);
  return true;
}

bool HmmEngine::SelectRangeText(const Range& range, absl::string_view text) {
  if (!initialized_) return false;
  Range selected = range;
  NormalizeRange(&selected, LastStateVertex());
  if (!IsValidRange(selected)) return false;
  int changed = 0;
  if (!state_selection_manager_->SelectRangeText(selected, text, &changed)) return false;
  // Selecting by text turns off the filter's ignoring of overlapped range strings that
  // FillCandidateList may have left on.
  state_compatible_filter_->SetIgnoreOverlappedRangeString(false);
  DecodeFromStateLattice(changed);
  return true;
}

// Rebuilds the candidate list for `range`. Pending decoding runs first; the range is clamped to
// the state lattice, the selection is extended or redone so that the candidates start where it
// allows, the Viterbi search is finished at the range end, and the highlighted candidate or the
// search then sets the composition.
bool HmmEngine::FillCandidateList(const Range& range) {
  if (!initialized_) return false;
  candidate_list_->Reset();
  if (IsDecodingPending()) {
    DecodeFromTokenLattice(pending_decode_start_);
  } else {
    UpdateDefaultComposition(LastStateVertex());
  }
  const int last_input = LastInputVertex();
  const int last_state = LastStateVertex();
  Range fill = range;
  NormalizeRange(&fill, last_input);
  // Without the clamp option, a range reaching past the state lattice fails; with it, the end is
  // cut back to the last state vertex.
  if (!decoder_setting_.clamp_range_to_state_lattice() && fill.end > last_state) return false;
  fill.end = std::min(fill.end, last_state);
  if (fill.start < 0 || fill.start > last_input || fill.end < 0 || fill.end > last_input ||
      fill.start >= fill.end) {
    return false;
  }
  // A range end where no state ends has no candidates to offer.
  if (state_decoder_->state_lattice().in_edge_at(static_cast<int16_t>(fill.end), 0) == nullptr) {
    return false;
  }

  Range selected = state_selection_manager_->GetSelectedRange();
  // A gap between the selection and the range start is selected first. For example, with selection
  // {0, 2} and fill {4, 6}, SelectRange({2, 4}) runs and the selection becomes current again.
  if (fill.start > selected.end) {
    if (!SelectRange({selected.end, fill.start})) return false;
    selected = state_selection_manager_->GetSelectedRange();
  }
  // When the range starts inside the selection, the selection is redone as its compatible text,
  // and overlapped range strings are ignored until the cleanup below restores the filter on every
  // return path.
  const bool starts_inside_selection = fill.start < selected.end;
  if (starts_inside_selection) {
    const std::string text = state_compatible_filter_->GetSelectedCompatibleStringInRange(selected);
    // The changed vertex reported by the selection is written straight into pending_decode_start_.
    state_selection_manager_->SelectRangeText(selected, text, &pending_decode_start_);
    state_compatible_filter_->SetIgnoreOverlappedRangeString(true);
  }
  const absl::Cleanup restore_filter = [this] {
    state_compatible_filter_->SetIgnoreOverlappedRangeString(false);
  };

  // Brings the Viterbi search up to date and closes it at the range end, so that path candidates
  // end there.
  if (decoder_setting_.viterbi_nbest_size() != 0) {
    DecodeFromStateLattice(viterbi_frontier_);
    viterbi_decoder_.FinishAddState(fill.end);
  }
  if (!candidate_list_->FillCandidateList(fill)) return false;
  if (starts_inside_selection) {
    candidate_list_->BoostSelectedCandidateInRange({fill.start, selected.end});
  }

  // Under the first-candidate strategy, the first candidate drives the composition; otherwise the
  // highlighted one does, falling back to 0 when its index is out of range.
  int index = 0;
  if (decoder_setting_.composition_update_strategy() !=
      proto::DecoderSetting::COMPOSITION_UPDATE_FIRST_CANDIDATE) {
    index = candidate_list_->highlighted_index();
    if (!IsValidCandidateIndex(index)) index = 0;
  }
  const Candidate& candidate = candidate_list_->candidates()[index];
  // A candidate ending before the range end goes through a trial Viterbi search, and its result
  // sets the composition if it reaches the end; otherwise the candidate itself sets it.
  if (candidate.GetEndVertexIndex() < fill.end && ViterbiDecodeWithHighlightCandidate(candidate)) {
    composition_manager_->UpdateComposition();
  } else {
    composition_manager_->UpdateCompositionWithCandidate(&candidate);
  }
  return true;
}

// Applies only to a single-state candidate starting exactly at the selection end, and only when
// the Viterbi search is on. The state is selected for the trial, the search is redone from the
// candidate's end, and the selection is then rolled back.
bool HmmEngine::ViterbiDecodeWithHighlightCandidate(const Candidate& candidate) {
  if (decoder_setting_.viterbi_nbest_size() <= 0 || IsPathCandidateType(candidate.type()) ||
      candidate.GetStartVertexIndex() != state_selection_manager_->GetSelectedRange().end) {
    return false;
  }
  const DecodingState* state = candidate.GetDecodingState();
  int changed = 0;
  if (state == nullptr || !state_selection_manager_->Select(*state, &changed)) return false;
  const int end = candidate.GetActualEndVertexIndex(decoder_setting_.word_based_input());
  viterbi_frontier_ = std::min(viterbi_frontier_, end);
  ViterbiDecode(end, LastStateVertex());
  // Resetting from start + 1 drops the temporary selection of the candidate's state, while
  // whatever was selected before it stays.
  state_selection_manager_->ResetFrom(static_cast<int16_t>(candidate.GetStartVertexIndex() + 1));
  // True only when the search found a best path ending at the last state vertex.
  return viterbi_decoder_.HasBestPathEndAt(LastStateVertex());
}

// A path candidate selects all of its state paths, and any other candidate selects its single
// state. The candidate list is cleared because its candidates refer to the states before the
// selection changed.
bool HmmEngine::SelectCandidate(int index) {
  if (!IsValidCandidateIndex(index)) return false;
  const Candidate& candidate = candidate_list_->candidates()[index];
  int changed = 0;
  if (IsPathCandidateType(candidate.type())) {
    const ScoredStatePathVector* paths = candidate.GetStatePaths();
    if (paths == nullptr || paths->paths.empty() ||
        !state_selection_manager_->Select(paths->paths, &changed)) {
      return false;
    }
  } else {
    const DecodingState* state = candidate.GetDecodingState();
    if (state == nullptr || !state_selection_manager_->Select(*state, &changed)) return false;
  }
  candidate_list_->Reset();
  DecodeFromStateLattice(changed);
  return true;
}

// The candidate's start vertex is read before the list is reset. The states after that start are
// then decoded again from the token lattice.
bool HmmEngine::DeleteCandidate(int index) {
  if (!IsValidCandidateIndex(index)) return false;
  const int start = candidate_list_->candidates()[index].GetStartVertexIndex();
  candidate_list_->Reset();
  DecodeFromTokenLattice(start + 1);
  return true;
}

bool HmmEngine::HighlightCandidate(int index) {
  if (!IsValidCandidateIndex(index)) return false;
  if (index == candidate_list_->highlighted_index()) return true;
  candidate_list_->HighlightCandidate(index);
  if (decoder_setting_.composition_update_strategy() ==
      proto::DecoderSetting::COMPOSITION_UPDATE_FIRST_CANDIDATE) {
    return true;
  }
  const Candidate& candidate = candidate_list_->candidates()[index];
  if (ViterbiDecodeWithHighlightCandidate(candidate)) {
    composition_manager_->UpdateComposition();
  } else {
    composition_manager_->UpdateCompositionWithCandidate(&candidate);
  }
  return true;
}

bool HmmEngine::UnconvertSegments(const Range& range) {
  if (!initialized_) return false;
  Range unselected = range;
  NormalizeRange(&unselected, LastStateVertex());
  if (!IsValidRange(unselected)) return false;
  if (unselected.start == unselected.end) return true;
  int changed = 0;
  if (!state_selection_manager_->UnselectRange(unselected, &changed)) return false;
  DecodeFromStateLattice(changed);
  return true;
}

// Normalizes against the token lattice and clamps the end to it, then checks the bounds against
// the input lattice; an empty or reversed range fails.
bool HmmEngine::FillTokenCandidateList(const Range& range) {
  if (!initialized_) return false;
  const int last_token = LastTokenVertex();
  Range fill = range;
  NormalizeRange(&fill, last_token);
  fill.end = std::min(fill.end, last_token);
  const int last_input = LastInputVertex();
  if (fill.start < 0 || fill.start > last_input || fill.end < 0 || fill.end > last_input ||
      fill.start >= fill.end) {
    return false;
  }
  return token_candidate_list_->Fill(fill);
}

// Every token value the candidate spans is selected. Without least-initial pruning, the token
// lattice stands and only the states are re-decoded from the range end; with pruning, the
// candidate's string is selected too and the tokens themselves are re-decoded from the input
// lattice.
bool HmmEngine::SelectTokenCandidate(int index) {
  if (!initialized_ || index < 0 || index >= token_candidate_list_->GetTokenCandidateCount()) {
    return false;
  }
  Range range;
  std::vector<const TokenValue*> values;
  if (!token_candidate_list_->GetTokenCandidate(index, &range, &values)) return false;
  bool changed = false;
  for (const TokenValue* value : values) {
    changed |= token_selection_manager_->SelectToken(range, *value);
  }
  if (!decoder_setting_.enable_least_initial_filter() &&
      decoder_setting_.pinyin_initial_optimization_level() !=
          proto::DecoderSetting::LEGACY_LEAST_INITIAL_PRUNING) {
    if (!changed) return false;
    DecodeFromTokenLattice(range.end);
    return true;
  }
  changed |= token_selection_manager_->SelectTokenByString(
      range, token_candidate_list_->GetTokenCandidateString(index));
  if (!changed) return false;
  DecodeFromInputLattice(range.end);
  return true;
}

// Stops at the first null token or the first token that cannot be selected; tokens already
// selected count as handled. For example, if the second of three tokens fails, 1 is returned and
// decoding restarts at the end of the first token's range.
int HmmEngine::SelectTokens(const std::vector<const Token*>& tokens) {
  if (!initialized_) return 0;
  int handled = 0;
  for (const Token* token : tokens) {
    if (token == nullptr) break;
    if (!token->selected &&
        !token_selection_manager_->SelectToken(token->range, token->original_value)) {
      break;
    }
    ++handled;
  }
  if (handled != 0) DecodeAfterTokenSelection(tokens.front()->range.end);
  return handled;
}

bool HmmEngine::UnselectTokens(const Range& range) {
  if (!initialized_) return false;
  Range unselected = range;
  NormalizeRange(&unselected, LastTokenVertex());
  if (!IsValidRange(unselected)) return false;
  if (unselected.start == unselected.end) return true;
  int changed = 0;
  if (!token_selection_manager_->UnselectRange(unselected, &changed)) return false;
  DecodeAfterTokenSelection(changed);
  return true;
}

bool HmmEngine::FillPredictionCandidateList() {
  if (!initialized_) return false;
  if (IsDecodingPending()) DecodeFromTokenLattice(pending_decode_start_);
  return prediction_candidate_list_.Fill();
}

// Matches SelectTokenCandidate: least-initial pruning makes the token lattice depend on the
// selection, so decoding restarts at the input lattice.
void HmmEngine::DecodeAfterTokenSelection(int vertex) {
  if (decoder_setting_.enable_least_initial_filter() ||
      decoder_setting_.pinyin_initial_optimization_level() ==
          proto::DecoderSetting::LEGACY_LEAST_INITIAL_PRUNING) {
    DecodeFromInputLattice(vertex);
  } else {
    DecodeFromTokenLattice(vertex);
  }
}

// True while a vertex at or before the last input vertex still waits for state decoding.
bool HmmEngine::IsDecodingPending() const { return pending_decode_start_ <= LastInputVertex(); }

int HmmEngine::LastTokenVertex() const {
  if (token_decoder_ == nullptr) return 0;
  const int64_t count = token_decoder_->lattice().vertex_count();
  return count == 0 ? 0 : static_cast<int16_t>(count - 1);
}

bool HmmEngine::IsValidCandidateIndex(int index) const {
  return candidate_list_ != nullptr && index >= 0 && index < candidate_list_->GetCandidateCount();
}

// Word boundary tags are stripped only when boundary tokens are being inserted, since only then
// can they appear in the text.
std::string HmmEngine::StripWordTokens(std::string text) const {
  if (decoder_setting_.word_based_input() && decoder_setting_.insert_word_boundary_tokens()) {
    string_utils::StripWordSeparatorTags(kBOWToken, kEOWToken, &text);
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// Segments, tokens and input units.

Range HmmEngine::GetDecodingRange() const { return {0, LastInputVertex()}; }

Range HmmEngine::GetConvertedSegmentsRange() const {
  if (!initialized_) return {0, 0};
  return state_selection_manager_->GetSelectedRange();
}

// While decoding is pending, the segments are out of date, so none are reported and GetSegment
// returns null.
int HmmEngine::GetSegmentCount() const {
  if (!initialized_ || IsDecodingPending()) return 0;
  return static_cast<int>(composition_manager_->segments().size());
}

const Segment* HmmEngine::GetSegment(int index) const {
  if (index < 0 || index >= GetSegmentCount()) return nullptr;
  return &composition_manager_->segments()[index];
}

bool HmmEngine::IsSegmentConverted(const Segment* segment) const {
  return segment != nullptr && segment->converted();
}

bool HmmEngine::IsSegmentConvertible(const Segment* segment) const {
  return segment != nullptr && segment->convertible();
}

bool HmmEngine::IsSegmentTargeted(const Segment* segment) const {
  return segment != nullptr && segment->targeted();
}

bool HmmEngine::IsSegmentTokenFullyMatched(const Segment* segment) const {
  return segment != nullptr && segment->IsTokenFullyMatched();
}

Range HmmEngine::GetSegmentRange(const Segment* segment) const {
  return segment == nullptr ? kNoRange : segment->range();
}

std::string HmmEngine::GetSegmentConvertedString(const Segment* segment) const {
  if (segment == nullptr) return std::string();
  return StripWordTokens(segment->converted_string());
}

int HmmEngine::GetSegmentTokenCount(const Segment* segment) const {
  return segment == nullptr ? 0 : static_cast<int>(segment->tokens().size());
}

const Token* HmmEngine::GetSegmentToken(const Segment* segment, int index) const {
  if (index < 0 || index >= GetSegmentTokenCount(segment)) return nullptr;
  return &segment->tokens()[index];
}

bool HmmEngine::IsTokenSelected(const Token* token) const {
  return token != nullptr && token->selected;
}

Range HmmEngine::GetTokenRange(const Token* token) const {
  return token == nullptr ? kNoRange : token->range;
}

std::string HmmEngine::GetTokenString(const Token* token) const {
  if (token == nullptr) return std::string();
  // A normalized-input token takes its text from the token dictionary rather than from its input
  // units.
  if (token->GetInputType() == NORMALIZED_INPUT) return GetTokenNormalizedString(token);
  return token->GetString(false);
}

InputType HmmEngine::GetTokenInputType(const Token* token) const {
  return token == nullptr ? NORMAL_INPUT : token->GetInputType();
}

std::string HmmEngine::GetTokenConfidentString(const Token* token) const {
  if (token == nullptr) return std::string();
  if (token->GetInputType() == NORMALIZED_INPUT) return GetTokenNormalizedString(token);
  return token->GetString(true);
}

bool HmmEngine::IsTokenConfident(const Token* token) const {
  return token != nullptr && token->confident;
}

std::string HmmEngine::GetTokenNormalizedString(const Token* token) const {
  std::string text;
  if (token == nullptr || !token_dictionary_manager_.GetToken(token->value, &text)) {
    return std::string();
  }
  // Some dictionaries keep the token strings reversed, so the text is reversed back by UTF-8
  // characters before the tags are stripped.
  if (token_dictionary_manager_.IsTokenStringReversed()) {
    text = string_utils::ReverseUTF8String(text);
  }
  return StripWordTokens(std::move(text));
}

int HmmEngine::GetTokenCategory(const Token* token) const {
  if (token == nullptr || !token->has_value) return -1;
  // The category is the three bits at kCategoryShift of the token id; a token without a value
  // reports -1.
  return static_cast<int>((token->value.id >> token_utils::kCategoryShift) & 7);
}

int HmmEngine::GetTokenLanguage(const Token* token) const {
  // The language is reported as an unsigned 16-bit value, so it is never negative.
  return token == nullptr ? 0 : static_cast<uint16_t>(token->value.language);
}

int HmmEngine::GetTokenInputUnitCount(const Token* token) const {
  return token == nullptr ? 0 : static_cast<int>(token->input_units.size());
}

const InputUnit* HmmEngine::GetTokenInputUnit(const Token* token, int index) const {
  if (index < 0 || index >= GetTokenInputUnitCount(token)) return nullptr;
  return &token->input_units[index];
}

Range HmmEngine::GetInputUnitRange(const InputUnit* unit) const {
  if (unit == nullptr || unit->edge() == nullptr) return kNoRange;
  return {unit->edge()->start_vertex, unit->edge()->end_vertex};
}

std::string HmmEngine::GetInputUnitString(const InputUnit* unit) const {
  return unit == nullptr ? std::string() : unit->GetString(false);
}

std::string HmmEngine::GetInputUnitConfidentString(const InputUnit* unit) const {
  return unit == nullptr ? std::string() : unit->GetString(true);
}

bool HmmEngine::IsInputUnitConfident(const InputUnit* unit) const {
  return unit != nullptr && unit->edge() != nullptr && unit->edge()->confident;
}

bool HmmEngine::IsInputUnitEmpty(const InputUnit* unit) const {
  return unit == nullptr || unit->edge() == nullptr || unit->edge()->input.empty();
}

// ---------------------------------------------------------------------------------------------
// Token candidate queries.

int HmmEngine::GetTokenCandidateCount() const {
  return token_candidate_list_ == nullptr ? 0 : token_candidate_list_->GetTokenCandidateCount();
}

std::string HmmEngine::GetTokenCandidateString(int index) const {
  if (index < 0 || index >= GetTokenCandidateCount()) return std::string();
  return token_candidate_list_->GetTokenCandidateString(index);
}

Range HmmEngine::GetTokenCandidateRange(int index) const {
  if (index < 0 || index >= GetTokenCandidateCount()) return kNoRange;
  Range range;
  std::vector<const TokenValue*> values;
  if (!token_candidate_list_->GetTokenCandidate(index, &range, &values)) return kNoRange;
  return range;
}

// ---------------------------------------------------------------------------------------------
// Candidate queries.

int HmmEngine::GetCandidateCount() const {
  return candidate_list_ == nullptr ? 0 : candidate_list_->GetCandidateCount();
}

bool HmmEngine::IsCandidateCorrected(int index) const {
  return IsValidCandidateIndex(index) && candidate_list_->IsCandidateCorrected(index);
}

int HmmEngine::GetHighlightedCandidate() const {
  return candidate_list_ == nullptr ? 0 : candidate_list_->highlighted_index();
}

std::string HmmEngine::GetCandidateString(int index) const {
  if (!IsValidCandidateIndex(index)) return std::string();
  return StripWordTokens(candidate_list_->GetCandidateString(index));
}

std::string HmmEngine::GetCandidateAnnotation(int index) const {
  if (!IsValidCandidateIndex(index)) return std::string();
  return candidate_list_->GetCandidateAnnotation(index);
}

int HmmEngine::GetCandidateSegmentCount(int index) const {
  if (!IsValidCandidateIndex(index)) return 0;
  return candidate_list_->GetCandidateSegmentCount(index);
}

const Segment* HmmEngine::GetCandidateSegment(int index, int segment) const {
  if (segment < 0 || segment >= GetCandidateSegmentCount(index)) return nullptr;
  return candidate_list_->GetCandidateSegment(index, segment);
}

Range HmmEngine::GetCandidateRange(int index) const {
  if (!IsValidCandidateIndex(index)) return kNoRange;
  return candidate_list_->GetCandidateRange(index);
}

int HmmEngine::GetCandidateType(int index) const {
  if (!IsValidCandidateIndex(index)) return 0;
  return static_cast<int>(candidate_list_->GetCandidateType(index));
}

bool HmmEngine::IsCandidateDuplicated(int index) const {
  return IsValidCandidateIndex(index) && candidate_list_->IsCandidateDuplicated(index);
}

int HmmEngine::GetCandidateTokenCount(int index) const {
  if (!IsValidCandidateIndex(index)) return 0;
  return candidate_list_->GetCandidateTokenCount(index);
}

// Counts the candidate's tokens that have feature `kind`; an invalid candidate counts 0.
int HmmEngine::GetCandidateTokenFeatureCount(int index, int kind) const {
  if (!IsValidCandidateIndex(index)) return 0;
  int count = 0;
  const int tokens = candidate_list_->GetCandidateTokenCount(index);
  for (int j = 0; j < tokens; ++j) {
    if (TokenHasFeature(*candidate_list_->GetCandidateToken(index, j), kind)) ++count;
  }
  return count;
}

const Token* HmmEngine::GetCandidateToken(int index, int token) const {
  if (!IsValidCandidateIndex(index)) return nullptr;
  return candidate_list_->GetCandidateToken(index, token);
}

int HmmEngine::GetCandidatePrimaryDataSource(int index) const {
  if (!IsValidCandidateIndex(index)) return -1;
  // -1 marks an invalid index, since valid data source indices are not negative.
  return candidate_list_->candidates()[index].GetPrimaryDataSource();
}

uint32_t HmmEngine::GetCandidateDataSourceMask(int index) const {
  if (!IsValidCandidateIndex(index)) return 0;
  return candidate_list_->candidates()[index].data_source_mask();
}

bool HmmEngine::IsCandidateFromSingleDataSource(int index) const {
  return IsValidCandidateIndex(index) &&
         candidate_list_->candidates()[index].IsFromSingleDataSource(
             decoder_setting_.single_data_source_option());
}

int HmmEngine::GetDataSourceIndex(const std::string& data_id) const {
  return decoding_generation_model_.GetDictionaryIndex(data_id);
}

float HmmEngine::GetInputChannelScore() const {
  // The candidate list keeps no channel score of the input itself.
  return 0.0f;
}

float HmmEngine::GetCandidateRankingScore(int index) const {
  if (!IsValidCandidateIndex(index)) return 0.0f;
  return candidate_list_->GetCandidateRankingScore(index);
}

float HmmEngine::GetCandidateChannelScore(int index) const {
  if (!IsValidCandidateIndex(index)) return 0.0f;
  return candidate_list_->GetCandidateChannelScore(index);
}

float HmmEngine::GetCandidateWordScore(int index) const {
  if (!IsValidCandidateIndex(index)) return 0.0f;
  return candidate_list_->GetCandidateWordScore(index);
}

// ---------------------------------------------------------------------------------------------
// Prediction queries.

int HmmEngine::GetPredictionCandidateCount() const {
  return prediction_candidate_list_.GetPredictionCandidateCount();
}

std::string HmmEngine::GetPredictionCandidateString(int index) const {
  if (index < 0 || index >= GetPredictionCandidateCount()) return std::string();
  return StripWordTokens(prediction_candidate_list_.GetPredictionCandidateString(index));
}

uint32_t HmmEngine::GetPredictionCandidateDataSourceMask(int index) const {
  if (index < 0 || index >= GetPredictionCandidateCount()) return 0;
  return prediction_candidate_list_.GetPredictionCandidateDataSourceMask(index);
}

uint32_t HmmEngine::GetPredictionCandidateContextLength(int index) const {
  if (index < 0 || index >= GetPredictionCandidateCount()) return 0;
  return prediction_candidate_list_.GetPredictionCandidateContextLength(index);
}

uint32_t HmmEngine::GetPredictionCandidateContextWordCount(int index) const {
  if (index < 0 || index >= GetPredictionCandidateCount()) return 0;
  return prediction_candidate_list_.GetPredictionCandidateContextWordCount(index);
}

// ---------------------------------------------------------------------------------------------
// Debug dumps.

void HmmEngine::DebugLogScoredInputVector(const std::vector<ScoredInput>& inputs, int verbosity) {
  // Returns before formatting anything when the verbosity is off, so the dump costs nothing in
  // normal runs.
  if (!VLOG_IS_ON(verbosity)) return;
  VLOG(verbosity) << ">>>>>>>> Scored Input Vector >>>>>>>>";
  for (size_t i = 0; i < inputs.size(); ++i) {
    VLOG(verbosity) << absl::StrFormat("[%d] %-2s(%8.4f)", static_cast<int>(i), inputs[i].text,
                                       inputs[i].score);
  }
  VLOG(verbosity) << "<<<<<<<< Scored Input Vector <<<<<<<<";
}

void HmmEngine::DebugLogScoredInputSequenceVector(
    const std::vector<ScoredTokenSequence>& sequences, int verbosity) {
  if (!VLOG_IS_ON(verbosity)) return;
  VLOG(verbosity) << ">>>>>>>> Scored Token Sequence Vector >>>>>>>>";
  for (size_t i = 0; i < sequences.size(); ++i) {
    std::string line = absl::StrFormat("[%3d] ", static_cast<int>(i));
    for (const InputToken& token : sequences[i].tokens) {
      absl::StrAppendFormat(&line, " %-6s ", token.text);
    }
    // Each line lists the sequence's token texts followed by its score and secondary score.
    absl::StrAppendFormat(&line, "(%8.4f, %8.4f)", sequences[i].score,
                          sequences[i].secondary_score);
    VLOG(verbosity) << line;
  }
  VLOG(verbosity) << "<<<<<<<< Scored Token Sequence Vector <<<<<<<<";
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

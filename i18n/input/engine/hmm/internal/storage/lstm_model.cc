/*
 * Pairs a vocabulary table with a raw LSTM model, both fetched from the data manager, turning
 * words into ids for the raw model and its answers back into words and scores. Setting changes
 * come in through OnSettingChanged, since the SettingClient is built with this object as its
 * delegate. RefreshData re-reads the setting and, if that did not reload, fetches the models again
 * when one is missing or tagged 1. ReloadLstmModel always drops both models first, then fetches
 * and checks the vocabulary, and only then fetches the raw model. The two subclasses differ only
 * in the setting proto they parse and the setting type they read.
 */
#include "i18n/input/engine/hmm/internal/storage/lstm_model.h"

#include <algorithm>

#include "absl/log/log.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Each list holds exactly one setting type, matching the type_count of 1 that the subclasses pass.
const proto::SettingType kPredictionSettingTypes[] = {proto::PREDICTION_LSTM_MODEL_DATA_SETTING};
const proto::SettingType kRerankSettingTypes[] = {proto::RERANK_LSTM_MODEL_DATA_SETTING};

}  // namespace

// setting_client_ is declared first, so it is built first, with this object as its delegate,
// before the ids and the data manager are stored.
LstmModel::LstmModel(DataManagerInterface* data_manager, SettingManagerInterface* setting_manager,
                     const std::string& engine_id, const std::string& user_id,
                     const proto::SettingType* setting_types, int type_count)
    : setting_client_(setting_manager, engine_id, user_id, setting_types, type_count, this),
      engine_id_(engine_id),
      user_id_(user_id),
      data_manager_(data_manager) {}

LstmModel::~LstmModel() = default;

// The type is not used; each subclass follows a single setting type.
void LstmModel::OnSettingChanged(proto::SettingType /*type*/, const std::string& setting) {
  // A setting that disappeared reads as the empty text.
  ReloadLstmModel(setting.empty() ? nullptr : &setting);
}

bool LstmModel::RefreshData() {
  // A true answer from the setting client ends the refresh without the tag check below.
  if (setting_client_.RefreshSetting()) return true;
  return RefreshLstmModelIfObsoleted();
}

bool LstmModel::RefreshLstmModelIfObsoleted() {
  // Returns false only when both models are held and neither has tag 1. A missing model makes
  // every call reload, for example after a vocabulary without special ids left raw_model_ empty.
  if (vocabulary_model_ != nullptr && raw_model_ != nullptr && vocabulary_model_->tag() != 1 &&
      raw_model_->tag() != 1) {
    return false;
  }
  // With the base GetSettingStr this reloads to no models and still returns true.
  ReloadLstmModel(GetSettingStr());
  return true;
}

// raw_lstm_ is set only after vocabulary_, and both are cleared together, so a true answer means
// both typed pointers are set.
bool LstmModel::Initialized() const { return raw_lstm_ != nullptr; }

void LstmModel::ReloadLstmModel(const std::string* setting) {
  // The typed pointers are cleared before the models are released, so they never point into a
  // released model and every early return below leaves the object uninitialised.
  vocabulary_ = nullptr;
  raw_lstm_ = nullptr;
  vocabulary_model_.reset();
  raw_model_.reset();
  if (setting == nullptr || setting->empty()) return;

  std::string vocabulary_id;
  std::string model_id;
  // A failed parse is only logged. The ids stay empty, and the lookup below then fails with the
  // vocabulary error, as the tests expect.
  if (!ParseSetting(*setting, &vocabulary_id, &model_id)) {
    LOG(ERROR) << "Parsing setting str failed";
  }
  vocabulary_model_.reset(data_manager_->RefAndGetDataModel(vocabulary_id));
  // dynamic_cast rejects a data model of another class, such as a raw model named as the
  // vocabulary.
  const auto* vocabulary = vocabulary_model_ == nullptr
                               ? nullptr
                               : dynamic_cast<const WordIDTable*>(vocabulary_model_->value());
  if (vocabulary == nullptr) {
    LOG(ERROR) << "Loading lstm vocabulary failed";
    vocabulary_model_.reset();
    return;
  }
  // ContextIds starts every sequence with the sentence-start id, so both special ids must exist.
  // On failure the vocabulary model stays held, but vocabulary_ stays null and the raw model is
  // never fetched.
  if (vocabulary->GetSpecialWordID(WordIDTable::UNK_ID) == WordIDTable::kInvalidWordID ||
      vocabulary->GetSpecialWordID(WordIDTable::SENTENCE_START_ID) == WordIDTable::kInvalidWordID) {
    LOG(ERROR) << "Could not find special tokens in lstm vocabulary";
    return;
  }
  vocabulary_ = vocabulary;
  raw_model_.reset(data_manager_->RefAndGetDataModel(model_id));
  auto* raw =
      raw_model_ == nullptr ? nullptr : dynamic_cast<RawLstmModelInterface*>(raw_model_->value());
  if (raw == nullptr) {
    LOG(ERROR) << "Loading raw lstm model failed";
    raw_model_.reset();
    return;
  }
  raw_lstm_ = raw;
}

// Precondition: vocabulary_ is set. For example, {a, unknown} becomes {sentence start, id of a, 0}
// in the tests, where an unknown word maps to 0.
std::vector<uint32_t> LstmModel::ContextIds(const std::vector<std::string>& words) const {
  std::vector<uint32_t> ids;
  ids.reserve(words.size() + 1);
  ids.push_back(vocabulary_->GetSpecialWordID(WordIDTable::SENTENCE_START_ID));
  for (const std::string& word : words) ids.push_back(vocabulary_->GetWordId(word));
  return ids;
}

void LstmModel::Predict(const std::vector<std::string>& context_words,
                        std::vector<std::string>* words, std::vector<float>* scores, int count) {
  // Returns before touching the outputs, so callers keep their old contents when no models are
  // held.
  if (vocabulary_ == nullptr || raw_lstm_ == nullptr) return;
  std::vector<uint32_t> next_ids;
  std::vector<float> next_scores;
  // The raw model's return value is not read; only what it wrote to next_ids and next_scores is
  // used.
  raw_lstm_->Predict(ContextIds(context_words), &next_ids, &next_scores, count);
  words->clear();
  scores->clear();
  // A raw model may hand back lists of different lengths; only paired entries are read.
  const size_t paired = std::min(next_ids.size(), next_scores.size());
  std::string word;
  for (size_t i = 0; i < paired; ++i) {
    // Skipping special ids can return fewer than count words. For example, ids {2, b, 0, c} with
    // scores {-1, -2, -3, -4}, where 2 and 0 are special, give words {b, c} and scores {-2, -4}.
    if (vocabulary_->IsSpecialWordID(next_ids[i])) continue;
    if (!vocabulary_->GetWordString(next_ids[i], &word)) {
      LOG(ERROR) << "Getting the word string for ID " << next_ids[i] << "failed";
      // Stops at the first id without a string and keeps the words found before it.
      break;
    }
    words->push_back(word);
    scores->push_back(next_scores[i]);
  }
}

absl::optional<float> LstmModel::EvaluateSequence(const std::vector<std::string>& words) {
  // An empty word list gives no value rather than a score for the sentence start alone.
  if (vocabulary_ == nullptr || raw_lstm_ == nullptr || words.empty()) return absl::nullopt;
  std::vector<float> scores;
  if (!raw_lstm_->Evaluate(ContextIds(words), &scores)) return absl::nullopt;
  float sum = 0.0f;
  // Sums every score the raw model wrote. With the test model, {a, b} gives -(id of a) - (id of
  // b).
  for (float score : scores) sum += score;
  return sum;
}

// The base class parses nothing, so a reload logs the parse failure and then the vocabulary
// failure.
bool LstmModel::ParseSetting(const std::string& /*setting*/, std::string* /*vocabulary_id*/,
                             std::string* /*model_id*/) {
  return false;
}

// Returning null makes RefreshLstmModelIfObsoleted reload to no models.
const std::string* LstmModel::GetSettingStr() {
  LOG(ERROR) << "Not implemented";
  return nullptr;
}

PredictionLstmModel::PredictionLstmModel(DataManagerInterface* data_manager,
                                         SettingManagerInterface* setting_manager,
                                         const std::string& engine_id, const std::string& user_id)
    : LstmModel(data_manager, setting_manager, engine_id, user_id, kPredictionSettingTypes, 1) {}

bool PredictionLstmModel::ParseSetting(const std::string& setting, std::string* vocabulary_id,
                                       std::string* model_id) {
  proto::PredictionLstmModelDataSetting parsed;
  if (!parsed.ParseFromString(setting)) return false;
  *vocabulary_id = parsed.vocabulary_data_id();
  *model_id = parsed.model_data_id();
  // Both values are stored once the proto parses, even if loading the models fails afterwards.
  set_setting_values(parsed.int_3(), parsed.float_4());
  return true;
}

const std::string* PredictionLstmModel::GetSettingStr() {
  // Reads the same setting type that kPredictionSettingTypes registers with the client.
  return setting_client().GetSetting(proto::PREDICTION_LSTM_MODEL_DATA_SETTING);
}

RerankLstmModel::RerankLstmModel(DataManagerInterface* data_manager,
                                 SettingManagerInterface* setting_manager,
                                 const std::string& engine_id, const std::string& user_id)
    : LstmModel(data_manager, setting_manager, engine_id, user_id, kRerankSettingTypes, 1) {}

bool RerankLstmModel::ParseSetting(const std::string& setting, std::string* vocabulary_id,
                                   std::string* model_id) {
  proto::RerankLstmModelDataSetting parsed;
  if (!parsed.ParseFromString(setting)) return false;
  *vocabulary_id = parsed.vocabulary_data_id();
  *model_id = parsed.model_data_id();
  // Rerank settings carry no extra values, so setting_count and setting_score stay 0.
  return true;
}

const std::string* RerankLstmModel::GetSettingStr() {
  // Reads only the rerank type, so a prediction setting is never seen by this class.
  return setting_client().GetSetting(proto::RERANK_LSTM_MODEL_DATA_SETTING);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

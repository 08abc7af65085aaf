// LstmModel: lets the input engine use a neural (LSTM) language model to predict the next words
// after the committed text (PredictionLstmModel) and to score candidate sentences for
// re-ranking (RerankLstmModel). It does not compute the network: it pairs a vocabulary (a
// WordIDTable) with a raw model (RawLstmModelInterface), both shared data models from the data
// manager, converts words to ids and back, and follows its setting.
//
//   PredictionLstmModel lstm(&data_manager, &setting_manager, engine_id, user_id);
//   lstm.RefreshData();                       // on every data refresh of the engine
//   if (lstm.Initialized()) lstm.Predict(context, &words, &scores, 20);
//
// The setting (a PredictionLstmModelDataSetting or RerankLstmModelDataSetting) names the data
// ids of the vocabulary and the raw model. The vocabulary must have its unknown-word and
// sentence-start ids set.
//
// Errors: nothing is returned as an error. A failed reload logs one error line and leaves the
// wrapper uninitialised; callers ask Initialized() first. The models stay alive while the
// wrapper holds them, even after the data manager withdraws them; the next RefreshData fetches
// them again. Thread-safety: used on the engine's thread only.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LSTM_MODEL_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LSTM_MODEL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/types/optional.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager_interface.h"
#include "i18n/input/engine/hmm/internal/storage/raw_lstm_model_interface.h"
#include "i18n/input/engine/hmm/internal/storage/setting_client.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager_interface.h"
#include "i18n/input/engine/hmm/internal/storage/word_id_table.h"
#include "i18n/input/engine/hmm/public/reffed_ptr.h"
#include "i18n/input/engine/hmm/public/tagged_refcounted_ptr.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class LstmModel : public SettingDelegate {
 public:
  // Follows the `type_count` setting types of engine `engine_id` and user `user_id`; holds no
  // models yet. The managers are not owned and must outlive the wrapper.
  LstmModel(DataManagerInterface* data_manager, SettingManagerInterface* setting_manager,
            const std::string& engine_id, const std::string& user_id,
            const proto::SettingType* setting_types, int type_count);
  ~LstmModel() override;
  LstmModel(const LstmModel&) = delete;
  LstmModel& operator=(const LstmModel&) = delete;

  // Reloads both models from `setting` (no models when it is empty).
  void OnSettingChanged(proto::SettingType type, const std::string& setting) override;

  // Fills `words` and `scores` (cleared first) with at most `count` predicted next words after
  // `context_words` and their scores, skipping the vocabulary's special ids. Without both
  // models, leaves the outputs untouched.
  virtual void Predict(const std::vector<std::string>& context_words,
                       std::vector<std::string>* words, std::vector<float>* scores, int count);
  // The sum of the raw model's scores for `words` after the sentence start; none without both
  // models, for no words or when the raw model fails.
  virtual absl::optional<float> EvaluateSequence(const std::vector<std::string>& words);

  // Re-reads the setting (reloading on a change) or, when nothing changed, reloads models that
  // are missing or that the data manager marked obsolete. True when it reloaded.
  bool RefreshData();
  // Reloads from the current setting unless both models are held and current; true when it
  // reloaded.
  bool RefreshLstmModelIfObsoleted();
  // Whether a raw model is held.
  virtual bool Initialized() const;

  // The two values of the prediction setting (0 unless PredictionLstmModel read one).
  int32_t setting_count() const { return setting_count_; }
  float setting_score() const { return setting_score_; }

 protected:
  // Reads the data ids of the vocabulary and the raw model from `setting`; false when it does
  // not parse. This version logs "Not implemented" at ERROR and answers false.
  virtual bool ParseSetting(const std::string& setting, std::string* vocabulary_id,
                            std::string* model_id);
  // The current setting text, or null. This version logs "Not implemented" and answers null.
  virtual const std::string* GetSettingStr();

  SettingClient& setting_client() { return setting_client_; }
  void set_setting_values(int32_t count, float score) {
    setting_count_ = count;
    setting_score_ = score;
  }

 private:
  using ModelPtr = refcount::reffed_ptr<TaggedRefcountedPtr<DataModelInterface>>;

  // Releases both models, then loads them as `setting` names (nothing when null or empty).
  void ReloadLstmModel(const std::string* setting);
  // The sentence-start id followed by the ids of `words`.
  std::vector<uint32_t> ContextIds(const std::vector<std::string>& words) const;

  SettingClient setting_client_;
  int32_t setting_count_ = 0;
  float setting_score_ = 0;
  std::string engine_id_;
  std::string user_id_;
  DataManagerInterface* data_manager_;
  ModelPtr vocabulary_model_;
  ModelPtr raw_model_;
  // The held models as their classes; null while not held.
  const WordIDTable* vocabulary_ = nullptr;
  RawLstmModelInterface* raw_lstm_ = nullptr;
};

// Follows PREDICTION_LSTM_MODEL_DATA_SETTING (a PredictionLstmModelDataSetting) and keeps its
// fields 3 and 4.
class PredictionLstmModel : public LstmModel {
 public:
  PredictionLstmModel(DataManagerInterface* data_manager, SettingManagerInterface* setting_manager,
                      const std::string& engine_id, const std::string& user_id);

 protected:
  bool ParseSetting(const std::string& setting, std::string* vocabulary_id,
                    std::string* model_id) override;
  const std::string* GetSettingStr() override;
};

// Follows RERANK_LSTM_MODEL_DATA_SETTING (a RerankLstmModelDataSetting).
class RerankLstmModel : public LstmModel {
 public:
  RerankLstmModel(DataManagerInterface* data_manager, SettingManagerInterface* setting_manager,
                  const std::string& engine_id, const std::string& user_id);

 protected:
  bool ParseSetting(const std::string& setting, std::string* vocabulary_id,
                    std::string* model_id) override;
  const std::string* GetSettingStr() override;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LSTM_MODEL_H_

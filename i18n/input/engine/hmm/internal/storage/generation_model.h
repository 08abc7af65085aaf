// GenerationModel: the GenerationModelInterface over the word dictionaries that a dictionary
// setting names, shared through the data manager, tuned by the generation-model setting.
//
//   GenerationModel model(&data_manager, &setting_manager, engine_id, user_id,
//                         proto::DECODING_DICTIONARY_DATA_SETTING);
//   model.RefreshData();  // the first load happens here
//   std::unique_ptr<GenerationModelInterface::WordIterator, DestroyDeleter> it(
//       model.GetWordIterator(DictionaryInterface::EXACT_MATCH));
//
// Entry ids are (member entry id << 8) | member index, so a model holds at most 256 members;
// later members are left out with an error line. A USER_DICTIONARY member must be a
// UserDictionary (its word count drives the interpolation quota); another model is left out with
// an error line. Members of type 1 to 3 contribute scores.
//
// Merging rules of one depth-first query: matches spelling the same word (same value string and
// the same full-word property) form one entry. A system match replaces the entry's system data
// when its value score is higher (on a tie, when its token score is not lower); a user match
// always writes the user score; an optional match keeps the best optional score. In token mode
// user and optional scores are relative to the entry's system token score.
//
// Breadth-first iterators collect the matches whose input path ends at the prepared vertex;
// matches spelling one word from one path start form one entry, which keeps the path of its best
// exact system match (or, without a system match, the heaviest path). With max_entry_count set in
// token mode, members are read best first by ranking score (ties to full-word dictionaries).
//
// Errors in the settings are logged at error severity and never stop the engine.
//
// Thread-safety: none; the model and its iterators belong to one engine thread. User
// dictionaries are read without their lock: this is sound only while no accessor edits them
// during a decode. An iterator works on the members that existed when it was made: after a
// refresh that changed a setting, destroy it and ask for a new one. The model must outlive its
// iterators.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_GENERATION_MODEL_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_GENERATION_MODEL_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/word_score_interpolator.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager_interface.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"
#include "i18n/input/engine/hmm/internal/storage/setting_client.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager_interface.h"
#include "i18n/input/engine/hmm/public/dictionary_interface.h"
#include "i18n/input/engine/hmm/public/reffed_ptr.h"
#include "i18n/input/engine/hmm/public/tagged_refcounted_ptr.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class GenerationModel : public GenerationModelInterface, public SettingDelegate {
 public:
  using DictionaryType = proto::DictionaryDataSetting::DictionaryType;
  using DictionarySetting = proto::GenerationModelSetting::DictionarySetting;

  // One member dictionary.
  struct Member {
    refcount::reffed_ptr<TaggedRefcountedPtr<DataModelInterface>> handle;
    const DictionaryInterface* dictionary = nullptr;
    DictionaryType type = proto::DictionaryDataSetting::UNKNOWN_DICTIONARY;
    proto::DataSourceType source = proto::UNKNOWN_SOURCE;
    std::string data_id;
    int interpolator_index = 0;
  };

  class DFSMergerIterator;
  class DFSManagerIterator;
  class ExactMatchValueIterator;
  class BFSMergerIterator;
  class BFSIteratorImpl;

  // Follows `dictionary_setting_type` and GENERATION_MODEL_SETTING of the engine for the user.
  // Loads nothing yet. Both managers must outlive the model.
  GenerationModel(DataManagerInterface* data_manager, SettingManagerInterface* setting_manager,
                  const std::string& engine_id, const std::string& user_id,
                  proto::SettingType dictionary_setting_type);
  ~GenerationModel() override;
  GenerationModel(const GenerationModel&) = delete;
  GenerationModel& operator=(const GenerationModel&) = delete;

  void OnSettingChanged(proto::SettingType type, const std::string& setting) override;
  // Re-reads the settings, reloads when a member became obsolete, recomputes the quota.
  void RefreshData();
  void ResetUserId(const std::string& user_id);
  // Gives every interpolator the user dictionaries' total count and each user member its share.
  void UpdateInterpolationQuota();

  TokenIterator* GetTokenIterator(DictionaryInterface::LookupType lookup) const override;
  WordIterator* GetWordIterator(DictionaryInterface::LookupType lookup) const override;
  BFSIterator* GetBFSTokenIterator(const BFSIteratorOptions& options) const override;
  BFSIterator* GetBFSWordIterator(const BFSIteratorOptions& options) const override;
  bool GetWord(uint64_t entry_id, std::string* word) const override;
  bool GetWordFingerprint(uint64_t entry_id, uint16_t* fingerprint) const override;
  int GetDictionaryNumber() const override { return static_cast<int>(members_.size()); }
  bool GetDictionaryDataId(int index, std::string* data_id) const override;
  int32_t GetDictionaryIndex(const std::string& data_id) const override;
  int GetPrimarySourceIndex(uint64_t entry_id) const override {
    return static_cast<int>(entry_id & 0xFF);
  }

  // Forwarded to member (entry_id & 0xFF) with entry_id >> 8; false for an unknown member.
  bool GetValue(uint64_t entry_id, std::string* value) const { return GetWord(entry_id, value); }
  bool GetKey(uint64_t entry_id, std::string* key) const;
  bool GetValueFingerprint(uint64_t entry_id, uint16_t* fingerprint) const {
    return GetWordFingerprint(entry_id, fingerprint);
  }

  const std::vector<Member>& members() const { return members_; }
  int interpolator_count() const { return static_cast<int>(interpolators_.size()); }
  const WordScoreInterpolator& interpolator(int index) const { return *interpolators_[index]; }
  // The interpolator of member `member_index` when it is not negative, else interpolator 0.
  const WordScoreInterpolator& InterpolatorOfMember(int member_index) const;
  // The setting of `data_id`, or null.
  const DictionarySetting* FindDictionarySetting(const std::string& data_id) const;
  uint32_t user_word_id() const { return user_word_id_; }
  // The score a one-byte score code stands for.
  float DecodeScore(uint8_t code) const { return -quantizer_.Decode(code); }

 private:
  void ReloadDictionaryData(const std::string& setting);
  void ReloadGenerationModelSetting(const std::string& setting);
  void ReleaseDictionaries();
  void UpdateBaseCount();
  void UpdateInterpolatorSetting();
  void RefreshDictionaryDataIfObsoleted();
  const Member* MemberOf(uint64_t entry_id) const;

  DataManagerInterface* data_manager_;
  proto::SettingType dictionary_setting_type_;
  proto::SettingType setting_types_[2];
  Quantizer quantizer_;
  SettingClient setting_client_;
  std::vector<Member> members_;
  absl::flat_hash_map<std::string, int32_t> index_of_data_id_;
  std::vector<std::unique_ptr<WordScoreInterpolator>> interpolators_;
  std::map<std::string, DictionarySetting> dictionary_settings_;
  uint32_t user_word_id_ = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_GENERATION_MODEL_H_

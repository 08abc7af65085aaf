// WordScoreInterpolator: merges the system, user and optional dictionary scores of one generation
// model entry into its word score. ConvertDataSourceTypeToMask: the data-source bit of a
// dictionary's entries.
//
//   WordScoreInterpolator interpolator;
//   interpolator.UpdateQuota(total_user_entries);
//   interpolator.InterpolateWordScore(&entry);  // writes entry.word_score
//
// This is the interface the generation model relies on, with a simple score: the best of the
// present scores, the user score raised by the log share. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_WORD_SCORE_INTERPOLATOR_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_WORD_SCORE_INTERPOLATOR_H_

#include <algorithm>
#include <cstdint>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class WordScoreInterpolator {
 public:
  WordScoreInterpolator() = default;
  virtual ~WordScoreInterpolator() = default;

  // Sets the number of user entries the weights are made for.
  void UpdateQuota(uint64_t quota) { quota_ = quota; }
  uint64_t quota() const { return quota_; }
  void set_expected_prob_to_beat(float probability) { expected_prob_to_beat_ = probability; }
  float expected_prob_to_beat() const { return expected_prob_to_beat_; }

  // Writes entry->word_score from the entry's scores (kInvalidScore: absent).
  void InterpolateWordScore(GenerationModelInterface::EntryData* entry) const {
    using EntryData = GenerationModelInterface::EntryData;
    float best = EntryData::kInvalidScore;
    if (entry->system_score != EntryData::kInvalidScore) best = entry->system_score;
    if (entry->user_score != EntryData::kInvalidScore) {
      best = std::max(best, entry->user_score + log_share);
    }
    if (entry->optional_score != EntryData::kInvalidScore) {
      best = std::max(best, entry->optional_score);
    }
    entry->word_score = best;
  }

  // The user dictionary's share of all user entries, in the log domain; written by its owner.
  float log_share = 0.0f;

 private:
  uint64_t quota_ = 0;
  float expected_prob_to_beat_ = 0.0002f;
};

// SYSTEM_DICTIONARY 2, CONTACT_DICTIONARY 4, USER_DICTIONARY 8, PERSONAL_DICTIONARY 16, else 1.
inline uint32_t ConvertDataSourceTypeToMask(proto::DataSourceType type) {
  switch (type) {
    case proto::SYSTEM_DICTIONARY:
      return 2;
    case proto::CONTACT_DICTIONARY:
      return 4;
    case proto::USER_DICTIONARY:
      return 8;
    case proto::PERSONAL_DICTIONARY:
      return 16;
    default:
      return 1;
  }
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_WORD_SCORE_INTERPOLATOR_H_

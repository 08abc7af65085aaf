// WordScoreInterpolator: merges the system, user and optional dictionary scores of one generation
// model entry into its word score, a weighted log-sum-exp whose user weight grows with the number
// of entries the user dictionaries hold. Also here: FastLogSpaceAdd, the table-driven
// log-sum-exp of three values, and ConvertDataSourceTypeToMask, the data-source bit of a
// dictionary's entries.
//
//   WordScoreInterpolator interpolator;
//   interpolator.UpdateQuota(total_user_entries);
//   interpolator.set_log_user_share(std::log(this_dictionary_entries / total_user_entries));
//   interpolator.InterpolateWordScore(&entry);  // writes entry.word_score
//
// The generation model owns one interpolator per dictionary. The weights are kept as logarithms,
// so scoring an entry calls no library logarithm or exponential; only a change of the quota or
// of the expected probability recomputes them. Not thread-safe while being changed; const calls
// may run from any thread.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_WORD_SCORE_INTERPOLATOR_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_WORD_SCORE_INTERPOLATOR_H_

#include <cstdint>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"

namespace i18n_input {
namespace engine {

// ln(e^x + e^y + e^z), through FastMathClass's exp2 and log2 tables. A term more than 88 below
// the largest (past the exp2 table's range) adds nothing.
float FastLogSpaceAdd(float x, float y, float z);

namespace hmm {

class WordScoreInterpolator {
 public:
  // The score that stands for a missing dictionary score while interpolating.
  static constexpr float kMissingScore = -23.0f;

  // Weights for p = 0.0002 and a quota of 1.
  WordScoreInterpolator();
  virtual ~WordScoreInterpolator() = default;

  // Sets the total number of user-dictionary entries (0 counts as 1) and recomputes the weights
  // when it changed.
  void UpdateQuota(uint64_t quota);
  // Recomputes the weights unconditionally.
  void ForceUpdateQuota();
  // Sets the probability a user word is expected to beat; recomputes when it changed.
  void set_expected_prob_to_beat(float probability);

  // Writes entry->word_score from the entry's three scores (kInvalidScore: absent) and returns
  // it.
  float InterpolateWordScore(GenerationModelInterface::EntryData* entry) const;

  // ln(entries of this user dictionary / quota); 0 for a dictionary that is not a user
  // dictionary or when the user dictionaries are empty. Written by the generation model.
  void set_log_user_share(float share) { log_user_share_ = share; }
  float log_user_share() const { return log_user_share_; }

  uint64_t quota() const { return quota_; }
  float expected_prob_to_beat() const { return expected_prob_to_beat_; }
  float log_user_weight() const { return log_user_weight_; }
  float log_system_weight() const { return log_system_weight_; }
  float log_optional_weight() const { return log_optional_weight_; }

 private:
  void RecomputeWeights();

  float expected_prob_to_beat_;
  uint64_t quota_ = 1;  // never 0
  float log_user_weight_;
  float log_optional_base_weight_;
  float log_system_base_weight_;
  float log_system_weight_;
  float log_optional_weight_;
  float log_user_share_ = 0.0f;
};

// SYSTEM_DICTIONARY 2, CONTACT_DICTIONARY 4, USER_DICTIONARY 8, PERSONAL_DICTIONARY 16; 1 for
// UNKNOWN_SOURCE and any other value.
uint32_t ConvertDataSourceTypeToMask(proto::DataSourceType type);

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_WORD_SCORE_INTERPOLATOR_H_

/*
 * Combines three log-domain dictionary scores into one word score, ln(ws·e^s + wo·e^o + wu·e^u).
 * The weights are kept as logarithms, so each term is a plain addition before FastLogSpaceAdd. The
 * constructor, UpdateQuota, ForceUpdateQuota and set_expected_prob_to_beat all end in
 * RecomputeWeights. That method derives the user weight from the quota and the expected
 * probability and splits the rest between the system and optional weights. InterpolateWordScore
 * only reads those weights.
 */
#include "i18n/input/engine/hmm/internal/decoder/word_score_interpolator.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "i18n/input/engine/hmm/internal/storage/fast_math.h"

namespace i18n_input {
namespace engine {
namespace {

constexpr float kLog2E = 1.442695f;
constexpr float kLn2 = 0.6931472f;
// Below this difference to the largest term, e^d is under FastExp2's range and adds nothing.
constexpr float kNegligibleDifference = -88.0f;

// e^d is computed as 2^(d·log2 e) so that FastExp2 can serve it; any d below -88 returns 0 without
// reaching the table.
float ExpOfDifference(float difference) {
  if (difference < kNegligibleDifference) return 0.0f;
  return FastMathClass::FastExp2(difference * kLog2E);
}

// memcpy copies the bit pattern, which is the defined way in C++ to read uint32 bits as a float.
float FloatFromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

}  // namespace

// Factors out the largest argument L: ln(e^x + e^y + e^z) = L + ln(1 + e^(a−L) + e^(b−L)), so both
// exponents are at most 0 and the sum lies in [1, 3]. For x = y = z = 0 the sum is 3 and the
// result is ln 3 ≈ 1.0986.
float FastLogSpaceAdd(float x, float y, float z) {
  float largest, other1, other2;
  // Ties fall through to the later branches; which of two equal values becomes the largest does
  // not change the sum.
  if (x > y) {
    if (x > z) {
      largest = x, other1 = y, other2 = z;
    } else {
      largest = z, other1 = x, other2 = y;
    }
  } else if (y > z) {
    largest = y, other1 = x, other2 = z;
  } else {
    largest = z, other1 = x, other2 = y;
  }
  const float sum = 1.0f + ExpOfDifference(other1 - largest) + ExpOfDifference(other2 - largest);
  // ln(sum) = ln 2 · log2(sum), added to the largest value in one fused multiply-add.
  return std::fma(kLn2, FastMathClass::FastLog2(sum), largest);
}

namespace hmm {
namespace {

using EntryData = GenerationModelInterface::EntryData;

}  // namespace

WordScoreInterpolator::WordScoreInterpolator()
    : expected_prob_to_beat_(FloatFromBits(0x3951B717u)),
      log_optional_base_weight_(std::log(0.1667f)),
      log_system_base_weight_(std::log(0.8333f)) {
  RecomputeWeights();
}

void WordScoreInterpolator::UpdateQuota(uint64_t quota) {
  // An unchanged quota skips the logarithms; 0 is stored as 1 so the product pq never drops to
  // zero.
  if (quota == quota_) return;
  quota_ = quota == 0 ? 1 : quota;
  RecomputeWeights();
}

void WordScoreInterpolator::ForceUpdateQuota() {
  if (quota_ == 0) quota_ = 1;
  RecomputeWeights();
}

void WordScoreInterpolator::set_expected_prob_to_beat(float probability) {
  if (probability == expected_prob_to_beat_) return;
  expected_prob_to_beat_ = probability;
  if (quota_ == 0) quota_ = 1;
  RecomputeWeights();
}

void WordScoreInterpolator::RecomputeWeights() {
  const float q = static_cast<float>(quota_);
  const float p = expected_prob_to_beat_;
  // w = pq / (pq + 3). For q = 1 and p = 0.5 that is 0.5 / 3.5 = 1/7, and w climbs toward 1 as the
  // quota grows.
  const float user_weight = (p * q) / std::fma(q, p, 3.0f);
  log_user_weight_ = std::log(user_weight);
  // The system and optional weights share 1 − w in their fixed base proportions; since the two
  // base weights sum to 1, the three weights sum to 1.
  const float log_rest = std::log(1.0f - user_weight);
  log_system_weight_ = log_system_base_weight_ + log_rest;
  log_optional_weight_ = log_optional_base_weight_ + log_rest;
}

float WordScoreInterpolator::InterpolateWordScore(EntryData* entry) const {
  const auto present_or_missing = [](float score) {
    return score == EntryData::kInvalidScore ? kMissingScore : score;
  };
  const float system = present_or_missing(entry->system_score);
  const float optional = present_or_missing(entry->optional_score);
  // The user share is added only to a present user score; a missing one stays at kMissingScore.
  const float user = entry->user_score == EntryData::kInvalidScore
                         ? kMissingScore
                         : entry->user_score + log_user_share_;
  entry->word_score = FastLogSpaceAdd(system + log_system_weight_,
                                      optional + log_optional_weight_, user + log_user_weight_);
  return entry->word_score;
}

// Each listed source maps to its own single bit; every other value falls to 1.
uint32_t ConvertDataSourceTypeToMask(proto::DataSourceType type) {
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

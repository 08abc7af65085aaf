/*
 * Checks the interpolator's weights after construction and after quota and probability changes. It
 * also checks the word scores written into entries, FastLogSpaceAdd against an exact
 * double-precision log-sum-exp, and the data-source mask table. Most expected scores are built
 * from the interpolator's own log weights, so they test how the scores are combined rather than
 * the constants.
 */
#include "i18n/input/engine/hmm/internal/decoder/word_score_interpolator.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "gtest/gtest.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using EntryData = GenerationModelInterface::EntryData;

// Builds an entry from its three scores in the order system, user, optional, which differs from
// the order in which InterpolateWordScore hands them to FastLogSpaceAdd.
EntryData Entry(float system, float user, float optional) {
  EntryData entry;
  entry.system_score = system;
  entry.user_score = user;
  entry.optional_score = optional;
  return entry;
}

// Reference log-sum-exp in double precision; the table-driven version is held to it within a
// tolerance.
float ExactLogSumExp(float x, float y, float z) {
  return static_cast<float>(std::log(std::exp(double{x}) + std::exp(double{y}) +
                                     std::exp(double{z})));
}

TEST(WordScoreInterpolatorTest, FreshWeightsAreThoseOfOneUserEntry) {
  WordScoreInterpolator interpolator;
  EXPECT_EQ(interpolator.quota(), 1u);
  EXPECT_FLOAT_EQ(interpolator.expected_prob_to_beat(), 0.0002f);
  // ln(p / (p + 3)) for the fresh quota of 1. The system and optional weights below are their base
  // logarithms plus the tiny ln(1 − w).
  EXPECT_NEAR(interpolator.log_user_weight(), -9.615872f, 1e-5);
  EXPECT_NEAR(interpolator.log_system_weight(), -0.1824282f, 1e-6);
  EXPECT_NEAR(interpolator.log_optional_weight(), -1.7916261f, 1e-6);
  EXPECT_EQ(interpolator.log_user_share(), 0.0f);
}

TEST(WordScoreInterpolatorTest, QuotaOfZeroCountsAsOne) {
  WordScoreInterpolator interpolator;
  interpolator.UpdateQuota(10000);
  EXPECT_EQ(interpolator.quota(), 10000u);
  // a = 2 / 5 for p = 0.0002 and q = 10000.
  EXPECT_NEAR(interpolator.log_user_weight(), std::log(0.4f), 1e-5);
  EXPECT_NEAR(interpolator.log_system_weight(), std::log(0.8333f) + std::log(0.6f), 1e-5);
  // 0 differs from the stored 1, so the quota is set to 1 and the weights return to their fresh
  // values.
  interpolator.UpdateQuota(0);
  EXPECT_EQ(interpolator.quota(), 1u);
  EXPECT_NEAR(interpolator.log_user_weight(), -9.615872f, 1e-5);
  // This equals the stored quota, so nothing is recomputed; ForceUpdateQuota then recomputes
  // anyway and must reach the same weight.
  interpolator.UpdateQuota(1);
  EXPECT_EQ(interpolator.quota(), 1u);
  interpolator.ForceUpdateQuota();
  EXPECT_NEAR(interpolator.log_user_weight(), -9.615872f, 1e-5);
}

TEST(WordScoreInterpolatorTest, ExpectedProbabilityRecomputesOnlyWhenItChanges) {
  WordScoreInterpolator interpolator;
  const float fresh = interpolator.log_user_weight();
  // Setting the value already held returns early, so the weight stays exactly equal.
  interpolator.set_expected_prob_to_beat(0.0002f);
  EXPECT_EQ(interpolator.log_user_weight(), fresh);
  interpolator.set_expected_prob_to_beat(0.5f);
  // a = 0.5 / 3.5.
  EXPECT_NEAR(interpolator.log_user_weight(), std::log(0.5f / 3.5f), 1e-5);
  EXPECT_EQ(interpolator.quota(), 1u);
}

TEST(WordScoreInterpolatorTest, InterpolatesThePresentScores) {
  WordScoreInterpolator interpolator;
  constexpr float kNone = EntryData::kInvalidScore;
  struct Case {
    EntryData entry;
    float want;
    const char* what;
  };
  const float a = std::exp(-9.615872f);
  const std::vector<Case> cases = {
      {Entry(-5.0f, kNone, kNone), -5.0f + std::log(0.8333f * (1 - a)), "system only"},
      {Entry(kNone, kNone, kNone), -23.0f + std::log(0.8333f + 0.1667f + a), "none present"},
      {Entry(-5.0f, -2.0f, -4.0f),
       ExactLogSumExp(-5.0f + interpolator.log_system_weight(),
                      -4.0f + interpolator.log_optional_weight(),
                      -2.0f + interpolator.log_user_weight()),
       "all three"},
  };
  for (Case c : cases) {
    const float got = interpolator.InterpolateWordScore(&c.entry);
    EXPECT_NEAR(got, c.want, 2e-3) << c.what;
    EXPECT_EQ(c.entry.word_score, got) << c.what;
  }
  EntryData system_only = Entry(-5.0f, kNone, kNone);
  // Pins the same case to a fixed number: -5 + ln(0.8333) ≈ -5.18.
  EXPECT_NEAR(interpolator.InterpolateWordScore(&system_only), -5.18f, 0.005f);
}

TEST(WordScoreInterpolatorTest, UserShareRaisesOnlyAPresentUserScore) {
  WordScoreInterpolator interpolator;
  interpolator.UpdateQuota(10000);
  EntryData user = Entry(EntryData::kInvalidScore, -3.0f, EntryData::kInvalidScore);
  const float without_share = interpolator.InterpolateWordScore(&user);
  // ln 0.5 halves the user term's weight, so the score of an entry whose only real score is the
  // user one must fall.
  interpolator.set_log_user_share(std::log(0.5f));
  const float with_share = interpolator.InterpolateWordScore(&user);
  EXPECT_NEAR(with_share, ExactLogSumExp(-23.0f + interpolator.log_system_weight(),
                                         -23.0f + interpolator.log_optional_weight(),
                                         -3.0f + std::log(0.5f) + interpolator.log_user_weight()),
              2e-3);
  EXPECT_LT(with_share, without_share);
  EntryData absent = Entry(-5.0f, EntryData::kInvalidScore, EntryData::kInvalidScore);
  const float share_ignored = interpolator.InterpolateWordScore(&absent);
  // Resetting the share leaves a score without a user part unchanged, as shown by equality with
  // the score computed under the share.
  interpolator.set_log_user_share(0.0f);
  EXPECT_EQ(interpolator.InterpolateWordScore(&absent), share_ignored)
      << "the share is not added to the stand-in of a missing user score";
}

TEST(FastLogSpaceAddTest, ApproximatesTheLogOfTheSum) {
  struct Case {
    float x, y, z;
  };
  for (const Case& c : std::vector<Case>{{0.0f, 0.0f, 0.0f},
                                         {-1.0f, -2.0f, -3.0f},
                                         {-30.0f, -1.5f, -7.25f},
                                         {-4.0f, -4.0f, -60.0f},
                                         {3.0f, -2.0f, 10.0f}}) {
    EXPECT_NEAR(FastLogSpaceAdd(c.x, c.y, c.z), ExactLogSumExp(c.x, c.y, c.z), 1e-3)
        << c.x << " " << c.y << " " << c.z;
  }
}

TEST(FastLogSpaceAddTest, TermsFarBelowTheLargestAddNothing) {
  // Differences of -99 and below are under -88, so the smaller terms give 0, the sum is exactly 1,
  // and its log2 must come out as exactly 0.
  EXPECT_EQ(FastLogSpaceAdd(-1.0f, -100.0f, -500.0f), -1.0f);
  EXPECT_EQ(FastLogSpaceAdd(-1000.0f, 5.0f, -1000.0f), 5.0f);
  // Differences near -1e30 take the early return instead of reaching FastExp2, so no NaN comes
  // out.
  EXPECT_FALSE(std::isnan(FastLogSpaceAdd(-1e30f, 0.0f, -1e30f)));
}

TEST(ConvertDataSourceTypeToMaskTest, Table) {
  struct Case {
    int type;
    uint32_t mask;
  };
  // 7 is outside the listed types and must fall to the default mask 1.
  for (const Case& c : std::vector<Case>{{proto::UNKNOWN_SOURCE, 1},
                                         {proto::SYSTEM_DICTIONARY, 2},
                                         {proto::USER_DICTIONARY, 8},
                                         {proto::CONTACT_DICTIONARY, 4},
                                         {proto::PERSONAL_DICTIONARY, 16},
                                         {7, 1}}) {
    EXPECT_EQ(ConvertDataSourceTypeToMask(static_cast<proto::DataSourceType>(c.type)), c.mask)
        << "type " << c.type;
  }
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

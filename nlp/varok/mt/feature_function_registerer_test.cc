#include "nlp/varok/mt/feature_function_registerer.h"

#include <string>

#include "gtest/gtest.h"

namespace varok_mt {
namespace {

TEST(FeatureFunctionRegistererDeathTest, DuplicateNamesAndAliasesDie) {
  EXPECT_DEATH(
      {
        FeatureFunctionRegisterer first("OfflinePhrase", "OFFLINE_PHRASE", __FILE__, 0, nullptr);
        FeatureFunctionRegisterer second("OfflinePhrase", "PHRASE_TWO", __FILE__, 0, nullptr);
      },
      "Object OfflinePhrase is defined in multiple files\\.");
  EXPECT_DEATH(
      {
        FeatureFunctionRegisterer first("OfflinePhrase", "OFFLINE_PHRASE", __FILE__, 0, nullptr);
        FeatureFunctionRegisterer second("OtherPhrase", "OFFLINE_PHRASE", __FILE__, 0, nullptr);
      },
      "Alias OFFLINE_PHRASE registered twice\\.");
}

TEST(FeatureFunctionRegistererDeathTest, NamesAreNotAliases) {
  EXPECT_DEATH(
      {
        FeatureFunctionRegisterer phrase("OfflinePhrase", "OFFLINE_PHRASE", __FILE__, 0, nullptr);
        FeatureFunctionRegisterer::CreateByAlias("OfflinePhrase", FFSpec_FF());
      },
      "Undefined alias \"OfflinePhrase\"");
}

TEST(FeatureFunctionRegistererDeathTest, DestroyedRegistrationIsUndefined) {
  EXPECT_DEATH(
      {
        {
          FeatureFunctionRegisterer phrase("Ephemeral", "EPHEMERAL", __FILE__, 0, nullptr);
        }
        FeatureFunctionRegisterer::GetByAlias("EPHEMERAL");
      },
      "Undefined alias \"EPHEMERAL\"");
}

TEST(FeatureFunctionRegistererTest, LookupFindsTheRegisteredFactory) {
  FeatureFunctionRegisterer registration("Lookup", "LOOKUP", __FILE__, 0, nullptr);
  // A null function registers an empty factory.
  EXPECT_FALSE(FeatureFunctionRegisterer::GetByAlias("LOOKUP"));
}

}  // namespace
}  // namespace varok_mt

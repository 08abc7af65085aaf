#include "nlp/varok/mt/feature_function_registerer.h"

#include <string>

#include "gtest/gtest.h"

namespace varok_mt {
namespace {

TEST(FeatureFunctionRegistererDeathTest, DuplicateNamesAndAliasesDie) {
  // The decoder library registers "OfflinePhrase" under "OFFLINE_PHRASE" at start-up.
  EXPECT_DEATH(FeatureFunctionRegisterer("OfflinePhrase", "PHRASE_TWO", __FILE__, 0, nullptr),
               "Object OfflinePhrase is defined in multiple files\\.");
  EXPECT_DEATH(FeatureFunctionRegisterer("OtherPhrase", "OFFLINE_PHRASE", __FILE__, 0, nullptr),
               "Alias OFFLINE_PHRASE registered twice\\.");
}

TEST(FeatureFunctionRegistererDeathTest, NamesAreNotAliases) {
  // "OfflinePhrase" is registered by the decoder library under the alias "OFFLINE_PHRASE".
  EXPECT_DEATH(FeatureFunctionRegisterer::CreateByAlias("OfflinePhrase", FFSpec_FF()),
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

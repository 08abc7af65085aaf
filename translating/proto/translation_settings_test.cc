/*
 * Exercises settings messages and two extension hosts by round-tripping them through their
 * serialized bytes. The tests check that a closed enum keeps unlisted values as unknown bytes,
 * that clearing a oneof leaves nothing to serialize, the enum helper functions, extension round
 * trips, and presence on a false bool.
 */
#include <string>

#include "gtest/gtest.h"
#include "translate/text_translation/retranslation.pb.h"
#include "translating/frontend/experimental_feature_config.pb.h"
#include "translating/proto/translation_settings.pb.h"

namespace {

TEST(TranslationSettingsTest, UnlistedEnumValuesStayUnknown) {
  translating::Blob2BlobContext context;
  // 18 is field 3 as a varint; 5 is not a listed hallucination type, so it stays unknown and is
  // re-written, while 4 is accepted.
  ASSERT_TRUE(context.ParseFromString("\x18\x05"));
  EXPECT_FALSE(context.has_hallucination_type());
  EXPECT_EQ(context.SerializeAsString(), "\x18\x05");
  ASSERT_TRUE(context.ParseFromString("\x18\x04"));
  EXPECT_EQ(context.hallucination_type(), translating::HALLUCINATION_TYPE_REPETITION);
}

TEST(TranslationSettingsTest, ClearingTheOneofEmptiesTheSettings) {
  translating::RewriterSettings settings;
  auto* formality = new translating::FormalitySettings;
  formality->set_formality_level(translating::FORMALITY_FORMAL);
  // set_allocated passes ownership of the heap object to settings, so nothing deletes it here;
  // clear_custom_config frees it and leaves the oneof unset with zero bytes to write.
  settings.set_allocated_formality_settings(formality);
  EXPECT_TRUE(settings.has_formality_settings());
  settings.clear_custom_config();
  EXPECT_EQ(settings.custom_config_case(), translating::RewriterSettings::CUSTOM_CONFIG_NOT_SET);
  EXPECT_EQ(settings.ByteSizeLong(), 0u);
}

TEST(TranslationSettingsTest, EnumFunctions) {
  // FormalityLevel accepts 2 but rejects 3.
  EXPECT_TRUE(translating::FormalityLevel_IsValid(2));
  EXPECT_FALSE(translating::FormalityLevel_IsValid(3));
  EXPECT_EQ(translating::RewriterType_Name(translating::REWRITER_TYPE_FORMALITY),
            "REWRITER_TYPE_FORMALITY");
  translating::HallucinationDetectionState state;
  EXPECT_TRUE(translating::HallucinationDetectionState_Parse(
      "HALLUCINATION_DETECTION_STATE_DETECTED", &state));
  EXPECT_EQ(state, translating::HALLUCINATION_DETECTION_STATE_DETECTED);
}

TEST(TranslationSettingsTest, RewriterContextIsAnExperimentalFeature) {
  translating::RewriterContext context;
  context.add_rewriter_settings()->mutable_formality_settings()->set_formality_level(
      translating::FORMALITY_INFORMAL);
  translating::frontend::ExperimentalFeatureConfig config;
  *config.MutableExtension(translating::RewriterContext::rewriter_context) = context;
  translating::frontend::ExperimentalFeatureConfig parsed;
  ASSERT_TRUE(parsed.ParseFromString(config.SerializeAsString()));
  ASSERT_TRUE(parsed.HasExtension(translating::RewriterContext::rewriter_context));
  EXPECT_EQ(parsed.GetExtension(translating::RewriterContext::rewriter_context)
                .rewriter_settings(0)
                .formality_settings()
                .formality_level(),
            translating::FORMALITY_INFORMAL);
  // An empty unknown-field set shows the parsed bytes were matched to the extension rather than
  // kept as raw bytes.
  EXPECT_TRUE(parsed.unknown_fields().empty());
}

TEST(TranslationSettingsTest, RetranslationIsARequestExtension) {
  translate::text_translation::TranslateRequestExtensionSet set;
  // MutableExtension creates the Retranslation submessage in place on the set.
  set.MutableExtension(translate::text_translation::Retranslation::retranslation)
      ->set_previous_translation("hallo");
  translate::text_translation::TranslateRequestExtensionSet parsed;
  ASSERT_TRUE(parsed.ParseFromString(set.SerializeAsString()));
  EXPECT_EQ(parsed.GetExtension(translate::text_translation::Retranslation::retranslation)
                .previous_translation(),
            "hallo");
  // Field 1005, length-delimited: tag bytes 0xea 0x3e.
  EXPECT_EQ(set.SerializeAsString().substr(0, 2), "\xea\x3e");
}

TEST(TranslationSettingsTest, ServedModelCarriesItsFields) {
  translating::ServedModel model;
  model.set_is_default(false);
  model.add_tags("a");
  translating::ServedModel parsed;
  ASSERT_TRUE(parsed.ParseFromString(model.SerializeAsString()));
  // has_is_default is still true after the round trip, so a false value with presence is written
  // and read back.
  EXPECT_TRUE(parsed.has_is_default());
  EXPECT_EQ(parsed.tags(0), "a");
}

}  // namespace

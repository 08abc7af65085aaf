/*
 * Checks the wire encoding of Metric, TranslationContext, StyledWord and related debug and enum
 * types by comparing serialized bytes with expected hex strings through WireHex and WireBytes. The
 * cases show which defaults are omitted, how invalid UTF-8 fails a parse yet is written with a
 * logged error, and how unknown fields and closed-enum values outside the listed set are kept as
 * unknown bytes after the known fields. They also show how StyledWord's required text decides
 * whether an enclosing context is initialised, and that a rewriter-context extension on
 * ExperimentalFeatureConfig is recognised by its field number.
 */
#include "translating/proto/translation_context.pb.h"

#include <cmath>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/nmt/server/supported_features.pb.h"
#include "testing/proto_wire_bytes.h"
#include "translating/frontend/experimental_feature_config.pb.h"
#include "translating/proto/metric.pb.h"
#include "translating/proto/styled_word.pb.h"
#include "translating/proto/translation_settings.pb.h"

namespace {

using ::testing::ElementsAre;
using ::testing_util::WireBytes;
using ::testing_util::WireHex;

TEST(MetricTest, WritesOnlyWhatDiffersFromZero) {
  nlp::nmt::translator::Metric metric;
  metric.set_name("abc");
  metric.set_value(0.0f);
  metric.set_bool_field_3(false);
  // name is field 1; a zero value and a false bool_field_3 are defaults and are left out.
  EXPECT_EQ(WireHex(metric), "0a 03 61 62 63");
  metric.set_value(-0.0f);
  // -0.0f is not the zero bit pattern, so value is written as field 2, 32-bit (tag 0x15).
  EXPECT_EQ(WireHex(metric), "0a 03 61 62 63 15 00 00 00 80");

  nlp::nmt::translator::Metric parsed;
  ASSERT_TRUE(parsed.ParseFromString(metric.SerializeAsString()));
  EXPECT_TRUE(std::signbit(parsed.value()));

  // Options have explicit presence: an empty Any is written.
  nlp::nmt::translator::Metric with_options;
  with_options.mutable_options();
  EXPECT_EQ(WireHex(with_options), "a2 06 00");
}

TEST(MetricTest, TextFieldsAreUtf8Checked) {
  testing_util::ScopedProtobufLogCapture log;
  nlp::nmt::translator::Metric parsed;
  // Tag 0x22 is summary, field 4, and 0xff there fails the parse.
  EXPECT_FALSE(parsed.ParseFromString(WireBytes("22 01 ff")));
  // Invalid text in name (field 1) fails too: c3 needs a continuation byte and 0x28 is not one.
  EXPECT_FALSE(parsed.ParseFromString(WireBytes("0a 02 c3 28")));
  // c3 a9 is a valid two-byte sequence and is accepted unchanged.
  ASSERT_TRUE(parsed.ParseFromString(WireBytes("22 02 c3 a9")));
  EXPECT_EQ(parsed.summary(), "\xc3\xa9");

  // Writing invalid text logs the field's full name and writes the bytes all the same.
  nlp::nmt::translator::Metric metric;
  metric.set_summary("\xff");
  EXPECT_EQ(WireHex(metric), "22 01 ff");
  // There are three errors in all, one for each failed parse, then the write as the last.
  ASSERT_EQ(log.errors().size(), 3u);
  EXPECT_NE(log.errors()[2].find("nlp.nmt.translator.Metric.summary"), std::string::npos);
}

TEST(MetricTest, UnknownFieldsAreKeptInOrder) {
  nlp::nmt::translator::Metric metric;
  ASSERT_TRUE(metric.ParseFromString(WireBytes("28 02 0a 01 61 f0 06 01")));
  // Fields 5 (tag 28) and 110 (f0 06: 0x70 + 6*128 = 880, and 880 >> 3 = 110) are unknown; on
  // writing, the known name comes first and the unknowns follow in arrival order.
  EXPECT_EQ(WireHex(metric), "0a 01 61 28 02 f0 06 01");
  EXPECT_EQ(metric.GetTypeName(), "nlp.nmt.translator.Metric");
}

TEST(TranslationContextTest, ClosedEnumKeepsRejectedValueAsUnknownBytes) {
  translating::TranslationContext context;
  // The closed enum on field 1 rejects 6, so has_enum_field_1 stays false and the record is kept
  // as unknown bytes; 42 00 is an empty stochastic_beam_search in field 8.
  ASSERT_TRUE(context.ParseFromString(WireBytes("08 06 42 00")));
  EXPECT_FALSE(context.has_enum_field_1());
  EXPECT_TRUE(context.has_stochastic_beam_search());
  EXPECT_EQ(WireHex(context), "42 00 08 06");

  // ParseFromString clears the message first, and 5 is a listed value, so it is accepted.
  ASSERT_TRUE(context.ParseFromString(WireBytes("08 05")));
  EXPECT_EQ(context.enum_field_1(), translating::CARRIED_CODE_SIX_5);

  translating::GenderContext gender;
  // The gender, settings and alignment enums reject 7, 4 and 3 in the same way, and the
  // alignment's rejected record is written back as received.
  ASSERT_TRUE(gender.ParseFromString(WireBytes("18 07")));
  EXPECT_FALSE(gender.has_enum_field_3());
  translating::GenderFeatureSettings settings;
  ASSERT_TRUE(settings.ParseFromString(WireBytes("08 04")));
  EXPECT_FALSE(settings.has_gender_in_context_approach());
  translating::SentenceAlignmentDebugInfo alignment;
  ASSERT_TRUE(alignment.ParseFromString(WireBytes("08 03")));
  EXPECT_FALSE(alignment.has_aligner_type());
  EXPECT_EQ(WireHex(alignment), "08 03");
}

TEST(TranslationContextTest, EveryFieldRoundTrips) {
  translating::TranslationContext context;
  context.set_enum_field_1(translating::CARRIED_CODE_SIX_2);
  context.add_supplemental_entities()->set_source_text("a");
  translating::GenderContext* gender = context.mutable_gender_context();
  gender->mutable_gender_feature_settings()->set_gender_in_context_approach(
      translating::GENDER_IN_CONTEXT_TAGGING);
  gender->mutable_gender_ambiguity_annotated_sentence()->set_text("t");
  gender->add_preceding_text()->set_text_field_1("w");
  context.mutable_retranslation()->set_previous_translation("p");
  context.add_supplemental_sources()->set_text("s");
  context.mutable_stochastic_beam_search()->set_num_samples(2);
  context.mutable_rewriter_context()->add_rewriter_settings();
  context.mutable_blob2blob_context()->set_fallback_used(true);
  // Field 3, gender_context, is 14 bytes: settings with approach value 3, the annotated sentence
  // with text "t", and the preceding word "w" as field 4. Then come retranslation (field 4), a
  // supplemental source with its text in field 2, num_samples 2 (field 8, inner field 2), one
  // empty rewriter setting (field 9) and fallback_used true (field 10, inner field 4).
  const std::string hex =
      "08 02 12 03 0a 01 61 1a 0e 0a 02 08 03 12 03 0a 01 74 22 03 0a 01 77 22 03 0a 01 70 "
      "2a 03 12 01 73 42 02 10 02 4a 02 0a 00 52 02 20 01";
  EXPECT_EQ(WireHex(context), hex);
  translating::TranslationContext parsed;
  ASSERT_TRUE(parsed.ParseFromString(WireBytes(hex)));
  EXPECT_EQ(parsed.gender_context().preceding_text(0).text_field_1(), "w");
  EXPECT_EQ(WireHex(parsed), hex);

  parsed.clear_gender_context();
  parsed.clear_supplemental_entities();
  parsed.clear_retranslation();
  parsed.clear_supplemental_sources();
  parsed.clear_stochastic_beam_search();
  parsed.clear_rewriter_context();
  parsed.clear_blob2blob_context();
  // With every message field cleared only the enum remains.
  EXPECT_EQ(WireHex(parsed), "08 02");
}

TEST(TranslationContextTest, StyledWordWithoutItsRequiredTextLeavesTheContextUninitialised) {
  translating::TranslationContext context;
  StyledWord* word = context.mutable_gender_context()->add_preceding_text();
  word->set_bool_field_3(true);
  // text_field_1 is required in StyledWord, so setting another field alone leaves the whole
  // context uninitialised.
  EXPECT_FALSE(context.IsInitialized());
  const std::string bytes = context.SerializePartialAsString();
  translating::TranslationContext parsed;
  EXPECT_FALSE(parsed.ParseFromString(bytes));
  ASSERT_TRUE(parsed.ParsePartialFromString(bytes));
  EXPECT_TRUE(parsed.gender_context().preceding_text(0).bool_field_3());
  // An empty string meets the requirement, because presence is checked and not content.
  word->set_text_field_1("");
  EXPECT_TRUE(context.IsInitialized());
  EXPECT_TRUE(parsed.ParseFromString(context.SerializeAsString()));
}

TEST(StyledWordTest, Encodings) {
  StyledWord word;
  word.set_text_field_1("\xff");
  word.add_fixed32_field_2(1);
  word.add_fixed32_field_2(2);
  word.set_float_field_7(-0.0f);
  word.set_int32_field_8(-2);
  word.set_bool_field_11(false);
  // fixed32_field_2 is written unpacked, one tag 0x15 record per value; -0.0f goes out as field 7,
  // -2 as field 8 takes ten sign-extended varint bytes, and false in bool_field_11 is still
  // written as 58 00.
  EXPECT_EQ(WireHex(word),
            "0a 01 ff 15 01 00 00 00 15 02 00 00 00 3d 00 00 00 80 "
            "40 fe ff ff ff ff ff ff ff ff 01 58 00");
  // The type name carries no package prefix.
  EXPECT_EQ(word.GetTypeName(), "StyledWord");
  EXPECT_FALSE(StyledWord_StyledWordTypes_IsValid(-1));
  EXPECT_EQ(StyledWord_StyledWordTypes_Name(StyledWord::DICTIONARY_PHRASES), "DICTIONARY_PHRASES");
}

TEST(TranslationEngineDebugInfoTest, PackedClosedEnumKeepsOnlyListedValues) {
  translating::TranslationEngineDebugInfo info;
  // A packed run, tag 0x1a for field 3, holding 1, 5 and 9.
  ASSERT_TRUE(info.ParseFromString(WireBytes("1a 03 01 05 09")));
  EXPECT_THAT(info.enum_field_3(),
              ElementsAre(translating::CARRIED_CODE_EIGHT_1, translating::CARRIED_CODE_EIGHT_5));
  // The 9 is kept as an unknown field after the known ones.
  EXPECT_EQ(WireHex(info), "1a 02 01 05 18 09");

  translating::TranslationEngineDebugInfo unpacked;
  // Unpacked records of 7, 0 and 8: 7 and 0 are listed and kept, while 8 is rejected.
  ASSERT_TRUE(unpacked.ParseFromString(WireBytes("18 07 18 00 18 08")));
  EXPECT_THAT(unpacked.enum_field_3(),
              ElementsAre(translating::CARRIED_CODE_EIGHT_7, translating::CARRIED_CODE_EIGHT_0));
  // The kept values are written packed, and the rejected 8 follows as its original unpacked
  // record.
  EXPECT_EQ(WireHex(unpacked), "1a 02 07 00 18 08");
}

TEST(TranslationEngineDebugInfoTest, FieldsAndClearers) {
  translating::TranslationEngineDebugInfo info;
  info.mutable_model_tracking()->add_text_field_3("x");
  info.set_bool_field_2(false);
  info.mutable_rewriter_details()->add_rewriter_translation_detail()->set_text_field_2("r");
  info.mutable_sentence_alignment_debug_info()->set_aligner_type(translating::LENGTH_ALIGNER);
  // Fields appear in number order: model_tracking with "x" in its field 3, the explicitly present
  // false bool (10 00), rewriter_details holding one detail with "r" in its field 2, and the
  // alignment info with aligner type 2.
  const std::string hex = "0a 03 1a 01 78 10 00 22 05 0a 03 12 01 72 2a 02 08 02";
  EXPECT_EQ(WireHex(info), hex);
  translating::TranslationEngineDebugInfo parsed;
  ASSERT_TRUE(parsed.ParseFromString(WireBytes(hex)));
  EXPECT_EQ(WireHex(parsed), hex);

  translating::RewriterTranslationDetails::RewriterTranslationDetail* detail =
      parsed.mutable_rewriter_details()->mutable_rewriter_translation_detail(0);
  detail->mutable_rewriter_settings();
  detail->mutable_status()->set_code(3);
  detail->clear_rewriter_settings();
  detail->clear_status();
  parsed.clear_model_tracking();
  parsed.clear_rewriter_details();
  // Clearing the detail's new sub-messages and then model_tracking and rewriter_details leaves
  // only the bool and the alignment info.
  EXPECT_EQ(WireHex(parsed), "10 00 2a 02 08 02");
  EXPECT_EQ(translating::RewriterTranslationDetails::RewriterTranslationDetail().GetTypeName(),
            "translating.RewriterTranslationDetails.RewriterTranslationDetail");
}

TEST(TranslationContextTest, EnumerationFunctions) {
  nlp::nmt::server::SupportedFeatures feature = nlp::nmt::server::UNSPECIFIED;
  // GENDER parses to 5, while the lowercase name fails and leaves the value unchanged.
  EXPECT_TRUE(nlp::nmt::server::SupportedFeatures_Parse("GENDER", &feature));
  EXPECT_EQ(feature, 5);
  EXPECT_FALSE(nlp::nmt::server::SupportedFeatures_Parse("gender", &feature));
  EXPECT_EQ(feature, 5);
  EXPECT_EQ(nlp::nmt::server::SupportedFeatures_Name(nlp::nmt::server::BLOB_TRANSLATION),
            "BLOB_TRANSLATION");

  // 3 is no listed AlignerType, so its name is empty.
  EXPECT_EQ(translating::AlignerType_Name(static_cast<translating::AlignerType>(3)), "");
  EXPECT_EQ(translating::AlignerType_Name(translating::WORD_ALIGNER), "WORD_ALIGNER");
  translating::GenderInContextApproach approach = translating::GENDER_IN_CONTEXT_NONE;
  // Parse needs a whole value name; a prefix fails and changes nothing.
  EXPECT_FALSE(translating::GenderInContextApproach_Parse("GENDER_IN_CONTEXT", &approach));
  EXPECT_EQ(approach, translating::GENDER_IN_CONTEXT_NONE);
  EXPECT_TRUE(translating::GenderInContextApproach_Parse("GENDER_IN_CONTEXT_CONCAT", &approach));
  EXPECT_EQ(approach, translating::GENDER_IN_CONTEXT_CONCAT);
  EXPECT_FALSE(translating::GenderInContextApproach_IsValid(4));
}

TEST(TranslationContextTest, RewriterContextExtensionIsRegistered) {
  // Field 487057670, length-delimited: a RewriterContext holding one empty RewriterSettings.
  const std::string extension = "b2 90 fd c1 0e 02 0a 00";
  translating::frontend::ExperimentalFeatureConfig config;
  ASSERT_TRUE(config.ParseFromString(WireBytes(extension)));
  // The extension is registered, so the record is decoded into it rather than kept as unknown.
  ASSERT_TRUE(config.HasExtension(translating::RewriterContext::rewriter_context));
  EXPECT_EQ(
      config.GetExtension(translating::RewriterContext::rewriter_context).rewriter_settings_size(),
      1);
  EXPECT_TRUE(config.unknown_fields().empty());
  // Writing emits the extension with its original bytes.
  EXPECT_EQ(WireHex(config), extension);

  // Field 487057671 is no extension of ours: it stays unknown.
  translating::frontend::ExperimentalFeatureConfig other;
  ASSERT_TRUE(other.ParseFromString(WireBytes("ba 90 fd c1 0e 02 0a 00")));
  EXPECT_FALSE(other.HasExtension(translating::RewriterContext::rewriter_context));
  EXPECT_EQ(other.unknown_fields().field_count(), 1);
  EXPECT_EQ(WireHex(other), "ba 90 fd c1 0e 02 0a 00");
}

}  // namespace

/*
 * Checks how the generated translation-result messages behave on the wire by building or parsing
 * each message and comparing its serialized bytes, written as spaced hex by WireHex and read back
 * by WireBytes. The tests cover declared defaults that getters report but serialization omits,
 * groups nested in AlternativeTranslations and TranslationHealthRequest, and required fields under
 * full versus partial parsing. They also cover closed enums that keep rejected values as unknown
 * bytes and the generated enum name, parse and validity helpers. Arena allocation, message-set
 * extensions and MergeFrom are exercised too, and each test builds its own messages, so no state
 * is shared between tests.
 */
#include "translating/proto/translation_result.pb.h"

#include <string>

#include "google/protobuf/arena.h"
#include "gtest/gtest.h"
#include "testing/proto_wire_bytes.h"
#include "translating/proto/schema_test_extensions.pb.h"
#include "translating/proto/translation_context.pb.h"

namespace {

using ::testing_util::WireBytes;
using ::testing_util::WireHex;

// These three messages declare non-zero defaults (true, 1, true), so the getters return them while
// the fields are unset, yet an unset field adds no bytes.
TEST(TranslationResultTest, DefaultsReadBackButAreNotWritten) {
  AlternativeTranslations alternatives;
  TranslationEngine engine;
  TranslationError error;
  EXPECT_TRUE(alternatives.bool_field_18());
  EXPECT_EQ(engine.int32_field_1(), 1);
  EXPECT_TRUE(error.bool_field_4());
  EXPECT_EQ(WireHex(alternatives), "");
  EXPECT_EQ(WireHex(engine), "");
  EXPECT_EQ(WireHex(error), "");

  // Setting a field explicitly gives it presence even when the value is false or 0, so it is
  // written: field 18 as a varint has tag (18<<3)|0 = 144, encoded 90 01, then the value 00.
  alternatives.set_bool_field_18(false);
  engine.set_int32_field_1(0);
  EXPECT_EQ(WireHex(alternatives), "90 01 00");
  EXPECT_EQ(WireHex(engine), "08 00");
  // Clear drops presence and brings back the declared default, not zero.
  alternatives.Clear();
  engine.Clear();
  EXPECT_TRUE(alternatives.bool_field_18());
  EXPECT_FALSE(alternatives.has_bool_field_18());
  EXPECT_EQ(engine.int32_field_1(), 1);
}

TEST(TranslationResultTest, GroupsAreWrittenBetweenTheirParentsFields) {
  AlternativeTranslations alternatives;
  alternatives.set_text_field_1("s");
  alternatives.set_fixed32_field_2(1);
  // Alternative is group field 3, so its start tag is (3<<3)|3 = 0x1b and its end tag (3<<3)|4 =
  // 0x1c; text_field_5 inside it is written as 2a 01 74.
  alternatives.add_alternative()->set_text_field_5("t");
  AlternativeTranslations::SrcUnicodeOffsets* offsets = alternatives.add_srcunicodeoffsets();
  offsets->set_int32_field_15(1);
  offsets->set_int32_field_16(2);
  alternatives.set_text_field_17("u");
  // Field 1, field 2, the Alternative group (0x1b ... 0x1c), the SrcUnicodeOffsets group
  // (0x73 ... 0x74), then field 17.
  const std::string hex = "0a 01 73 15 01 00 00 00 1b 2a 01 74 1c 73 78 01 80 01 02 74 8a 01 01 75";
  // Output follows field numbers rather than setter order, so each group lands between field 2 and
  // field 17 at its own number (3 and 14).
  EXPECT_EQ(WireHex(alternatives), hex);

  AlternativeTranslations parsed;
  ASSERT_TRUE(parsed.ParseFromString(WireBytes(hex)));
  ASSERT_EQ(parsed.alternative_size(), 1);
  EXPECT_EQ(parsed.alternative(0).text_field_5(), "t");
  ASSERT_EQ(parsed.srcunicodeoffsets_size(), 1);
  EXPECT_EQ(parsed.srcunicodeoffsets(0).int32_field_16(), 2);
  // Re-serializing the parsed message reproduces the input bytes exactly.
  EXPECT_EQ(WireHex(parsed), hex);
}

// Language_pair is group field 1 (0b opens it, 0c closes it), and its two fixed32 fields are
// written as four little-endian bytes each.
TEST(TranslationResultTest, HealthRequestPairIsAGroup) {
  TranslationHealthRequest request;
  TranslationHealthRequest::Language_pair* pair = request.add_language_pair();
  pair->set_fixed32_field_2(1);
  pair->set_fixed32_field_3(2);
  const std::string hex = "0b 15 01 00 00 00 1d 02 00 00 00 0c";
  EXPECT_EQ(WireHex(request), hex);
  TranslationHealthRequest parsed;
  ASSERT_TRUE(parsed.ParseFromString(WireBytes(hex)));
  EXPECT_EQ(parsed.language_pair(0).fixed32_field_3(), 2u);
}

TEST(TranslationResultTest, GroupFieldOutsideItsGroupStaysUnknownOfTheParent) {
  AlternativeTranslations parsed;
  // Field 15 (varint 5) before field 1: kept, and written after the known fields.
  ASSERT_TRUE(parsed.ParseFromString(WireBytes("78 05 0a 01 73")));
  EXPECT_EQ(parsed.srcunicodeoffsets_size(), 0);
  EXPECT_EQ(WireHex(parsed), "0a 01 73 78 05");
}

// Each case leaves out exactly one required field, so a full parse fails while a partial parse
// succeeds, reports the message as uninitialized and re-serializes the same bytes.
TEST(TranslationResultTest, MissingRequiredFieldsFailACompleteParseOnly) {
  struct Case {
    const char* what;
    const char* hex;
  };
  const Case cases[] = {
      {"no field 1", "15 01 00 00 00"},
      {"Alternative without field 5", "0a 01 73 1b 22 01 61 1c"},
      {"SrcUnicodeOffsets without field 16", "0a 01 73 73 78 01 74"},
      {"SrcUnicodeOffsets without field 15", "0a 01 73 73 80 01 01 74"},
  };
  for (const Case& c : cases) {
    AlternativeTranslations complete;
    EXPECT_FALSE(complete.ParseFromString(WireBytes(c.hex))) << c.what;
    AlternativeTranslations partial;
    EXPECT_TRUE(partial.ParsePartialFromString(WireBytes(c.hex))) << c.what;
    EXPECT_FALSE(partial.IsInitialized()) << c.what;
    // The expected bytes show that WireHex writes an uninitialized message unchanged.
    EXPECT_EQ(WireHex(partial), c.hex) << c.what;
  }

  TranslationHealthRequest request;
  // The pair lacks fixed32 field 3, so the request fails, and TranslationHealthCheck fails with
  // only field 2 but parses with only field 1.
  EXPECT_FALSE(request.ParseFromString(WireBytes("0b 15 01 00 00 00 0c")));
  TranslationHealthCheck check;
  EXPECT_FALSE(check.ParseFromString(WireBytes("12 01 61")));
  EXPECT_TRUE(check.ParseFromString(WireBytes("08 00")));
}

// A value outside a closed enum is not stored in the field; its raw varint goes to the unknown
// fields instead.
TEST(TranslationResultTest, ClosedEnumFieldsKeepRejectedValuesAsUnknownBytes) {
  BackendInfoInternal info;
  // 08 09 puts 9 into field 1, a value BackendTypeInternal does not list, so has_backend_type
  // stays false and the bytes survive re-serialization.
  ASSERT_TRUE(info.ParseFromString(WireBytes("08 09")));
  EXPECT_FALSE(info.has_backend_type());
  EXPECT_EQ(WireHex(info), "08 09");

  // Field 2 accepts 0 to 7: 3 and 7 stay, 8 and -1 become unknown bytes in the order met.
  ASSERT_TRUE(info.ParseFromString(
      WireBytes("10 03 10 08 10 ff ff ff ff ff ff ff ff ff 01 10 07 08 15")));
  // The trailing 08 15 gives field 1 a listed value, and it is accepted.
  EXPECT_EQ(info.backend_type(), BACKEND_CROSS_BRIDGED);
  ASSERT_EQ(info.enum_field_2_size(), 2);
  EXPECT_EQ(info.enum_field_2(0), translating::CARRIED_CODE_EIGHT_3);
  EXPECT_EQ(info.enum_field_2(1), translating::CARRIED_CODE_EIGHT_7);
  // Known fields come first in number order, then the two rejected field-2 values as unknown bytes
  // in the order they were read; -1 stays a ten-byte sign-extended varint.
  EXPECT_EQ(WireHex(info), "08 15 10 03 10 07 10 08 10 ff ff ff ff ff ff ff ff ff 01");

  // Alternative field 29: the 9 stays with the group, after its known fields.
  AlternativeTranslations alternatives;
  // e8 01 is field 29 as a varint (29<<3 = 232); the rejected 9 becomes an unknown field of the
  // group, so it is re-written inside the group before its end tag 1c.
  ASSERT_TRUE(alternatives.ParseFromString(WireBytes("0a 01 73 1b e8 01 09 2a 01 74 e8 01 03 1c")));
  const AlternativeTranslations::Alternative& alternative = alternatives.alternative(0);
  ASSERT_EQ(alternative.backend_types_size(), 1);
  EXPECT_EQ(alternative.backend_types(0), BACKEND_NMT);
  EXPECT_EQ(WireHex(alternatives), "0a 01 73 1b 2a 01 74 e8 01 03 e8 01 09 1c");

  // Field 31 accepts 0 to 5.
  ASSERT_TRUE(alternatives.ParseFromString(WireBytes("0a 01 73 1b 2a 01 74 f8 01 06 1c")));
  EXPECT_FALSE(alternatives.alternative(0).has_enum_field_31());
  ASSERT_TRUE(alternatives.ParseFromString(WireBytes("0a 01 73 1b 2a 01 74 f8 01 05 1c")));
  EXPECT_EQ(alternatives.alternative(0).enum_field_31(), translating::CARRIED_CODE_SIX_5);
}

// int32_field_1 is a plain int32 rather than an enum, so 7 is stored as a known value even though
// ENGINE_TYPE does not list it.
TEST(TranslationResultTest, IntegerFieldsKeepUnlistedCodes) {
  TranslationEngine engine;
  ASSERT_TRUE(engine.ParseFromString(WireBytes("08 07")));
  EXPECT_EQ(engine.int32_field_1(), 7);
  EXPECT_FALSE(TranslationEngine_ENGINE_TYPE_IsValid(7));
  EXPECT_EQ(WireHex(engine), "08 07");

  TranslationError error;
  // 0d is field 1 as fixed32, read little-endian, so 63 00 00 00 is 0x63 = 99.
  ASSERT_TRUE(error.ParseFromString(WireBytes("0d 63 00 00 00")));
  EXPECT_EQ(error.fixed32_field_1(), 99u);
}

// An empty string with presence is still written (0a 00); a0 01 is field 20 holding -1 as a
// ten-byte varint; e5 01 is field 28 as fixed32 ((28<<3)|5 = 229), stored little-endian, so
// 0x01020304 becomes 04 03 02 01.
TEST(TranslationResultTest, ScalarEncodings) {
  AlternativeTranslations alternatives;
  alternatives.set_text_field_1("");
  alternatives.set_int32_field_20(-1);
  alternatives.set_fixed32_field_28(0x01020304);
  EXPECT_EQ(WireHex(alternatives),
            "0a 00 a0 01 ff ff ff ff ff ff ff ff ff 01 e5 01 04 03 02 01");

  AlternativeTranslations::Alternative* alternative = alternatives.add_alternative();
  alternative->set_text_field_5("");
  alternative->set_float_field_6(1.0f);
  alternative->add_int32_field_26(1);
  alternative->add_int32_field_26(2);
  // Copying the alternative into a fresh parent isolates the group's bytes: 35 is field 6 as
  // fixed32 with 1.0f as 00 00 80 3f, and d0 01 is field 26.
  AlternativeTranslations only_group;
  *only_group.add_alternative() = *alternative;
  // Unpacked: one tag per element of field 26.
  EXPECT_EQ(WireHex(only_group), "1b 2a 00 35 00 00 80 3f d0 01 01 d0 01 02 1c");
}

// 0xff 0xfe is not valid UTF-8, yet the parse succeeds, the bytes round-trip and nothing is
// logged, so text_field_1 is not validated.
TEST(TranslationResultTest, TextFieldsAreNotCheckedForUtf8) {
  testing_util::ScopedProtobufLogCapture log;
  const std::string hex = "0a 02 ff fe";
  AlternativeTranslations alternatives;
  ASSERT_TRUE(alternatives.ParseFromString(WireBytes(hex)));
  EXPECT_EQ(alternatives.text_field_1(), "\xff\xfe");
  EXPECT_EQ(WireHex(alternatives), hex);
  EXPECT_TRUE(log.errors().empty());
}

// The message is built on an arena and parsed back into a heap message; the 100-byte string, the
// second repeated text and the explicit false for a field that defaults to true all survive.
TEST(TranslationResultTest, RopeFieldsLiveOnAnArena) {
  google::protobuf::Arena arena;
  TranslationError* error = google::protobuf::Arena::CreateMessage<TranslationError>(&arena);
  error->add_text_field_5(std::string(100, 'a'));
  error->add_text_field_6("b");
  error->set_bool_field_4(false);
  TranslationError parsed;
  ASSERT_TRUE(parsed.ParseFromString(error->SerializeAsString()));
  EXPECT_EQ(parsed.text_field_5(0).size(), 100u);
  EXPECT_EQ(parsed.text_field_6(0), "b");
  EXPECT_FALSE(parsed.bool_field_4());
}

TEST(TranslationResultTest, SentenceMappingChecksItsDebugRecords) {
  SentenceMapping mapping;
  mapping.set_backend_type(BACKEND_RAPID_RESPONSE);
  mapping.add_served_model()->set_model_name("m");
  translating::TranslationEngineDebugInfo* debug = mapping.add_translation_engine_debug_info();
  debug->set_bool_field_2(true);
  // 18 04 is backend_type (field 3) = 4, 32 03 is served_model (field 6) holding model_name, and
  // 3a 02 is the debug info (field 7) whose 10 01 is bool_field_2.
  EXPECT_EQ(WireHex(mapping), "18 04 32 03 0a 01 6d 3a 02 10 01");
  EXPECT_TRUE(mapping.IsInitialized());

  // A status whose message-set payload lacks a required field leaves the mapping uninitialised.
  util::StatusProto* status =
      debug->mutable_rewriter_details()->add_rewriter_translation_detail()->mutable_status();
  // MutableExtension creates an empty RequiredPayload, and its unset required value makes the
  // status, the rewriter detail and the whole mapping report uninitialized.
  translating::schema_test::RequiredPayload* payload = status->mutable_message_set()->MutableExtension(
      translating::schema_test::RequiredPayload::message_set_extension);
  EXPECT_FALSE(mapping.IsInitialized());
  SentenceMapping parsed;
  // Partial serialization writes the incomplete tree, and a full parse of those bytes fails
  // because the payload is still missing its field.
  EXPECT_FALSE(parsed.ParseFromString(mapping.SerializePartialAsString()));
  EXPECT_TRUE(parsed.ParsePartialFromString(mapping.SerializePartialAsString()));
  // With the payload's field set, the whole tree is initialized, so full serialization and full
  // parsing both succeed.
  payload->set_value(1);
  EXPECT_TRUE(mapping.IsInitialized());
  EXPECT_TRUE(parsed.ParseFromString(mapping.SerializeAsString()));

  // Clearing both repeated fields leaves only backend_type on the wire.
  mapping.clear_translation_engine_debug_info();
  mapping.clear_served_model();
  EXPECT_EQ(WireHex(mapping), "18 04");
}

TEST(TranslationResultTest, EnumerationFunctions) {
  // The range -3 to 25 covers negatives, the gap at 9, the gap from 11 to 19 and values past 21.
  for (int value = -3; value <= 25; ++value) {
    const bool listed = (value >= 0 && value <= 8) || value == 10 || value == 20 || value == 21;
    EXPECT_EQ(BackendTypeInternal_IsValid(value), listed) << value;
  }
  // Name returns an empty string for a value that has no enumerator.
  EXPECT_EQ(BackendTypeInternal_Name(static_cast<BackendTypeInternal>(9)), "");
  EXPECT_EQ(BackendTypeInternal_Name(BACKEND_SHORT_TEXT_TRANSLATION_OTHER),
            "BACKEND_SHORT_TEXT_TRANSLATION_OTHER");
  BackendTypeInternal backend = BACKEND_C2C;
  // Parse matches names exactly and is case-sensitive, and a failed parse leaves the output
  // variable unchanged.
  EXPECT_FALSE(BackendTypeInternal_Parse("backend_nmt", &backend));
  EXPECT_FALSE(BackendTypeInternal_Parse("BACKEND_NMT ", &backend));
  EXPECT_EQ(backend, BACKEND_C2C);
  EXPECT_TRUE(BackendTypeInternal_Parse("BACKEND_NMT", &backend));
  EXPECT_EQ(backend, BACKEND_NMT);

  EXPECT_EQ(TranslationError_ERROR_CODE_Name(TranslationError::ERROR_WRONG_LANGUAGE_HALLUCINATION),
            "ERROR_WRONG_LANGUAGE_HALLUCINATION");
  EXPECT_FALSE(TranslationError_ERROR_CODE_IsValid(19));
  EXPECT_EQ(TranslationContentType_CONTENT_TYPE_Name(TranslationContentType::CONTENT_XML),
            "CONTENT_XML");
  EXPECT_EQ(TranslationEngine_ENGINE_TYPE_Name(TranslationEngine::ENGINE_SYSTRAN),
            "ENGINE_SYSTRAN");
  SourceAnnotation::ANNOTATION_TYPE annotation;
  EXPECT_TRUE(SourceAnnotation_ANNOTATION_TYPE_Parse("ANNOTATION_HTML_UNNESTED_SPANS", &annotation));
  // Parse stores the numeric value, so the annotation reads back as 4 and the direction below as
  // 3.
  EXPECT_EQ(annotation, 4);
  WordAlignmentInternal::AlignmentDirection direction;
  EXPECT_TRUE(WordAlignmentInternal_AlignmentDirection_Parse("ALIGNMENT_DIRECTION_BOTH", &direction));
  EXPECT_EQ(direction, 3);
  EXPECT_FALSE(WordAlignmentInternal_AlignmentDirection_IsValid(4));
  EXPECT_EQ(NMTLevel_Name(NMT_LAUNCHED), "NMT_LAUNCHED");
  EXPECT_EQ(NMTHtmlLevel_Name(NMT_HTML_FORCE_ALIGNMENT), "NMT_HTML_FORCE_ALIGNMENT");
  EXPECT_EQ(NMTAlignmentSource_Name(NMT_ALIGNMENT_ATTENTION), "NMT_ALIGNMENT_ATTENTION");
  EXPECT_EQ(DocumentTranslationContextMode_Name(CONTEXT_MODE_PREEDITING), "CONTEXT_MODE_PREEDITING");
}

// Type names here carry no package prefix, and nested types are joined to their parent with a dot.
TEST(TranslationResultTest, FullNamesHaveNoPackage) {
  EXPECT_EQ(AlternativeTranslations().GetTypeName(), "AlternativeTranslations");
  EXPECT_EQ(AlternativeTranslations::Alternative().GetTypeName(),
            "AlternativeTranslations.Alternative");
  EXPECT_EQ(TranslationHealthRequest::Language_pair().GetTypeName(),
            "TranslationHealthRequest.Language_pair");
  EXPECT_EQ(WordAlignmentInternal::ByteSpan().GetTypeName(), "WordAlignmentInternal.ByteSpan");
}

// MergeFrom appends the source's alignment_link (field 1) after the target's, copies field 3 and
// concatenates the unknown field-31 entries (f8 01) with the target's first.
TEST(TranslationResultTest, MergeAppendsRepeatedFieldsAndUnknownBytes) {
  WordAlignmentInternal target;
  ASSERT_TRUE(target.ParseFromString(WireBytes("0a 02 08 01 f8 01 01")));
  WordAlignmentInternal source;
  ASSERT_TRUE(source.ParseFromString(WireBytes("0a 02 08 02 1a 02 18 03 f8 01 02")));
  target.MergeFrom(source);
  EXPECT_EQ(WireHex(target), "0a 02 08 01 0a 02 08 02 1a 02 18 03 f8 01 01 f8 01 02");
  EXPECT_EQ(target.alignment_link(0).direction(),
            WordAlignmentInternal::ALIGNMENT_DIRECTION_BOTH);
}

}  // namespace

/*
 * Checks the generated protobuf classes of the translation model spec against hand-written wire
 * bytes. It covers the defaults of unset fields and sub-messages, what Clear restores, the order
 * and encoding of serialised fields, how unknown enum values and unknown fields survive a parse
 * and re-serialisation, the enum name helpers, and how the model oneof switches between its
 * members. Each test builds or parses a message, then compares getter results or SerializeAsString
 * output with expected values built by Bytes.
 */
#include <cstddef>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/common/type/date.pb.h"
#include "quillmere/device/mt/embedded/translation_model_spec.pb.h"
#include "quillmere/device/ops/beam_search_params.pb.h"

namespace quillmere {
namespace device {
namespace mt {
namespace embedded {
namespace {

using ::quillmere::device::ops::BeamSearchParams;

// The bytes of a literal, embedded NULs included.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N counts the terminating NUL that the literal adds, so N - 1 keeps every written byte,
  // including embedded zeros at which a const char* constructor would stop.
  return std::string(literal, N - 1);
}

TEST(TranslationModelParamsTest, BatchSizeDefaultsToOne) {
  TranslationModelParams params;
  // Field 5 (max_sequence_length) = 7, no field 8.
  ASSERT_TRUE(params.ParseFromString(Bytes("\x28\x07")));
  EXPECT_EQ(params.max_sequence_length(), 7);
  // The field was not on the wire, so has_batch_size is false while the getter still reports the
  // declared default of 1 rather than 0.
  EXPECT_FALSE(params.has_batch_size());
  EXPECT_EQ(params.batch_size(), 1);
  params.set_batch_size(16);
  params.set_keep_source_order(true);
  // Clear must bring batch_size back to its declared default rather than to zero, and reset
  // keep_source_order to false.
  params.Clear();
  EXPECT_EQ(params.batch_size(), 1);
  EXPECT_FALSE(params.keep_source_order());
  // Absent sub-messages read as their defaults.
  EXPECT_EQ(params.beam_search_params().coverage_weight(), 0.2f);
  EXPECT_EQ(params.encoder_params().top_layer_index(), 0);
}

TEST(BeamSearchParamsTest, ClearRestoresTheFloatDefaults) {
  BeamSearchParams params;
  params.set_num_beams(4);
  params.set_coverage_weight(1.0f);
  params.set_length_exponent(0.6f);
  params.Clear();
  // num_beams has no declared default and reads 0, while both floats read 0.2f; the comparison is
  // exact, so it relies on the default being stored as the float nearest 0.2.
  EXPECT_EQ(params.num_beams(), 0);
  EXPECT_EQ(params.coverage_weight(), 0.2f);
  EXPECT_EQ(params.length_exponent(), 0.2f);
  EXPECT_FALSE(params.has_coverage_weight());
}

TEST(BeamSearchParamsTest, WireForm) {
  BeamSearchParams params;
  // The fields are set against field-number order, so the expected bytes show that serialisation
  // sorts by field number rather than by the order of the setters.
  params.set_alt_end_id(-1);
  params.set_num_beams(2);
  params.set_end_margin(1.0f);
  // Field-number order; ints as varints (a negative one in ten bytes), floats as fixed32.
  EXPECT_EQ(params.SerializeAsString(),
            Bytes("\x08\x02"
                  "\x2d\x00\x00\x80\x3f"
                  "\x40\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"));
}

TEST(MetadataTest, UnknownEnumValueIsKeptAndWrittenBack) {
  Metadata metadata;
  // model_type = 3, name = "x".
  ASSERT_TRUE(metadata.ParseFromString(Bytes("\x08\x03\x1a\x01x")));
  // A value the enum does not define is not stored in the field: has_model_type stays false and
  // the getter returns the default.
  EXPECT_FALSE(metadata.has_model_type());
  EXPECT_EQ(metadata.model_type(), Metadata::MODEL_TYPE_UNSPECIFIED);
  EXPECT_EQ(metadata.name(), "x");
  // Unknown fields follow the known ones.
  EXPECT_EQ(metadata.SerializeAsString(), Bytes("\x1a\x01x\x08\x03"));
}

TEST(MetadataTest, EnumNames) {
  EXPECT_EQ(Metadata_ModelType_Name(1), "STANDARD");
  // Name gives an empty string for a number the enum does not define, for either enum.
  EXPECT_EQ(Metadata_ModelType_Name(5), "");
  EXPECT_EQ(Metadata_ModelArchitecture_Name(2), "HYBRIDV2");
  EXPECT_EQ(Metadata_ModelArchitecture_Name(-1), "");
  EXPECT_TRUE(Metadata_ModelType_IsValid(2));
  // 3 is not a ModelType value, consistent with the parse test above that treats it as unknown.
  EXPECT_FALSE(Metadata_ModelType_IsValid(3));
  Metadata_ModelArchitecture architecture = Metadata::MODEL_ARCHITECTURE_UNSPECIFIED;
  ASSERT_TRUE(Metadata_ModelArchitecture_Parse("HYBRIDV2", &architecture));
  EXPECT_EQ(architecture, 2);
  // Parse matches names exactly, so the lower-case spelling is rejected.
  EXPECT_FALSE(Metadata_ModelArchitecture_Parse("hybridv2", &architecture));
  // type starts as STANDARD so that a successful parse to 0 is visible.
  Metadata_ModelType type = Metadata::STANDARD;
  ASSERT_TRUE(Metadata_ModelType_Parse("MODEL_TYPE_UNSPECIFIED", &type));
  EXPECT_EQ(type, 0);
}

TEST(MetadataTest, BuildDate) {
  Metadata metadata;
  metadata.mutable_build_date()->set_year(2023);
  metadata.mutable_build_date()->set_day(2);
  // The date writes its non-zero fields only.
  EXPECT_EQ(metadata.SerializeAsString(), Bytes("\x12\x05\x08\xe7\x0f\x18\x02"));
  // Clearing drops the sub-message; reading it afterwards gives a default date whose year is 0
  // again.
  metadata.clear_build_date();
  EXPECT_FALSE(metadata.has_build_date());
  EXPECT_EQ(metadata.build_date().year(), 0);
}

TEST(TranslationModelSpecTest, OneofHoldsOneMember) {
  TranslationModelSpec spec;
  EXPECT_EQ(spec.model_oneof_case(), TranslationModelSpec::MODEL_ONEOF_NOT_SET);
  spec.mutable_model_params()->set_batch_size(8);
  // A mutable_ accessor selects its member; the case value is that member's field number, 4.
  EXPECT_EQ(spec.model_oneof_case(), 4);
  spec.mutable_hybrid_model_params();
  // Selecting the other member discards model_params, whose getter then returns a default instance
  // with batch_size 1, not the 8 set before.
  EXPECT_EQ(spec.model_oneof_case(), 6);
  EXPECT_FALSE(spec.has_model_params());
  EXPECT_EQ(spec.model_params().batch_size(), 1);

  // set_allocated_model_params hands the heap object to spec, which takes ownership and selects
  // that member.
  spec.set_allocated_model_params(new TranslationModelParams());
  EXPECT_EQ(spec.model_oneof_case(), TranslationModelSpec::kModelParams);
  // Passing null to the other member's set_allocated_ still clears the whole oneof.
  spec.set_allocated_hybrid_model_params(nullptr);
  EXPECT_EQ(spec.model_oneof_case(), TranslationModelSpec::MODEL_ONEOF_NOT_SET);
}

TEST(TranslationModelSpecTest, FieldOrder) {
  struct Case {
    int member;  // 0: none, 4: model_params, 6: hybrid_model_params
    std::string want;
  };
  const std::string aux = Bytes("\x0a\x02" "en" "\x12\x02" "de");
  const std::string refs = Bytes("\x2a\x03\x0a\x01" "a");
  const std::string metadata = Bytes("\x3a\x00");
  // Each case sets the same fields and differs only in the oneof member; the expected strings show
  // the member written in field-number order among the other fields, and an empty selected member
  // still written.
  for (const Case& c : std::vector<Case>{{0, aux + refs + metadata},
                                         {4, aux + Bytes("\x22\x00") + refs + metadata},
                                         {6, aux + refs + Bytes("\x32\x00") + metadata}}) {
    TranslationModelSpec spec;
    spec.add_aux_strings_1("en");
    spec.add_aux_strings_2("de");
    spec.add_pipeline_refs()->set_name("a");
    // mutable_metadata alone marks the empty metadata as present, so it is serialised although it
    // holds no fields.
    spec.mutable_metadata();
    if (c.member == 4) spec.mutable_model_params();
    if (c.member == 6) spec.mutable_hybrid_model_params();
    EXPECT_EQ(spec.SerializeAsString(), c.want) << "member " << c.member;
  }
}

TEST(TranslationModelSpecTest, CarriesFieldsItDoesNotKnow) {
  // Hybrid parameters with a field 3 varint, model parameters whose source word-piece settings
  // hold a string field 1, a top-level field 9, and two pipeline refs sharing a name.
  const std::string source_wpm = Bytes("\x0a\x05\x0a\x03" "wpm");
  const std::string hybrid = Bytes("\x32\x02\x18\x05");
  const std::string refs = Bytes("\x2a\x06\x0a\x01" "d" "\x12\x01" "1") +
                           Bytes("\x2a\x06\x0a\x01" "d" "\x12\x01" "2");
  const std::string wire = refs + hybrid + Bytes("\x48\x01");
  TranslationModelSpec spec;
  // Parsing keeps the fields the schema lacks in each message's unknown set, so re-serialising
  // reproduces the input byte for byte.
  ASSERT_TRUE(spec.ParseFromString(wire));
  EXPECT_EQ(spec.model_oneof_case(), TranslationModelSpec::kHybridModelParams);
  // Both refs are kept although they share a name: a repeated field does not remove duplicates.
  ASSERT_EQ(spec.pipeline_refs_size(), 2);
  EXPECT_EQ(spec.pipeline_refs(0).file(), "1");
  EXPECT_EQ(spec.SerializeAsString(), wire);

  TranslationModelParams params;
  ASSERT_TRUE(params.ParseFromString(source_wpm));
  EXPECT_TRUE(params.has_source_wpm_params());
  // The copy constructor carries the unknown field inside the nested message along with it.
  TranslationModelParams copy(params);
  EXPECT_EQ(copy.SerializeAsString(), source_wpm);
  // Clearing the sub-message also drops its unknown contents, leaving nothing to write.
  params.clear_source_wpm_params();
  EXPECT_EQ(params.SerializeAsString(), "");
}

}  // namespace
}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace quillmere

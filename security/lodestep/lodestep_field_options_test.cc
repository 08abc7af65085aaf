/*
 * Tests for LodestepFieldOptions. They cover the rollout_state default and its explicit presence,
 * the annotation oneof where the last member set wins and unrecognised values are kept, and
 * parsing of the processing extension on FieldOptions.
 */
#include <cstdint>
#include <string>

#include "google/protobuf/descriptor.pb.h"
#include "gtest/gtest.h"
#include "security/lodestep/lodestep_field_options.pb.h"

namespace lodestep {
namespace {

// Builds the string from byte values with an explicit range, so expected wire bytes may contain
// 0x00 without being cut short.
std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(LodestepFieldOptionsTest, RolloutStateDefault) {
  LodestepFieldOptions options;
  EXPECT_EQ(options.SerializeAsString(), "");
  EXPECT_EQ(options.rollout_state(), ROLLOUT_ENABLED_REMOVE_OVERRIDES);
  options.set_rollout_state(ROLLOUT_STATE_UNKNOWN);
  // The explicitly set zero value is still written: 0x38 is field 7 as a varint, followed by value
  // 0.
  EXPECT_EQ(options.SerializeAsString(), Bytes({0x38, 0x00}));
  options.Clear();
  EXPECT_EQ(options.rollout_state(), ROLLOUT_ENABLED_REMOVE_OVERRIDES);
}

TEST(LodestepFieldOptionsTest, AnnotationChoice) {
  LodestepFieldOptions options;
  options.set_opaque_4("four");
  options.set_opaque_5("five");
  // Both fields belong to one oneof, so setting opaque_5 clears opaque_4, and its getter returns
  // the empty default.
  EXPECT_EQ(options.annotation_oneof_case(), LodestepFieldOptions::kOpaque5);
  EXPECT_EQ(options.opaque_4(), "");

  LodestepFieldOptions flag;
  flag.set_opaque_1(false);
  // An explicitly set false is still written: tag 0x08 (field 1, varint) followed by value 0.
  EXPECT_EQ(flag.SerializeAsString(), Bytes({0x08, 0x00}));

  LodestepFieldOptions parsed;
  // 0x18 is field 3 as a varint, with value 12. The parse leaves the oneof unset, and the bytes
  // are kept as unknown data that is written back unchanged.
  ASSERT_TRUE(parsed.ParseFromString(Bytes({0x18, 0x0C})));
  EXPECT_EQ(parsed.annotation_oneof_case(), LodestepFieldOptions::ANNOTATION_ONEOF_NOT_SET);
  EXPECT_EQ(parsed.SerializeAsString(), Bytes({0x18, 0x0C}));
}

TEST(LodestepFieldOptionsTest, ProcessingExtensionParses) {
  google::protobuf::FieldOptions field_options;
  field_options.MutableExtension(processing)->set_time_unit(SECONDS);
  google::protobuf::FieldOptions parsed;
  ASSERT_TRUE(parsed.ParseFromString(field_options.SerializeAsString()));
  EXPECT_EQ(parsed.GetExtension(processing).time_unit(), SECONDS);
  // No unknown fields remain, which shows that the extension was parsed into its typed form
  // through the registry rather than kept as raw bytes.
  EXPECT_EQ(parsed.unknown_fields().field_count(), 0);
}

}  // namespace
}  // namespace lodestep

/*
 * Exercises the parsing and naming of inference types, Target's text round trip including its
 * dropping of empty pieces, and FromString's failure messages. It also builds TargetDef tables in
 * the test and checks construction from them and comparison against them. Each table lives in its
 * own FlatBufferBuilder, which must outlive the TargetDef pointer into its buffer.
 */
#include "quillmere/device/inference/target.h"

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "flatbuffers/flatbuffers.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/podvault/status_matchers.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;

// Prefix of FromString's count error; each failure appends the input text and a closing quote.
constexpr char kTargetNotValid[] =
    "Target not valid; expect device_type:device_arch:inference_type, got '";

TEST(InferenceTypeTest, ParseAndNames) {
  struct Case {
    const char* text;
    InferenceType type;
  };
  // The cases include the aliases "quint" and "quint8", both expected to give kFixed.
  for (const Case& c : {Case{"float", InferenceType::kFloat}, Case{"fixed", InferenceType::kFixed},
                        Case{"quint", InferenceType::kFixed}, Case{"quint8", InferenceType::kFixed},
                        Case{"mixed", InferenceType::kMixed},
                        Case{"float16", InferenceType::kFloat16}}) {
    absl::StatusOr<InferenceType> parsed = ParseInferenceType(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text;
    EXPECT_EQ(*parsed, c.type) << c.text;
  }
  // Parsing is case-sensitive, so upper case fails with the input quoted in the message.
  EXPECT_THAT(ParseInferenceType("FIXED").status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Invalid inference type 'FIXED'; expected fixed|float|mixed"));
  EXPECT_STREQ(InferenceTypeString(InferenceType::kFloat16), "float16");
  // 4 is one past the last enumerator, so it takes the default branch.
  EXPECT_STREQ(InferenceTypeString(static_cast<InferenceType>(4)), "unknown");
}

TEST(TargetTest, FromStringRoundTripsAndDropsEmptyPieces) {
  absl::StatusOr<Target> target = Target::FromString("tflite:cpu:fixed");
  ASSERT_TRUE(target.ok());
  EXPECT_EQ(target->device_type(), "tflite");
  EXPECT_EQ(target->device_arch(), "cpu");
  EXPECT_EQ(target->inference_type(), InferenceType::kFixed);
  EXPECT_EQ(target->ToString(), "tflite:cpu:fixed");

  // The empty piece between the double colon is dropped, and ToString rebuilds the text with
  // single colons.
  absl::StatusOr<Target> sparse = Target::FromString("a::b:fixed");
  ASSERT_TRUE(sparse.ok());
  EXPECT_EQ(sparse->ToString(), "a:b:fixed");
}

TEST(TargetTest, FromStringFailures) {
  // Two pieces, four pieces, and zero pieces for both "" and ":::" each fail the count check
  // before any type is parsed.
  for (const char* text : {"tflite:cpu", "a:b:c:fixed", "", ":::"}) {
    EXPECT_THAT(Target::FromString(text).status(),
                StatusIs(absl::StatusCode::kInvalidArgument, std::string(kTargetNotValid) + text + "'"));
  }
  // Three pieces pass the count, so the message comes from ParseInferenceType instead of
  // FromString.
  EXPECT_THAT(Target::FromString("tflite:cpu:int8").status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Invalid inference type 'int8'; expected fixed|float|mixed"));
}

TEST(TargetTest, FromDefAndEqual) {
  EXPECT_THAT(Target::FromDef(nullptr).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "No target specified"));

  flatbuffers::FlatBufferBuilder builder;
  // A table with no fields set: the expected "::float" shows its absent strings read as empty and
  // its type as 0, float.
  builder.Finish(CreateTargetDef(builder));
  const TargetDef* empty = flatbuffers::GetRoot<TargetDef>(builder.GetBufferPointer());
  absl::StatusOr<Target> from_empty = Target::FromDef(empty);
  ASSERT_TRUE(from_empty.ok());
  EXPECT_EQ(from_empty->ToString(), "::float");
  // Comparing against the table gives the same answer as the fields FromDef reads.
  EXPECT_TRUE(Target::Equal(Target::FromParts("", "", InferenceType::kFloat), empty));

  flatbuffers::FlatBufferBuilder full_builder;
  // The raw byte 2 corresponds to kMixed.
  full_builder.Finish(CreateTargetDefDirect(full_builder, "tflite", "cpu", 2));
  const TargetDef* full = flatbuffers::GetRoot<TargetDef>(full_builder.GetBufferPointer());
  const Target mixed = Target::FromParts("tflite", "cpu", InferenceType::kMixed);
  EXPECT_TRUE(Target::Equal(mixed, full));
  // Comparing with the table and with FromDef of the same table agree.
  EXPECT_TRUE(Target::Equal(mixed, *Target::FromDef(full)));
  // The empty table differs from this target in both strings and type.
  EXPECT_FALSE(Target::Equal(mixed, empty));
  EXPECT_FALSE(Target::Equal(mixed, nullptr));
  // A single differing field, here the inference type, is enough for inequality.
  EXPECT_FALSE(Target::Equal(mixed, Target::FromParts("tflite", "cpu", InferenceType::kFixed)));
  // A differing architecture alone also makes the targets unequal.
  EXPECT_FALSE(Target::Equal(mixed, Target::FromParts("tflite", "gpu", InferenceType::kMixed)));
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere

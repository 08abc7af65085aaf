/*
 * Tests the generated keyboard decoder messages through their protobuf behaviour rather than any
 * decoder logic. It checks declared defaults, closed-enum handling of out-of-range values, keeping
 * of unknown field numbers, required-field checks, packed and unpacked list encoding, merging, and
 * field presence. WireBytes turns a hex text into wire bytes and WireHex prints a message's
 * serialised bytes in the same form, so expected encodings read as hex strings. Each test builds
 * its own messages, so the tests share no state and can run in any order.
 */
#include "i18n/input/engine/keyboard_decoder.pb.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "google/protobuf/descriptor.h"
#include "gtest/gtest.h"
#include "testing/proto_fill.h"
#include "testing/proto_wire_bytes.h"

namespace {

namespace kd = ::keyboard::decoder;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing_util::ExpectDefaultsOnNewAndCleared;
using ::testing_util::WireBytes;
using ::testing_util::WireHex;

TEST(KeyboardDecoderParamsTest, DefaultsReadBackUnset) {
  // The lambda holds the values an unset message must report: a field reads its declared default,
  // not the type's zero, whenever it has no value.
  ExpectDefaultsOnNewAndCleared<kd::DecoderParams>([](const kd::DecoderParams& params) {
    EXPECT_EQ(params.float_field_1(), 0.025f);
    EXPECT_EQ(params.int32_field_2(), 100);
    EXPECT_EQ(params.int32_field_12(), 10);
    EXPECT_EQ(params.int32_field_18(), 10000);
    // EXPECT_EQ works for the infinite default because negative infinity compares equal to itself.
    EXPECT_EQ(params.float_field_13(), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(params.key_center_offset_mode(), kd::BaseSpatialParams::DEFAULT);
    // The sub-message accessors return a default instance whose own declared defaults apply, so
    // has_spatial_params() being false does not stop the reads below from seeing 0.25f and 10000.
    EXPECT_FALSE(params.has_spatial_params());
    EXPECT_FALSE(params.has_compat_gesture_params());
    EXPECT_EQ(params.spatial_params().float_field_1(), 0.25f);
    EXPECT_EQ(params.spatial_params().int32_field_18(), 10000);
  });
  ExpectDefaultsOnNewAndCleared<kd::GestureSpatialParams>(
      [](const kd::GestureSpatialParams& params) {
        // Float defaults are compared exactly against float literals; a double literal here would
        // differ in its last bits and fail.
        EXPECT_EQ(params.float_field_10(), 0.392699f);
        EXPECT_EQ(params.float_field_27(), -9.0f);
        EXPECT_EQ(params.adaptive_scale_params().float_field_3(), 0.5f);
      });
  ExpectDefaultsOnNewAndCleared<kd::TapSpatialParams>([](const kd::TapSpatialParams& params) {
    EXPECT_TRUE(params.bool_field_9());
    EXPECT_EQ(params.float_field_4(), -0.5f);
    EXPECT_FALSE(params.bool_field_12());
  });
  ExpectDefaultsOnNewAndCleared<kd::TapSpatialRescoreParams>(
      [](const kd::TapSpatialRescoreParams& params) {
        EXPECT_EQ(params.float_field_4(), 12.0f);
        EXPECT_EQ(params.int32_field_9(), 3);
      });
  ExpectDefaultsOnNewAndCleared<kd::GestureSpatialRescoreParams>(
      [](const kd::GestureSpatialRescoreParams& params) {
        EXPECT_EQ(params.float_field_4(), 0.1f);
      });
}

TEST(KeyboardDecoderParamsTest, GestureAngleDefaultIsTheStoredDecimalNotPiOverEight) {
  // The angle is computed in double and then rounded to float, so it is the float nearest to a
  // real eighth of a turn.
  const float pi_over_8 = static_cast<float>(std::acos(-1.0) / 8);
  kd::GestureSpatialParams params;
  EXPECT_EQ(params.float_field_10(), 0.392699f);
  // The stored default is strictly below that float, so code that needs the real angle cannot rely
  // on this default.
  EXPECT_LT(params.float_field_10(), pi_over_8);
}

TEST(TouchAndLayoutTest, DefaultsReadBackUnset) {
  ExpectDefaultsOnNewAndCleared<kd::TouchPoint>([](const kd::TouchPoint& point) {
    EXPECT_EQ(point.code_point(), -1);
    // The -1 default is the same value as the INVALID_CODEPOINT enumerator, so code may test
    // either one.
    EXPECT_EQ(point.code_point(), kd::TouchPoint::INVALID_CODEPOINT);
    EXPECT_EQ(point.int32_field_14(), -1);
    EXPECT_EQ(point.action(), kd::TouchPoint::ACTION_DOWN);
    EXPECT_EQ(point.x(), 0.0f);
    EXPECT_EQ(point.string_field_7(), "");
    EXPECT_FALSE(point.has_key_correction_data());
    EXPECT_EQ(point.raw_motion_events_size(), 0);
  });
  ExpectDefaultsOnNewAndCleared<kd::KeyboardLayout>([](const kd::KeyboardLayout& layout) {
    EXPECT_EQ(layout.decode_mode(), kd::DM_VIRTUAL_KEYBOARD);
    // The default decode mode has the numeric value 1, not 0, so a cleared layout does not read as
    // the zero enumerator.
    EXPECT_EQ(layout.decode_mode(), 1);
    EXPECT_EQ(layout.default_key_width(), 0.0f);
    EXPECT_EQ(layout.keys_size(), 0);
  });
  ExpectDefaultsOnNewAndCleared<kd::Key>([](const kd::Key& key) {
    EXPECT_EQ(key.code_point(), 0);
    EXPECT_FALSE(key.excluded_from_decoding());
  });
}

// For closed enums, a parsed value that is not an enumerator leaves the field unset and is kept as
// an unknown field, so it still survives re-serialisation.
TEST(KeyboardClosedEnumTest, OutOfRangeValuesAreKeptAsUnknownFields) {
  struct Case {
    google::protobuf::Message* message;
    int field_number;
    std::string input;
    std::string output;
  };
  kd::DecoderParams params;
  kd::TouchPoint point;
  kd::KeyboardLayout layout;
  kd::GestureAdaptiveScaleParams adaptive;
  // Each case gives the message, the number of its enum field, the input bytes with a bad enum
  // value, and the expected re-serialised bytes.
  for (const Case& c : std::vector<Case>{
           {&params, 17, "88 01 05 10 07", "10 07 88 01 05"},
           {&point, 1, "08 03 30 61", "30 61 08 03"},
           {&layout, 15, "78 03 70 01", "70 01 78 03"},
           {&adaptive, 1, "08 0a 15 00 00 80 3f", "15 00 00 80 3f 08 0a"},
       }) {
    SCOPED_TRACE(c.message->GetDescriptor()->full_name());
    // Parsing succeeds even though the enum value is not valid.
    ASSERT_TRUE(c.message->ParseFromString(WireBytes(c.input)));
    const google::protobuf::FieldDescriptor* field =
        c.message->GetDescriptor()->FindFieldByNumber(c.field_number);
    ASSERT_NE(field, nullptr);
    // Reflection confirms the enum field did not take the bad value.
    EXPECT_FALSE(c.message->GetReflection()->HasField(*c.message, field));
    // The output has the same pieces as the input but with the first field moved to the end,
    // because unknown fields are written after known ones.
    EXPECT_EQ(WireHex(*c.message), c.output);
  }
  EXPECT_EQ(params.key_center_offset_mode(), kd::BaseSpatialParams::DEFAULT);
  EXPECT_EQ(point.action(), kd::TouchPoint::ACTION_DOWN);
  // The known field that sat beside the bad value in the same input still parsed normally.
  EXPECT_EQ(point.code_point(), 'a');
  EXPECT_EQ(layout.decode_mode(), kd::DM_VIRTUAL_KEYBOARD);
  EXPECT_FALSE(kd::TouchPoint::Action_IsValid(3));
  // A value with no enumerator has no name, and Action_Name answers an empty string rather than
  // failing.
  EXPECT_EQ(kd::TouchPoint::Action_Name(static_cast<kd::TouchPoint::Action>(3)), "");
}

// Field numbers the schema does not declare are kept on parse and written back unchanged.
TEST(KeyboardUnknownFieldsTest, NumbersThatAreNotFieldsRoundTrip) {
  struct Case {
    google::protobuf::Message* message;
    std::string known;
    std::string unknown;
  };
  kd::TouchPoint point;
  kd::Key key;
  kd::DecoderParams params;
  kd::GestureSpatialParams gesture;
  kd::TapSpatialParams tap;
  for (const Case& c : std::vector<Case>{
           // 18 and 19, then 525000000 (the extension range, with no extension defined).
           {&point, "30 61", "90 01 01 9a 01 01 7a 80 d4 db d2 0f 02"},
           {&key, "08 61", "40 05"},
           {&params, "0d 00 00 80 3f", "70 01 7d 00 00 80 3f"},
           {&gesture, "", "28 01 40 02 48 03 c0 01 04 e0 01 05 e8 01 06 f0 01 07"},
           {&tap, "", "70 01 88 01 02"},
       }) {
    SCOPED_TRACE(c.message->GetDescriptor()->full_name());
    // The unknown bytes come first in the input, yet the expected output puts the known field
    // first; when a case has no known field, only the unknown bytes come back.
    ASSERT_TRUE(c.message->ParseFromString(WireBytes(c.unknown + " " + c.known)));
    EXPECT_EQ(WireHex(*c.message), c.known.empty() ? c.unknown : c.known + " " + c.unknown);
  }
  EXPECT_EQ(point.code_point(), 'a');
  EXPECT_EQ(key.code_point(), 'a');
}

TEST(PerClusterParamsTest, FieldOneIsRequired) {
  // The capture collects protobuf's error logs so the required-field messages can be checked at
  // the end.
  testing_util::ScopedProtobufLogCapture log;
  kd::KeyPersonalizationParams::PerClusterParams cluster;
  const std::string without_field_1 = WireBytes("10 05");
  // ParseFromString fails when field 1 is missing, while ParsePartialFromString keeps what was
  // read and leaves the message uninitialised.
  EXPECT_FALSE(cluster.ParseFromString(without_field_1));
  EXPECT_TRUE(cluster.ParsePartialFromString(without_field_1));
  EXPECT_FALSE(cluster.IsInitialized());
  EXPECT_THAT(cluster.int32_list_field_2(), ElementsAre(5));
  EXPECT_EQ(WireHex(cluster), "10 05") << "serialising writes what is set";

  kd::KeyPersonalizationParams holder;
  const std::string holding_it = WireBytes("1a 02 10 05");
  // A missing required field inside a nested message also fails the outer parse.
  EXPECT_FALSE(holder.ParseFromString(holding_it));
  EXPECT_TRUE(holder.ParsePartialFromString(holding_it));

  // Here the nested message also carries field 1, so the parse succeeds.
  EXPECT_TRUE(holder.ParseFromString(WireBytes("1a 04 08 00 10 05")));
  // A new DecoderParams counts as initialised.
  EXPECT_TRUE(kd::DecoderParams().IsInitialized());
  // There is one log line per failed full parse; the nested one names the path to the missing
  // field.
  EXPECT_THAT(log.errors(), ElementsAre(HasSubstr("missing required fields: int32_field_1"),
                                        HasSubstr("per_cluster_params[0].int32_field_1")));
}

// Float lists in KeyCorrectionData are written packed, and the parser also accepts one entry per
// value.
TEST(KeyboardWireFormatTest, KeyCorrectionListsArePackedAndAcceptedEitherWay) {
  kd::KeyCorrectionData data;
  // An empty repeated field adds no bytes at all.
  EXPECT_EQ(WireHex(data), "") << "an empty list writes nothing";
  data.add_float_list_field_8(1.0f);
  data.add_float_list_field_8(2.0f);
  data.add_float_list_field_10(-1.0f);
  const std::string packed = "42 08 00 00 80 3f 00 00 00 40 52 04 00 00 80 bf";
  EXPECT_EQ(WireHex(data), packed);

  kd::KeyCorrectionData from_single;
  ASSERT_TRUE(from_single.ParseFromString(
      WireBytes("45 00 00 80 3f 45 00 00 00 40 55 00 00 80 bf")));
  EXPECT_THAT(from_single.float_list_field_8(), ElementsAre(1.0f, 2.0f));
  // Input with separate entries is written back in packed form.
  EXPECT_EQ(WireHex(from_single), packed);
}

// This int32 list is the reverse case: it is written unpacked, yet packed input still parses into
// the same values.
TEST(KeyboardWireFormatTest, PerClusterListIsUnpackedAndAcceptsPackedInput) {
  kd::KeyPersonalizationParams::PerClusterParams cluster;
  cluster.set_int32_field_1(1);
  cluster.add_int32_list_field_2(2);
  cluster.add_int32_list_field_2(3);
  EXPECT_EQ(WireHex(cluster), "08 01 10 02 10 03");

  kd::KeyPersonalizationParams::PerClusterParams packed;
  ASSERT_TRUE(packed.ParseFromString(WireBytes("08 01 12 02 02 03")));
  EXPECT_THAT(packed.int32_list_field_2(), ElementsAre(2, 3));
  EXPECT_EQ(WireHex(packed), "08 01 10 02 10 03");
}

// MergeFrom appends repeated fields, and copies into the target only the singular fields set in
// the source.
TEST(KeyboardMergeTest, LayoutsConcatenateKeysAndTouchPointsCombineSetFields) {
  kd::KeyboardLayout first;
  first.add_keys()->set_code_point('a');
  first.set_x_dpi(160);
  kd::KeyboardLayout second;
  second.add_keys()->set_code_point('b');
  second.add_key_list_field_12()->set_code_point('c');
  first.MergeFrom(second);
  ASSERT_EQ(first.keys_size(), 2);
  EXPECT_EQ(first.keys(0).code_point(), 'a');
  EXPECT_EQ(first.keys(1).code_point(), 'b');
  // Keys merge only into the list of the same field, never into another list of Key.
  EXPECT_EQ(first.key_list_field_12_size(), 1) << "the second key list stays apart";
  // x_dpi keeps the target's value because the source never set it.
  EXPECT_EQ(first.x_dpi(), 160.0f);

  kd::TouchPoint target;
  target.set_x(1);
  target.set_y(2);
  kd::TouchPoint source;
  source.set_code_point('q');
  target.MergeFrom(source);
  // Fields set only in the target stay set, and the source's code_point is added.
  EXPECT_TRUE(target.has_x() && target.has_y() && target.has_code_point());
  EXPECT_EQ(target.code_point(), 'q');
}

// An explicit zero width is serialised and reads back as present, while the never-set height stays
// absent.
TEST(KeyTest, ZeroWidthIsPresent) {
  kd::Key key;
  key.set_width(0);
  kd::Key parsed;
  ASSERT_TRUE(parsed.ParseFromString(key.SerializeAsString()));
  EXPECT_TRUE(parsed.has_width());
  EXPECT_FALSE(parsed.has_height());
}

}  // namespace

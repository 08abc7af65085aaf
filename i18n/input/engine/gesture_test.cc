/*
 * Tests the generated gesture configuration messages, checking their declared defaults, the
 * generated enum helpers, how out-of-range enum values survive parsing, and exact wire encodings
 * of nested messages. The last test checks the configuration embedded in the HMM SettingScheme.
 * Expected encodings are compared as hex text, so any change to field numbers or types in the
 * schema shows up here as a failed comparison.
 */
#include "i18n/input/engine/gesture.pb.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/hmm.pb.h"
#include "testing/proto_fill.h"
#include "testing/proto_wire_bytes.h"

namespace {

namespace gesture = ::i18n_input::engine::gesture::proto;

using ::testing_util::ExpectDefaultsOnNewAndCleared;
using ::testing_util::WireBytes;
using ::testing_util::WireHex;

TEST(GestureConfigTest, DefaultsReadBackUnset) {
  // None of the checked fields is ever set, so every value read here is the schema's declared
  // default.
  ExpectDefaultsOnNewAndCleared<gesture::Config::SubDecoderConfig>(
      [](const gesture::Config::SubDecoderConfig& config) {
        EXPECT_EQ(config.int32_field_3(), 18);
        EXPECT_EQ(config.int32_field_4(), 0);
        EXPECT_EQ(config.int32_field_5(), 26);
        EXPECT_EQ(config.result_segmenter_type(), gesture::Config::DEFAULT_SEGMENTER);
        // Reading an unset message field gives a default instance without setting it, so the float
        // default 0.025 can be read while has_decoder_params() stays false.
        EXPECT_FALSE(config.has_decoder_params());
        EXPECT_EQ(config.decoder_params().float_field_1(), 0.025f);
      });
  ExpectDefaultsOnNewAndCleared<gesture::Config::DataInfo>(
      [](const gesture::Config::DataInfo& info) {
        EXPECT_EQ(info.data_type(), gesture::Config::LEXICON);
        EXPECT_EQ(info.storage_type(), gesture::Config::HMM_TOKEN_DICT);
        EXPECT_TRUE(info.dictionary_based_lexicon_config().encodes_codepoints());
      });
}

TEST(GestureConfigTest, EnumHelpers) {
  // The pair marks 3 as a defined StorageType value and 4 as an undefined one.
  EXPECT_TRUE(gesture::Config::StorageType_IsValid(3));
  EXPECT_FALSE(gesture::Config::StorageType_IsValid(4));
  // The generated Name helper returns an empty string for a number the enum does not define, which
  // pins 2 as undefined in DataType.
  EXPECT_EQ(gesture::Config::DataType_Name(static_cast<gesture::Config::DataType>(2)), "");
  gesture::Config::ResultSegmenterType segmenter;
  // Parse matches the exact value name and fails on an unknown one, leaving the output untouched.
  ASSERT_TRUE(gesture::Config::ResultSegmenterType_Parse("KOREAN_SEGMENTER", &segmenter));
  EXPECT_EQ(segmenter, 1);
}

TEST(GestureConfigTest, OutOfRangeEnumValuesAreKeptAsUnknownFields) {
  gesture::Config::SubDecoderConfig config;
  // The input is well-formed but carries enum numbers the schema does not define, so parsing
  // succeeds while those fields stay unset.
  ASSERT_TRUE(config.ParseFromString(WireBytes("38 02 18 05")));
  EXPECT_FALSE(config.has_result_segmenter_type());
  // The expected output has the same bytes in a different order, which pins where kept unknown
  // fields are written relative to the known ones.
  EXPECT_EQ(WireHex(config), "18 05 38 02");

  gesture::Config::DataInfo info;
  ASSERT_TRUE(info.ParseFromString(WireBytes("10 04 08 02 1a 01 73")));
  EXPECT_FALSE(info.has_storage_type());
  EXPECT_FALSE(info.has_data_type());
  EXPECT_EQ(WireHex(info), "1a 01 73 10 04 08 02");
}

TEST(GestureConfigTest, NestedMessagesRoundTripAndClear) {
  gesture::Config config;
  gesture::Config::SubDecoderConfig* sub = config.add_subdecoder_config();
  // Setting a field through the mutable accessor also marks decoder_params as present, so it is
  // serialized even though it has one field.
  sub->mutable_decoder_params()->set_int32_field_2(7);
  gesture::Config::DataInfo* info = sub->add_data_info();
  info->set_storage_type(gesture::Config::HMM_MUTABLE_DICT);
  info->mutable_dictionary_based_lexicon_config()->set_skipped_key_byte(0x20);
  info->mutable_term_expander_config()->set_string_field_2("t");
  // The exact encoding covers the nesting lengths of every level, so a field added to any of these
  // messages changes this string.
  EXPECT_EQ(WireHex(config), "0a 11 12 02 10 07 32 0b 10 03 2a 03 12 01 74 32 02 10 20");

  gesture::Config parsed;
  // Reparsing the serialized bytes must reach the innermost value through the repeated fields at
  // index 0.
  ASSERT_TRUE(parsed.ParseFromString(config.SerializeAsString()));
  EXPECT_EQ(parsed.subdecoder_config(0).data_info(0).dictionary_based_lexicon_config()
                .skipped_key_byte(),
            0x20);

  // Clearing a sub-message drops its presence, not just its contents.
  sub->clear_decoder_params();
  info->clear_dictionary_based_lexicon_config();
  EXPECT_FALSE(sub->has_decoder_params());
  EXPECT_FALSE(info->has_dictionary_based_lexicon_config());
}

TEST(GestureConfigTest, SettingSchemeCarriesTheConfigUnchanged) {
  i18n_input::engine::hmm::proto::SettingScheme scheme;
  // A sub-decoder with an unknown field 9 inside: carried through the scheme byte for byte.
  const std::string bytes = WireBytes("7a 04 0a 02 48 01");
  ASSERT_TRUE(scheme.ParseFromString(bytes));
  ASSERT_EQ(scheme.gesture_decoder_setting().subdecoder_config_size(), 1);
  // Byte-for-byte equality shows the nested unknown field is kept in place when re-serialized, not
  // dropped or moved.
  EXPECT_EQ(scheme.SerializeAsString(), bytes);
}

}  // namespace

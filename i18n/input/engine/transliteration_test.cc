/*
 * Checks the transliteration configuration messages: defaults on new and cleared messages that
 * read back without counting as set, the TransliteratorType enum helpers, how an out-of-range type
 * survives parsing, and the exact wire form of an HMM factory configuration and of dual decoder
 * options.
 */
#include "i18n/input/engine/transliteration.pb.h"

#include <string>

#include "gtest/gtest.h"
#include "testing/proto_fill.h"
#include "testing/proto_wire_bytes.h"

namespace {

namespace t13n = ::i18n_input::transliteration::proto;

using ::testing_util::ExpectDefaultsOnNewAndCleared;
using ::testing_util::WireBytes;
using ::testing_util::WireHex;

TEST(HmmDecoderOptionsTest, DefaultsReadBackUnset) {
  // Unset string and integer fields read back their declared defaults while has_ stays false, so
  // code must test presence rather than compare with the default.
  ExpectDefaultsOnNewAndCleared<t13n::HmmDecoderOptions>(
      [](const t13n::HmmDecoderOptions& options) {
        EXPECT_EQ(options.data_scheme_file_format(), "binary");
        EXPECT_EQ(options.setting_scheme_file_format(), "binary");
        EXPECT_EQ(options.int32_field_6(), 4);
        EXPECT_FALSE(options.has_data_scheme_file_format());
        EXPECT_FALSE(options.has_int32_field_6());
        EXPECT_EQ(options.model_directory(), "");
      });
  ExpectDefaultsOnNewAndCleared<t13n::TransliteratorConfig>(
      [](const t13n::TransliteratorConfig& config) {
        EXPECT_EQ(config.transliterator_type(), t13n::UNKNOWN);
        EXPECT_FALSE(config.has_hmm_decoder_options());
      });
}

TEST(TransliteratorTypeTest, EnumHelpers) {
  EXPECT_TRUE(t13n::TransliteratorType_IsValid(3));
  EXPECT_FALSE(t13n::TransliteratorType_IsValid(4));
  EXPECT_EQ(t13n::TransliteratorType_Name(static_cast<t13n::TransliteratorType>(4)), "");
  t13n::TransliteratorType type;
  ASSERT_TRUE(t13n::TransliteratorType_Parse("DUAL_DECODER", &type));
  EXPECT_EQ(type, t13n::DUAL_DECODER);
  // Parse accepts only the exact upper-case enum name; a lower-case spelling is refused.
  EXPECT_FALSE(t13n::TransliteratorType_Parse("dual_decoder", &type));
}

TEST(TransliteratorTypeTest, OutOfRangeValueIsKeptAsUnknownField) {
  t13n::TransliteratorOptions options;
  // The type value 4 is not valid, so parsing keeps it as unknown bytes: the field reads UNKNOWN,
  // has_ is false, and on writing the record follows the known fields.
  ASSERT_TRUE(options.ParseFromString(WireBytes("18 04 0a 02 68 69")));
  EXPECT_FALSE(options.has_transliterator_type());
  EXPECT_EQ(options.transliterator_type(), t13n::UNKNOWN);
  EXPECT_EQ(WireHex(options), "0a 02 68 69 18 04");
}

// The factory configuration the HMM method writes for a model directory.
TEST(TransliteratorFactoryConfigTest, HmmConfigurationWireForm) {
  t13n::TransliteratorFactoryConfig factory;
  t13n::TransliteratorConfig* config = factory.add_transliterator_config();
  config->set_source_language("hi");
  config->set_target_language("en");
  config->set_transliterator_type(t13n::HMM_DECODER);
  t13n::HmmDecoderOptions* options = config->mutable_hmm_decoder_options();
  options->set_model_directory("m");
  options->set_data_scheme_file("d.jpg");
  options->set_data_scheme_file_format("binary");
  options->set_setting_scheme_file("s.jpg");
  options->set_setting_scheme_file_format("binary");
  options->set_int32_field_6(4);
  // Every field is set, defaults included, so each one appears on the wire; parsing the same bytes
  // back reports int32_field_6 as present.
  const std::string hex =
      "0a 2f 0a 02 68 69 12 02 65 6e 18 01 22 23 0a 01 6d 12 05 64 2e 6a 70 67 1a 06 62 69 6e 61 "
      "72 79 22 05 73 2e 6a 70 67 2a 06 62 69 6e 61 72 79 30 04";
  EXPECT_EQ(WireHex(factory), hex);

  t13n::TransliteratorFactoryConfig parsed;
  ASSERT_TRUE(parsed.ParseFromString(WireBytes(hex)));
  EXPECT_TRUE(parsed.transliterator_config(0).hmm_decoder_options().has_int32_field_6());
  EXPECT_EQ(parsed.transliterator_config(0).transliterator_type(), t13n::HMM_DECODER);
}

TEST(DualDecoderOptionsTest, CarriedFieldsRoundTrip) {
  t13n::TransliteratorConfig config;
  // Dual decoder options nested in a config parse and reserialise to the identical bytes, so both
  // carried string fields keep their place.
  ASSERT_TRUE(config.ParseFromString(WireBytes("2a 06 0a 01 61 12 01 62")));
  EXPECT_EQ(config.dual_decoder_options().string_field_2(), "b");
  EXPECT_EQ(WireHex(config), "2a 06 0a 01 61 12 01 62");
}

}  // namespace

// Wire format of the light-preprocessing configuration: it travels in model data, so presence,
// text handling and data under the extension ranges must survive parsing and writing.
#include <string>

#include "gtest/gtest.h"
#include "nlp/preproc/solvane_light/solvane.pb.h"
#include "testing/proto_wire_bytes.h"

namespace varok_nn {
namespace {

using ::testing_util::WireBytes;
using ::testing_util::WireHex;

// Presence is tracked: an untouched message writes nothing, while a field set to its default (an
// empty string or false) is still written.
TEST(SolvaneProtoTest, OptionalFieldsAreWrittenWhenSet) {
  SolvanePB message;
  EXPECT_EQ(WireHex(message), "");
  message.set_version("");
  EXPECT_EQ(WireHex(message), "32 00");

  SolvanePB::Config config;
  config.set_bool_setting(false);
  EXPECT_EQ(WireHex(config), "10 00");
  SolvanePB::Config::Multisource multisource;
  multisource.set_output_label("");
  EXPECT_EQ(WireHex(multisource), "12 00");
}

// Bytes that are not valid UTF-8 parse, read back and reserialise byte for byte.
TEST(SolvaneProtoTest, TextIsNotCheckedForUtf8) {
  const std::string hex = "1a 01 ff 2a 05 0a 01 c0 10 01 32 02 c3 28";
  SolvanePB message;
  ASSERT_TRUE(message.ParseFromString(WireBytes(hex)));
  EXPECT_EQ(message.version(), "\xc3\x28");
  EXPECT_EQ(message.config(0).configs(0), "\xc0");
  EXPECT_EQ(WireHex(message), hex);
}

// Data under the extension ranges is kept through parsing and written after the ordinary fields,
// which follow field-number order whatever order the input had.
TEST(SolvaneProtoTest, ExtensionRangeDataComesBackAfterTheFields) {
  SolvanePB message;
  ASSERT_TRUE(message.ParseFromString(WireBytes("b2 09 01 61 42 01 62 3a 01 63")));
  EXPECT_EQ(message.aux_strings(0), "b");
  EXPECT_EQ(WireHex(message), "3a 01 63 42 01 62 b2 09 01 61");
  EXPECT_TRUE(message.IsInitialized());

  SolvanePB::Config config;
  ASSERT_TRUE(config.ParseFromString(WireBytes("a0 06 05 4a 01 74")));
  EXPECT_EQ(WireHex(config), "4a 01 74 a0 06 05");
}

// Clear removes every field, including data under the extension range, so nothing is written
// afterwards.
TEST(SolvaneProtoTest, ClearDropsEverything) {
  SolvanePB message;
  ASSERT_TRUE(message.ParseFromString(
      WireBytes("1a 01 61 22 01 62 2a 02 08 01 32 01 76 3a 01 63 42 01 64 b2 09 00 08 01")));
  message.Clear();
  EXPECT_FALSE(message.has_version());
  EXPECT_EQ(message.config_size(), 0);
  EXPECT_EQ(WireHex(message), "");
}

TEST(SolvaneProtoTest, FieldsInNumberOrderAndNames) {
  SolvanePB message;
  message.add_aux_strings("x");
  message.add_extended_preproc_components("e");
  message.set_version("1");
  SolvanePB::Config* config = message.add_config();
  config->add_extra_todos("t");
  config->add_multisource()->add_preproc_source_todos("s");
  config->add_preproc_target_todos("p");
  message.add_extended_preproc_components_trg("g");
  message.add_extended_preproc_components_src("r");
  EXPECT_EQ(WireHex(message),
            "1a 01 72 22 01 67 2a 0b 22 01 70 2a 03 1a 01 73 4a 01 74 32 01 31 3a 01 65 42 01 78");
  EXPECT_EQ(SolvanePB::Config::Multisource().GetTypeName(),
            "varok_nn.SolvanePB.Config.Multisource");
}

}  // namespace
}  // namespace varok_nn

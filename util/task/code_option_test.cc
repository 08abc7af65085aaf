/*
 * Checks at the wire level how a varint under the option's field number is handled. It parses into
 * `code_option` only when `Code_IsValid` accepts it. Rejected values stay unknown and reserialize
 * byte for byte, and setting the extension writes the same bytes as the raw varint.
 */
#include "util/task/code_option.h"

#include <string>

#include "google/protobuf/descriptor.pb.h"
#include "gtest/gtest.h"

namespace util {
namespace error {
namespace {

// Enum-value options holding `value` as a varint in field 51971066.
std::string OptionsWith(int value) {
  google::protobuf::EnumValueOptions options;
  // Writing the varint as an unknown field produces the wire bytes without going through the
  // extension.
  options.GetReflection()->MutableUnknownFields(&options)->AddVarint(kCodeOptionFieldNumber, value);
  return options.SerializeAsString();
}

TEST(CodeOptionTest, ValidCodesParseIntoTheExtension) {
  for (int value : {0, 5, 16, 20}) {
    google::protobuf::EnumValueOptions options;
    ASSERT_TRUE(options.ParseFromString(OptionsWith(value)));
    EXPECT_TRUE(options.HasExtension(code_option)) << value;
    EXPECT_EQ(options.GetExtension(code_option), static_cast<Code>(value));
  }
}

TEST(CodeOptionTest, InvalidCodesStayUnknownAndSurviveReserialization) {
  // 17 and 19 fall in the gap below the reserved 20, while -1 and 1000 lie outside every code.
  for (int value : {17, 19, -1, 1000}) {
    google::protobuf::EnumValueOptions options;
    ASSERT_TRUE(options.ParseFromString(OptionsWith(value)));
    EXPECT_FALSE(options.HasExtension(code_option)) << value;
    EXPECT_EQ(options.SerializeAsString(), OptionsWith(value)) << value;
  }
}

TEST(CodeOptionTest, SetExtensionSerializesUnderItsNumber) {
  google::protobuf::EnumValueOptions options;
  options.SetExtension(code_option, NOT_FOUND);
  EXPECT_EQ(options.SerializeAsString(), OptionsWith(NOT_FOUND));
}

}  // namespace
}  // namespace error
}  // namespace util

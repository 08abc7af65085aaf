/*
 * Tests for OverMossUniverse and for the EnumValueOptions extensions in options.proto. The first
 * test checks implicit presence: zero values are not written and are not merged. It also checks
 * that an open enum keeps numbers it does not know. The second test round-trips a string extension
 * and a repeated extension.
 */
#include <cstdint>
#include <string>

#include "google/protobuf/descriptor.pb.h"
#include "gtest/gtest.h"
#include "security/overmoss/options.pb.h"
#include "security/overmoss/overmoss.pb.h"

namespace overmoss {
namespace {

std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(OverMossUniverseTest, ImplicitPresenceAndOpenEnums) {
  OverMossUniverse universe;
  universe.set_platform(MOSSGATE);
  universe.set_data_realm(OverMossUniverse::DATA_REALM_UNSPECIFIED);
  // The data realm is set to its zero value and is not written under implicit presence. Only the
  // platform appears, as field 1 with MOSSGATE's value 4.
  EXPECT_EQ(universe.SerializeAsString(), Bytes({0x08, 0x04}));

  OverMossUniverse parsed;
  ASSERT_TRUE(parsed.ParseFromString(Bytes({0x08, 0x2A})));
  // The enum is open, so the unknown value 42 is stored in the field itself, even though it is
  // neither valid nor named.
  EXPECT_EQ(static_cast<int>(parsed.platform()), 42);
  EXPECT_FALSE(OverMossPlatform_IsValid(42));
  EXPECT_EQ(OverMossPlatform_Name(static_cast<OverMossPlatform>(42)), "");

  OverMossUniverse target;
  target.set_data_realm(OverMossUniverse::FAKE);
  // MergeFrom skips zero-valued fields of the source, so the target keeps FAKE, while the nonzero
  // platform is copied over.
  target.MergeFrom(universe);
  EXPECT_EQ(target.data_realm(), OverMossUniverse::FAKE);
  EXPECT_EQ(target.platform(), MOSSGATE);
}

TEST(OverMossOptionsTest, EnumValueOptionsParseIntoExtensions) {
  google::protobuf::EnumValueOptions value_options;
  value_options.SetExtension(options::payload_proto_name, "p");
  value_options.AddExtension(options::primary_platforms, 3);
  value_options.AddExtension(options::primary_platforms, 4);
  google::protobuf::EnumValueOptions parsed;
  ASSERT_TRUE(parsed.ParseFromString(value_options.SerializeAsString()));
  EXPECT_EQ(parsed.GetExtension(options::payload_proto_name), "p");
  // Both values of the repeated extension are kept after the round trip.
  EXPECT_EQ(parsed.ExtensionSize(options::primary_platforms), 2);
  EXPECT_EQ(parsed.GetExtension(options::loggable_payload_proto_name), "");
  EXPECT_EQ(parsed.unknown_fields().field_count(), 0);
}

}  // namespace
}  // namespace overmoss

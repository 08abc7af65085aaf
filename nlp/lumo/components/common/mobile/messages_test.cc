/*
 * Pins the protobuf behaviour that mobile code relies on for Token, TokenMorphology, TaskSpec and
 * TaskInput. It covers field defaults, which fields are required, how an unknown enum value and an
 * undefined field survive a round trip, and the exact wire bytes of groups and attributes.
 */
#include <string>

#include "gtest/gtest.h"
#include "nlp/lumo/components/common/mobile/sentence.pb.h"
#include "nlp/lumo/components/common/mobile/task_spec.pb.h"

namespace nlp_lumo {
namespace mobile {
namespace {

TEST(TokenTest, DefaultsAndEmptySerialisation) {
  Token token;
  EXPECT_EQ(token.head(), -1);
  EXPECT_EQ(token.break_level(), Token::SPACE_BREAK);
  EXPECT_FALSE(token.has_head());
  EXPECT_FALSE(token.has_break_level());
  // With nothing set, the message serializes to no bytes, yet it is not initialized because
  // required fields such as start are missing.
  EXPECT_EQ(token.SerializePartialAsString(), "");
  EXPECT_FALSE(token.IsInitialized());
}

TEST(TokenTest, UnknownBreakLevelIsKeptAsUnknownField) {
  Token token;
  token.set_word("a");
  token.set_start(0);
  token.set_end(0);
  std::string bytes = token.SerializeAsString();
  bytes += std::string("\x40\x07", 2);  // field 8, varint 7
  Token parsed;
  ASSERT_TRUE(parsed.ParseFromString(bytes));
  // The unknown enum number leaves has_break_level false and the getter at its default, while
  // re-serializing gives back the original bytes.
  EXPECT_FALSE(parsed.has_break_level());
  EXPECT_EQ(parsed.break_level(), Token::SPACE_BREAK);
  EXPECT_EQ(parsed.SerializeAsString(), bytes);
}

TEST(TokenTest, MissingStartFailsStrictParse) {
  Token token;
  token.set_word("a");
  token.set_end(0);
  Token parsed;
  EXPECT_FALSE(parsed.ParseFromString(token.SerializePartialAsString()));
  // Only the partial parse accepts a message that is missing start.
  EXPECT_TRUE(parsed.ParsePartialFromString(token.SerializePartialAsString()));
}

TEST(TokenTest, MorphologyAttributesUseFieldThree) {
  TokenMorphology morphology;
  TokenMorphology::Attribute* attribute = morphology.add_attribute();
  attribute->set_name("n");
  attribute->set_value("v");
  // The expected bytes fix the field number and wire form used for attributes.
  EXPECT_EQ(morphology.SerializeAsString(), std::string("\x1a\x06\x0a\x01n\x12\x01v", 8));
}

TEST(TaskSpecTest, ParametersAreGroups) {
  TaskSpec spec;
  TaskSpec::Parameter* p = spec.add_parameter();
  p->set_name("ab");
  p->set_value("c");
  p = spec.add_parameter();
  p->set_name("d");
  EXPECT_EQ(spec.SerializeAsString(),
            std::string("\x1b\x22\x02" "ab" "\x2a\x01" "c" "\x1c" "\x1b\x22\x01" "d" "\x1c", 14));
  // The second parameter never set value, so it reads as empty.
  EXPECT_EQ(spec.parameter(1).value(), "");
}

TEST(TaskSpecTest, UndefinedFieldRoundTripsAndNameIsRequired) {
  TaskSpec spec;
  spec.add_parameter()->set_name("a");
  const std::string bytes = spec.SerializeAsString() + std::string("\x0a\x01z", 3);
  TaskSpec parsed;
  ASSERT_TRUE(parsed.ParseFromString(bytes));
  // The appended bytes match no defined field and are kept, so the round trip is exact.
  EXPECT_EQ(parsed.SerializeAsString(), bytes);

  TaskSpec nameless;
  nameless.add_parameter()->set_value("v");
  EXPECT_FALSE(nameless.IsInitialized());
  // parsed is reused here. Strict parsing rejects a parameter without its required name.
  EXPECT_FALSE(parsed.ParseFromString(nameless.SerializePartialAsString()));
}

TEST(TaskInputTest, PartsAreGroups) {
  TaskInput input;
  input.set_name("n");
  input.add_part()->set_path("p");
  EXPECT_EQ(input.SerializeAsString(), std::string("\x0a\x01n\x33\x3a\x01p\x34", 8));
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo

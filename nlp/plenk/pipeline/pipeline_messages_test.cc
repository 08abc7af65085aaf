/*
 * Checks how the pipeline messages behave as protocol buffers and as text: default and
 * negative-zero scores on the wire, composer values outside the enum, deep sub-item nesting, and
 * the AbslStringify hooks writing into a minimal sink.
 */
#include "nlp/plenk/pipeline/pipeline_messages.h"

#include <cmath>
#include <string>

#include "absl/strings/string_view.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace nlp_plenk {
namespace pipeline {
namespace {

// The least a sink of the stringify hook offers.
struct StringSink {
  // Appends the bytes by pointer and size, so text with embedded nulls is kept whole.
  void Append(absl::string_view text) { out.append(text.data(), text.size()); }
  std::string out;
};

TEST(PipelineMessagesTest, ItemScoreIsWrittenByItsBitPattern) {
  IOMessage_Item item;
  item.set_score(0.0f);
  EXPECT_EQ(item.SerializeAsString(), "") << "+0.0 is the default and is omitted";
  item.set_score(-0.0f);
  // -0.0 differs from the default +0.0 in its sign bit, so the field is written, and the expected
  // bytes are kept as a literal.
  EXPECT_EQ(item.SerializeAsString(), std::string("\x15\x00\x00\x00\x80", 5));
  IOMessage_Item merged;
  merged.MergeFrom(item);
  EXPECT_TRUE(std::signbit(merged.score())) << "merging copies -0.0 too";
}

TEST(PipelineMessagesTest, ComposerOutsideTheEnumIsKeptAndHasNoName) {
  FunctionDef def;
  // The definition is parsed from raw bytes, and the checks below show the parsed composer number
  // and that it has no name.
  ASSERT_TRUE(def.ParseFromString(std::string("\x0a\x01x\x18\x07", 5)));
  EXPECT_EQ(static_cast<int>(def.composer()), 7);
  EXPECT_EQ(FunctionDef_Composer_Name(def.composer()), "");
  // IsValid separates numbers the enum defines from those that parsing merely kept, such as 7.
  EXPECT_FALSE(FunctionDef_Composer_IsValid(7));
  EXPECT_TRUE(FunctionDef_Composer_IsValid(4));
  EXPECT_EQ(FunctionDef_Composer_Name(FunctionDef::FOREACH), "FOREACH");

  FunctionDef_Composer composer = FunctionDef::PIPE;
  EXPECT_TRUE(FunctionDef_Composer_Parse("CASCADE", &composer));
  EXPECT_EQ(composer, FunctionDef::CASCADE);
  // Parse accepts only the exact upper-case enum names.
  EXPECT_FALSE(FunctionDef_Composer_Parse("cascade", &composer));
  EXPECT_EQ(composer, FunctionDef::CASCADE) << "a failed parse leaves the output alone";
}

TEST(PipelineMessagesTest, SubItemsNestAndRoundTrip) {
  IOMessage message;
  IOMessage_Item* item = message.add_items();
  // Fifty levels of nesting, each item holding the next as its first sub-item, check that a deep
  // tree survives serializing and parsing.
  for (int depth = 0; depth < 50; ++depth) {
    item->set_str("d" + std::to_string(depth));
    item = item->add_sub_items();
  }
  IOMessage parsed;
  ASSERT_TRUE(parsed.ParseFromString(message.SerializeAsString()));
  EXPECT_EQ(parsed.SerializeAsString(), message.SerializeAsString());
  // The third level down still holds its text after the round trip.
  EXPECT_EQ(parsed.items(0).sub_items(0).sub_items(0).str(), "d2");
}

TEST(PipelineMessagesTest, StringifyHookWritesTheDebugString) {
  FunctionInitParams params;
  params.set_language("ru");
  params.set_top_k(3);
  StringSink sink;
  AbslStringify(sink, params);
  // Fields print in the debug format, one per line, with strings quoted.
  EXPECT_EQ(sink.out, "language: \"ru\"\ntop_k: 3\n");

  IOMessage message;
  message.add_items()->set_str("x");
  StringSink message_sink;
  AbslStringify(message_sink, message);
  // For IOMessage only equality with DebugString is checked, not the exact text.
  EXPECT_EQ(message_sink.out, message.DebugString());
}

}  // namespace
}  // namespace pipeline
}  // namespace nlp_plenk

/*
 * Checks the wire behaviour of NMTDecoderOptions that the decoders rely on: fields set to zero
 * still count as present, floats, negative int32s and strings have fixed encodings, unknown fields
 * survive a round trip and are written after the known ones, text fields accept bytes of any
 * value, and MergeFrom keeps fields that the source leaves unset while CopyFrom drops them.
 */
#include <string>

#include "gtest/gtest.h"
#include "nlp/lexiscop/nmt_decoder/nmt_decoder_options.pb.h"

namespace nlp {
namespace {

// Builds a string from byte values, so that expected encodings can be written out byte by byte.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

// Presence is tracked apart from the value: a field explicitly set to 0 is serialized, and only
// Clear makes it absent again.
TEST(NMTDecoderOptionsTest, SetFieldsAreWrittenEvenWhenZero) {
  NMTDecoderOptions options;
  EXPECT_EQ(options.SerializeAsString(), "");
  options.set_num_buckets(0);
  EXPECT_EQ(options.SerializeAsString(), Bytes({0x48, 0x00}));
  options.Clear();
  EXPECT_FALSE(options.has_num_buckets());
  EXPECT_EQ(options.SerializeAsString(), "");
}

TEST(NMTDecoderOptionsTest, WireFormatOfEachKind) {
  NMTDecoderOptions options;
  options.set_max_length_factor(2.5f);
  EXPECT_EQ(options.SerializeAsString(), Bytes({0x45, 0x00, 0x00, 0x20, 0x40}));
  options.Clear();
  options.set_log_length_factor(0.5f);
  EXPECT_EQ(options.SerializeAsString(), Bytes({0x5d, 0x00, 0x00, 0x00, 0x3f}));
  options.Clear();
  options.set_max_batch_size(-1);
  // The eleven bytes are the tag byte plus the ten that the message names.
  EXPECT_EQ(options.SerializeAsString().size(), 11u) << "a negative int32 takes ten bytes";
  options.Clear();
  options.set_timestamp("20171219-0730");
  EXPECT_EQ(options.SerializeAsString(), Bytes({0x72, 13}) + "20171219-0730");
}

TEST(NMTDecoderOptionsTest, UnknownFieldsSurviveAfterTheKnownOnes) {
  // Field 15 (varint 5) comes first on the wire, field 14 after it.
  const std::string wire = Bytes({0x78, 0x05, 0x72, 0x01, 'x'});
  NMTDecoderOptions options;
  ASSERT_TRUE(options.ParseFromString(wire));
  EXPECT_EQ(options.timestamp(), "x");
  // Re-serializing emits the known field first and the unknown one after it, which reverses their
  // order in `wire`.
  EXPECT_EQ(options.SerializeAsString(), Bytes({0x72, 0x01, 'x', 0x78, 0x05}));
}

TEST(NMTDecoderOptionsTest, TextFieldsTakeAnyBytes) {
  const std::string wire = Bytes({0x1a, 0x02, 0xff, 0xfe});
  NMTDecoderOptions options;
  ASSERT_TRUE(options.ParseFromString(wire));
  EXPECT_EQ(options.option_3(), Bytes({0xff, 0xfe}));
  // Malformed input is still refused, so the acceptance above comes from the field's type and not
  // from lax parsing.
  EXPECT_FALSE(options.ParseFromString(Bytes({0xff, 0xff})));
}

// Because presence is tracked, a min_length of 0 that was set in `from` overwrites 10, while
// num_nodes, unset in `from`, keeps 256. CopyFrom clears `to` first.
TEST(NMTDecoderOptionsTest, MergeCopiesOnlySetFields) {
  NMTDecoderOptions to;
  to.set_num_nodes(256);
  to.set_min_length(10);
  NMTDecoderOptions from;
  from.set_min_length(0);
  from.set_num_buckets(4);
  to.MergeFrom(from);
  EXPECT_EQ(to.num_nodes(), 256);
  EXPECT_TRUE(to.has_min_length());
  EXPECT_EQ(to.min_length(), 0);
  EXPECT_EQ(to.num_buckets(), 4);
  to.CopyFrom(from);
  EXPECT_FALSE(to.has_num_nodes());
}

}  // namespace
}  // namespace nlp

/*
 * These tests pin down the wire behaviour of the segment messages by building bytes by hand with
 * PutVarint and PutTag and comparing them with parse and serialize results. They cover an enum
 * value with no name, which is kept as an unknown field, and unregistered extensions, which
 * round-trip through parse, serialize and MergeFrom. They also check enumerator names and
 * validity, how a span without an end leaves its parents uninitialised, packed and unpacked
 * int_value, and the order in which span fields are written.
 */
#include <string>

#include "google/protobuf/unknown_field_set.h"
#include "gtest/gtest.h"
#include "nlp/preproc/internal/segment.pb.h"
#include "util/proto2.h"

namespace nlp {
namespace {

// Appends a varint to `out`.
void PutVarint(uint64_t value, std::string* out) {
  // Each byte carries the low 7 bits, with the high bit set while more bytes follow. 300 becomes
  // 0xAC then 0x02.
  while (value >= 0x80) {
    out->push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

// The tag is the field number shifted left three bits, OR'd with the wire type. Fields from 16 up
// give values of 128 or more and so take two bytes: field 21 with type 0 gives 168.
void PutTag(int field, int wire_type, std::string* out) { PutVarint((field << 3) | wire_type, out); }

TEST(SegmentProtoTest, UnknownTokenAnnotationTypeIsKeptAsUnknownField) {
  std::string wire;
  PutTag(1, 0, &wire);
  PutVarint(13, &wire);
  TokenAnnotation annotation;
  ASSERT_TRUE(annotation.ParsePartialFromString(wire));
  // The unnamed value goes to the unknown fields, so type reads as unset and the message is not
  // initialised, yet serializing gives back the same bytes.
  EXPECT_FALSE(annotation.has_type());
  EXPECT_FALSE(annotation.IsInitialized());
  EXPECT_EQ(annotation.SerializePartialAsString(), wire);
}

TEST(SegmentProtoTest, ExtensionsRoundTripAndOtherFieldsStayUnknown) {
  std::string wire;
  PutTag(150, 0, &wire);  // neither a field nor an extension
  PutVarint(7, &wire);
  PutTag(200, 2, &wire);  // in the extension range
  PutVarint(3, &wire);
  wire += "abc";
  Segment segment;
  // Parsing succeeds because neither unknown field breaks Segment's required fields.
  ASSERT_TRUE(segment.ParseFromString(wire));
  // Field 150 is unknown; field 200 is kept as an extension nobody registered, which the
  // runtime holds among the unknown fields too.
  const proto2::UnknownFieldSet& unknown = segment.GetReflection()->GetUnknownFields(segment);
  // The unknown fields keep the order in which they appeared on the wire.
  ASSERT_EQ(unknown.field_count(), 2);
  EXPECT_EQ(unknown.field(0).number(), 150);
  EXPECT_EQ(unknown.field(1).number(), 200);
  EXPECT_EQ(segment.SerializeAsString(), wire);

  Segment merged;
  // MergeFrom carries the unknown fields across, so the copy serializes to the same bytes.
  merged.MergeFrom(segment);
  EXPECT_EQ(merged.SerializeAsString(), wire);
}

TEST(SegmentProtoTest, EnumerationNames) {
  // 26 has no TokenAnnotation name but is a valid SegmentAnnotation value, so the two enumerations
  // are numbered independently.
  EXPECT_EQ(TokenAnnotation_AnnotationTypes_Name(26), "");
  EXPECT_EQ(TokenAnnotation_AnnotationTypes_Name(54), "CONTEXT_TOKEN");
  EXPECT_FALSE(TokenAnnotation_AnnotationTypes_IsValid(13));
  EXPECT_TRUE(TokenAnnotation_AnnotationTypes_IsValid(55));
  EXPECT_FALSE(TokenAnnotation_AnnotationTypes_IsValid(56));
  EXPECT_TRUE(SegmentAnnotation_AnnotationTypes_IsValid(26));
  EXPECT_FALSE(SegmentAnnotation_AnnotationTypes_IsValid(3));
  SegmentAnnotation_AnnotationTypes value = SegmentAnnotation::TYPE;
  // Parsing is case-sensitive, and a failed parse leaves the output value unchanged.
  EXPECT_TRUE(SegmentAnnotation_AnnotationTypes_Parse("PIECE_IDS", &value));
  EXPECT_EQ(value, SegmentAnnotation::PIECE_IDS);
  EXPECT_FALSE(SegmentAnnotation_AnnotationTypes_Parse("piece_ids", &value));
  EXPECT_EQ(value, SegmentAnnotation::PIECE_IDS);
}

TEST(SegmentProtoTest, SpanWithoutEndLeavesEverythingAboveUninitialised) {
  Segment segment;
  Token* token = segment.add_token();
  token->set_raw("a");
  token->set_surface("a");
  SegmentAnnotation* annotation = segment.add_annotation();
  annotation->set_type(SegmentAnnotation::USER_INPUT);
  SegmentAnnotation::Label* label = annotation->add_label();
  // A span with only begin set makes its label, annotation and segment all uninitialised.
  label->add_span()->set_begin(0);
  EXPECT_FALSE(label->IsInitialized());
  EXPECT_FALSE(annotation->IsInitialized());
  EXPECT_FALSE(segment.IsInitialized());
  // Setting end is all that is missing; after it, the whole segment is initialised.
  label->mutable_span(0)->set_end(1);
  EXPECT_TRUE(segment.IsInitialized());
}

TEST(SegmentProtoTest, IntValuesAreWrittenUnpackedAndParsedPacked) {
  SegmentAnnotation annotation;
  annotation.set_type(SegmentAnnotation::PIECE_IDS);
  // When written, int_value is unpacked, so each element gets its own tag with wire type 0.
  for (int id : {1, 2, 300}) annotation.add_int_value(id);
  std::string want;
  PutTag(1, 0, &want);
  PutVarint(SegmentAnnotation::PIECE_IDS, &want);
  for (int id : {1, 2, 300}) {
    PutTag(4, 0, &want);
    PutVarint(id, &want);
  }
  EXPECT_EQ(annotation.SerializeAsString(), want);

  std::string packed;
  PutTag(1, 0, &packed);
  PutVarint(SegmentAnnotation::PIECE_IDS, &packed);
  // In the packed form, wire type 2 carries a byte length of 4: one byte each for 1 and 2, and two
  // bytes for 300. The parser accepts it as three values.
  PutTag(4, 2, &packed);
  PutVarint(4, &packed);
  PutVarint(1, &packed);
  PutVarint(2, &packed);
  PutVarint(300, &packed);
  SegmentAnnotation parsed;
  ASSERT_TRUE(parsed.ParseFromString(packed));
  EXPECT_EQ(parsed.int_value_size(), 3);
  EXPECT_EQ(parsed.int_value(2), 300);
}

TEST(SegmentProtoTest, SpanFieldsAreWrittenInNumberOrderWithTwoByteTags) {
  SegmentAnnotation::Label::Span span;
  // Fields are set in reverse order, but serialization writes them by field number: begin 21, end
  // 22, text 25, bool_value 28.
  span.set_bool_value(true);
  span.set_text("t");
  span.set_end(2);
  span.set_begin(1);
  std::string want;
  // Every tag here takes two bytes because each field number is above 15.
  PutTag(21, 0, &want);
  PutVarint(1, &want);
  PutTag(22, 0, &want);
  PutVarint(2, &want);
  PutTag(25, 2, &want);
  PutVarint(1, &want);
  want += "t";
  PutTag(28, 0, &want);
  PutVarint(1, &want);
  EXPECT_EQ(span.SerializeAsString(), want);
}

}  // namespace
}  // namespace nlp

/*
 * Tests the generated classes for the language-model metadata and fingerprint vocabulary messages.
 * The tests cover which fields must be present for a parse to succeed, the enum name, parse and
 * validity helpers, and how unknown values and fields survive copying and reserialization. They
 * also check that Clear and a fresh object give the declared defaults.
 */
#include <string>

#include "gtest/gtest.h"
#include "nlp/prodlm/internal/fingerprint_vocab_info.pb.h"
#include "nlp/prodlm/internal/prod_lm_metadata.pb.h"

namespace {

TEST(ProdLMMetaDataTest, FieldsOneTwoFiveAndSixAreRequired) {
  ProdLMMetaData metadata;
  // maxorder 3, valuetype 4.
  const std::string one_and_two("\x08\x03\x10\x04", 4);
  // ParseFromString fails while required fields are missing, even though the two fields present
  // are well formed.
  EXPECT_FALSE(metadata.ParseFromString(one_and_two));
  // fixed32 field 5 and varint field 6.
  const std::string complete = one_and_two + std::string("\x2D\x01\x02\x03\x04\x30\x09", 7);
  ASSERT_TRUE(metadata.ParseFromString(complete));
  EXPECT_EQ(metadata.maxorder(), 3);
  EXPECT_EQ(metadata.valuetype(), ProdLMMetaData::Quantized);
  // smoothing_name is absent from the bytes, so its declared default is returned.
  EXPECT_EQ(metadata.smoothing_name(), "StupidBackoffSmoothing");
}

TEST(ProdLMMetaDataTest, EnumerationNamesAndValidity) {
  EXPECT_EQ(ProdLMMetaData_ValueType_Name(ProdLMMetaData_ValueType(4)), "Quantized");
  // A number with no enumerator gets an empty name rather than an error.
  EXPECT_EQ(ProdLMMetaData_ValueType_Name(ProdLMMetaData_ValueType(8)), "");
  EXPECT_FALSE(ProdLMMetaData_DataType_IsValid(0));
  EXPECT_TRUE(ProdLMMetaData_DataType_IsValid(4));
  EXPECT_TRUE(ProdLMMetaData_ShardingType_IsValid(1));
  ProdLMMetaData_ValueType value;
  EXPECT_TRUE(ProdLMMetaData_ValueType_Parse("MarkQuantized", &value));
  EXPECT_EQ(value, ProdLMMetaData::MarkQuantized);
}

TEST(ProdLMMetaDataTest, UndeclaredFieldsSurviveCopyingAndClearRestoresDefaults) {
  // Required fields, field 15 with the undeclared value 9 and an unknown field 40.
  const std::string bytes("\x08\x01\x10\x04\x2D\x00\x00\x00\x00\x30\x00\x78\x09\xC0\x02\x05", 16);
  ProdLMMetaData metadata;
  ASSERT_TRUE(metadata.ParseFromString(bytes));
  // The undeclared enum value is not stored in field15, so has_field15 stays false and the value
  // is kept among the unknown fields.
  EXPECT_FALSE(metadata.has_field15());
  const ProdLMMetaData copy(metadata);
  // The copy keeps the unknown fields, so reserializing gives back the original bytes exactly.
  EXPECT_EQ(copy.SerializeAsString(), bytes);
  metadata.set_smoothing_name("Other");
  metadata.Clear();
  // Clear discards the value set above and restores the declared default, not an empty string.
  EXPECT_EQ(metadata.smoothing_name(), "StupidBackoffSmoothing");
  EXPECT_EQ(metadata.field15(), ProdLMMetaData::prodlm);
}

TEST(FingerprintVocabInfoProtocolTest, Defaults) {
  const nlp::FingerprintVocabInfoProtocol info;
  EXPECT_EQ(info.num_bits(), 31);
  EXPECT_TRUE(info.map_digits());
  EXPECT_EQ(info.fingerprint_function(), "");
}

}  // namespace

/*
 * Checks the numbering and conversions that stored models depend on: operator names by code, union
 * tags and field slots, the two-field operator code read back by GetBuiltinCode, and file tensor
 * types mapped to in-memory types. Stored files carry these numbers, so renumbering any of them
 * would change how an existing file is read.
 */
#include <set>
#include <string>

#include "gtest/gtest.h"
#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/core/api/flatbuffer_conversions.h"
#include "tensorflow/lite/schema/schema_generated.h"
#include "tensorflow/lite/schema/schema_utils.h"
#include "tensorflow/lite/testing/test_interpreter.h"

namespace tflite {
namespace {

// Spot-checks names at chosen codes, then walks codes 0 to 206. Each name must be non-null, and
// 207 codes giving a 207-element set means no two codes share a name.
TEST(SchemaTest, BuiltinOperatorNamesRunFromZeroTo206) {
  struct Case {
    int code;
    const char* name;
  };
  for (const Case& c : {Case{0, "ADD"}, Case{5, "DEPTH_TO_SPACE"}, Case{9, "FULLY_CONNECTED"},
                        Case{32, "CUSTOM"}, Case{36, "GATHER"}, Case{118, "IF"},
                        Case{119, "WHILE"}, Case{127, "PLACEHOLDER_FOR_GREATER_OP_CODES"},
                        Case{129, "CALL_ONCE"}, Case{150, "GELU"},
                        Case{162, "STABLEHLO_LOGISTIC"}, Case{205, "REDUCE_WINDOW"},
                        Case{206, "STABLEHLO_COMPOSITE"}}) {
    EXPECT_STREQ(EnumNamesBuiltinOperator()[c.code], c.name) << c.code;
  }
  std::set<std::string> names;
  for (int code = 0; code <= 206; ++code) {
    ASSERT_NE(EnumNamesBuiltinOperator()[code], nullptr) << code;
    names.insert(EnumNamesBuiltinOperator()[code]);
  }
  EXPECT_EQ(names.size(), 207u) << "every code has its own name";
  // The name table ends with a null right after code 206, and the lookup function turns the
  // out-of-range code 207 into an empty name instead of reading past the table.
  EXPECT_EQ(EnumNamesBuiltinOperator()[207], nullptr);
  EXPECT_STREQ(EnumNameBuiltinOperator(static_cast<BuiltinOperator>(207)), "");
}

TEST(SchemaTest, UnionMembersKeepTheirNumbers) {
  EXPECT_EQ(BuiltinOptions_AddOptions, 11);
  EXPECT_EQ(BuiltinOptions_FullyConnectedOptions, 8);
  EXPECT_EQ(BuiltinOptions_GatherOptions, 23);
  EXPECT_EQ(BuiltinOptions_ReshapeOptions, 17);
  EXPECT_EQ(BuiltinOptions_SoftmaxOptions, 9);
  EXPECT_EQ(BuiltinOptions_RightShiftOptions, 126);
  EXPECT_EQ(BuiltinOptions2_StableHLOCompositeOptions, 21);
  // Field slots: builtin_options_2 follows the deprecated and union slots of Operator.
  EXPECT_EQ(Operator::VT_BUILTIN_OPTIONS_2, 28);
  // Vtable slots are 4 + 2 × field index, so slot 20 is Tensor's field 8 and slot 12 is
  // SignatureDef's field 4.
  EXPECT_EQ(Tensor::VT_HAS_RANK, 20);
  EXPECT_EQ(SignatureDef::VT_SUBGRAPH_INDEX, 12);
}

TEST(SchemaTest, OperatorCodeTakesTheLargerField) {
  flatbuffers::FlatBufferBuilder builder;
  // The arguments are the old 8-bit code 127, no custom name, version 1 and the 32-bit GELU code;
  // the maximum of 127 and 150 must come out as GELU.
  builder.Finish(CreateOperatorCode(builder, 127, 0, 1, BuiltinOperator_GELU));
  EXPECT_EQ(GetBuiltinCode(flatbuffers::GetRoot<OperatorCode>(builder.GetBufferPointer())),
            BuiltinOperator_GELU);
  // An older file sets only the 8-bit field, and the 32-bit field keeps its default of 0, so the
  // maximum is the old code.
  flatbuffers::FlatBufferBuilder old_file;
  old_file.Finish(CreateOperatorCode(old_file, BuiltinOperator_SOFTMAX));
  EXPECT_EQ(GetBuiltinCode(flatbuffers::GetRoot<OperatorCode>(old_file.GetBufferPointer())),
            BuiltinOperator_SOFTMAX);
}

TEST(SchemaTest, TensorTypesConvertByName) {
  struct Case {
    TensorType file;
    TfLiteType memory;
  };
  for (const Case& c : {Case{TensorType_FLOAT32, kTfLiteFloat32},
                        Case{TensorType_FLOAT16, kTfLiteFloat16},
                        Case{TensorType_INT32, kTfLiteInt32}, Case{TensorType_UINT8, kTfLiteUInt8},
                        Case{TensorType_BOOL, kTfLiteBool}, Case{TensorType_INT16, kTfLiteInt16},
                        Case{TensorType_INT8, kTfLiteInt8},
                        Case{TensorType_FLOAT64, kTfLiteFloat64},
                        Case{TensorType_BFLOAT16, kTfLiteBFloat16}}) {
    // Starting from kTfLiteNoType makes a call that leaves the output untouched fail the
    // comparison.
    TfLiteType converted = kTfLiteNoType;
    testing::ErrorCollector errors;
    EXPECT_EQ(ConvertTensorType(c.file, &converted, &errors), kTfLiteOk);
    EXPECT_EQ(converted, c.memory) << EnumNameTensorType(c.file);
  }
  TfLiteType converted;
  testing::ErrorCollector errors;
  // Code 40 is none of the listed types and must be rejected with kTfLiteError; the output value
  // is not checked in this case.
  EXPECT_EQ(ConvertTensorType(static_cast<TensorType>(40), &converted, &errors), kTfLiteError);
}

}  // namespace
}  // namespace tflite

/*
 * Tests TensorAttr's text forms, offset arithmetic, derivations and comparisons, mostly against
 * exact strings and exact error messages, so a change of wording in tensor_attr.cc shows up here.
 * Each test builds its attributes inline and checks one group of methods.
 */
#include "quillmere/device/inference/tensor_attr.h"

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "strings/ostringstream.h"
#include "testing/podvault/status_matchers.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;

TEST(TensorAttrTest, TextForms) {
  EXPECT_EQ(TensorAttr(DataType::kFloat32, {1, 16}).DebugStringShort(), "float32 [1,16]");
  EXPECT_TRUE(TensorAttr(DataType::kInt32, {}).is_shape_complete());
  // A zero dimension is still a known dimension, so this shape counts as complete.
  EXPECT_TRUE(TensorAttr(DataType::kInt32, {4, 0}).is_shape_complete());
  EXPECT_FALSE(TensorAttr(DataType::kInt32, {2, -1, 3}).is_shape_complete());

  std::string json;
  NUVIOx_strings::OStringStream stream(&json);
  TensorAttr(DataType::kFloat32, {1, 16}).SerializeDebugJson(stream);
  EXPECT_EQ(json, "{\"dataType\": \"float32\", \"shape\": [1,16]}");
  json.clear();
  // The scale 2/255 prints with the stream's default six significant digits, as 0.00784314.
  TensorAttr(DataType::kUint8, {2}, {128, 2.0 / 255}).SerializeDebugJson(stream);
  EXPECT_EQ(json,
            "{\"dataType\": \"uint8\", \"shape\": [2], "
            "\"qparams\": {\"zeroPoint\": 128, \"scale\": 0.00784314}}");
}

TEST(TensorAttrTest, CalculateOffset) {
  const TensorAttr cube(DataType::kFloat32, {3, 4, 5});
  EXPECT_EQ(*cube.CalculateOffset({1, 2}), 120u);  // (1*20 + 2*5) * 4
  EXPECT_EQ(*cube.CalculateOffset({}), 0u);
  // This is the last element: 2*20 + 3*5 + 4 = 59 elements, or 236 bytes, one element short of the
  // 240-byte total.
  EXPECT_EQ(*cube.CalculateOffset({2, 3, 4}), 236u);
  EXPECT_EQ(*TensorAttr(DataType::kInt32, {}).CalculateOffset({}), 0u);

  struct Failure {
    TensorAttr attr;
    std::vector<int> indices;
    std::string message;
  };
  for (const Failure& f : std::vector<Failure>{
           {cube, {0, 0, 0, 0}, "Indices [0,0,0,0] out of bounds of the rank of tensor float32 [3,4,5]"},
           {TensorAttr(DataType::kInt32, {}), {0}, "Indices [0] out of bounds of the rank of tensor int32 []"},
           {TensorAttr(DataType::kInt32, {3, 4}), {3}, "Indices[0]=3 out of bounds of tensor int32 [3,4]"},
           {TensorAttr(DataType::kInt32, {3, 4}), {-1}, "Indices[0]=-1 out of bounds of tensor int32 [3,4]"},
           {TensorAttr(DataType::kInt32, {3, 4}), {1, 4}, "Indices[1]=4 out of bounds of tensor int32 [3,4]"},
           {TensorAttr(DataType::kUint8, {-1, 4}), {0}, "Indices[0]=0 out of bounds of tensor uint8 [-1,4]"},
       }) {
    // Code and full message are matched together, so each case fixes both the status code and the
    // text.
    EXPECT_THAT(f.attr.CalculateOffset(f.indices).status(),
                StatusIs(absl::StatusCode::kInvalidArgument, f.message));
  }
}

TEST(TensorAttrTest, BitcastCastAndReshape) {
  const TensorAttr int32(DataType::kInt32, {2, 3});
  absl::StatusOr<TensorAttr> bitcast = int32.AsBitcast(DataType::kFloat32, {});
  ASSERT_TRUE(bitcast.ok());
  EXPECT_EQ(bitcast->DebugStringShort(), "float32 [2,3]");
  // uint8 has one byte and int16 has two, which the message reports as 1->2.
  EXPECT_THAT(TensorAttr(DataType::kUint8, {2}).AsBitcast(DataType::kInt16, {}).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Bitcasting from uint8 to int16 would change element size (1->2)"));

  // AsCast accepts a one-byte type over an int32 shape and takes the given quantization, zero
  // point 5 and scale 0.5.
  const TensorAttr cast = int32.AsCast(DataType::kUint8, {5, 0.5});
  EXPECT_EQ(cast.DebugStringShort(), "uint8 [2,3]");
  EXPECT_EQ(cast.quantization.zero_point, 5);

  EXPECT_EQ(int32.AsReshape({3, 2})->DebugStringShort(), "int32 [3,2]");
  EXPECT_EQ(int32.AsReshape({6, 1})->DebugStringShort(), "int32 [6,1]");
  EXPECT_THAT(int32.AsReshape({5}).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Reshaping from [2,3] to [5] changes buffer size"));
  // An unknown dimension takes part in the count comparison so that [-1,3] matches [0] and not
  // [3]; these two checks fix that behaviour.
  const TensorAttr unknown(DataType::kInt32, {-1, 3});
  EXPECT_TRUE(unknown.AsReshape({0}).ok());
  EXPECT_FALSE(unknown.AsReshape({3}).ok());
}

TEST(TensorAttrTest, EqualAndCompatibility) {
  const TensorAttr quantized(DataType::kUint8, {2}, {0, 0.5});
  // A scale difference of 1e-8 is still reported as equal by QuantizationParams::Equal.
  EXPECT_TRUE(TensorAttr::Equal(quantized, TensorAttr(DataType::kUint8, {2}, {0, 0.5 + 1e-8})));
  EXPECT_FALSE(TensorAttr::Equal(quantized, TensorAttr(DataType::kUint8, {2, 1}, {0, 0.5})));
  // A quantized and an unquantized attribute with the same type and shape are not Equal.
  EXPECT_FALSE(TensorAttr::Equal(quantized, TensorAttr(DataType::kUint8, {2})));

  // The shapes differ here and the check still passes, since only the kind of element is compared.
  EXPECT_TRUE(CheckTensorCompatibility(TensorAttr(DataType::kFloat32, {2}),
                                       TensorAttr(DataType::kFloat32, {3}))
                  .ok());
  EXPECT_TRUE(CheckTensorCompatibility(quantized, TensorAttr(DataType::kUint8, {7}, {0, 0.5})).ok());
  EXPECT_THAT(CheckTensorCompatibility(quantized, TensorAttr(DataType::kInt16, {2})),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Tensors differ in data type; uint8 [2] != int16 [2]"));
  // Both sides print as uint8 [2] because the short debug string leaves quantization out; only the
  // message prefix tells the cases apart.
  EXPECT_THAT(CheckTensorCompatibility(quantized, TensorAttr(DataType::kUint8, {2})),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Tensors differ in quantization mode; uint8 [2] != uint8 [2]"));
  EXPECT_THAT(CheckTensorCompatibility(quantized, TensorAttr(DataType::kUint8, {2}, {1, 0.5})),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Tensors differ in quantization parameters; uint8 [2] (zero=0, scale=0.5) "
                       "!= uint8 [2] (zero=1, scale=0.5)"));
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere

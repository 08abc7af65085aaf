/*
 * Tests that InterpreterBuilder refuses a malformed model with a useful report and builds a
 * well-formed one faithfully. Each test writes a small model with ModelWriter, builds it through
 * BuildTestInterpreter with an ErrorCollector, and then checks the build status, the built
 * interpreter and the collected messages. The broken-model table changes one detail per case, so
 * the matching message shows which check caught it. The other tests cover cases that must pass:
 * string and per-channel quantization data, zero points read at a 4-byte offset, aligned external
 * constants, and custom operator options.
 */
#include "tensorflow/lite/interpreter_builder.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tensorflow/lite/kernels/register.h"
#include "tensorflow/lite/testing/model_writer.h"
#include "tensorflow/lite/testing/test_interpreter.h"

namespace tflite {
namespace {

using ::testing::HasSubstr;
using testing::BuildTestInterpreter;
using testing::ErrorCollector;
using testing::ModelWriter;

// A model broken in one way, and what the report must say.
struct BrokenModel {
  // Shown by SCOPED_TRACE, so a failing case names itself in the test output.
  const char* what;
  // Gets a fresh writer and adds the single defect. The loop calls Finish on it afterwards.
  std::function<void(ModelWriter&)> write;
  // Only a substring of the collected report needs to match, so the text around it can change.
  const char* message;
};

TEST(InterpreterBuilderTest, RefusesBrokenModelsWithAReason) {
  const std::vector<BrokenModel> cases = {
      {"operator input past the tensor table",
       [](ModelWriter& w) {
         int x = w.AddTensor(TensorType_FLOAT32, {1}, "x");
         // The model has only tensor 0, so input index 7 lies past the table.
         w.AddOperator(BuiltinOperator_ADD, {x, 7}, {});
       },
       "refers to tensor 7"},
      {"negative operator input other than -1",
       [](ModelWriter& w) {
         int x = w.AddTensor(TensorType_FLOAT32, {1}, "x");
         // Case with input -2. Its description sets -1 apart from other negative inputs; only -2
         // is tested here.
         w.AddOperator(BuiltinOperator_ADD, {x, -2}, {});
       },
       "refers to tensor -2"},
      {"operator writing its own input",
       [](ModelWriter& w) {
         int x = w.AddTensor(TensorType_FLOAT32, {1}, "x");
         // x is tensor 0, so the reported tensor is 0. It is both an input and the output of the
         // same node.
         w.AddOperator(BuiltinOperator_ADD, {x, x}, {x});
       },
       "writes tensor 0"},
      {"tensor written after a node read it",
       [](ModelWriter& w) {
         int x = w.AddTensor(TensorType_FLOAT32, {1}, "x");
         int y = w.AddTensor(TensorType_FLOAT32, {1}, "y");
         w.AddOperator(BuiltinOperator_ADD, {x, y}, {w.AddTensor(TensorType_FLOAT32, {1}, "z")});
         // y (tensor 1) is read by the first ADD and only written by this second one, so the write
         // comes after a read. z takes index 2.
         w.AddOperator(BuiltinOperator_ADD, {x, x}, {y});
       },
       "writes tensor 1"},
      {"operator writing a constant",
       [](ModelWriter& w) {
         int x = w.AddTensor(TensorType_FLOAT32, {1}, "x");
         // c is tensor 1 and holds constant data, so an operator output on it is refused.
         int c = w.AddConstTensor<float>(TensorType_FLOAT32, {1}, {1}, "c");
         w.AddOperator(BuiltinOperator_ADD, {x, x}, {c});
       },
       "writes tensor 1"},
      {"unregistered builtin operator",
       [](ModelWriter& w) {
         int x = w.AddTensor(TensorType_FLOAT32, {1}, "x");
         w.AddOperator(BuiltinOperator_CONV_2D, {x}, {x});
       },
       "No kernel for builtin operator 'CONV_2D' version 1"},
      {"unregistered version",
       [](ModelWriter& w) {
         int x = w.AddTensor(TensorType_FLOAT32, {1}, "x");
         // The trailing 9 is the operator version. BuiltinOpResolver lacks ADD at that version,
         // and the message names both operator and version.
         w.AddOperator(BuiltinOperator_ADD, {x, x}, {x}, BuiltinOptions_NONE, nullptr, 9);
       },
       "No kernel for builtin operator 'ADD' version 9"},
      {"control flow",
       [](ModelWriter& w) {
         int x = w.AddTensor(TensorType_FLOAT32, {1}, "x");
         // Control-flow operators are not provided by this resolver, so the build fails on WHILE
         // just like an unknown builtin.
         w.AddOperator(BuiltinOperator_WHILE, {x}, {x});
       },
       "'WHILE'"},
      {"unregistered custom operator",
       [](ModelWriter& w) {
         int x = w.AddTensor(TensorType_FLOAT32, {1}, "x");
         w.AddCustomOperator("RandomUniform", {x}, {x});
       },
       "No kernel for custom operator 'RandomUniform' version 1"},
      {"schema version", [](ModelWriter& w) { w.set_version(2); },
       "Model schema version 2 is not supported"},
      {"buffer index past the buffer table",
       [](ModelWriter& w) { w.AddTensor(TensorType_FLOAT32, {1}, "x", 5); }, "Buffer 5"},
      {"constant smaller than its shape",
       [](ModelWriter& w) {
         // Shape {2, 2} needs four floats (16 bytes), but only three are written (12 bytes).
         w.AddConstTensor<float>(TensorType_FLOAT32, {2, 2}, {1, 2, 3}, "c");
       },
       "does not match its data"},
      {"negative dimension",
       [](ModelWriter& w) { w.AddTensor(TensorType_FLOAT32, {2, -1}, "x"); },
       "negative dimension"},
      {"unsupported tensor type",
       [](ModelWriter& w) { w.AddTensor(TensorType_INT4, {2}, "x"); }, "INT4"},
      {"per-channel scales not matching the dimension",
       [](ModelWriter& w) {
         // Dimension 1 of shape {2, 3} has size 3, but only two scales and two zero points are
         // given. The three-part initializer appears to be scales, zero points, quantized
         // dimension.
         w.AddTensor(TensorType_INT8, {2, 3}, "q", 0, {{0.5f, 0.25f}, {0, 0}, 1});
       },
       "inconsistent quantization"},
      {"zero points missing",
       [](ModelWriter& w) { w.AddTensor(TensorType_INT8, {2}, "q", 0, {{0.5f}, {}, 0}); },
       "inconsistent quantization"},
      {"variable with data",
       [](ModelWriter& w) {
         // The trailing true appears to mark the tensor as a variable. Giving it a data buffer is
         // what the build refuses.
         w.AddTensor(TensorType_FLOAT32, {1}, "v", w.AddBuffer<float>({1}), {}, true);
       },
       "constant data"},
      {"graph input past the tensor table", [](ModelWriter& w) { w.SetInputs({3}); },
       "Graph input 3"},
      {"signature on a missing subgraph",
       [](ModelWriter& w) {
         int x = w.AddTensor(TensorType_FLOAT32, {1}, "x");
         // Subgraph index 4 does not exist; this model has only subgraph 0.
         w.AddSignature("s", {{"x", x}}, {}, 4);
       },
       "names subgraph 4"},
      {"signature tensor past its subgraph's tensors",
       [](ModelWriter& w) { w.AddSignature("s", {{"x", 9}}, {}, 0); }, "maps a name to no"},
      {"malformed string constant",
       [](ModelWriter& w) {
         // Count 1 with start offset 12 and end offset 400, but the buffer is only 12 bytes, so
         // the end offset points outside it.
         w.AddTensor(TensorType_STRING, {1}, "s",
                     w.AddBuffer<int32_t>({1, 12, 400}));
       },
       "malformed data"},
  };
  // One resolver serves every case. BuiltinOpResolver holds no per-model state.
  ops::builtin::BuiltinOpResolver resolver;
  for (const BrokenModel& c : cases) {
    SCOPED_TRACE(c.what);
    ModelWriter writer;
    // A fresh writer per case keeps each model to its one defect.
    c.write(writer);
    ErrorCollector errors;
    auto built = BuildTestInterpreter(writer.Finish(), resolver, &errors);
    // The bytes must still parse as a FlatBuffer model, so the failure comes from the builder's
    // own checks rather than from loading.
    ASSERT_NE(built->model, nullptr) << errors.all();
    EXPECT_NE(built->build_status, kTfLiteOk);
    // A failed build must leave no interpreter behind, not a half-built one.
    EXPECT_EQ(built->interpreter, nullptr);
    EXPECT_THAT(errors.all(), HasSubstr(c.message));
  }
}

// Well-formed counterparts of the string and per-channel cases above must build, and the
// quantization must reach the tensor.
TEST(InterpreterBuilderTest, AcceptsWellFormedStringsAndQuantization) {
  ModelWriter writer;
  // Two strings, "ab" and "c": count, three offsets, then the bytes.
  std::string strings(4 * 4 + 3, '\0');
  // Count 2, then offsets 16, 18 and 19. The 16-byte header is followed by "ab" at bytes 16..17
  // and "c" at byte 18, and 19 equals the buffer length.
  const int32_t header[4] = {2, 16, 18, 19};
  std::memcpy(&strings[0], header, sizeof(header));
  strings.replace(16, 3, "abc");
  writer.AddTensor(TensorType_STRING, {2}, "s", writer.AddBuffer(strings));
  // Three scales and three zero points match size 3 of dimension 1 in shape {2, 3}.
  writer.AddTensor(TensorType_INT8, {2, 3}, "q", 0, {{0.5f, 0.25f, 1}, {1, 2, 3}, 1});
  ops::builtin::BuiltinOpResolver resolver;
  ErrorCollector errors;
  auto built = BuildTestInterpreter(writer.Finish(), resolver, &errors);
  ASSERT_EQ(built->build_status, kTfLiteOk) << errors.all();
  // Tensor 1 is "q", the second tensor added.
  const TfLiteTensor* q = built->interpreter->tensor(1);
  ASSERT_EQ(q->quantization.type, kTfLiteAffineQuantization);
  const auto* affine = static_cast<const TfLiteAffineQuantization*>(q->quantization.params);
  EXPECT_EQ(affine->scale->size, 3);
  // The last zero point written was 3, read back as data[2].
  EXPECT_EQ(affine->zero_point->data[2], 3);
  EXPECT_EQ(affine->quantized_dimension, 1);
}

// A model may sit at any 4-byte aligned address (nested inside another file), so its 64-bit
// zero points need not be 8-byte aligned in memory; they are read all the same.
TEST(InterpreterBuilderTest, ReadsZeroPointsOfAModelAtAnyFourByteAlignedAddress) {
  ModelWriter writer;
  writer.AddTensor(TensorType_INT8, {3, 2}, "q", 0, {{0.5f, 0.25f, 2}, {-128, 5, 127}, 0});
  const std::string model = writer.Finish();
  ops::builtin::BuiltinOpResolver resolver;
  // Shift 0 places the model 8-byte aligned; shift 4 places it 4 bytes past an 8-byte boundary.
  for (int shift : {0, 4}) {
    SCOPED_TRACE(shift);
    // 8-byte aligned storage; the model starts `shift` bytes into it.
    std::vector<int64_t> storage(model.size() / sizeof(int64_t) + 3);
    char* bytes = reinterpret_cast<char*>(storage.data()) + shift;
    std::memcpy(bytes, model.data(), model.size());
    ErrorCollector errors;
    // BuildFromBuffer reads the shifted copy in place, so the builder sees the model at the
    // shifted address.
    auto flatbuffer = FlatBufferModel::BuildFromBuffer(bytes, model.size(), &errors);
    ASSERT_NE(flatbuffer, nullptr) << errors.all();
    std::unique_ptr<Interpreter> interpreter;
    ASSERT_EQ(InterpreterBuilder(*flatbuffer, resolver)(&interpreter), kTfLiteOk) << errors.all();
    const TfLiteTensor* q = interpreter->tensor(0);
    ASSERT_EQ(q->quantization.type, kTfLiteAffineQuantization);
    const auto* affine = static_cast<const TfLiteAffineQuantization*>(q->quantization.params);
    ASSERT_EQ(affine->zero_point->size, 3);
    // -128 and 127 cover both ends of the int8 range, so sign and width are preserved.
    EXPECT_EQ(affine->zero_point->data[0], -128);
    EXPECT_EQ(affine->zero_point->data[1], 5);
    EXPECT_EQ(affine->zero_point->data[2], 127);
  }
}

// Constant data past the FlatBuffer lies wherever its offset says; kernels read it in place, so
// it must be aligned for its type (64-bit values are always copied out: 4 bytes at most).
TEST(InterpreterBuilderTest, ExternalConstantDataMustBeAlignedForItsType) {
  // One external constant per case and whether its placement is accepted.
  struct Case {
    TensorType type;
    // Element count chosen so that each type's elements fill exactly the eight bytes, e.g. 4 int16
    // values or 1 int64.
    int elements;  // of the eight bytes
    // Offset of the data past a 16-byte boundary of the model bytes, as checked below with % 16.
    size_t misalignment;
    bool accepted;
  };
  // float32 is accepted at +0 and +4 but not at +1 or +2. int16 is accepted at +2 but not +1. int8
  // is accepted at +3. int64 is accepted at +4 but not at +6.
  const std::vector<Case> cases = {
      {TensorType_FLOAT32, 2, 0, true},  {TensorType_FLOAT32, 2, 4, true},
      {TensorType_FLOAT32, 2, 1, false}, {TensorType_FLOAT32, 2, 2, false},
      {TensorType_INT16, 4, 2, true},    {TensorType_INT16, 4, 1, false},
      {TensorType_INT8, 8, 3, true},     {TensorType_INT64, 1, 4, true},
      {TensorType_INT64, 1, 6, false},
  };
  // Eight bytes that fill the tensor exactly for every case.
  const std::string bytes = "\x01\x02\x03\x04\x05\x06\x07\x08";
  ops::builtin::BuiltinOpResolver resolver;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << EnumNameTensorType(c.type) << " at +" << c.misalignment);
    ModelWriter writer;
    writer.AddTensor(c.type, {c.elements}, "c", writer.AddExternalBuffer(bytes, c.misalignment));
    ErrorCollector errors;
    auto built = BuildTestInterpreter(writer.Finish(), resolver, &errors);
    ASSERT_NE(built->model, nullptr) << errors.all();
    // A refused case must name alignment as the reason, not another check.
    if (!c.accepted) {
      EXPECT_NE(built->build_status, kTfLiteOk);
      EXPECT_THAT(errors.all(), HasSubstr("not aligned for its type"));
      continue;
    }
    ASSERT_EQ(built->build_status, kTfLiteOk) << errors.all();
    const TfLiteTensor* tensor = built->interpreter->tensor(0);
    // Accepted data, including int64 at +4, lies in the model bytes at the requested offset modulo
    // 16, so the builder kept it where it was written.
    EXPECT_EQ(static_cast<size_t>(tensor->data.raw_const - built->model_bytes.data()) % 16,
              c.misalignment);
    // The tensor's size and contents equal the eight bytes written.
    EXPECT_EQ(std::string(tensor->data.raw_const, tensor->bytes), bytes);
  }
}

TEST(InterpreterBuilderTest, CustomOperatorReceivesItsOptionsAndKeepsAllSubgraphs) {
  // Static because a lambda that captures cannot convert to the plain function pointer that init
  // needs.
  static std::string seen_options;
  TfLiteRegistration custom = {};
  custom.init = [](TfLiteContext*, const char* buffer, size_t length) -> void* {
    seen_options.assign(buffer, length);
    return nullptr;
  };
  MutableOpResolver resolver;
  // Registered at version 2 only, so the operator below must carry version 2 to resolve.
  resolver.AddCustom("Echo", &custom, 2);
  ModelWriter writer;
  int x = writer.AddTensor(TensorType_FLOAT32, {1}, "x");
  // The {'h', 'i'} bytes become the custom options, which init receives as buffer and length.
  writer.AddCustomOperator("Echo", {x}, {}, {'h', 'i'}, 2);
  writer.AddSubgraph("second");
  // Added after AddSubgraph, so z belongs to the second subgraph; the builder must keep that
  // subgraph too.
  writer.AddTensor(TensorType_FLOAT32, {1}, "z");
  ErrorCollector errors;
  auto built = BuildTestInterpreter(writer.Finish(), resolver, &errors);
  ASSERT_EQ(built->build_status, kTfLiteOk) << errors.all();
  EXPECT_EQ(seen_options, "hi");
  EXPECT_EQ(built->interpreter->subgraphs_size(), 2u);
  // Node 0 of the primary subgraph is the Echo node, and its registration carries the custom name.
  EXPECT_STREQ(built->interpreter->node_and_registration(0)->second.custom_name, "Echo");
}

}  // namespace
}  // namespace tflite

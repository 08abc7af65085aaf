// OpModel: a one-operator model built with the model writer, for kernel tests. Graph inputs are
// set by position, outputs read by position, with float helpers that quantise and dequantise
// 8-bit tensors by their own scale and zero point.

#ifndef TENSORFLOW_LITE_KERNELS_TEST_UTIL_H_
#define TENSORFLOW_LITE_KERNELS_TEST_UTIL_H_

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tensorflow/lite/kernels/kernel_util.h"
#include "tensorflow/lite/kernels/register.h"
#include "tensorflow/lite/testing/model_writer.h"
#include "tensorflow/lite/testing/test_interpreter.h"

namespace tflite {
namespace testing {

// Tensors are declared in the writer, then Build freezes the input and output lists and creates
// the interpreter. Input and Output return tensor indices for Op, while Set, SetFloat, Get,
// GetFloat and Shape take positions, which follow the order of the Input and Output calls. The
// accessors from Invoke on need Build or BuildsInterpreter to have run.
class OpModel {
 public:
  using Quantization = ModelWriter::Quantization;

  // Buffer 0 carries no constant data; the tensor takes the next graph input position.
  int Input(TensorType type, std::vector<int> shape, Quantization q = {}) {
    const int index = writer_.AddTensor(type, std::move(shape), "in" + std::to_string(next_++),
                                        0, std::move(q));
    inputs_.push_back(index);
    return index;
  }
  template <typename T>
  int Const(TensorType type, std::vector<int> shape, const std::vector<T>& values,
            Quantization q = {}) {
    // Const tensors carry their values in a buffer and are not graph inputs, so Set cannot reach
    // them.
    return writer_.AddTensor(type, std::move(shape), "c" + std::to_string(next_++),
                             writer_.AddBuffer(values), std::move(q));
  }
  int Variable(TensorType type, std::vector<int> shape) {
    return writer_.AddTensor(type, std::move(shape), "v" + std::to_string(next_++), 0, {},
                             /*is_variable=*/true);
  }
  // An empty shape is left for the kernel to set; read it back with Shape.
  int Output(TensorType type, std::vector<int> shape = {}, Quantization q = {}) {
    const int index = writer_.AddTensor(type, std::move(shape), "out" + std::to_string(next_++),
                                        0, std::move(q));
    outputs_.push_back(index);
    return index;
  }
  void Op(BuiltinOperator op, std::vector<int> inputs, std::vector<int> outputs,
          BuiltinOptions options_type = BuiltinOptions_NONE,
          ModelWriter::OptionsMaker make_options = nullptr, int version = 1) {
    writer_.AddOperator(op, std::move(inputs), std::move(outputs), options_type,
                        std::move(make_options), version);
  }

  // Builds the interpreter and allocates tensors; false (with errors()) on failure.
  bool Build() {
    writer_.SetInputs(inputs_);
    writer_.SetOutputs(outputs_);
    built_ = BuildTestInterpreter(writer_.Finish(), resolver_, &errors_);
    return built_->model != nullptr && built_->build_status == kTfLiteOk &&
           built_->interpreter->AllocateTensors() == kTfLiteOk;
  }
  // Stops before AllocateTensors, so a test can check that the model loads even where preparing
  // the operators would fail.
  bool BuildsInterpreter() {
    writer_.SetInputs(inputs_);
    writer_.SetOutputs(outputs_);
    built_ = BuildTestInterpreter(writer_.Finish(), resolver_, &errors_);
    return built_->model != nullptr && built_->build_status == kTfLiteOk;
  }
  bool Invoke() { return built_->interpreter->Invoke() == kTfLiteOk; }
  Interpreter* interpreter() { return built_->interpreter.get(); }

  TfLiteTensor* input(int position) { return built_->interpreter->input_tensor(position); }
  const TfLiteTensor* output(int position) { return built_->interpreter->output_tensor(position); }

  template <typename T>
  void Set(int position, const std::vector<T>& values) {
    TfLiteTensor* t = input(position);
    // Byte size must match exactly, e.g. an int32 input of shape {3} needs 3 values; on a mismatch
    // the assertion returns without copying.
    ASSERT_EQ(t->bytes, values.size() * sizeof(T));
    if (!values.empty()) std::memcpy(t->data.raw, values.data(), t->bytes);
  }
  // Quantises `values` by the input's own parameters (float inputs take them as they are).
  void SetFloat(int position, const std::vector<float>& values) {
    TfLiteTensor* t = input(position);
    ASSERT_EQ(NumElements(t), static_cast<int64_t>(values.size()));
    QuantizeFromFloat(values.data(), t);
  }
  template <typename T>
  std::vector<T> Get(int position) {
    const TfLiteTensor* t = output(position);
    // Length is the byte count over sizeof(T), so T should be the tensor's element type; nothing
    // else is consulted.
    std::vector<T> values(t->bytes / sizeof(T));
    if (!values.empty()) std::memcpy(values.data(), t->data.raw_const, t->bytes);
    return values;
  }
  std::vector<float> GetFloat(int position) {
    const TfLiteTensor* t = output(position);
    std::vector<float> values(NumElements(t));
    DequantizeToFloat(t, values.data());
    return values;
  }
  std::vector<int> Shape(int position) {
    const TfLiteTensor* t = output(position);
    return std::vector<int>(t->dims->data, t->dims->data + t->dims->size);
  }
  std::string errors() const { return errors_.all(); }

 private:
  ModelWriter writer_;
  std::vector<int> inputs_;
  std::vector<int> outputs_;
  // One counter for all kinds keeps every tensor name unique.
  int next_ = 0;
  ops::builtin::BuiltinOpResolver resolver_;
  ErrorCollector errors_;
  // Null until Build; holds the model and interpreter every accessor goes through.
  std::unique_ptr<TestInterpreter> built_;
};

// Per-tensor quantisation parameters.
inline ModelWriter::Quantization Quant(float scale, int64_t zero_point) {
  // One scale and one zero point make it per-tensor, with quantised dimension 0.
  return ModelWriter::Quantization{{scale}, {zero_point}, 0};
}

// Deterministic pseudo-random floats in [low, high).
inline std::vector<float> Values(size_t count, float low, float high, uint32_t seed) {
  std::vector<float> values(count);
  // The seed is mixed once, then one 32-bit linear congruential step runs per value; the top 24
  // bits over 2^24 give a fraction in [0, 1), so equal seeds give equal sequences.
  uint32_t state = seed * 2654435761u + 1;
  for (float& v : values) {
    state = state * 1664525u + 1013904223u;
    v = low + (high - low) * static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
  }
  return values;
}

inline void ExpectNear(const std::vector<float>& actual, const std::vector<float>& expected,
                       float tolerance) {
  // A size mismatch stops the check before any element comparison.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i], expected[i], tolerance) << "at " << i;
  }
}

}  // namespace testing
}  // namespace tflite

#endif  // TENSORFLOW_LITE_KERNELS_TEST_UTIL_H_

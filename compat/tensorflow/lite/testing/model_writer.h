// ModelWriter: builds small TensorFlow Lite models in memory for tests and fixture tools.
// Tensors, operators and inputs/outputs go to the current subgraph (the first one until
// AddSubgraph starts another); constant data, operator codes and signatures belong to the model.
//
//   tflite::testing::ModelWriter writer;
//   int x = writer.AddTensor(tflite::TensorType_FLOAT32, {1, 3}, "x");
//   int c = writer.AddConstTensor<float>(tflite::TensorType_FLOAT32, {1, 3}, {1, 2, 3}, "c");
//   int y = writer.AddTensor(tflite::TensorType_FLOAT32, {1, 3}, "y");
//   writer.AddOperator(tflite::BuiltinOperator_ADD, {x, c}, {y});
//   writer.SetInputs({x});
//   writer.SetOutputs({y});
//   std::string model = writer.Finish();
//
// The writer checks nothing: tests use it to write broken models as well as good ones.

#ifndef TENSORFLOW_LITE_TESTING_MODEL_WRITER_H_
#define TENSORFLOW_LITE_TESTING_MODEL_WRITER_H_

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "flatbuffers/flatbuffers.h"
#include "tensorflow/lite/schema/schema_generated.h"

namespace tflite {
namespace testing {

class ModelWriter {
 public:
  // Writes an operator's options table into the model being finished.
  using OptionsMaker = std::function<flatbuffers::Offset<void>(flatbuffers::FlatBufferBuilder&)>;
  using NamedTensors = std::vector<std::pair<std::string, int>>;

  struct Quantization {
    std::vector<float> scales;
    std::vector<int64_t> zero_points;
    int quantized_dimension;  // value-initialised to 0 by {}
  };

  ModelWriter();

  // A constant buffer holding `bytes`; returns its index (never 0, the empty sentinel).
  int AddBuffer(std::string bytes);
  template <typename T>
  int AddBuffer(const std::vector<T>& values) {
    std::string bytes(values.size() * sizeof(T), '\0');
    if (!values.empty()) std::memcpy(&bytes[0], values.data(), bytes.size());
    return AddBuffer(std::move(bytes));
  }

  // A tensor of the current subgraph; `buffer` 0 means no constant data. Returns its index.
  int AddTensor(TensorType type, std::vector<int> shape, std::string name, int buffer = 0,
                Quantization quantization = {}, bool is_variable = false);
  template <typename T>
  int AddConstTensor(TensorType type, std::vector<int> shape, const std::vector<T>& values,
                     std::string name) {
    return AddTensor(type, std::move(shape), std::move(name), AddBuffer(values));
  }

  // An operator of the current subgraph. Operator codes are shared per code and version.
  void AddOperator(BuiltinOperator op, std::vector<int> inputs, std::vector<int> outputs,
                   BuiltinOptions options_type = BuiltinOptions_NONE,
                   OptionsMaker make_options = nullptr, int version = 1);
  void AddCustomOperator(const std::string& name, std::vector<int> inputs,
                         std::vector<int> outputs, std::vector<uint8_t> custom_options = {},
                         int version = 1);
  void SetInputs(std::vector<int> inputs);
  void SetOutputs(std::vector<int> outputs);

  // Starts a new subgraph, which becomes the current one; returns its index.
  int AddSubgraph(std::string name = "");
  // A signature over subgraph `subgraph_index`, names mapped to its tensor indices.
  void AddSignature(std::string key, NamedTensors inputs, NamedTensors outputs,
                    int subgraph_index = 0);

  // The schema version written (3 unless a test wants another).
  void set_version(uint32_t version) { version_ = version; }

  // A constant buffer whose bytes follow the finished FlatBuffer, addressed by their file offset
  // (the layout of models too large for one FlatBuffer). The block starts `misalignment` bytes
  // past a 16-byte boundary. Returns its index.
  int AddExternalBuffer(std::string bytes, size_t misalignment = 0);

  // The finished model bytes.
  std::string Finish() const;

 private:
  struct BufferSpec {
    std::string bytes;
    bool external;
    size_t misalignment;
  };
  struct TensorSpec {
    TensorType type;
    std::vector<int> shape;
    std::string name;
    int buffer;
    Quantization quantization;
    bool is_variable;
  };
  struct OperatorSpec {
    int opcode_index;
    std::vector<int> inputs;
    std::vector<int> outputs;
    BuiltinOptions options_type;
    OptionsMaker make_options;
    std::vector<uint8_t> custom_options;
    bool is_custom;
  };
  struct SubgraphSpec {
    std::string name;
    std::vector<TensorSpec> tensors;
    std::vector<OperatorSpec> operators;
    std::vector<int> inputs;
    std::vector<int> outputs;
  };
  struct OperatorCodeSpec {
    BuiltinOperator code;
    std::string custom_name;
    int version;
  };
  struct SignatureSpec {
    std::string key;
    NamedTensors inputs;
    NamedTensors outputs;
    int subgraph_index;
  };

  int OperatorCodeIndex(BuiltinOperator code, const std::string& custom_name, int version);
  SubgraphSpec& current() { return subgraphs_.back(); }
  // The FlatBuffer alone, external buffers at `external_offsets` (one per buffer, 0 for the
  // others).
  std::string FinishFlatBuffer(const std::vector<uint64_t>& external_offsets) const;

  uint32_t version_ = 3;
  std::vector<BufferSpec> buffers_;
  std::vector<OperatorCodeSpec> operator_codes_;
  std::vector<SubgraphSpec> subgraphs_;
  std::vector<SignatureSpec> signatures_;
};

}  // namespace testing
}  // namespace tflite

#endif  // TENSORFLOW_LITE_TESTING_MODEL_WRITER_H_

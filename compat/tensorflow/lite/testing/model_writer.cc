/*
 * Turns the records collected by the Add and Set calls into model bytes. Each call only appends a
 * plain spec to a vector, and Finish serializes them all with a FlatBufferBuilder. Buffer 0, an
 * empty sentinel, and subgraph 0 exist from construction, so tensors and operators have a place
 * before any AddSubgraph. Operator codes are deduplicated on code, custom name and version.
 * External buffers are laid out after the FlatBuffer, which takes two serialization passes,
 * because their offsets can only be written once its size is known.
 */
#include "tensorflow/lite/testing/model_writer.h"

namespace tflite {
namespace testing {
namespace {

// Constant data starts on this boundary counted from the start of the model.
constexpr size_t kBufferAlignment = 16;

}  // namespace

ModelWriter::ModelWriter() {
  buffers_.push_back(BufferSpec{"", false, 0});  // buffer 0: the empty sentinel
  // Gives current() a back element from the start; AddSubgraph appends after it.
  subgraphs_.emplace_back();
}

// The constructor already holds the sentinel at index 0, so the first added buffer gets index 1.
int ModelWriter::AddBuffer(std::string bytes) {
  buffers_.push_back(BufferSpec{std::move(bytes), false, 0});
  return static_cast<int>(buffers_.size()) - 1;
}

int ModelWriter::AddExternalBuffer(std::string bytes, size_t misalignment) {
  // Only the bytes and misalignment are kept here; Finish places the block and fills in its
  // offset.
  buffers_.push_back(BufferSpec{std::move(bytes), true, misalignment});
  return static_cast<int>(buffers_.size()) - 1;
}

int ModelWriter::AddTensor(TensorType type, std::vector<int> shape, std::string name, int buffer,
                           Quantization quantization, bool is_variable) {
  current().tensors.push_back(TensorSpec{type, std::move(shape), std::move(name), buffer,
                                         std::move(quantization), is_variable});
  // The index counts within the current subgraph, because each subgraph numbers its tensors from
  // 0.
  return static_cast<int>(current().tensors.size()) - 1;
}

int ModelWriter::OperatorCodeIndex(BuiltinOperator code, const std::string& custom_name,
                                   int version) {
  // A linear search for an identical code, custom name and version. Two ADD version 1 operators
  // share one entry, while ADD version 2 gets its own.
  for (size_t i = 0; i < operator_codes_.size(); ++i) {
    const OperatorCodeSpec& spec = operator_codes_[i];
    if (spec.code == code && spec.custom_name == custom_name && spec.version == version) {
      return static_cast<int>(i);
    }
  }
  operator_codes_.push_back(OperatorCodeSpec{code, custom_name, version});
  return static_cast<int>(operator_codes_.size()) - 1;
}

void ModelWriter::AddOperator(BuiltinOperator op, std::vector<int> inputs,
                              std::vector<int> outputs, BuiltinOptions options_type,
                              OptionsMaker make_options, int version) {
  // Builtin operators look up their code with an empty custom name, so they never match a custom
  // operator's entry.
  current().operators.push_back(OperatorSpec{OperatorCodeIndex(op, "", version),
                                             std::move(inputs), std::move(outputs), options_type,
                                             std::move(make_options), {}, false});
}

void ModelWriter::AddCustomOperator(const std::string& name, std::vector<int> inputs,
                                    std::vector<int> outputs, std::vector<uint8_t> custom_options,
                                    int version) {
  // All custom operators share BuiltinOperator_CUSTOM and are told apart by name. They carry no
  // options table, only the raw custom_options bytes.
  current().operators.push_back(OperatorSpec{OperatorCodeIndex(BuiltinOperator_CUSTOM, name,
                                                               version),
                                             std::move(inputs), std::move(outputs),
                                             BuiltinOptions_NONE, nullptr,
                                             std::move(custom_options), true});
}

// Each call replaces the current subgraph's list, so a second call discards the first.
void ModelWriter::SetInputs(std::vector<int> inputs) { current().inputs = std::move(inputs); }

void ModelWriter::SetOutputs(std::vector<int> outputs) { current().outputs = std::move(outputs); }

// Later AddTensor, AddOperator, SetInputs and SetOutputs calls go to the new subgraph; no call
// makes an earlier subgraph current again.
int ModelWriter::AddSubgraph(std::string name) {
  subgraphs_.emplace_back();
  current().name = std::move(name);
  return static_cast<int>(subgraphs_.size()) - 1;
}

void ModelWriter::AddSignature(std::string key, NamedTensors inputs, NamedTensors outputs,
                               int subgraph_index) {
  signatures_.push_back(
      SignatureSpec{std::move(key), std::move(inputs), std::move(outputs), subgraph_index});
}

std::string ModelWriter::Finish() const {
  // A first pass with a stand-in offset (any nonzero one gives the same layout) measures the
  // FlatBuffer; the blocks follow it.
  std::vector<uint64_t> offsets(buffers_.size(), 0);
  bool any_external = false;
  for (size_t i = 0; i < buffers_.size(); ++i) {
    // A zero offset would be omitted as the field's default value, which would make the first pass
    // smaller than the second.
    if (buffers_[i].external) offsets[i] = 1;
    any_external = any_external || buffers_[i].external;
  }
  std::string model = FinishFlatBuffer(offsets);
  // Without external buffers the first pass is already the final model.
  if (!any_external) return model;
  uint64_t end = model.size();
  for (size_t i = 0; i < buffers_.size(); ++i) {
    if (!buffers_[i].external) continue;
    // Each block rounds the running end up to 16 and adds its misalignment. Example: a 1000-byte
    // FlatBuffer puts the first block at 1008, or at 1011 with misalignment 3. A 16-byte block
    // there ends at 1027, so the next block starts at 1040 plus its own misalignment.
    offsets[i] = (end + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment +
                 buffers_[i].misalignment;
    end = offsets[i] + buffers_[i].bytes.size();
  }
  // Only fixed-width offset values differ from the first pass, so this pass has the same size and
  // the computed offsets still lie past its end.
  model = FinishFlatBuffer(offsets);
  for (size_t i = 0; i < buffers_.size(); ++i) {
    if (!buffers_[i].external) continue;
    // Zero-pads up to the block's offset before appending its bytes. The blocks go in buffer
    // order, the same order in which their offsets were computed.
    model.resize(offsets[i], '\0');
    model += buffers_[i].bytes;
  }
  return model;
}

std::string ModelWriter::FinishFlatBuffer(const std::vector<uint64_t>& external_offsets) const {
  // Parts of one table are written one statement each, last field first, so that the bytes do
  // not depend on the order in which a compiler evaluates arguments.
  flatbuffers::FlatBufferBuilder builder;

  std::vector<flatbuffers::Offset<Buffer>> buffers;
  // Entries follow buffer order, so a tensor's buffer index selects its own entry.
  for (size_t i = 0; i < buffers_.size(); ++i) {
    const std::string& bytes = buffers_[i].bytes;
    if (buffers_[i].external) {
      // External buffers get no data vector, only their file offset and size.
      buffers.push_back(CreateBuffer(builder, 0, external_offsets[i], bytes.size()));
      continue;
    }
    flatbuffers::Offset<flatbuffers::Vector<uint8_t>> data;
    // Empty bytes, such as the sentinel's, leave the buffer without a data field.
    if (!bytes.empty()) {
      builder.ForceVectorAlignment(bytes.size(), sizeof(uint8_t), kBufferAlignment);
      data = builder.CreateVector(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    buffers.push_back(CreateBuffer(builder, data));
  }

  std::vector<flatbuffers::Offset<OperatorCode>> codes;
  for (const OperatorCodeSpec& spec : operator_codes_) {
    // The 8-bit field holds the code itself below PLACEHOLDER_FOR_GREATER_OP_CODES and the
    // placeholder above it; GetBuiltinCode undoes this with a maximum. Example: GELU (150) is
    // written as 127 and 150.
    const int8_t legacy_code = static_cast<int8_t>(
        spec.code < BuiltinOperator_PLACEHOLDER_FOR_GREATER_OP_CODES
            ? spec.code
            : BuiltinOperator_PLACEHOLDER_FOR_GREATER_OP_CODES);
    codes.push_back(CreateOperatorCode(
        builder, legacy_code,
        spec.custom_name.empty() ? 0 : builder.CreateString(spec.custom_name), spec.version,
        spec.code));
  }

  std::vector<flatbuffers::Offset<SubGraph>> subgraphs;
  for (const SubgraphSpec& graph : subgraphs_) {
    std::vector<flatbuffers::Offset<Tensor>> tensors;
    for (const TensorSpec& tensor : graph.tensors) {
      flatbuffers::Offset<QuantizationParameters> quantization;
      // Quantization is written only when scales is non-empty; zero points or a quantized
      // dimension given without scales are dropped.
      if (!tensor.quantization.scales.empty()) {
        const auto zero_points = builder.CreateVector(tensor.quantization.zero_points);
        const auto scales = builder.CreateVector(tensor.quantization.scales);
        quantization = CreateQuantizationParameters(builder, 0, 0, scales, zero_points,
                                                    QuantizationDetails_NONE, 0,
                                                    tensor.quantization.quantized_dimension);
      }
      const auto name = builder.CreateString(tensor.name);
      const auto shape = builder.CreateVector(tensor.shape);
      tensors.push_back(CreateTensor(builder, shape, tensor.type,
                                     static_cast<uint32_t>(tensor.buffer), name, quantization,
                                     tensor.is_variable));
    }
    std::vector<flatbuffers::Offset<Operator>> operators;
    for (const OperatorSpec& op : graph.operators) {
      flatbuffers::Offset<void> options;
      // The maker runs during Finish on this builder, so its table lands in this pass; with
      // external buffers it runs once per pass.
      if (op.make_options) options = op.make_options(builder);
      flatbuffers::Offset<flatbuffers::Vector<uint8_t>> custom_options;
      // Custom options bytes are written only for custom operators that have some.
      if (op.is_custom && !op.custom_options.empty()) {
        custom_options = builder.CreateVector(op.custom_options);
      }
      const auto outputs = builder.CreateVector(op.outputs);
      const auto inputs = builder.CreateVector(op.inputs);
      // opcode_index is a position in operator_codes_, which matches the order of the codes vector
      // built above.
      operators.push_back(CreateOperator(builder, static_cast<uint32_t>(op.opcode_index), inputs,
                                         outputs, op.options_type, options, custom_options));
    }
    // An empty name leaves the subgraph's name field unset.
    const auto name = graph.name.empty() ? 0 : builder.CreateString(graph.name);
    const auto operator_table = builder.CreateVector(operators);
    const auto outputs = builder.CreateVector(graph.outputs);
    const auto inputs = builder.CreateVector(graph.inputs);
    const auto tensor_table = builder.CreateVector(tensors);
    subgraphs.push_back(
        CreateSubGraph(builder, tensor_table, inputs, outputs, operator_table, name));
  }

  std::vector<flatbuffers::Offset<SignatureDef>> signatures;
  for (const SignatureSpec& signature : signatures_) {
    // Builds one TensorMap vector from name and index pairs in their given order. Each name string
    // is created as an argument before CreateTensorMap starts its table, because a FlatBuffers
    // table cannot be open while a string is written.
    auto maps = [&builder](const NamedTensors& named) {
      std::vector<flatbuffers::Offset<TensorMap>> entries;
      for (const auto& [name, index] : named) {
        entries.push_back(
            CreateTensorMap(builder, builder.CreateString(name), static_cast<uint32_t>(index)));
      }
      return builder.CreateVector(entries);
    };
    // Inputs and outputs are built by separate statements, so their order in the bytes is fixed.
    auto inputs = maps(signature.inputs);
    auto outputs = maps(signature.outputs);
    signatures.push_back(CreateSignatureDef(builder, inputs, outputs,
                                            builder.CreateString(signature.key),
                                            static_cast<uint32_t>(signature.subgraph_index)));
  }

  // With no signatures the field is left unset instead of holding an empty vector.
  const auto signature_table = signatures.empty() ? 0 : builder.CreateVector(signatures);
  const auto buffer_table = builder.CreateVector(buffers);
  const auto description = builder.CreateString("model writer");
  const auto subgraph_table = builder.CreateVector(subgraphs);
  const auto code_table = builder.CreateVector(codes);
  // The two zeros leave the fields between the buffers and the signature definitions unset.
  auto model = CreateModel(builder, version_, code_table, subgraph_table, description,
                           buffer_table, 0, 0, signature_table);
  // Finishing through the schema's helper also stamps the schema's file identifier.
  FinishModelBuffer(builder, model);
  // Copies the bytes out, because the builder that owns them is destroyed on return.
  return std::string(reinterpret_cast<const char*>(builder.GetBufferPointer()),
                     builder.GetSize());
}

}  // namespace testing
}  // namespace tflite

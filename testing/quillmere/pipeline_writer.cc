/*
 * Turns a PipelineSpec into FlatBuffers bytes from the leaves up: WritePipeline calls
 * WriteExecutable for each executable, which calls WriteVariant, which calls WriteEdges and
 * WriteEdge. Each helper first creates every string, vector and child table it needs, and only
 * then opens its own table builder, because a FlatBufferBuilder cannot create other objects while
 * a table is open. An offset of 0 stands for an absent field, and adding a null offset to a table
 * writes nothing, so absent optionals and empty vectors leave their fields out. Scalars are added
 * only when their optional holds a value.
 */
#include "testing/quillmere/pipeline_writer.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "flatbuffers/flatbuffers.h"
#include "quillmere/device/inference/pipeline_generated.h"

namespace quillmere_testing {
namespace {

namespace inference = ::quillmere::device::inference;
using flatbuffers::FlatBufferBuilder;
using flatbuffers::Offset;

// Offsets of an optional string, or 0 (absent).
Offset<flatbuffers::String> OptionalString(FlatBufferBuilder& builder,
                                           const absl::optional<std::string>& text) {
  // Without a value this returns the null offset, which no table records.
  return text.has_value() ? builder.CreateString(*text) : 0;
}

// A vector of tables, or 0 (absent) when there are none.
template <typename T>
Offset<flatbuffers::Vector<Offset<T>>> OptionalVector(FlatBufferBuilder& builder,
                                                      const std::vector<Offset<T>>& offsets) {
  // Empty input gives 0, so an empty list is written as no field at all rather than as a
  // zero-length vector.
  return offsets.empty() ? 0 : builder.CreateVector(offsets);
}

Offset<flatbuffers::Vector<uint8_t>> OptionalBytes(FlatBufferBuilder& builder,
                                                   const absl::optional<std::string>& bytes) {
  // An empty string still gives a zero-length vector; only nullopt is left out.
  if (!bytes.has_value()) return 0;
  return builder.CreateVector(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
}

Offset<inference::ExecutableEdgeDef> WriteEdge(FlatBufferBuilder& builder, const EdgeSpec& edge) {
  // Stays 0 when has_attr is false, which drops the TensorAttrDef together with its shape and
  // quantization.
  Offset<inference::TensorAttrDef> attr = 0;
  if (edge.has_attr) {
    Offset<inference::QuantizationParamsDef> quantization = 0;
    if (edge.quantization.has_value()) {
      quantization = inference::CreateQuantizationParamsDef(
          builder, edge.quantization->zero_point, edge.quantization->scale);
    }
    // An empty shape is left out rather than written as a zero-length vector.
    auto shape = edge.shape.empty() ? 0 : builder.CreateVector(edge.shape);
    attr = inference::CreateTensorAttrDef(builder, edge.data_type, 0, shape, quantization);
  }
  auto name = builder.CreateString(edge.name);
  auto graph_node_name = OptionalString(builder, edge.graph_node_name);
  // The name, attr and graph_node_name objects are all created above because nothing may be
  // created once this builder has started.
  inference::ExecutableEdgeDefBuilder edge_builder(builder);
  edge_builder.add_name(name);
  edge_builder.add_attr(attr);
  // Only a present value is added; when the axis is absent, a reader gets the schema default.
  if (edge.dispatch_stride_axis.has_value()) {
    edge_builder.add_dispatch_stride_axis(*edge.dispatch_stride_axis);
  }
  edge_builder.add_graph_node_name(graph_node_name);
  if (edge.graph_io_index.has_value()) edge_builder.add_graph_io_index(*edge.graph_io_index);
  return edge_builder.Finish();
}

Offset<flatbuffers::Vector<Offset<inference::ExecutableEdgeDef>>> WriteEdges(
    FlatBufferBuilder& builder, const std::vector<EdgeSpec>& edges) {
  std::vector<Offset<inference::ExecutableEdgeDef>> offsets;
  for (const EdgeSpec& edge : edges) offsets.push_back(WriteEdge(builder, edge));
  // A list with no edges becomes 0, so a variant with no inputs has no inputs field.
  return OptionalVector(builder, offsets);
}

Offset<inference::ExecutableVariantDef> WriteVariant(FlatBufferBuilder& builder,
                                                     const VariantSpec& variant) {
  // Edges, state edges, the binary and the buffer references are all created before the variant
  // table is opened.
  auto inputs = WriteEdges(builder, variant.inputs);
  auto outputs = WriteEdges(builder, variant.outputs);
  std::vector<Offset<inference::ExecutableStateEdgeDef>> state_edges;
  for (const auto& state_edge : variant.state_edges) {
    // The Direct form creates both name strings itself; neither name is checked against the
    // variant's edges.
    state_edges.push_back(inference::CreateExecutableStateEdgeDefDirect(
        builder, state_edge.first.c_str(), state_edge.second.c_str()));
  }
  auto state_edge_vector = OptionalVector(builder, state_edges);
  Offset<inference::ExecutableBinaryBlob> binary = 0;
  if (variant.binary.has_value()) {
    // Either member of the binary can be absent on its own, giving a blob with no format or with
    // no data.
    auto format = OptionalString(builder, variant.binary->format);
    auto data = OptionalBytes(builder, variant.binary->data);
    binary = inference::CreateExecutableBinaryBlob(builder, format, data);
  }
  std::vector<Offset<inference::ExecutableVariantBufferRefDef>> buffer_refs;
  for (const BufferRefSpec& ref : variant.buffer_refs) {
    // Each reference is a complete table, finished before the next one starts; a reference with
    // neither index is still written, as an empty table.
    inference::ExecutableVariantBufferRefDefBuilder ref_builder(builder);
    if (ref.buffer_index.has_value()) ref_builder.add_buffer_index(*ref.buffer_index);
    if (ref.tensor_index.has_value()) ref_builder.add_tensor_index(*ref.tensor_index);
    buffer_refs.push_back(ref_builder.Finish());
  }
  auto buffer_ref_vector = OptionalVector(builder, buffer_refs);
  inference::ExecutableVariantDefBuilder variant_builder(builder);
  if (variant.dispatch_stride.has_value()) {
    variant_builder.add_dispatch_stride(*variant.dispatch_stride);
  }
  variant_builder.add_inputs(inputs);
  variant_builder.add_outputs(outputs);
  variant_builder.add_state_edges(state_edge_vector);
  variant_builder.add_binary(binary);
  variant_builder.add_buffer_refs(buffer_ref_vector);
  return variant_builder.Finish();
}

Offset<inference::ExecutableDef> WriteExecutable(FlatBufferBuilder& builder,
                                                 const ExecutableSpec& executable) {
  auto name = OptionalString(builder, executable.name);
  Offset<inference::TargetDef> target = 0;
  if (executable.target.has_value()) {
    auto device_type = OptionalString(builder, executable.target->device_type);
    auto device_arch = OptionalString(builder, executable.target->device_arch);
    inference::TargetDefBuilder target_builder(builder);
    target_builder.add_device_type(device_type);
    target_builder.add_device_arch(device_arch);
    if (executable.target->inference_type.has_value()) {
      target_builder.add_inference_type(*executable.target->inference_type);
    }
    target = target_builder.Finish();
  }
  std::vector<Offset<inference::ExecutableVariantDef>> variants;
  for (const VariantSpec& variant : executable.variants) {
    variants.push_back(WriteVariant(builder, variant));
  }
  // With write_empty_variants and no variants, a zero-length vector is written so that a reader
  // can tell an empty list from a missing one; otherwise an empty list is left out.
  auto variant_vector = executable.write_empty_variants && variants.empty()
                            ? builder.CreateVector(variants)
                            : OptionalVector(builder, variants);
  std::vector<Offset<inference::ExecutableBufferDataDef>> buffers;
  for (size_t i = 0; i < executable.buffers.size(); ++i) {
    // This is a linear search, so dataless_buffers may list indices in any order or with
    // duplicates, and entries past the end of buffers match nothing.
    const bool dataless =
        std::find(executable.dataless_buffers.begin(), executable.dataless_buffers.end(), i) !=
        executable.dataless_buffers.end();
    // A dataless buffer still gets its own table, so the indices of later buffers do not shift.
    buffers.push_back(inference::CreateExecutableBufferDataDef(
        builder, dataless ? 0 : OptionalBytes(builder, executable.buffers[i])));
  }
  auto buffer_vector = OptionalVector(builder, buffers);
  return inference::CreateExecutableDef(builder, name, target, variant_vector, buffer_vector);
}

}  // namespace

std::string WritePipeline(const PipelineSpec& spec, bool with_identifier) {
  FlatBufferBuilder builder;
  auto name = OptionalString(builder, spec.name);
  std::vector<Offset<inference::ExecutableDef>> executables;
  for (const ExecutableSpec& executable : spec.executables) {
    executables.push_back(WriteExecutable(builder, executable));
  }
  auto executable_vector = OptionalVector(builder, executables);
  auto root = inference::CreatePipelineDef(builder, name, executable_vector);
  // FinishPipelineDefBuffer writes the file identifier after the root offset; Finish writes only
  // the root offset.
  if (with_identifier) {
    inference::FinishPipelineDefBuffer(builder, root);
  } else {
    builder.Finish(root);
  }
  // Copies the finished bytes out, because the builder's memory is freed when the builder goes out
  // of scope.
  return std::string(reinterpret_cast<const char*>(builder.GetBufferPointer()),
                     builder.GetSize());
}

}  // namespace quillmere_testing

// A toy encoder-decoder translation model for the embedded translation model's tests: pipeline
// files built from hand-set weights, which translate word for word with a fixed dictionary.
//
//   quillmere_testing::ToyModelOptions options;
//   quillmere_testing::ToyModel toy = quillmere_testing::BuildToyModel(options);
//   ... Model::Create(scheduler, toy.spec, toy.files) ...
//
// Both vocabularies have kToyVocabulary words. Source id 0 pads, source id 1 ends a sentence and
// maps to the target end id 1; target id 0 starts decoding. Source word w translates to
// ToyTranslation(w).
//
// Pipelines (S = max_sequence_length, B = batch_size, H = B x hyps_per_beam, D = kToyVocabulary):
// - "encoder_embed_ids_0": "input" int32 [1, B] -> "output" [1, B, D], a GATHER of one-hot rows
//   (row 0 zero).
// - "encoder_swizzled_birnn_0" (or the layers of `options.layers`): each direction copies its
//   input through.
// - "decoder_init_0": "src_enc" [S, B, D], "src_enc_padding" [S, B] -> state "enc" [H, S, D]
//   (the encodings of slot h mod B) and "pos" [H, S] (one-hot on position 0).
// - "decoder_step_embed_ids_0": "step_ids" int32 [H, 1] -> "embs" [H, 1, D], a GATHER.
// - "decoder_step_0": "embs", state "enc" and "pos" -> "atten_probs" = pos, "log_probs" =
//   LOG_SOFTMAX(10 x dictionary(pos . enc)) [H, V], and pos advanced by one position.
//
// `CountingOpResolver` adds the custom operator "CountInvocations" (a copy that counts its runs
// in `InvocationCount()`), which layers and the step graph put in their path when asked.
#ifndef TESTING_QUILLMERE_TOY_TRANSLATION_MODEL_H_
#define TESTING_QUILLMERE_TOY_TRANSLATION_MODEL_H_

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "quillmere/device/mt/embedded/file_handle.h"
#include "quillmere/device/mt/embedded/translation_model_spec.pb.h"
#include "tensorflow/lite/kernels/kernel_util.h"
#include "tensorflow/lite/kernels/register.h"
#include "tensorflow/lite/schema/schema_generated.h"
#include "tensorflow/lite/testing/model_writer.h"
#include "testing/quillmere/pipeline_writer.h"
#include "testing/string_file_handle.h"

namespace quillmere_testing {

constexpr int kToyVocabulary = 8;
constexpr int kToyStartId = 0;
constexpr int kToyEndId = 1;

// The target word of source word `word`.
inline int32_t ToyTranslation(int32_t word) {
  // A permutation of 0 to 7, so each source word has its own target word and the step pipeline's
  // dictionary gets one 10 per row except row 0. `word` must lie in [0, kToyVocabulary); for
  // example ToyTranslation(2) returns 5, and ids 0 and 1 map to themselves, keeping start and end
  // aligned.
  static const int32_t kDictionary[kToyVocabulary] = {0, 1, 5, 6, 7, 2, 3, 4};
  return kDictionary[word];
}

// One counter for the whole process, shared by every resolver, model and test. It is never reset
// here, so tests compare its value before and after a run. It is atomic so kernels invoked from
// several threads still count each run.
inline std::atomic<int>& InvocationCount() {
  static std::atomic<int> count{0};
  return count;
}

// Built once on first call and never freed, so every resolver from CountingOpResolver points at
// the same registration for the life of the process.
inline TfLiteRegistration* RegisterCountInvocations() {
  static TfLiteRegistration* const registration = [] {
    auto* r = new TfLiteRegistration();
    r->prepare = [](TfLiteContext* context, TfLiteNode* node) -> TfLiteStatus {
      const TfLiteTensor* input = tflite::GetInput(context, node, 0);
      TfLiteTensor* output = tflite::GetOutput(context, node, 0);
      TF_LITE_ENSURE(context, input != nullptr && output != nullptr);
      TF_LITE_ENSURE_EQ(context, input->type, output->type);
      // Output takes the input's shape; ResizeTensor takes ownership of the copied dims array,
      // which is why a copy is passed rather than input->dims.
      return context->ResizeTensor(context, output, TfLiteIntArrayCopy(input->dims));
    };
    r->invoke = [](TfLiteContext* context, TfLiteNode* node) -> TfLiteStatus {
      const TfLiteTensor* input = tflite::GetInput(context, node, 0);
      TfLiteTensor* output = tflite::GetOutput(context, node, 0);
      TF_LITE_ENSURE(context, input != nullptr && output != nullptr);
      // Prepare gave the output the input's type and shape, so input->bytes is also the output
      // size; memmove rather than memcpy keeps the copy defined if the runtime shares one buffer
      // between them.
      std::memmove(output->data.raw, input->data.raw, input->bytes);
      InvocationCount().fetch_add(1);
      return kTfLiteOk;
    };
    return r;
  }();
  return registration;
}

// Each call makes a new resolver with all builtins plus the counting kernel, so graphs here may
// mix GATHER, SLICE, ADD and the other builtins with "CountInvocations".
inline std::shared_ptr<tflite::OpResolver> CountingOpResolver() {
  auto resolver = std::make_shared<tflite::ops::builtin::BuiltinOpResolver>();
  resolver->AddCustom("CountInvocations", RegisterCountInvocations(), 1);
  return resolver;
}

// One layer pipeline of the toy encoder. Its forward output is
// (slice(source, columns from `forward_column`, width D) + add) x multiply, where the source is
// "input_fwd", or "input_residual_fwd" when `forward_from_residual`; its backward output the same
// over "input_bak".
struct ToyLayer {
  std::string name = "encoder_swizzled_birnn_0";
  // Width of "input_fwd" and "input_bak": D for the first layer, 2D above it.
  int input_width = kToyVocabulary;
  // Start column of the D-wide slice taken from the source; with a 2D-wide input, 0 picks the
  // first half and kToyVocabulary the second. forward_column + D must not exceed the source width.
  int forward_column = 0;
  float add = 0;
  float multiply = 1;
  // When false there is no "input_bak" or "output_bak", and "output_residual_bak" copies
  // "input_fwd" instead.
  bool backward = true;
  // Takes "input_residual_fwd" and "input_residual_bak" of width 2D.
  bool residual_input = false;
  // Needs residual_input; otherwise the forward slice would read from the -1 placeholder tensor.
  bool forward_from_residual = false;
  // Produces "output_residual_fwd" and "output_residual_bak": its inputs, unchanged.
  bool residual_output = false;
  // Takes "padding_fwd" and "padding_bak" [1, B].
  bool padding = false;
  // Passes the forward output through "CountInvocations".
  bool count = false;
};

// batch_size is B and also num_beams in the spec; the pipelines use H = batch_size x hyps_per_beam
// rows. max_length_factor, end_margin, keep_source_order and top_layer_index only go into the
// spec.
struct ToyModelOptions {
  int batch_size = 2;
  int hyps_per_beam = 2;
  int max_sequence_length = 4;
  int max_length_factor = 2;
  float end_margin = 5;
  bool keep_source_order = true;
  // Each entry becomes a pipeline named after its `name`; two layers with one name would add two
  // refs to the same file, whose bytes the later layer replaces.
  std::vector<ToyLayer> layers = {ToyLayer()};
  int top_layer_index = 0;
  // When not empty, "atten_probs" repeats this row for every hypothesis instead of the position.
  std::vector<float> fixed_attention;
  // Passes "log_probs" through "CountInvocations".
  bool count_steps = false;
};

using ::model_file_testing::StringFileHandle;

// `files` is keyed by each pipeline ref's file name (name plus ".pipeline"), so spec and files
// match only as BuildToyModel fills them together.
struct ToyModel {
  quillmere::device::mt::embedded::TranslationModelSpec spec;
  absl::flat_hash_map<std::string,
                      std::shared_ptr<const quillmere::device::mt::embedded::FileHandle>>
      files;
};

namespace toy_internal {

using tflite::TensorType_FLOAT32;
using tflite::TensorType_INT32;
using Writer = tflite::testing::ModelWriter;

inline void AddGather(Writer& writer, int params, int indices, int output) {
  writer.AddOperator(tflite::BuiltinOperator_GATHER, {params, indices}, {output},
                     tflite::BuiltinOptions_GatherOptions,
                     [](flatbuffers::FlatBufferBuilder& b) {
                       // Axis 0: each index picks a row of `params`, so output shape is the index
                       // shape plus the row shape.
                       return tflite::CreateGatherOptions(b, 0).Union();
                     });
}

// A tensor holding `input` reshaped to `shape`.
inline int Reshape(Writer& writer, int input, std::vector<int> shape, const std::string& name) {
  // A RESHAPE to the input's own shape is also used below as a plain copy, giving a graph input a
  // distinct output tensor.
  const int shape_tensor = writer.AddConstTensor<int32_t>(
      TensorType_INT32, {static_cast<int>(shape.size())},
      std::vector<int32_t>(shape.begin(), shape.end()), name + "_shape");
  const int output = writer.AddTensor(TensorType_FLOAT32, shape, name);
  writer.AddOperator(tflite::BuiltinOperator_RESHAPE, {input, shape_tensor}, {output});
  return output;
}

inline int Binary(Writer& writer, tflite::BuiltinOperator op, int a, int b,
                  std::vector<int> shape, const std::string& name) {
  // The caller's `shape` must equal the broadcast result; the ADD and MUL uses here pair a tensor
  // with a [1] or [1, 1] constant.
  const int output = writer.AddTensor(TensorType_FLOAT32, std::move(shape), name);
  writer.AddOperator(op, {a, b}, {output});
  return output;
}

inline int Count(Writer& writer, int input, std::vector<int> shape, const std::string& name) {
  const int output = writer.AddTensor(TensorType_FLOAT32, std::move(shape), name);
  // Output shape must equal the input's, since the kernel's prepare resizes it to the input dims.
  writer.AddCustomOperator("CountInvocations", {input}, {output});
  return output;
}

inline int Slice(Writer& writer, int input, std::vector<int32_t> begin, std::vector<int32_t> size,
                 const std::string& name) {
  const int begin_tensor = writer.AddConstTensor<int32_t>(
      TensorType_INT32, {static_cast<int>(begin.size())}, begin, name + "_begin");
  const int size_tensor = writer.AddConstTensor<int32_t>(
      TensorType_INT32, {static_cast<int>(size.size())}, size, name + "_size");
  // The output shape is `size` itself, so every entry must be a real extent, not -1.
  const int output =
      writer.AddTensor(TensorType_FLOAT32, std::vector<int>(size.begin(), size.end()), name);
  writer.AddOperator(tflite::BuiltinOperator_SLICE, {input, begin_tensor, size_tensor}, {output});
  return output;
}

inline EdgeSpec Edge(const std::string& name, uint8_t type, std::vector<int32_t> shape,
                     int io_index) {
  EdgeSpec edge(name, type, std::move(shape));
  edge.graph_node_name = name;
  // `io_index` is the edge's position among the graph's inputs or outputs and must follow the
  // SetInputs or SetOutputs order.
  edge.graph_io_index = io_index;
  return edge;
}

// A pipeline file of one float executable for "tflite" running `model`.
inline std::string Pipeline(const std::string& name, std::string model,
                            std::vector<EdgeSpec> inputs, std::vector<EdgeSpec> outputs,
                            std::vector<std::pair<std::string, std::string>> state_edges = {}) {
  PipelineSpec spec;
  spec.name = name;
  // Pipeline, executable and layer share one name, and each pipeline holds exactly one executable
  // with one variant.
  ExecutableSpec& executable = spec.executables.emplace_back();
  executable.name = name;
  executable.target = TargetSpec{"tflite", "cpu", 0};
  VariantSpec& variant = executable.variants.emplace_back();
  variant.inputs = std::move(inputs);
  variant.outputs = std::move(outputs);
  variant.state_edges = std::move(state_edges);
  variant.binary = BinarySpec{std::string("tflite_flatbuffer"), std::move(model)};
  return WritePipeline(spec);
}

inline std::vector<float> OneHotRows(int rows, int columns, int first_hot_row) {
  std::vector<float> values(static_cast<size_t>(rows) * columns, 0.0f);
  // Row r gets a 1 in column r only for r >= first_hot_row. For rows = columns = 8, first_hot_row
  // = 1: row 0 stays all zero and row 3 is one-hot at 3, so id 0 embeds to a zero vector.
  for (int r = first_hot_row; r < rows && r < columns; ++r) values[r * columns + r] = 1.0f;
  return values;
}

inline std::string EmbedPipeline(const std::string& name, const std::string& input,
                                 const std::string& output, std::vector<int> id_shape) {
  const int d = kToyVocabulary;
  Writer writer;
  const int table = writer.AddConstTensor<float>(TensorType_FLOAT32, {d, d},
                                                 OneHotRows(d, d, 1), "table");
  // Ids keep the caller's shape and the output appends D, e.g. {1, B} gives [1, B, 8] and {H, 1}
  // gives [H, 1, 8].
  const int ids = writer.AddTensor(TensorType_INT32, id_shape, input);
  std::vector<int> out_shape = id_shape;
  out_shape.push_back(d);
  const int out = writer.AddTensor(TensorType_FLOAT32, out_shape, output);
  AddGather(writer, table, ids, out);
  writer.SetInputs({ids});
  writer.SetOutputs({out});
  return Pipeline(name, writer.Finish(),
                  {Edge(input, 6, std::vector<int32_t>(id_shape.begin(), id_shape.end()), 0)},
                  {Edge(output, 8, std::vector<int32_t>(out_shape.begin(), out_shape.end()), 0)});
}

inline std::string LayerPipeline(const ToyLayer& layer, int batch_size) {
  const int d = kToyVocabulary;
  const int b = batch_size;
  Writer writer;
  std::vector<int> inputs, outputs;
  std::vector<EdgeSpec> input_edges, output_edges;
  // Edges are recorded in the order tensors are added, so each edge's io index equals its slot in
  // `inputs`, matching SetInputs below.
  auto add_input = [&](const std::string& name, std::vector<int> shape) {
    const int tensor = writer.AddTensor(TensorType_FLOAT32, shape, name);
    input_edges.push_back(Edge(name, 8, std::vector<int32_t>(shape.begin(), shape.end()),
                               static_cast<int>(inputs.size())));
    inputs.push_back(tensor);
    return tensor;
  };
  auto add_output = [&](const std::string& name, int tensor, std::vector<int> shape) {
    output_edges.push_back(Edge(name, 8, std::vector<int32_t>(shape.begin(), shape.end()),
                                static_cast<int>(outputs.size())));
    outputs.push_back(tensor);
  };
  // (slice(source) + add) x multiply, through the counter when asked.
  auto direction = [&](int source, int column, const std::string& name, bool count) {
    // Begin {0, 0, column}, size {1, b, d}: keeps the batch and D columns; for input_width 16 and
    // column 8 this is columns 8 to 15.
    int value = Slice(writer, source, {0, 0, column}, {1, b, d}, name + "_slice");
    const int add = writer.AddConstTensor<float>(TensorType_FLOAT32, {1}, {layer.add},
                                                 name + "_add");
    // The [1] constants broadcast over [1, b, d]; with add 0 and multiply 1 the layer copies its
    // slice through.
    value = Binary(writer, tflite::BuiltinOperator_ADD, value, add, {1, b, d}, name + "_sum");
    const int multiply = writer.AddConstTensor<float>(TensorType_FLOAT32, {1}, {layer.multiply},
                                                      name + "_multiply");
    value = Binary(writer, tflite::BuiltinOperator_MUL, value, multiply, {1, b, d},
                   name + "_product");
    // Only the forward direction goes through the counter; the backward call passes false.
    if (count) value = Count(writer, value, {1, b, d}, name + "_counted");
    return value;
  };

  const int input_fwd = add_input("input_fwd", {1, b, layer.input_width});
  // Stays -1 when the layer has no backward input; it is used only under `backward` or when the
  // residual output falls back to it.
  int input_bak = -1;
  if (layer.backward) input_bak = add_input("input_bak", {1, b, layer.input_width});
  int residual_fwd = -1;
  if (layer.residual_input) {
    residual_fwd = add_input("input_residual_fwd", {1, b, 2 * d});
    add_input("input_residual_bak", {1, b, 2 * d});
  }
  if (layer.padding) {
    add_input("padding_fwd", {1, b});
    add_input("padding_bak", {1, b});
  }
  add_output("output_fwd",
             direction(layer.forward_from_residual ? residual_fwd : input_fwd,
                       layer.forward_column, "fwd", layer.count),
             {1, b, d});
  // Backward always slices from column 0 of "input_bak".
  if (layer.backward) add_output("output_bak", direction(input_bak, 0, "bak", false), {1, b, d});
  if (layer.residual_output) {
    // Residual outputs are reshapes to the inputs' own shape, i.e. copies of "input_fwd" and of
    // "input_bak" (or "input_fwd" without backward), not of the residual inputs.
    add_output("output_residual_fwd",
               Reshape(writer, input_fwd, {1, b, layer.input_width}, "residual_fwd_out"),
               {1, b, layer.input_width});
    add_output("output_residual_bak",
               Reshape(writer, layer.backward ? input_bak : input_fwd, {1, b, layer.input_width},
                       "residual_bak_out"),
               {1, b, layer.input_width});
  }
  writer.SetInputs(inputs);
  writer.SetOutputs(outputs);
  return Pipeline(layer.name, writer.Finish(), std::move(input_edges), std::move(output_edges));
}

inline std::string InitPipeline(const ToyModelOptions& options) {
  const int d = kToyVocabulary;
  const int s = options.max_sequence_length;
  const int b = options.batch_size;
  const int h = b * options.hyps_per_beam;
  Writer writer;
  const int src_enc = writer.AddTensor(TensorType_FLOAT32, {s, b, d}, "src_enc");
  const int padding = writer.AddTensor(TensorType_FLOAT32, {s, b}, "src_enc_padding");
  const int perm = writer.AddConstTensor<int32_t>(TensorType_INT32, {3}, {1, 0, 2}, "perm");
  const int by_slot = writer.AddTensor(TensorType_FLOAT32, {b, s, d}, "by_slot");
  // [S, B, D] becomes [B, S, D], one sentence per row.
  writer.AddOperator(tflite::BuiltinOperator_TRANSPOSE, {src_enc, perm}, {by_slot});
  const int multiples = writer.AddConstTensor<int32_t>(
      TensorType_INT32, {3}, {options.hyps_per_beam, 1, 1}, "multiples");
  const int enc = writer.AddTensor(TensorType_FLOAT32, {h, s, d}, "enc");
  // Tiling hyps_per_beam times along axis 0 repeats the B rows; with B = 2 and 2 hyps, rows 0 to 3
  // hold slots 0, 1, 0, 1, i.e. slot h mod B.
  writer.AddOperator(tflite::BuiltinOperator_TILE, {by_slot, multiples}, {enc});
  // pos = one-hot on position 0, computed from the padding so that it is an operator's output.
  const int padding_rows = Reshape(writer, padding, {1, s * b}, "padding_row");
  const int zero = writer.AddConstTensor<float>(TensorType_FLOAT32, {1}, {0.0f}, "zero");
  const int nothing = Binary(writer, tflite::BuiltinOperator_MUL, padding_rows, zero, {1, s * b},
                             "nothing");
  // padding x 0 sliced to [1, 1] is a zero that broadcasts over [h, s], so adding it leaves
  // `start` unchanged while making pos depend on an input.
  const int first = Slice(writer, nothing, {0, 0}, {1, 1}, "first");
  std::vector<float> start(static_cast<size_t>(h) * s, 0.0f);
  // Each hypothesis row is one-hot at position 0; for s = 4 a row is [1, 0, 0, 0].
  for (int i = 0; i < h; ++i) start[i * s] = 1.0f;
  const int start_tensor = writer.AddConstTensor<float>(TensorType_FLOAT32, {h, s}, start, "one");
  const int pos = Binary(writer, tflite::BuiltinOperator_ADD, start_tensor, first, {h, s}, "pos");
  writer.SetInputs({src_enc, padding});
  writer.SetOutputs({enc, pos});
  return Pipeline("decoder_init_0", writer.Finish(),
                  {Edge("src_enc", 8, {s, b, d}, 0), Edge("src_enc_padding", 8, {s, b}, 1)},
                  {Edge("enc", 8, {h, s, d}, 0), Edge("pos", 8, {h, s}, 1)});
}

inline std::string StepPipeline(const ToyModelOptions& options) {
  const int d = kToyVocabulary;
  const int v = kToyVocabulary;
  const int s = options.max_sequence_length;
  const int h = options.batch_size * options.hyps_per_beam;
  Writer writer;
  const int embs = writer.AddTensor(TensorType_FLOAT32, {h, 1, d}, "embs");
  const int enc = writer.AddTensor(TensorType_FLOAT32, {h, s, d}, "enc");
  const int pos = writer.AddTensor(TensorType_FLOAT32, {h, s}, "pos");

  // A copy of the incoming pos, so "atten_probs" is the position being read at this step, not the
  // advanced one.
  int atten = Reshape(writer, pos, {h, s}, "atten");
  if (!options.fixed_attention.empty()) {
    std::vector<float> rows;
    for (int i = 0; i < h; ++i) {
      rows.insert(rows.end(), options.fixed_attention.begin(), options.fixed_attention.end());
    }
    const int zero = writer.AddConstTensor<float>(TensorType_FLOAT32, {1}, {0.0f}, "zero");
    // fixed_attention must have S entries so that H copies fill [h, s]; atten x 0 keeps the result
    // an operator output tied to pos.
    const int fixed = writer.AddConstTensor<float>(TensorType_FLOAT32, {h, s}, rows, "fixed");
    const int nothing =
        Binary(writer, tflite::BuiltinOperator_MUL, atten, zero, {h, s}, "no_atten");
    atten = Binary(writer, tflite::BuiltinOperator_ADD, nothing, fixed, {h, s}, "fixed_atten");
  }
  // The attended encoding: pos . enc, one row per hypothesis.
  const int pos_row = Reshape(writer, pos, {h, 1, s}, "pos_row");
  const int context = writer.AddTensor(TensorType_FLOAT32, {h, 1, d}, "context");
  // [h, 1, s] x [h, s, d] gives [h, 1, d]; with pos one-hot at p this is the encoding at position
  // p, the source word's embedding as the layers left it.
  writer.AddOperator(tflite::BuiltinOperator_BATCH_MATMUL, {pos_row, enc}, {context},
                     tflite::BuiltinOptions_BatchMatMulOptions,
                     [](flatbuffers::FlatBufferBuilder& b) {
                       return tflite::CreateBatchMatMulOptions(b).Union();
                     });
  const int context_rows = Reshape(writer, context, {h, d}, "context_rows");
  std::vector<float> dictionary(static_cast<size_t>(v) * d, 0.0f);
  // FULLY_CONNECTED computes context x W^T, so logit[ToyTranslation(w)] = 10 x context[w]. For
  // context one-hot on 2, logit 5 is 10 and the rest 0; LOG_SOFTMAX gives about -0.0003 for 5 and
  // -10.0003 elsewhere. A zero context (padding) gives uniform log(1/8), about -2.08, and target 0
  // always gets logit 0.
  for (int word = 1; word < d; ++word) dictionary[ToyTranslation(word) * d + word] = 10.0f;
  const int weights =
      writer.AddConstTensor<float>(TensorType_FLOAT32, {v, d}, dictionary, "dictionary");
  const int logits = writer.AddTensor(TensorType_FLOAT32, {h, v}, "logits");
  writer.AddOperator(tflite::BuiltinOperator_FULLY_CONNECTED, {context_rows, weights, -1},
                     {logits}, tflite::BuiltinOptions_FullyConnectedOptions,
                     [](flatbuffers::FlatBufferBuilder& b) {
                       return tflite::CreateFullyConnectedOptions(b).Union();
                     });
  int log_probs = writer.AddTensor(TensorType_FLOAT32, {h, v}, "log_probs");
  writer.AddOperator(tflite::BuiltinOperator_LOG_SOFTMAX, {logits}, {log_probs});
  // When counted, the counter's copy replaces log_probs as the graph output, so each step run adds
  // one to InvocationCount().
  if (options.count_steps) log_probs = Count(writer, log_probs, {h, v}, "counted_log_probs");

  // The next position: out[j] = in[j - 1].
  std::vector<float> shift(static_cast<size_t>(s) * s, 0.0f);
  // Weight row j has its 1 in column j - 1, so out[j] = pos[j - 1]: [1, 0, 0, 0] becomes [0, 1, 0,
  // 0], and a 1 in the last position shifts out, leaving all zeros.
  for (int j = 1; j < s; ++j) shift[j * s + j - 1] = 1.0f;
  const int shift_weights =
      writer.AddConstTensor<float>(TensorType_FLOAT32, {s, s}, shift, "shift");
  const int next_pos = writer.AddTensor(TensorType_FLOAT32, {h, s}, "next_pos");
  writer.AddOperator(tflite::BuiltinOperator_FULLY_CONNECTED, {pos, shift_weights, -1},
                     {next_pos}, tflite::BuiltinOptions_FullyConnectedOptions,
                     [](flatbuffers::FlatBufferBuilder& b) {
                       return tflite::CreateFullyConnectedOptions(b).Union();
                     });
  // enc is returned unchanged, but as a distinct tensor so it can be an output alongside the input
  // it copies.
  const int next_enc = Reshape(writer, enc, {h, s, d}, "next_enc");

  writer.SetInputs({embs, enc, pos});
  writer.SetOutputs({log_probs, atten, next_enc, next_pos});
  // The state edges pair the output edges "enc" and "pos" with the inputs of the same names; the
  // output edges' io indices follow the SetOutputs order, with "atten_probs" second.
  return Pipeline("decoder_step_0", writer.Finish(),
                  {Edge("embs", 8, {h, 1, d}, 0), Edge("enc", 8, {h, s, d}, 1),
                   Edge("pos", 8, {h, s}, 2)},
                  {Edge("log_probs", 8, {h, v}, 0), Edge("atten_probs", 8, {h, s}, 1),
                   Edge("enc", 8, {h, s, d}, 2), Edge("pos", 8, {h, s}, 3)},
                  {{"enc", "enc"}, {"pos", "pos"}});
}

}  // namespace toy_internal

// The spec and pipeline files of the toy model. Each pipeline has a file of its own, named after
// the pipeline with ".pipeline" appended.
inline ToyModel BuildToyModel(const ToyModelOptions& options) {
  using namespace toy_internal;  // NOLINT
  ToyModel model;
  quillmere::device::mt::embedded::TranslationModelParams* params =
      model.spec.mutable_model_params();
  params->set_batch_size(options.batch_size);
  params->set_max_sequence_length(options.max_sequence_length);
  params->set_keep_source_order(options.keep_source_order);
  params->mutable_encoder_params()->set_top_layer_index(options.top_layer_index);
  params->mutable_decoder_params()->set_max_length_factor(options.max_length_factor);
  quillmere::device::ops::BeamSearchParams* beam = params->mutable_beam_search_params();
  // Beams equal batch slots, so H = num_beams x hyps_per_beam matches the rows the init and step
  // graphs were built with.
  beam->set_num_beams(options.batch_size);
  beam->set_hyps_per_beam(options.hyps_per_beam);
  beam->set_end_margin(options.end_margin);
  beam->set_start_id(kToyStartId);
  beam->set_end_id(kToyEndId);
  beam->set_alt_end_id(-1);

  // Adds a pipeline ref and its file together; a repeated name adds a second ref and replaces the
  // earlier file's bytes.
  auto add = [&model](const std::string& name, std::string bytes) {
    quillmere::device::inference::PipelineRef* ref = model.spec.add_pipeline_refs();
    ref->set_name(name);
    ref->set_file(name + ".pipeline");
    model.files[name + ".pipeline"] = std::make_shared<StringFileHandle>(std::move(bytes));
  };
  const int b = options.batch_size;
  const int h = b * options.hyps_per_beam;
  // Refs are added in this order: encoder embedding, each layer, decoder init, step embedding,
  // step.
  add("encoder_embed_ids_0", EmbedPipeline("encoder_embed_ids_0", "input", "output", {1, b}));
  for (const ToyLayer& layer : options.layers) add(layer.name, LayerPipeline(layer, b));
  add("decoder_init_0", InitPipeline(options));
  add("decoder_step_embed_ids_0",
      EmbedPipeline("decoder_step_embed_ids_0", "step_ids", "embs", {h, 1}));
  add("decoder_step_0", StepPipeline(options));
  return model;
}

}  // namespace quillmere_testing

#endif  // TESTING_QUILLMERE_TOY_TRANSLATION_MODEL_H_

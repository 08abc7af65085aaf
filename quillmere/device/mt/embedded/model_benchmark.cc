// Target tokens per second of the embedded translation model on one thread, for a model of
// realistic shape with random weights written at start-up: six bidirectional recurrent encoder
// layers of width 512, an attention decoder with a 32,000-word vocabulary, int8 weights inside
// the graphs (float32 edges), four hypotheses per beam and 20-word sources. Nothing finishes (no
// end margin), so every run decodes twice the source length in steps; a step yields one target
// token per input.
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "benchmark/benchmark.h"
#include "quillmere/device/inference/driver/tflite/tflite_driver.h"
#include "quillmere/device/inference/scheduler.h"
#include "quillmere/device/mt/embedded/batch.h"
#include "quillmere/device/mt/embedded/model.h"
#include "tensorflow/lite/kernels/register.h"
#include "testing/quillmere/toy_translation_model.h"

namespace {

namespace embedded = ::quillmere::device::mt::embedded;
namespace toy = ::quillmere_testing::toy_internal;
using toy::Writer;
using tflite::TensorType_FLOAT32;
using tflite::TensorType_INT32;
using tflite::TensorType_INT8;

// Shape of the benchmark model; `kPositions` (32) is the padded source length and must be at least
// `kSourceLength` (20), and `kHyps` is the row count of every decoder step tensor, 1 x 4 = 4.
constexpr int kWidth = 512;
constexpr int kLayers = 6;
constexpr int kVocabulary = 32000;
constexpr int kHypsPerBeam = 4;
constexpr int kBatch = 1;
constexpr int kHyps = kBatch * kHypsPerBeam;
constexpr int kSourceLength = 20;
constexpr int kPositions = 32;
constexpr int kFactor = 2;

// A fixed seed gives the same weights and the same source ids on every run, so timings compare
// like with like.
std::mt19937& Random() {
  static std::mt19937 random(20261214);
  return random;
}

// An int8 constant of `shape` with random values, scaled so that rows of `depth` sum to O(1).
int Int8Weights(Writer& writer, std::vector<int> shape, int depth, const std::string& name) {
  // The element count is the product of the dimensions, e.g. 512 x 1024 = 524,288 for a layer-1
  // input weight.
  size_t count = 1;
  for (int d : shape) count *= d;
  std::vector<int8_t> values(count);
  std::uniform_int_distribution<int> distribution(-127, 127);
  for (int8_t& v : values) v = static_cast<int8_t>(distribution(Random()));
  const int buffer = writer.AddBuffer(values);
  Writer::Quantization quantization;
  // The scale is 8 / (127 x depth), so a weight in [-127, 127] dequantizes to at most 8 / depth in
  // magnitude and a dot product over `depth` inputs of magnitude at most 1 stays within 8; with
  // depth 8 the scale is 1/127 and every value lies in [-1, 1].
  quantization.scales = {1.0f / (127.0f * static_cast<float>(depth) / 8.0f)};
  quantization.zero_points = {0};
  return writer.AddTensor(TensorType_INT8, std::move(shape), name, buffer, quantization);
}

int FullyConnected(Writer& writer, int input, int weights, std::vector<int> shape,
                   const std::string& name) {
  const int output = writer.AddTensor(TensorType_FLOAT32, std::move(shape), name);
  // The third input index -1 marks the optional bias as absent, as TFLite uses for omitted
  // operands.
  writer.AddOperator(tflite::BuiltinOperator_FULLY_CONNECTED, {input, weights, -1}, {output},
                     tflite::BuiltinOptions_FullyConnectedOptions,
                     [](flatbuffers::FlatBufferBuilder& b) {
                       return tflite::CreateFullyConnectedOptions(b).Union();
                     });
  return output;
}

int Unary(Writer& writer, tflite::BuiltinOperator op, int input, std::vector<int> shape,
          const std::string& name) {
  const int output = writer.AddTensor(TensorType_FLOAT32, std::move(shape), name);
  writer.AddOperator(op, {input}, {output});
  return output;
}

int BatchMatMul(Writer& writer, int a, int b, std::vector<int> shape, const std::string& name) {
  const int output = writer.AddTensor(TensorType_FLOAT32, std::move(shape), name);
  writer.AddOperator(tflite::BuiltinOperator_BATCH_MATMUL, {a, b}, {output},
                     tflite::BuiltinOptions_BatchMatMulOptions,
                     [](flatbuffers::FlatBufferBuilder& b) {
                       return tflite::CreateBatchMatMulOptions(b).Union();
                     });
  return output;
}

// ids int32 `id_shape` -> float `id_shape` + [kWidth], through an int8 table.
std::string EmbedPipeline(const std::string& name, const std::string& input,
                          const std::string& output, std::vector<int> id_shape) {
  Writer writer;
  // Depth 8 gives the table the scale 1/127, the same scale as `gathered`, so the gather copies
  // int8 values unchanged and the dequantize yields floats in [-1, 1].
  const int table = Int8Weights(writer, {kVocabulary, kWidth}, 8, "table");
  const int ids = writer.AddTensor(TensorType_INT32, id_shape, input);
  std::vector<int> out_shape = id_shape;
  out_shape.push_back(kWidth);
  Writer::Quantization quantization;
  quantization.scales = {1.0f / 127.0f};
  quantization.zero_points = {0};
  const int gathered = writer.AddTensor(TensorType_INT8, out_shape, "gathered", 0, quantization);
  toy::AddGather(writer, table, ids, gathered);
  // The dequantize turns the gathered int8 rows into the float32 edge the pipeline exposes,
  // keeping int8 inside the graph only.
  const int out =
      Unary(writer, tflite::BuiltinOperator_DEQUANTIZE, gathered, out_shape, output);
  writer.SetInputs({ids});
  writer.SetOutputs({out});
  // One input edge for the ids and one output edge for the embeddings, each at index 0 because
  // each graph has a single input and output.
  return toy::Pipeline(
      name, writer.Finish(),
      {toy::Edge(input, 6, std::vector<int32_t>(id_shape.begin(), id_shape.end()), 0)},
      {toy::Edge(output, 8, std::vector<int32_t>(out_shape.begin(), out_shape.end()), 0)});
}

// One bidirectional recurrent layer: per direction h = tanh(Wx x + Wh h), with h a state edge.
std::string LayerPipeline(int index, int input_width) {
  Writer writer;
  std::vector<int> inputs, outputs;
  std::vector<quillmere_testing::EdgeSpec> input_edges, output_edges;
  // Every state and output edge of a step covers one position: [1, kBatch, kWidth].
  const std::vector<int32_t> step_shape = {1, kBatch, kWidth};
  int x[2], state[2];
  const char* directions[2] = {"fwd", "bak"};
  for (int d = 0; d < 2; ++d) {
    const std::string name = std::string("input_") + directions[d];
    // Layer 0 reads embeddings of width `kWidth`; each higher layer reads `2 * kWidth`, the width
    // of both directions of the layer below.
    x[d] = writer.AddTensor(TensorType_FLOAT32, {1, kBatch, input_width}, name);
    // The edge index is read before the push, so it equals the tensor's position in `inputs`:
    // input_fwd 0, input_bak 1, state_fwd 2, state_bak 3.
    input_edges.push_back(toy::Edge(name, 8, {1, kBatch, input_width}, inputs.size()));
    inputs.push_back(x[d]);
  }
  for (int d = 0; d < 2; ++d) {
    const std::string name = std::string("state_") + directions[d];
    state[d] = writer.AddTensor(TensorType_FLOAT32, {1, kBatch, kWidth}, name);
    input_edges.push_back(toy::Edge(name, 8, step_shape, inputs.size()));
    inputs.push_back(state[d]);
  }
  int h[2];
  for (int d = 0; d < 2; ++d) {
    const std::string p = directions[d];
    // Inputs and states are flattened to [kBatch, width] because `FullyConnected` multiplies 2-D
    // rows by weights laid out [out, in].
    const int x2 = toy::Reshape(writer, x[d], {kBatch, input_width}, p + "_x");
    const int s2 = toy::Reshape(writer, state[d], {kBatch, kWidth}, p + "_s");
    // The input weights are scaled by the input width, 512 for layer 0 and 1024 above, so each
    // layer's pre-activation stays bounded.
    const int a = FullyConnected(writer, x2, Int8Weights(writer, {kWidth, input_width},
                                                         input_width, p + "_wx"),
                                 {kBatch, kWidth}, p + "_a");
    const int b = FullyConnected(writer, s2, Int8Weights(writer, {kWidth, kWidth}, kWidth,
                                                         p + "_wh"),
                                 {kBatch, kWidth}, p + "_b");
    const int sum =
        toy::Binary(writer, tflite::BuiltinOperator_ADD, a, b, {kBatch, kWidth}, p + "_sum");
    // The tanh keeps h in (-1, 1), which holds the next step's state and the next layer's input to
    // the magnitude the weight scaling assumes.
    h[d] = Unary(writer, tflite::BuiltinOperator_TANH, sum, {kBatch, kWidth}, p + "_h");
  }
  for (int d = 0; d < 2; ++d) {
    const std::string name = std::string("output_") + directions[d];
    outputs.push_back(toy::Reshape(writer, h[d], {1, kBatch, kWidth}, name));
    // Output edges are indexed the same way: output_fwd 0, output_bak 1, then the two next states
    // at 2 and 3.
    output_edges.push_back(toy::Edge(name, 8, step_shape, output_edges.size()));
  }
  for (int d = 0; d < 2; ++d) {
    const std::string name = std::string("state_") + directions[d];
    // The graph tensor is named with `_next` while its edge reuses the input state's name, so the
    // pair passed to `toy::Pipeline` can link the state output to the state input of the same
    // name.
    outputs.push_back(toy::Reshape(writer, h[d], {1, kBatch, kWidth}, name + "_next"));
    output_edges.push_back(toy::Edge(name, 8, step_shape, output_edges.size()));
  }
  writer.SetInputs(inputs);
  writer.SetOutputs(outputs);
  return toy::Pipeline("encoder_swizzled_birnn_" + std::to_string(index), writer.Finish(),
                       std::move(input_edges), std::move(output_edges),
                       {{"state_fwd", "state_fwd"}, {"state_bak", "state_bak"}});
}

// enc = the encodings tiled per hypothesis; h = their mean over positions.
std::string InitPipeline() {
  Writer writer;
  const int src_enc = writer.AddTensor(TensorType_FLOAT32, {kPositions, kBatch, kWidth}, "src_enc");
  const int padding = writer.AddTensor(TensorType_FLOAT32, {kPositions, kBatch}, "src_enc_padding");
  // The permutation {1, 0, 2} turns [positions, slots, width] into [slots, positions, width].
  const int perm = writer.AddConstTensor<int32_t>(TensorType_INT32, {3}, {1, 0, 2}, "perm");
  const int by_slot = writer.AddTensor(TensorType_FLOAT32, {kBatch, kPositions, kWidth}, "by_slot");
  writer.AddOperator(tflite::BuiltinOperator_TRANSPOSE, {src_enc, perm}, {by_slot});
  // Tiling by 4 along the slot axis copies the single slot's encodings into one block per
  // hypothesis: [1, 32, 512] becomes [4, 32, 512].
  const int multiples =
      writer.AddConstTensor<int32_t>(TensorType_INT32, {3}, {kHypsPerBeam, 1, 1}, "multiples");
  const int enc = writer.AddTensor(TensorType_FLOAT32, {kHyps, kPositions, kWidth}, "enc");
  writer.AddOperator(tflite::BuiltinOperator_TILE, {by_slot, multiples}, {enc});
  const int axis = writer.AddConstTensor<int32_t>(TensorType_INT32, {1}, {1}, "axis");
  const int h = writer.AddTensor(TensorType_FLOAT32, {kHyps, kWidth}, "h");
  // The mean runs over axis 1, all 32 positions, and `keep_dims` false drops that axis so h is
  // [kHyps, kWidth].
  writer.AddOperator(tflite::BuiltinOperator_MEAN, {enc, axis}, {h},
                     tflite::BuiltinOptions_ReducerOptions, [](flatbuffers::FlatBufferBuilder& b) {
                       return tflite::CreateReducerOptions(b, false).Union();
                     });
  writer.SetInputs({src_enc, padding});
  writer.SetOutputs({enc, h});
  return toy::Pipeline("decoder_init_0", writer.Finish(),
                       {toy::Edge("src_enc", 8, {kPositions, kBatch, kWidth}, 0),
                        toy::Edge("src_enc_padding", 8, {kPositions, kBatch}, 1)},
                       {toy::Edge("enc", 8, {kHyps, kPositions, kWidth}, 0),
                        toy::Edge("h", 8, {kHyps, kWidth}, 1)});
}

// Dot-product attention over enc, h' = tanh(We e + Wh h + Wc context), log_softmax(Wo h').
std::string StepPipeline() {
  Writer writer;
  const int embs = writer.AddTensor(TensorType_FLOAT32, {kHyps, 1, kWidth}, "embs");
  const int enc = writer.AddTensor(TensorType_FLOAT32, {kHyps, kPositions, kWidth}, "enc");
  const int h = writer.AddTensor(TensorType_FLOAT32, {kHyps, kWidth}, "h");
  // h becomes a column so the batched matmul of [4, 32, 512] by [4, 512, 1] gives one score per
  // position per hypothesis.
  const int h_column = toy::Reshape(writer, h, {kHyps, kWidth, 1}, "h_column");
  const int scores = BatchMatMul(writer, enc, h_column, {kHyps, kPositions, 1}, "scores");
  const int score_rows = toy::Reshape(writer, scores, {kHyps, kPositions}, "score_rows");
  const int atten = writer.AddTensor(TensorType_FLOAT32, {kHyps, kPositions}, "atten");
  // Softmax with beta 1 over the 32 positions gives each hypothesis's attention weights.
  writer.AddOperator(tflite::BuiltinOperator_SOFTMAX, {score_rows}, {atten},
                     tflite::BuiltinOptions_SoftmaxOptions, [](flatbuffers::FlatBufferBuilder& b) {
                       return tflite::CreateSoftmaxOptions(b, 1.0f).Union();
                     });
  const int atten_row = toy::Reshape(writer, atten, {kHyps, 1, kPositions}, "atten_row");
  // Multiplying [4, 1, 32] weights by [4, 32, 512] encodings gives each hypothesis one context
  // vector.
  const int context = BatchMatMul(writer, atten_row, enc, {kHyps, 1, kWidth}, "context");
  const int context_rows = toy::Reshape(writer, context, {kHyps, kWidth}, "context_rows");
  const int emb_rows = toy::Reshape(writer, embs, {kHyps, kWidth}, "emb_rows");
  const std::vector<int> row_shape = {kHyps, kWidth};
  const int a = FullyConnected(writer, emb_rows, Int8Weights(writer, {kWidth, kWidth}, kWidth, "we"),
                               row_shape, "a");
  const int b = FullyConnected(writer, h, Int8Weights(writer, {kWidth, kWidth}, kWidth, "wh"),
                               row_shape, "b");
  const int c = FullyConnected(writer, context_rows,
                               Int8Weights(writer, {kWidth, kWidth}, kWidth, "wc"), row_shape, "c");
  const int ab = toy::Binary(writer, tflite::BuiltinOperator_ADD, a, b, row_shape, "ab");
  const int abc = toy::Binary(writer, tflite::BuiltinOperator_ADD, ab, c, row_shape, "abc");
  const int next_h = Unary(writer, tflite::BuiltinOperator_TANH, abc, row_shape, "next_h");
  // The output projection is the largest weight, 32,000 x 512 = 16,384,000 int8 values, and
  // dominates the step's cost.
  const int logits = FullyConnected(
      writer, next_h, Int8Weights(writer, {kVocabulary, kWidth}, kWidth, "wo"),
      {kHyps, kVocabulary}, "logits");
  const int log_probs =
      Unary(writer, tflite::BuiltinOperator_LOG_SOFTMAX, logits, {kHyps, kVocabulary}, "log_probs");
  // The encodings pass through unchanged so they can leave as the `enc` state edge and return as
  // the next step's input.
  const int next_enc = toy::Reshape(writer, enc, {kHyps, kPositions, kWidth}, "next_enc");
  const int h_out = toy::Reshape(writer, next_h, row_shape, "h_out");
  writer.SetInputs({embs, enc, h});
  writer.SetOutputs({log_probs, atten, next_enc, h_out});
  // The output edge for the attention tensor is named `atten_probs`; the edge names, not the graph
  // tensor names, are what the pairs {enc, enc} and {h, h} link back to the inputs.
  return toy::Pipeline("decoder_step_0", writer.Finish(),
                       {toy::Edge("embs", 8, {kHyps, 1, kWidth}, 0),
                        toy::Edge("enc", 8, {kHyps, kPositions, kWidth}, 1),
                        toy::Edge("h", 8, {kHyps, kWidth}, 2)},
                       {toy::Edge("log_probs", 8, {kHyps, kVocabulary}, 0),
                        toy::Edge("atten_probs", 8, {kHyps, kPositions}, 1),
                        toy::Edge("enc", 8, {kHyps, kPositions, kWidth}, 2),
                        toy::Edge("h", 8, {kHyps, kWidth}, 3)},
                       {{"enc", "enc"}, {"h", "h"}});
}

quillmere_testing::ToyModel BuildModel() {
  quillmere_testing::ToyModel model;
  embedded::TranslationModelParams* params = model.spec.mutable_model_params();
  params->set_batch_size(kBatch);
  params->set_max_sequence_length(kPositions);
  params->set_keep_source_order(false);
  // Layers are numbered 0 to 5, so the top index is `kLayers - 1`.
  params->mutable_encoder_params()->set_top_layer_index(kLayers - 1);
  params->mutable_decoder_params()->set_max_length_factor(kFactor);
  quillmere::device::ops::BeamSearchParams* beam = params->mutable_beam_search_params();
  beam->set_num_beams(kBatch);
  beam->set_hyps_per_beam(kHypsPerBeam);
  beam->set_end_margin(0);
  beam->set_start_id(0);
  beam->set_end_id(1);
  beam->set_alt_end_id(-1);
  // Each pipeline ref names a file `<name>.pipeline`, and the same name keys its bytes in
  // `model.files`, matching the file-map form of `Model::Create`.
  auto add = [&model](const std::string& name, std::string bytes) {
    quillmere::device::inference::PipelineRef* ref = model.spec.add_pipeline_refs();
    ref->set_name(name);
    ref->set_file(name + ".pipeline");
    model.files[name + ".pipeline"] =
        std::make_shared<quillmere_testing::StringFileHandle>(std::move(bytes));
  };
  add("encoder_embed_ids_0", EmbedPipeline("encoder_embed_ids_0", "input", "output", {1, kBatch}));
  for (int layer = 0; layer < kLayers; ++layer) {
    // Layer 0 takes the embedding width; every higher layer takes twice it.
    add("encoder_swizzled_birnn_" + std::to_string(layer),
        LayerPipeline(layer, layer == 0 ? kWidth : 2 * kWidth));
  }
  add("decoder_init_0", InitPipeline());
  add("decoder_step_embed_ids_0",
      EmbedPipeline("decoder_step_embed_ids_0", "step_ids", "embs", {kHyps, 1}));
  add("decoder_step_0", StepPipeline());
  return model;
}

void BM_TranslateTwentyWords(benchmark::State& state) {
  // The static initialiser registers the driver once per process; the benchmark function runs
  // several times, and a second registration would fail the `CHECK_OK`.
  static const bool registered = [] {
    CHECK_OK(quillmere::device::inference::RegisterTfliteDriver(
        std::make_shared<tflite::ops::builtin::BuiltinOpResolver>(), 1));
    return true;
  }();
  (void)registered;
  // Writing the random weights and loading the model happen before the timed loop, so only
  // translation is measured.
  const quillmere_testing::ToyModel files = BuildModel();
  auto model = embedded::Model::Create(std::make_shared<quillmere::device::inference::Scheduler>(),
                                       files.spec, files.files);
  CHECK_OK(model.status());
  std::vector<int32_t> ids;
  // Ids are drawn from 2 upward so the source never contains the start id 0 or the end id 1
  // mid-sentence.
  std::uniform_int_distribution<int32_t> words(2, kVocabulary - 1);
  for (int i = 0; i < kSourceLength - 1; ++i) ids.push_back(words(Random()));
  // The source ends with id 1, the configured end id, giving 19 random words plus the end token.
  ids.push_back(1);
  int64_t tokens = 0;
  for (auto _ : state) {
    // A fresh batch per iteration holds the single source; `reverse_ids` true matches
    // `keep_source_order` false, as in the model's own usage.
    embedded::Batch batch(kPositions, kBatch, /*reverse_ids=*/true, /*time_major=*/true);
    CHECK(batch.AddSequence(std::vector<std::string>(ids.size(), "w"), ids));
    std::vector<std::vector<embedded::DecodedSequence>> results;
    CHECK_OK((*model)->Run(batch, &results));
    benchmark::DoNotOptimize(results);
    // Tokens are counted rather than read from `results`: 20 source ids x factor 2 x 1 input = 40
    // target tokens per run.
    tokens += int64_t{kSourceLength} * kFactor * kBatch;
  }
  // `kIsRate` divides the token total by elapsed time, wall-clock time given `UseRealTime`, giving
  // tokens per second.
  state.counters["target_tokens_per_second"] =
      benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TranslateTwentyWords)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

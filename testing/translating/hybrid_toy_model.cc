/*
 * Builds a toy hybrid translator in memory as three TFLite models (encoder, decoder init, decoder
 * step) plus the parameters that name them, so that tests can run the translator without trained
 * weights. The encoder turns each source id into a one-hot encoding. Decoder init emits a zero
 * attention context, and optionally the transposed contexts and zero source vectors. Each decoder
 * step reads a step counter kept in column 0 of the RNN state, attends to the source position
 * equal to that counter, and scores that word's dictionary translation until the counter reaches
 * the sentence's unpadded length; from then on it scores the end id. BuildHybridToyModel pairs
 * each model's bytes with the file name the parameters give it.
 */
#include "testing/translating/hybrid_toy_model.h"

#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "flatbuffers/flatbuffers.h"
#include "tensorflow/lite/schema/schema_generated.h"
#include "tensorflow/lite/testing/model_writer.h"
#include "testing/string_file_handle.h"

namespace translating_testing {
namespace {

using ::tflite::BuiltinOperator;
using ::tflite::TensorType_FLOAT32;
using ::tflite::TensorType_INT32;
using Writer = ::tflite::testing::ModelWriter;
namespace hybrid = ::translating::offline::translator::hybrid;

// Scores of the decoder step: a translation's logit, the end's logit from the first padded
// position on, and the sharpness of the attention around the step's position.
constexpr float kWordLogit = 10.0f;
// The end logit exceeds the word logit, and from the end on every other logit is 0, so the end id
// dominates. Before the end, the translation's 10 against V-1 zeros gives, for V = 4, a
// log-probability of about -3·e^-10 ≈ -1.4e-4.
constexpr float kEndLogit = 30.0f;
// With sharpness 50, a position one step away from t gets weight e^-50 relative to position t, so
// the attention is one-hot for all practical purposes.
constexpr float kAttentionSharpness = 50.0f;

using ::model_file_testing::StringFileHandle;

// Each of the three model builders calls this first; any failed CHECK stops the process. The range
// checks on dictionary targets and target_unk_id keep the index into the step's [V, E] dictionary
// table within bounds.
void CheckOptions(const HybridToyOptions& options) {
  CHECK_GT(options.source_vocabulary_size, 0);
  CHECK_GT(options.target_vocabulary_size, 0);
  CHECK_GT(options.beam_width, 0);
  CHECK_GT(options.decoder_width, 0);
  CHECK_GT(options.max_source_length, 0);
  for (const auto& [source, target] : options.dictionary) {
    CHECK(source >= 0 && source < options.source_vocabulary_size) << source;
    CHECK(target >= 0 && target < options.target_vocabulary_size) << target;
  }
  CHECK(options.target_unk_id >= 0 && options.target_unk_id < options.target_vocabulary_size);
  CHECK(options.end_id >= 0 && options.end_id < options.target_vocabulary_size);
}

// A float tensor of `shape` named `name`, the output of `op` over `inputs`.
int Op(Writer& writer, BuiltinOperator op, std::vector<int> inputs, std::vector<int> shape,
       const std::string& name, tflite::BuiltinOptions options_type = tflite::BuiltinOptions_NONE,
       Writer::OptionsMaker make_options = nullptr, tflite::TensorType type = TensorType_FLOAT32) {
  // The output tensor is created before the operator so that its index can be returned and chained
  // into the next Op call. Int32 results must pass TensorType_INT32 explicitly.
  const int output = writer.AddTensor(type, std::move(shape), name);
  writer.AddOperator(op, std::move(inputs), {output}, options_type, std::move(make_options));
  return output;
}

// A one-element float constant; elementwise ops broadcast it against tensors of any shape.
int Scalar(Writer& writer, float value, const std::string& name) {
  return writer.AddConstTensor<float>(TensorType_FLOAT32, {1}, {value}, name);
}

// A 1-D int32 constant, used for permutations, axes, multiples and slice bounds.
int IntVector(Writer& writer, std::vector<int32_t> values, const std::string& name) {
  return writer.AddConstTensor<int32_t>(TensorType_INT32, {static_cast<int>(values.size())},
                                        values, name);
}

// `input` with its dimensions permuted by `perm`.
int Transpose(Writer& writer, int input, std::vector<int32_t> perm, const std::string& name) {
  // The output rank follows the permutation's length, with every dimension given as 1.
  const int rank = static_cast<int>(perm.size());
  return Op(writer, tflite::BuiltinOperator_TRANSPOSE,
            {input, IntVector(writer, std::move(perm), name + "_perm")},
            std::vector<int>(rank, 1), name);
}

// Default fully-connected options: no activation and keep_num_dims false, so the output is 2-D.
Writer::OptionsMaker FullyConnected() {
  return [](flatbuffers::FlatBufferBuilder& b) {
    return tflite::CreateFullyConnectedOptions(b).Union();
  };
}

}  // namespace

// The handle owns the bytes, so data() stays valid for as long as any shared owner holds it.
std::shared_ptr<const quillmere::device::mt::embedded::FileHandle> MakeStringFileHandle(
    std::string bytes) {
  return std::make_shared<StringFileHandle>(std::move(bytes));
}

// Source ids missing from the dictionary become target_unk_id. For example, with {3 → 7}, source 3
// gives 7 and source 4 gives target_unk_id.
int32_t HybridToyTranslation(const HybridToyOptions& options, int32_t source_id) {
  const auto it = options.dictionary.find(source_id);
  return it == options.dictionary.end() ? options.target_unk_id : it->second;
}

// Builds the encoder model whose signature is "encoder_0".
std::string HybridToyEncoder(const HybridToyOptions& options) {
  CheckOptions(options);
  const int e = options.source_vocabulary_size;
  Writer writer;
  // An E×E identity matrix: row id is the one-hot encoding of id. For E = 3, row 1 is [0, 1, 0].
  std::vector<float> one_hot(static_cast<size_t>(e) * e, 0.0f);
  for (int id = 0; id < e; ++id) one_hot[static_cast<size_t>(id) * e + id] = 1.0f;
  const int table = writer.AddConstTensor<float>(TensorType_FLOAT32, {e, e}, one_hot, "one_hot");
  const int ids = writer.AddTensor(TensorType_INT32, {1, 1}, "feeds:src_ids:00");
  const int paddings = writer.AddTensor(TensorType_FLOAT32, {1, 1}, "feeds:src_paddings:00");
  // GATHER on axis 0 maps ids [B, S] to [B, S, E]. In time-major mode the fetch name is kept for
  // the transposed tensor built below.
  int encodings = Op(writer, tflite::BuiltinOperator_GATHER, {table, ids}, {1, 1, e},
                     options.batch_major ? "fetches:src_encs:00" : "batch_major_encodings",
                     tflite::BuiltinOptions_GatherOptions, [](flatbuffers::FlatBufferBuilder& b) {
                       return tflite::CreateGatherOptions(b, 0).Union();
                     });
  std::vector<std::pair<std::string, int>> outputs;
  // A batch-major encoder outputs only the encodings. A time-major one outputs encodings and
  // paddings transposed to [S, B, E] and [S, B].
  if (options.batch_major) {
    outputs = {{"fetches:src_encs:00", encodings}};
  } else {
    encodings = Transpose(writer, encodings, {1, 0, 2}, "fetches:src_encs:00");
    const int enc_paddings =
        Transpose(writer, paddings, {1, 0}, "fetches:src_enc_paddings:00");
    outputs = {{"fetches:src_encs:00", encodings},
               {"fetches:src_enc_paddings:00", enc_paddings}};
  }
  // The signature name must match the model_paths key set in HybridToyParams.
  writer.SetInputs({ids, paddings});
  std::vector<int> output_indices;
  for (const auto& output : outputs) output_indices.push_back(output.second);
  writer.SetOutputs(output_indices);
  writer.AddSignature("encoder_0",
                      {{"feeds:src_ids:00", ids}, {"feeds:src_paddings:00", paddings}},
                      outputs);
  return writer.Finish();
}

// Builds the decoder-init model. Its atten_context output starts every hypothesis at zero.
std::string HybridToyDecoderInit(const HybridToyOptions& options) {
  CheckOptions(options);
  const int e = options.source_vocabulary_size;
  const int d = options.decoder_width;
  Writer writer;
  const int encodings = writer.AddTensor(TensorType_FLOAT32, {1, 1, e}, "feeds:src_encs:00");
  const int paddings = writer.AddTensor(TensorType_FLOAT32, {1, 1}, "feeds:src_enc_paddings:00");
  const int num_hyps = writer.AddTensor(TensorType_INT32, {1}, "feeds:num_hyps:00");

  // [H, E] zeros from the shape of "num_hyps", whose values are never written: any int32 casts
  // to a finite float, and a finite float times zero is zero.
  const int hyps = Op(writer, tflite::BuiltinOperator_CAST, {num_hyps}, {1}, "hyps");
  const int zero_hyps =
      Op(writer, tflite::BuiltinOperator_MUL, {hyps, Scalar(writer, 0.0f, "zero")}, {1},
         "zero_hyps");
  // [H] becomes [H, 1]; adding the [1, E] zero row broadcasts the sum to [H, E].
  const int zero_column =
      Op(writer, tflite::BuiltinOperator_EXPAND_DIMS, {zero_hyps, IntVector(writer, {1}, "axis")},
         {1, 1}, "zero_column");
  const int zero_row = writer.AddConstTensor<float>(TensorType_FLOAT32, {1, e},
                                                    std::vector<float>(e, 0.0f), "zero_row");
  const int atten_context = Op(writer, tflite::BuiltinOperator_ADD, {zero_column, zero_row},
                               {1, e}, "beam_state:atten_context:00");

  std::vector<std::pair<std::string, int>> outputs;
  std::vector<int> output_indices;
  // A time-major encoding [S, B, E] is transposed back to [B, S, E], so the step always receives
  // source contexts as [B, S, E].
  if (!options.batch_major) {
    const int source_contexts =
        Transpose(writer, encodings, {1, 0, 2}, "atten_init:source_contexts:00");
    outputs.emplace_back("atten_init:source_contexts:00", source_contexts);
    output_indices.push_back(source_contexts);
  }
  // Zero weights make the source vectors all zeros, of width D, kept 3-D by keep_num_dims. The -1
  // input marks the bias as absent.
  if (options.source_vecs_output) {
    const int weights = writer.AddConstTensor<float>(
        TensorType_FLOAT32, {d, e}, std::vector<float>(static_cast<size_t>(d) * e, 0.0f),
        "source_vecs_weights");
    const int source_vecs =
        Op(writer, tflite::BuiltinOperator_FULLY_CONNECTED, {encodings, weights, -1}, {1, 1, d},
           "atten_init:source_vecs:00", tflite::BuiltinOptions_FullyConnectedOptions,
           [](flatbuffers::FlatBufferBuilder& b) {
             return tflite::CreateFullyConnectedOptions(
                        b, tflite::ActivationFunctionType_NONE,
                        tflite::FullyConnectedOptionsWeightsFormat_DEFAULT,
                        /*keep_num_dims=*/true)
                 .Union();
           });
    outputs.emplace_back("atten_init:source_vecs:00", source_vecs);
    output_indices.push_back(source_vecs);
  }
  // atten_context is always the last output, after any optional ones.
  outputs.emplace_back("beam_state:atten_context:00", atten_context);
  output_indices.push_back(atten_context);

  writer.SetInputs({encodings, paddings, num_hyps});
  writer.SetOutputs(output_indices);
  writer.AddSignature("decoder_init_0",
                      {{"feeds:src_encs:00", encodings},
                       {"feeds:src_enc_paddings:00", paddings},
                       {"feeds:num_hyps:00", num_hyps}},
                      outputs);
  return writer.Finish();
}

// Builds the decoder-step model. It is meant to be run once per step, each time fed the state and
// attention context it emitted the step before.
std::string HybridToyDecoderStep(const HybridToyOptions& options) {
  CheckOptions(options);
  const int e = options.source_vocabulary_size;
  const int d = options.decoder_width;
  const int v = options.target_vocabulary_size;
  const int k = options.beam_width;
  Writer writer;
  const int atten_context =
      writer.AddTensor(TensorType_FLOAT32, {1, e}, "beam_state:atten_context:00");
  const int step_ids = writer.AddTensor(TensorType_INT32, {1, 1}, "feeds:step_ids:00");
  const int source_padding =
      writer.AddTensor(TensorType_FLOAT32, {1, 1}, "atten_init:source_padding:00");
  const int source_vecs =
      writer.AddTensor(TensorType_FLOAT32, {1, 1, d}, "atten_init:source_vecs:00");
  const int source_contexts =
      writer.AddTensor(TensorType_FLOAT32, {1, 1, e}, "atten_init:source_contexts:00");
  // State [H, D]. Only column 0, the step counter, is ever nonzero when the state starts at zero.
  const int state = writer.AddTensor(TensorType_FLOAT32, {1, d}, "beam_state:rnn_state_0_c:00");
  // The paddings [B, S], whatever the model's layout.
  const int padding_by_slot =
      options.batch_major ? source_padding
                          : Transpose(writer, source_padding, {1, 0}, "padding_by_slot");

  // t [H, 1]: the step count kept in column 0 of the state.
  std::vector<float> first_column(d, 0.0f);
  // Used twice: as fully-connected weights it extracts column 0 as t [H, 1], and added to the
  // state it increments that column. For D = 3 and state [2, 0, 0], step is 2 and the next state
  // is [3, 0, 0].
  first_column[0] = 1.0f;
  const int counter_weights =
      writer.AddConstTensor<float>(TensorType_FLOAT32, {1, d}, first_column, "counter_weights");
  const int step = Op(writer, tflite::BuiltinOperator_FULLY_CONNECTED,
                      {state, counter_weights, -1}, {1, 1}, "step",
                      tflite::BuiltinOptions_FullyConnectedOptions, FullyConnected());

  // The source positions [1, S]: the first S entries of 0, 1, 2, ...
  const int padding_shape = Op(writer, tflite::BuiltinOperator_SHAPE, {padding_by_slot}, {2},
                               "padding_shape", tflite::BuiltinOptions_ShapeOptions,
                               [](flatbuffers::FlatBufferBuilder& b) {
                                 // SHAPE of [B, S] gives the int32 vector [B, S].
                                 return tflite::CreateShapeOptions(b, tflite::TensorType_INT32)
                                     .Union();
                               },
                               TensorType_INT32);
  // [B, S] × [0, 1] = [0, S].
  const int length_only = Op(writer, tflite::BuiltinOperator_MUL,
                             {padding_shape, IntVector(writer, {0, 1}, "keep_length")}, {2},
                             "length_only", tflite::BuiltinOptions_NONE, nullptr, TensorType_INT32);
  // [0, S] + [1, 0] = [1, S], the slice size. For S = 4, the positions come out as [0, 1, 2, 3]. S
  // must not exceed max_source_length.
  const int positions_size = Op(writer, tflite::BuiltinOperator_ADD,
                                {length_only, IntVector(writer, {1, 0}, "one_row")}, {2},
                                "positions_size", tflite::BuiltinOptions_NONE, nullptr,
                                TensorType_INT32);
  // The constant positions 0 … max_source_length-1 that the slice draws from.
  std::vector<float> iota(options.max_source_length);
  for (int i = 0; i < options.max_source_length; ++i) iota[i] = static_cast<float>(i);
  const int all_positions = writer.AddConstTensor<float>(
      TensorType_FLOAT32, {1, options.max_source_length}, iota, "all_positions");
  const int positions =
      Op(writer, tflite::BuiltinOperator_SLICE,
         {all_positions, IntVector(writer, {0, 0}, "positions_begin"), positions_size}, {1, 1},
         "positions");

  // Attention [H, S]: softmax of -sharpness x (position - t)^2, one-hot on position t.
  const int distance =
      Op(writer, tflite::BuiltinOperator_SQUARED_DIFFERENCE, {positions, step}, {1, 1},
         "distance");
  // For t = 1 and positions [0, 1, 2, 3], the squared distances are [1, 0, 1, 4]. Times -50 they
  // give [-50, 0, -50, -200], and the softmax of that is about [0, 1, 0, 0].
  const int closeness = Op(writer, tflite::BuiltinOperator_MUL,
                           {distance, Scalar(writer, -kAttentionSharpness, "sharpness")}, {1, 1},
                           "closeness");
  // Beta 1: the sharpness has already been applied by the multiplication.
  const int atten_probs = Op(writer, tflite::BuiltinOperator_SOFTMAX, {closeness}, {1, 1},
                             "fetches:atten_probs:00", tflite::BuiltinOptions_SoftmaxOptions,
                             [](flatbuffers::FlatBufferBuilder& b) {
                               return tflite::CreateSoftmaxOptions(b, 1.0f).Union();
                             });

  // The attended encoding [H, E] of each hypothesis' own slot (h mod B).
  const int contexts = Op(writer, tflite::BuiltinOperator_TILE,
                          {source_contexts, IntVector(writer, {k, 1, 1}, "context_multiples")},
                          {1, 1, e}, "hypothesis_contexts");
  // Attention becomes [H, 1, S], so that a batched matmul with contexts [H, S, E] gives [H, 1, E].
  const int atten_rows =
      Op(writer, tflite::BuiltinOperator_EXPAND_DIMS,
         {atten_probs, IntVector(writer, {1}, "row_axis")}, {1, 1, 1}, "atten_rows");
  const int attended = Op(writer, tflite::BuiltinOperator_BATCH_MATMUL, {atten_rows, contexts},
                          {1, 1, e}, "attended", tflite::BuiltinOptions_BatchMatMulOptions,
                          [](flatbuffers::FlatBufferBuilder& b) {
                            return tflite::CreateBatchMatMulOptions(b).Union();
                          });
  // Squeezing axis 1 leaves [H, E]: the one-hot encoding of the attended source id. It becomes the
  // next step's atten_context.
  const int next_atten_context =
      Op(writer, tflite::BuiltinOperator_SQUEEZE, {attended}, {1, e}, "next_atten_context",
         tflite::BuiltinOptions_SqueezeOptions, [](flatbuffers::FlatBufferBuilder& b) {
           return tflite::CreateSqueezeOptions(b, b.CreateVector<int32_t>({1})).Union();
         });

  // ended [H, 1]: 1 once t reaches the sentence's length L (its unpadded positions), else 0.
  const int paddings = Op(writer, tflite::BuiltinOperator_TILE,
                          {padding_by_slot, IntVector(writer, {k, 1}, "padding_multiples")},
                          {1, 1}, "hypothesis_paddings");
  // 1 on real tokens, 0 on padding, so the sum over S is the unpadded length L.
  const int tokens = Op(writer, tflite::BuiltinOperator_SUB,
                        {Scalar(writer, 1.0f, "one"), paddings}, {1, 1}, "tokens");
  const int length = Op(writer, tflite::BuiltinOperator_SUM,
                        {tokens, IntVector(writer, {1}, "sum_axis")}, {1, 1}, "length",
                        tflite::BuiltinOptions_ReducerOptions,
                        [](flatbuffers::FlatBufferBuilder& b) {
                          return tflite::CreateReducerOptions(b, /*keep_dims=*/true).Union();
                        });
  // ended = clamp(t - L + 1, 0, 1). For L = 2: t = 0 gives 0, t = 1 gives 0, t = 2 gives 1.
  const int past = Op(writer, tflite::BuiltinOperator_SUB, {step, length}, {1, 1}, "past");
  const int past_one = Op(writer, tflite::BuiltinOperator_ADD,
                          {past, Scalar(writer, 1.0f, "one_more")}, {1, 1}, "past_one");
  const int past_clamped = Op(writer, tflite::BuiltinOperator_MAXIMUM,
                              {past_one, Scalar(writer, 0.0f, "floor")}, {1, 1}, "past_clamped");
  const int ended = Op(writer, tflite::BuiltinOperator_MINIMUM,
                       {past_clamped, Scalar(writer, 1.0f, "ceiling")}, {1, 1}, "ended");

  // Logits [H, V]: the attended id's translation before the end, the end id from there on.
  std::vector<float> dictionary(static_cast<size_t>(v) * e, 0.0f);
  // Row translation(s), column s holds kWordLogit. Fully connected against the one-hot context for
  // s, this yields kWordLogit at translation(s) and 0 elsewhere. Sources sharing a target share a
  // row, in different columns.
  for (int source = 0; source < e; ++source) {
    dictionary[static_cast<size_t>(HybridToyTranslation(options, source)) * e + source] =
        kWordLogit;
  }
  const int dictionary_weights =
      writer.AddConstTensor<float>(TensorType_FLOAT32, {v, e}, dictionary, "dictionary");
  const int words = Op(writer, tflite::BuiltinOperator_FULLY_CONNECTED,
                       {next_atten_context, dictionary_weights, -1}, {1, v}, "words",
                       tflite::BuiltinOptions_FullyConnectedOptions, FullyConnected());
  // running = 1 - ended zeroes the word logits once the sentence has ended.
  const int running = Op(writer, tflite::BuiltinOperator_SUB,
                         {Scalar(writer, 1.0f, "one_running"), ended}, {1, 1}, "running");
  const int running_words =
      Op(writer, tflite::BuiltinOperator_MUL, {words, running}, {1, v}, "running_words");
  std::vector<float> end_row(v, 0.0f);
  // end_id is within the target vocabulary, checked by CheckOptions.
  end_row[options.end_id] = kEndLogit;
  const int end_logits = writer.AddConstTensor<float>(TensorType_FLOAT32, {1, v}, end_row,
                                                      "end_logits");
  const int ending = Op(writer, tflite::BuiltinOperator_MUL, {end_logits, ended}, {1, v},
                        "ending");
  // Before the end: kWordLogit at the translation and 0 elsewhere. After it: kEndLogit at end_id
  // and 0 elsewhere.
  const int logits =
      Op(writer, tflite::BuiltinOperator_ADD, {running_words, ending}, {1, v}, "logits");
  const int log_probs = Op(writer, tflite::BuiltinOperator_LOG_SOFTMAX, {logits}, {1, v},
                           "fetches:log_probs:00", tflite::BuiltinOptions_LogSoftmaxOptions,
                           [](flatbuffers::FlatBufferBuilder& b) {
                             return tflite::CreateLogSoftmaxOptions(b).Union();
                           });

  // The next state: the step count plus one.
  const int next_state = Op(writer, tflite::BuiltinOperator_ADD, {state, counter_weights},
                            {1, d}, "next_rnn_state_0_c");

  writer.SetInputs(
      {atten_context, step_ids, source_padding, source_vecs, source_contexts, state});
  writer.SetOutputs({atten_probs, log_probs, next_atten_context, next_state});
  // The next attention context and state are output under the same beam_state names as the
  // matching inputs, so each step's results feed the next step.
  writer.AddSignature("decoder_step_0",
                      {{"beam_state:atten_context:00", atten_context},
                       {"feeds:step_ids:00", step_ids},
                       {"atten_init:source_padding:00", source_padding},
                       {"atten_init:source_vecs:00", source_vecs},
                       {"atten_init:source_contexts:00", source_contexts},
                       {"beam_state:rnn_state_0_c:00", state}},
                      {{"fetches:atten_probs:00", atten_probs},
                       {"fetches:log_probs:00", log_probs},
                       {"beam_state:atten_context:00", next_atten_context},
                       {"beam_state:rnn_state_0_c:00", next_state}});
  return writer.Finish();
}

// The model_paths keys are the three signature names, and each points to the file name that
// BuildHybridToyModel stores that model's bytes under.
hybrid::HybridModelParams HybridToyParams(const HybridToyOptions& options) {
  hybrid::HybridModelParams params;
  (*params.mutable_model_paths())["encoder_0"] = options.encoder_file;
  (*params.mutable_model_paths())["decoder_init_0"] = options.decoder_init_file;
  (*params.mutable_model_paths())["decoder_step_0"] = options.decoder_step_file;
  hybrid::DecoderParams* decoder = params.mutable_decoder_params();
  decoder->set_target_seq_len_multiplier(options.target_seq_len_multiplier);
  quillmere::device::ops::BeamSearchParams* beam = decoder->mutable_beam_search_params();
  beam->set_hyps_per_beam(options.beam_width);
  beam->set_end_margin(5.0f);
  beam->set_start_id(options.start_id);
  beam->set_end_id(options.end_id);
  beam->set_alt_end_id(-1);
  hybrid::InferenceParams* inference = params.mutable_inference_params();
  inference->set_batch_major(options.batch_major);
  inference->set_batch_size(options.batch_size);
  inference->set_sequence_length(options.sequence_length);
  return params;
}

// Each model's bytes are stored under the file name that the parameters give for it.
HybridToyModel BuildHybridToyModel(const HybridToyOptions& options) {
  HybridToyModel model;
  model.params = HybridToyParams(options);
  model.files[options.encoder_file] =
      MakeStringFileHandle(HybridToyEncoder(options));
  model.files[options.decoder_init_file] =
      MakeStringFileHandle(HybridToyDecoderInit(options));
  model.files[options.decoder_step_file] =
      MakeStringFileHandle(HybridToyDecoderStep(options));
  return model;
}

}  // namespace translating_testing

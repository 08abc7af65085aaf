/*
 * Builds three small TFLite flatbuffer models with ModelWriter and bundles them with matching
 * HybridModelParams. Each helper in the anonymous namespace adds its constants, one output tensor
 * and one operator, then returns the new tensor's index for the next step to use. Every Build
 * function declares placeholder shapes (1 or width), sets the graph inputs and outputs and
 * attaches a signature that maps the back-end's tensor names to indices. Finish then returns the
 * serialized bytes. BuildTestModel runs all three builders with the same options and fills params
 * so that file names, ids, beam size and layout agree across the models.
 */
#include "translating/offline/translator/hybrid/hybrid_test_models.h"

#include "tensorflow/lite/testing/model_writer.h"

namespace hybrid_testing {
namespace {

using ::tflite::TensorType_FLOAT32;
using ::tflite::TensorType_INT32;
using ::tflite::testing::ModelWriter;

int Transpose(ModelWriter* writer, int input, tflite::TensorType type, std::vector<int> perm,
              const std::string& name) {
  // The permutation is stored as an int32 constant named after the output, so each call needs a
  // distinct name.
  const int perm_tensor = writer->AddConstTensor<int32_t>(
      TensorType_INT32, {static_cast<int>(perm.size())},
      std::vector<int32_t>(perm.begin(), perm.end()), name + "_perm");
  // The output is declared with rank perm.size() and every dimension set to 1; real sizes appear
  // only after the interpreter resizes its inputs.
  const int output = writer->AddTensor(type, std::vector<int>(perm.size(), 1), name);
  writer->AddOperator(tflite::BuiltinOperator_TRANSPOSE, {input, perm_tensor}, {output});
  return output;
}

int Gather(ModelWriter* writer, int params, int indices, std::vector<int> shape,
           const std::string& name) {
  const int output = writer->AddTensor(TensorType_FLOAT32, std::move(shape), name);
  // Axis 0 in the options, so each index picks a whole row of params, e.g. ids [B, L] over a [V,
  // E] table give [B, L, E].
  writer->AddOperator(tflite::BuiltinOperator_GATHER, {params, indices}, {output},
                      tflite::BuiltinOptions_GatherOptions,
                      [](flatbuffers::FlatBufferBuilder& b) {
                        return tflite::CreateGatherOptions(b, 0).Union();
                      });
  return output;
}

int AddScalar(ModelWriter* writer, int input, float value, std::vector<int> shape,
              const std::string& name) {
  // A one-element constant added by broadcasting, so the output has the input's shape with value
  // added everywhere.
  const int constant =
      writer->AddConstTensor<float>(TensorType_FLOAT32, {1}, {value}, name + "_constant");
  const int output = writer->AddTensor(TensorType_FLOAT32, std::move(shape), name);
  writer->AddOperator(tflite::BuiltinOperator_ADD, {input, constant}, {output});
  return output;
}

std::vector<int32_t> NextIds(const TestModelOptions& options) {
  // Options can override the whole table; it then needs one entry per vocabulary id, since
  // BuildDecoderStep indexes it for every id.
  if (!options.next_ids.empty()) return options.next_ids;
  // Every id leads to the end id except start -> 3 -> 4, so with vocabulary 6 the table is {3, 2,
  // 2, 4, 2, 2}; these writes need a vocabulary of at least 4.
  std::vector<int32_t> next(options.vocabulary, kEndId);
  next[kStartId] = 3;
  next[3] = 4;
  return next;
}

}  // namespace

std::string BuildEncoder(const TestModelOptions& options) {
  const int vocabulary = options.vocabulary;
  const int width = options.width;
  ModelWriter writer;
  // The ids type comes from options so a test can give a float ids input.
  const int ids = writer.AddTensor(options.encoder_ids_type, {1, 1}, "ids");
  const int paddings = writer.AddTensor(TensorType_FLOAT32, {1, 1}, "paddings");
  // Row v, column e holds 0.1 x (v + 1) x (e + 1); with width 2, id 4 gets (0.5, 1.0).
  std::vector<float> embedding(static_cast<size_t>(vocabulary) * width);
  for (int v = 0; v < vocabulary; ++v) {
    for (int e = 0; e < width; ++e) embedding[v * width + e] = 0.1f * (v + 1) * (e + 1);
  }
  const int table =
      writer.AddConstTensor<float>(TensorType_FLOAT32, {vocabulary, width}, embedding, "table");
  const int embedded = Gather(&writer, table, ids, {1, 1, width}, "embedded");
  // Both tensors are graph inputs even when the signature leaves paddings out, so only the
  // signature changes with encoder_paddings_input.
  writer.SetInputs({ids, paddings});

  ModelWriter::NamedTensors inputs = {{"feeds:src_ids:00", ids}};
  if (options.encoder_paddings_input) inputs.push_back({"feeds:src_paddings:00", paddings});
  ModelWriter::NamedTensors outputs;
  // A batch-major encoder outputs the embedding directly and never names a paddings output.
  if (options.batch_major) {
    outputs.push_back({"fetches:src_encs:00", embedded});
    writer.SetOutputs({embedded});
  } else {
    // Encodings go from [B, L, E] to [L, B, E], and paddings from [B, L] to [L, B].
    const int encodings = Transpose(&writer, embedded, TensorType_FLOAT32, {1, 0, 2}, "encodings");
    const int out_paddings = Transpose(&writer, paddings, TensorType_FLOAT32, {1, 0}, "out_pad");
    outputs.push_back({"fetches:src_encs:00", encodings});
    // Dropping the name only removes it from the signature; the tensor stays a graph output.
    if (options.encoder_paddings_output) {
      outputs.push_back({"fetches:src_enc_paddings:00", out_paddings});
    }
    writer.SetOutputs({encodings, out_paddings});
  }
  writer.AddSignature(options.encoder_signature, inputs, outputs);
  return writer.Finish();
}

std::string BuildDecoderInit(const TestModelOptions& options) {
  const int width = options.width;
  ModelWriter writer;
  // Rank and type come from options; rank 0 leaves an empty shape, and otherwise the last
  // dimension is the width.
  std::vector<int> encodings_shape(options.init_encodings_rank, 1);
  if (!encodings_shape.empty()) encodings_shape.back() = width;
  const int encodings = writer.AddTensor(options.init_encodings_type, encodings_shape, "src_encs");
  const int paddings = writer.AddTensor(TensorType_FLOAT32, {1, 1}, "src_enc_paddings");
  const int num_hyps = writer.AddTensor(TensorType_INT32, {1}, "num_hyps");
  writer.SetInputs({encodings, paddings, num_hyps});

  ModelWriter::NamedTensors outputs;
  std::vector<int> output_indices;
  // Source contexts are only produced for time-major models, turned back from [L, B, E] to [B, L,
  // E].
  if (!options.batch_major) {
    const int contexts =
        Transpose(&writer, encodings, options.init_encodings_type, {1, 0, 2}, "source_contexts");
    outputs.push_back({"atten_init:source_contexts:00", contexts});
    output_indices.push_back(contexts);
  }
  if (options.init_source_vecs) {
    // The identity permutation makes this a plain copy of the encodings through TRANSPOSE.
    const int vecs =
        Transpose(&writer, encodings, options.init_encodings_type, {0, 1, 2}, "source_vecs");
    outputs.push_back({"atten_init:source_vecs:00", vecs});
    output_indices.push_back(vecs);
  }
  const int hyps_shape = writer.AddTensor(TensorType_INT32, {1}, "hyps_shape");
  // SHAPE reports the length of num_hyps, so the hypothesis count H is carried by how many
  // elements that input has, not by their values.
  writer.AddOperator(tflite::BuiltinOperator_SHAPE, {num_hyps}, {hyps_shape},
                     tflite::BuiltinOptions_ShapeOptions, [](flatbuffers::FlatBufferBuilder& b) {
                       return tflite::CreateShapeOptions(b, TensorType_INT32).Union();
                     });
  const int width_tensor =
      writer.AddConstTensor<int32_t>(TensorType_INT32, {1}, {width}, "width");
  const int context_shape = writer.AddTensor(TensorType_INT32, {2}, "context_shape");
  // Joins [H] with [width] along axis 0 to get the two-element shape [H, E].
  writer.AddOperator(tflite::BuiltinOperator_CONCATENATION, {hyps_shape, width_tensor},
                     {context_shape}, tflite::BuiltinOptions_ConcatenationOptions,
                     [](flatbuffers::FlatBufferBuilder& b) {
                       return tflite::CreateConcatenationOptions(b, 0).Union();
                     });
  const int half = writer.AddConstTensor<float>(TensorType_FLOAT32, {}, {0.5f}, "half");
  const int atten_context = writer.AddTensor(TensorType_FLOAT32, {1, width}, "atten_context");
  // FILL writes the scalar 0.5 into every cell of the [H, E] context.
  writer.AddOperator(tflite::BuiltinOperator_FILL, {context_shape, half}, {atten_context});
  outputs.push_back({"beam_state:atten_context:00", atten_context});
  output_indices.push_back(atten_context);
  // The graph's output list follows the order the outputs were added, which varies with
  // batch_major and init_source_vecs.
  writer.SetOutputs(output_indices);
  writer.AddSignature("decoder_init_0",
                      {{"feeds:src_encs:00", encodings},
                       {"feeds:src_enc_paddings:00", paddings},
                       {"feeds:num_hyps:00", num_hyps}},
                      outputs);
  return writer.Finish();
}

std::string BuildDecoderStep(const TestModelOptions& options) {
  const int vocabulary = options.vocabulary;
  const int width = options.width;
  ModelWriter writer;
  const int atten_in = writer.AddTensor(TensorType_FLOAT32, {1, width}, "atten_context_in");
  const int rnn_in = writer.AddTensor(TensorType_FLOAT32, {1, width}, "rnn_state_in");
  const int step_ids = writer.AddTensor(options.step_ids_type, {1, 1}, "step_ids");
  const int source_padding = writer.AddTensor(TensorType_FLOAT32, {1, 1}, "source_padding");
  const int source_vecs = writer.AddTensor(TensorType_FLOAT32, {1, 1, width}, "source_vecs");
  const int source_contexts =
      writer.AddTensor(TensorType_FLOAT32, {1, 1, width}, "source_contexts");
  writer.SetInputs({atten_in, rnn_in, step_ids, source_padding, source_vecs, source_contexts});

  // The chain of next ids is fixed into the weights when the model is built.
  const std::vector<int32_t> next_ids = NextIds(options);
  std::vector<float> transitions(static_cast<size_t>(vocabulary) * vocabulary, 0.0f);
  // Row t gets 10 at next_ids[t] and 0 elsewhere, so without the counter term each id's successor
  // wins by 10.
  for (int t = 0; t < vocabulary; ++t) transitions[t * vocabulary + next_ids[t]] = 10.0f;
  const int transition_table = writer.AddConstTensor<float>(
      TensorType_FLOAT32, {vocabulary, vocabulary}, transitions, "transitions");
  // Step ids [H, 1] select rows into [H, 1, V], and the SQUEEZE on axis 1 leaves [H, V].
  const int rows = Gather(&writer, transition_table, step_ids, {1, 1, vocabulary}, "rows");
  const int row_logits = writer.AddTensor(TensorType_FLOAT32, {1, vocabulary}, "row_logits");
  writer.AddOperator(tflite::BuiltinOperator_SQUEEZE, {rows}, {row_logits},
                     tflite::BuiltinOptions_SqueezeOptions, [](flatbuffers::FlatBufferBuilder& b) {
                       return tflite::CreateSqueezeOptions(b, b.CreateVector<int32_t>({1})).Union();
                     });

  // The counter: every step adds one to the recurrent state; its first value lifts the end id.
  const int rnn_out = AddScalar(&writer, rnn_in, 1.0f, {1, width}, "rnn_state_out");
  std::vector<float> weights(static_cast<size_t>(vocabulary) * width, 0.0f);
  std::vector<float> bias(vocabulary, 0.0f);
  // Only the end id's logit depends on the counter: 30 x s - 30 x (K - 0.5), where s is the first
  // component of rnn_out; with K = 2, s = 1 gives -15 and s = 2 gives +15, which beats the 10 held
  // by any other id.
  if (options.end_after_steps > 0) {
    weights[kEndId * width] = 30.0f;
    bias[kEndId] = -30.0f * (options.end_after_steps - 0.5f);
  }
  const int weight_tensor =
      writer.AddConstTensor<float>(TensorType_FLOAT32, {vocabulary, width}, weights, "weights");
  const int bias_tensor =
      writer.AddConstTensor<float>(TensorType_FLOAT32, {vocabulary}, bias, "bias");
  const int counter_logits =
      writer.AddTensor(TensorType_FLOAT32, {1, vocabulary}, "counter_logits");
  // The [V, E] weights times the [H, E] state give [H, V] logits, plus the bias per id.
  writer.AddOperator(tflite::BuiltinOperator_FULLY_CONNECTED, {rnn_out, weight_tensor, bias_tensor},
                     {counter_logits}, tflite::BuiltinOptions_FullyConnectedOptions,
                     [](flatbuffers::FlatBufferBuilder& b) {
                       return tflite::CreateFullyConnectedOptions(b).Union();
                     });
  const int logits = writer.AddTensor(TensorType_FLOAT32, {1, vocabulary}, "logits");
  writer.AddOperator(tflite::BuiltinOperator_ADD, {row_logits, counter_logits}, {logits});
  const int log_probs = writer.AddTensor(TensorType_FLOAT32, {1, vocabulary}, "log_probs");
  // LOG_SOFTMAX normalizes each hypothesis row over the vocabulary.
  writer.AddOperator(tflite::BuiltinOperator_LOG_SOFTMAX, {logits}, {log_probs});

  // Adding 0 passes the attention context through unchanged as a new tensor.
  const int atten_out = AddScalar(&writer, atten_in, 0.0f, {1, width}, "atten_context_out");

  // Time-major paddings arrive as [L, B] and are turned into one row per sequence.
  const int padding_rows =
      options.batch_major
          ? source_padding
          : Transpose(&writer, source_padding, TensorType_FLOAT32, {1, 0}, "padding_rows");
  const int multiples = writer.AddConstTensor<int32_t>(TensorType_INT32, {2},
                                                       {options.beam, 1}, "multiples");
  const int tiled = writer.AddTensor(TensorType_FLOAT32, {1, 1}, "tiled");
  writer.AddOperator(tflite::BuiltinOperator_TILE, {padding_rows, multiples}, {tiled});
  const int minus = writer.AddConstTensor<float>(TensorType_FLOAT32, {1}, {-30.0f}, "minus");
  const int scaled = writer.AddTensor(TensorType_FLOAT32, {1, 1}, "scaled");
  // Real tokens score 0 and padded ones score -30, so the softmax weights a sequence's real tokens
  // equally and gives padding almost nothing.
  writer.AddOperator(tflite::BuiltinOperator_MUL, {tiled, minus}, {scaled});
  const int atten_probs = writer.AddTensor(TensorType_FLOAT32, {1, 1}, "atten_probs");
  writer.AddOperator(tflite::BuiltinOperator_SOFTMAX, {scaled}, {atten_probs},
                     tflite::BuiltinOptions_SoftmaxOptions, [](flatbuffers::FlatBufferBuilder& b) {
                       // A softmax beta of 1 leaves the scores unscaled.
                       return tflite::CreateSoftmaxOptions(b, 1.0f).Union();
                     });
  // rnn_out is always a graph output; whether the signature names it depends on step_rnn_state.
  writer.SetOutputs({atten_probs, log_probs, atten_out, rnn_out});

  ModelWriter::NamedTensors inputs = {{"beam_state:atten_context:00", atten_in},
                                      {"feeds:step_ids:00", step_ids},
                                      {"atten_init:source_padding:00", source_padding},
                                      {"atten_init:source_vecs:00", source_vecs},
                                      {"atten_init:source_contexts:00", source_contexts}};
  ModelWriter::NamedTensors outputs = {{"fetches:atten_probs:00", atten_probs},
                                       {"fetches:log_probs:00", log_probs},
                                       {"beam_state:atten_context:00", atten_out}};
  // Without this option the recurrent state is neither fed in nor returned by name, although the
  // graph still uses it.
  if (options.step_rnn_state) {
    inputs.push_back({"beam_state:rnn_state_0_c:00", rnn_in});
    outputs.push_back({"beam_state:rnn_state_0_c:00", rnn_out});
  }
  writer.AddSignature("decoder_step_0", inputs, outputs);
  return writer.Finish();
}

TestModel BuildTestModel(const TestModelOptions& options) {
  TestModel model;
  model.encoder = BuildEncoder(options);
  model.decoder_init = BuildDecoderInit(options);
  model.decoder_step = BuildDecoderStep(options);
  // These keys are the names the back-end looks up, and the values match the file names that
  // Files() uses.
  auto& paths = *model.params.mutable_model_paths();
  paths["encoder_0"] = kEncoderFile;
  paths["decoder_init_0"] = kInitFile;
  paths["decoder_step_0"] = kStepFile;
  translating::offline::translator::hybrid::DecoderParams* decoder =
      model.params.mutable_decoder_params();
  // The step limit is twice the source length.
  decoder->set_target_seq_len_multiplier(2);
  quillmere::device::ops::BeamSearchParams* search = decoder->mutable_beam_search_params();
  search->set_hyps_per_beam(options.beam);
  search->set_start_id(kStartId);
  search->set_end_id(kEndId);
  search->set_end_margin(3.0f);
  // Keeps the params' layout in line with how the encoder and decoder graphs were built.
  model.params.mutable_inference_params()->set_batch_major(options.batch_major);
  return model;
}

translating::offline::translator::hybrid::FileHandleMap TestModel::Files() const {
  // Keyed by the same file names as model_paths, so each path in params resolves to its model
  // bytes.
  translating::offline::translator::hybrid::FileHandleMap files;
  files[kEncoderFile] = std::make_shared<StringFileHandle>(encoder);
  files[kInitFile] = std::make_shared<StringFileHandle>(decoder_init);
  files[kStepFile] = std::make_shared<StringFileHandle>(decoder_step);
  return files;
}

}  // namespace hybrid_testing

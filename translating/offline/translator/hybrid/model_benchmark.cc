// Speed of `hybrid::Model::Run` on one thread over a random model of realistic shape: target and
// source vocabularies of 16,000 pieces, width 512, beam 4, 25-piece sentences. The step model is
// one recurrent layer with an output projection tied to the target embedding; a step counter in
// the beam state lifts the end id after 25 steps, so that every sentence decodes to about 25
// pieces. Reports sentences and target pieces per second.
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "benchmark/benchmark.h"
#include "quillmere/device/mt/embedded/batch.h"
#include "tensorflow/lite/testing/model_writer.h"
#include "translating/offline/translator/hybrid/hybrid_test_models.h"
#include "translating/offline/translator/hybrid/model.h"

namespace {

namespace embedded = ::quillmere::device::mt::embedded;
using ::tflite::TensorType_FLOAT32;
using ::tflite::TensorType_INT32;
using ::tflite::testing::ModelWriter;
using ::translating::offline::translator::hybrid::Model;

// Sets both the test model's vocabulary option and the rows of the step model's embedding and
// output bias.
constexpr int kVocabulary = 16000;
constexpr int kWidth = 512;
constexpr int kBeam = 4;
// Places the end bonus's zero crossing at step 24.5, and gives each input sentence this many ids.
constexpr int kSentenceLength = 25;

// Fills the vector uniformly in [-scale, scale]; with a seeded generator, every build produces the
// same weights.
std::vector<float> RandomValues(size_t count, float scale, std::mt19937* random) {
  std::uniform_real_distribution<float> uniform(-scale, scale);
  std::vector<float> values(count);
  for (float& value : values) value = uniform(*random);
  return values;
}

// Adds FULLY_CONNECTED with default options and a [1, units] output for one input row. The weights
// are [units, input width], so passing the [kVocabulary, kWidth] embedding yields one logit per
// embedding row.
int FullyConnected(ModelWriter* writer, int input, int weights, int bias, int units,
                   const std::string& name) {
  const int output = writer->AddTensor(TensorType_FLOAT32, {1, units}, name);
  writer->AddOperator(tflite::BuiltinOperator_FULLY_CONNECTED, {input, weights, bias}, {output},
                      tflite::BuiltinOptions_FullyConnectedOptions,
                      [](flatbuffers::FlatBufferBuilder& b) {
                        return tflite::CreateFullyConnectedOptions(b).Union();
                      });
  return output;
}

// Adds an element-wise op without options; the caller supplies the output shape the broadcast
// produces.
int Binary(ModelWriter* writer, tflite::BuiltinOperator op, int a, int b, std::vector<int> shape,
           const std::string& name) {
  const int output = writer->AddTensor(TensorType_FLOAT32, std::move(shape), name);
  writer->AddOperator(op, {a, b}, {output});
  return output;
}

// A time-major step model: rnn' = tanh(embedding[id] + R rnn), log_probs =
// LOG_SOFTMAX(embedding rnn' + bias + end bonus), the bonus growing with the step counter.
std::string BuildStepModel() {
  // Fixed seed 17 keeps the weights, and so the decoded pieces, identical from run to run.
  std::mt19937 random(17);
  ModelWriter writer;
  const int atten_in = writer.AddTensor(TensorType_FLOAT32, {1, kWidth}, "atten_context_in");
  const int rnn_in = writer.AddTensor(TensorType_FLOAT32, {1, kWidth}, "rnn_in");
  // The step counter travels in the beam state as a kWidth-wide vector; only element 0 reaches the
  // output, because counter_weights is zero elsewhere.
  const int counter_in = writer.AddTensor(TensorType_FLOAT32, {1, kWidth}, "counter_in");
  const int step_ids = writer.AddTensor(TensorType_INT32, {1, 1}, "step_ids");
  const int padding = writer.AddTensor(TensorType_FLOAT32, {1, 1}, "source_padding");
  const int vecs = writer.AddTensor(TensorType_FLOAT32, {1, 1, kWidth}, "source_vecs");
  const int contexts = writer.AddTensor(TensorType_FLOAT32, {1, 1, kWidth}, "source_contexts");
  writer.SetInputs({atten_in, rnn_in, counter_in, step_ids, padding, vecs, contexts});

  const int embedding = writer.AddConstTensor<float>(
      TensorType_FLOAT32, {kVocabulary, kWidth},
      RandomValues(size_t{kVocabulary} * kWidth, 0.5f, &random), "embedding");
  // GATHER on axis 0 turns ids [1,1] into [1,1,kWidth]; SQUEEZE on axis 1 then leaves one
  // [1,kWidth] embedding row.
  const int embedded = writer.AddTensor(TensorType_FLOAT32, {1, 1, kWidth}, "embedded");
  writer.AddOperator(tflite::BuiltinOperator_GATHER, {embedding, step_ids}, {embedded},
                     tflite::BuiltinOptions_GatherOptions, [](flatbuffers::FlatBufferBuilder& b) {
                       return tflite::CreateGatherOptions(b, 0).Union();
                     });
  const int rows = writer.AddTensor(TensorType_FLOAT32, {1, kWidth}, "rows");
  writer.AddOperator(tflite::BuiltinOperator_SQUEEZE, {embedded}, {rows},
                     tflite::BuiltinOptions_SqueezeOptions, [](flatbuffers::FlatBufferBuilder& b) {
                       return tflite::CreateSqueezeOptions(b, b.CreateVector<int32_t>({1})).Union();
                     });
  const int recurrent = writer.AddConstTensor<float>(
      TensorType_FLOAT32, {kWidth, kWidth}, RandomValues(size_t{kWidth} * kWidth, 0.05f, &random),
      "recurrent");
  // A zero bias makes this FULLY_CONNECTED compute just R rnn.
  const int no_bias = writer.AddConstTensor<float>(TensorType_FLOAT32, {kWidth},
                                                   std::vector<float>(kWidth, 0.0f), "no_bias");
  const int carried = FullyConnected(&writer, rnn_in, recurrent, no_bias, kWidth, "carried");
  const int sum = Binary(&writer, tflite::BuiltinOperator_ADD, rows, carried, {1, kWidth}, "sum");
  const int rnn_out = writer.AddTensor(TensorType_FLOAT32, {1, kWidth}, "rnn_out");
  writer.AddOperator(tflite::BuiltinOperator_TANH, {sum}, {rnn_out});
  // Tied output projection: logits = embedding · rnn' + output_bias, one per target piece.
  const int output_bias = writer.AddConstTensor<float>(
      TensorType_FLOAT32, {kVocabulary}, RandomValues(kVocabulary, 1.0f, &random), "output_bias");
  const int logits =
      FullyConnected(&writer, rnn_out, embedding, output_bias, kVocabulary, "logits");

  // The one-element constant broadcasts, so every element of counter_out is counter_in + 1.
  const int one = writer.AddConstTensor<float>(TensorType_FLOAT32, {1}, {1.0f}, "one");
  const int counter_out =
      Binary(&writer, tflite::BuiltinOperator_ADD, counter_in, one, {1, kWidth}, "counter_out");
  // bonus = 30 · counter_out[0] − 30 · 24.5. A counter of 1 gives −705, 24 gives −15 and 25 gives
  // +15, so the end id is suppressed until the counter reaches 25 and then favored.
  std::vector<float> counter_weights(kWidth, 0.0f);
  counter_weights[0] = 30.0f;
  const int counter_weight_tensor = writer.AddConstTensor<float>(
      TensorType_FLOAT32, {1, kWidth}, counter_weights, "counter_weights");
  const int counter_bias = writer.AddConstTensor<float>(
      TensorType_FLOAT32, {1}, {-30.0f * (kSentenceLength - 0.5f)}, "counter_bias");
  const int bonus =
      FullyConnected(&writer, counter_out, counter_weight_tensor, counter_bias, 1, "bonus");
  // A one-hot row at the end id; multiplying it by the [1,1] bonus adds the bonus to that column
  // only, and every other logit gets zero.
  std::vector<float> end_hot(kVocabulary, 0.0f);
  end_hot[hybrid_testing::kEndId] = 1.0f;
  const int end_row =
      writer.AddConstTensor<float>(TensorType_FLOAT32, {1, kVocabulary}, end_hot, "end_row");
  const int end_bonus =
      Binary(&writer, tflite::BuiltinOperator_MUL, bonus, end_row, {1, kVocabulary}, "end_bonus");
  const int all_logits = Binary(&writer, tflite::BuiltinOperator_ADD, logits, end_bonus,
                                {1, kVocabulary}, "all_logits");
  // LOG_SOFTMAX over the whole vocabulary produces the log_probs fetch.
  const int log_probs = writer.AddTensor(TensorType_FLOAT32, {1, kVocabulary}, "log_probs");
  writer.AddOperator(tflite::BuiltinOperator_LOG_SOFTMAX, {all_logits}, {log_probs});

  // Adding zero yields atten_out as a separate tensor equal to atten_in.
  const int zero = writer.AddConstTensor<float>(TensorType_FLOAT32, {1}, {0.0f}, "zero");
  const int atten_out =
      Binary(&writer, tflite::BuiltinOperator_ADD, atten_in, zero, {1, kWidth}, "atten_out");
  const int perm = writer.AddConstTensor<int32_t>(TensorType_INT32, {2}, {1, 0}, "perm");
  const int padding_rows = writer.AddTensor(TensorType_FLOAT32, {1, 1}, "padding_rows");
  writer.AddOperator(tflite::BuiltinOperator_TRANSPOSE, {padding, perm}, {padding_rows});
  const int multiples =
      writer.AddConstTensor<int32_t>(TensorType_INT32, {2}, {kBeam, 1}, "multiples");
  const int tiled = writer.AddTensor(TensorType_FLOAT32, {1, 1}, "tiled");
  writer.AddOperator(tflite::BuiltinOperator_TILE, {padding_rows, multiples}, {tiled});
  // The softmax of −30 × padding runs over a single source position, so every attention
  // probability is 1 whatever the padding.
  const int minus = writer.AddConstTensor<float>(TensorType_FLOAT32, {1}, {-30.0f}, "minus");
  const int scaled = Binary(&writer, tflite::BuiltinOperator_MUL, tiled, minus, {1, 1}, "scaled");
  const int atten_probs = writer.AddTensor(TensorType_FLOAT32, {1, 1}, "atten_probs");
  writer.AddOperator(tflite::BuiltinOperator_SOFTMAX, {scaled}, {atten_probs},
                     tflite::BuiltinOptions_SoftmaxOptions, [](flatbuffers::FlatBufferBuilder& b) {
                       return tflite::CreateSoftmaxOptions(b, 1.0f).Union();
                     });
  // The outputs follow the same order as the fetches and beam-state entries of the signature
  // below.
  writer.SetOutputs({atten_probs, log_probs, atten_out, rnn_out, counter_out});
  // Each beam_state key names both the state the step reads and the state it writes; fetches are
  // the per-step results.
  writer.AddSignature("decoder_step_0",
                      {{"beam_state:atten_context:00", atten_in},
                       {"beam_state:rnn_state_0_c:00", rnn_in},
                       {"beam_state:rnn_state_1_c:00", counter_in},
                       {"feeds:step_ids:00", step_ids},
                       {"atten_init:source_padding:00", padding},
                       {"atten_init:source_vecs:00", vecs},
                       {"atten_init:source_contexts:00", contexts}},
                      {{"fetches:atten_probs:00", atten_probs},
                       {"fetches:log_probs:00", log_probs},
                       {"beam_state:atten_context:00", atten_out},
                       {"beam_state:rnn_state_0_c:00", rnn_out},
                       {"beam_state:rnn_state_1_c:00", counter_out}});
  return writer.Finish();
}

// Keeps the synthesized encoder and initial-state files at benchmark sizes and swaps in the
// realistic step model; a creation error aborts through CHECK_OK.
std::unique_ptr<Model> BuildModel() {
  hybrid_testing::TestModelOptions options;
  options.vocabulary = kVocabulary;
  options.width = kWidth;
  options.beam = kBeam;
  hybrid_testing::TestModel model = hybrid_testing::BuildTestModel(options);
  model.decoder_step = BuildStepModel();
  auto created = Model::Create(model.Files(), model.params);
  CHECK_OK(created.status());
  return *std::move(created);
}

void BM_Run(benchmark::State& state) {
  // Built on the first call and released, so it lives until exit and every Arg shares it;
  // construction happens before any timed loop.
  static Model* const model = BuildModel().release();
  const int sentences = static_cast<int>(state.range(0));
  std::mt19937 random(5);
  // Source ids are drawn from 3 to kVocabulary − 1; the last id of each sentence is overwritten
  // with the end id.
  std::uniform_int_distribution<int32_t> piece(3, kVocabulary - 1);
  // Capacity equals the sentence count, so the checked batch size is state.range(0); the batch is
  // batch-major, as Model::Run requires.
  embedded::Batch batch(kSentenceLength, sentences, /*reverse_ids=*/false, /*time_major=*/false);
  for (int i = 0; i < sentences; ++i) {
    std::vector<int32_t> ids(kSentenceLength);
    for (int32_t& id : ids) id = piece(random);
    ids.back() = hybrid_testing::kEndId;
    CHECK(batch.AddSequence(std::vector<std::string>(ids.size(), "w"), ids));
  }
  int64_t pieces = 0;
  // Each iteration gets a fresh out, because Run appends.
  for (auto _ : state) {
    std::vector<std::vector<embedded::DecodedSequence>> out;
    CHECK_OK(model->Run(batch, &out));
    for (const auto& hypotheses : out) {
      // Counts only the best hypothesis of each sentence, about 25 ids given the end bonus.
      if (!hypotheses.empty()) pieces += static_cast<int64_t>(hypotheses[0].ids.size());
    }
  }
  // kIsRate divides the totals by elapsed time, giving sentences and pieces per second.
  state.counters["sentences"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * sentences, benchmark::Counter::kIsRate);
  state.counters["tokens"] =
      benchmark::Counter(static_cast<double>(pieces), benchmark::Counter::kIsRate);
}
// Runs with 1 and 8 sentences per batch and reports time in milliseconds.
BENCHMARK(BM_Run)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

/*
 * These tests load the toy's three models straight into TensorFlow Lite interpreters, without the
 * hybrid back-end, and check their parameters, signatures and translations. ToyRunner does the
 * decoder's work by hand: it pads a batch, runs the encoder, resizes and allocates the init and
 * step models, and copies encodings and init outputs into the step inputs. It then loops step
 * invocations through BeamSearch, reordering each beam_state row by its hypothesis origin. Each
 * test builds its own runner from options and calls Run one or more times; a runner's interpreters
 * are reused and resized from run to run.
 */
#include "testing/translating/hybrid_toy_model.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/ops/beam_search.h"
#include "tensorflow/lite/interpreter.h"
#include "tensorflow/lite/interpreter_builder.h"
#include "tensorflow/lite/kernels/register.h"
#include "tensorflow/lite/model_builder.h"

namespace translating_testing {
namespace {

using ::quillmere::device::ops::BeamSearch;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::FloatNear;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pointwise;
using ::testing::SizeIs;

using Hypotheses = std::vector<std::vector<BeamSearch::Hypothesis>>;

// One of the toy's models with its interpreter.
struct Loaded {
  // The model is built over this buffer without copying it. It is declared first so that it is
  // destroyed after the model and the interpreter that read it.
  std::string bytes;
  std::unique_ptr<tflite::FlatBufferModel> model;
  std::unique_ptr<tflite::Interpreter> interpreter;

  // at() throws if the signature has no such input, so a wrong name stops the test.
  int Input(const std::string& signature, const std::string& name) const {
    return interpreter->signature_inputs(signature.c_str()).at(name);
  }
  int Output(const std::string& signature, const std::string& name) const {
    return interpreter->signature_outputs(signature.c_str()).at(name);
  }
  TfLiteTensor* Tensor(int index) { return interpreter->tensor(index); }
};

// The resolver is static because the interpreter refers to it after building. A model that fails
// verification or building yields nullptr.
std::unique_ptr<Loaded> Load(std::string bytes) {
  static const tflite::ops::builtin::BuiltinOpResolver resolver;
  auto loaded = std::make_unique<Loaded>();
  loaded->bytes = std::move(bytes);
  loaded->model =
      tflite::FlatBufferModel::VerifyAndBuildFromBuffer(loaded->bytes.data(), loaded->bytes.size());
  if (loaded->model == nullptr) return nullptr;
  tflite::InterpreterBuilder(*loaded->model, resolver)(&loaded->interpreter);
  if (loaded->interpreter == nullptr) return nullptr;
  return loaded;
}

// A failed ASSERT returns from this void function before copying. Matching byte counts mean both
// tensors were resized to the same shape.
void Copy(const TfLiteTensor& source, TfLiteTensor* destination) {
  ASSERT_EQ(source.type, destination->type);
  ASSERT_EQ(source.bytes, destination->bytes);
  std::memcpy(destination->data.raw, source.data.raw_const, source.bytes);
}

template <typename T>
void Fill(const std::vector<T>& values, TfLiteTensor* destination) {
  // The value count must fill the tensor exactly, which checks the caller's resize against its
  // data.
  ASSERT_EQ(values.size() * sizeof(T), destination->bytes);
  std::memcpy(destination->data.raw, values.data(), destination->bytes);
}

// Drives the three models the way the hybrid decoder does (batch-major): encoder, init model,
// then step after step with the beam search, reordering the states by beam origin.
class ToyRunner {
 public:
  // The three models are loaded once. Callers must check loaded() before Run, which dereferences
  // all three.
  explicit ToyRunner(const HybridToyOptions& options)
      : options_(options),
        encoder_(Load(HybridToyEncoder(options))),
        init_(Load(HybridToyDecoderInit(options))),
        step_(Load(HybridToyDecoderStep(options))) {}

  bool loaded() const { return encoder_ && init_ && step_; }

  // Translates `sentences` in a batch of `capacity` slots and `length` positions.
  Hypotheses Run(const std::vector<std::vector<int32_t>>& sentences, int capacity, int length) {
    Hypotheses result;
    // One row per hypothesis. For example, capacity 2 and beam width 2 give 4 rows.
    const int hyps = capacity * options_.beam_width;
    const int e = options_.source_vocabulary_size;
    const int d = options_.decoder_width;
    // Unused positions hold id 0 with padding 1.0. Sentence s fills row s from position 0 and
    // clears its padding. An empty or unused slot keeps length 0.
    std::vector<int32_t> ids(capacity * length, 0);
    std::vector<float> paddings(capacity * length, 1.0f);
    std::vector<int32_t> lengths(capacity, 0);
    for (size_t s = 0; s < sentences.size(); ++s) {
      lengths[s] = static_cast<int32_t>(sentences[s].size());
      for (size_t p = 0; p < sentences[s].size(); ++p) {
        ids[s * length + p] = sentences[s][p];
        paddings[s * length + p] = 0.0f;
      }
    }

    // Encoder.
    tflite::Interpreter& enc = *encoder_->interpreter;
    const int src_ids = encoder_->Input("encoder_0", "feeds:src_ids:00");
    const int src_paddings = encoder_->Input("encoder_0", "feeds:src_paddings:00");
    EXPECT_EQ(enc.ResizeInputTensor(src_ids, {capacity, length}), kTfLiteOk);
    EXPECT_EQ(enc.ResizeInputTensor(src_paddings, {capacity, length}), kTfLiteOk);
    // Tensors are allocated after resizing and before filling, so the buffers have the new shape's
    // size.
    EXPECT_EQ(enc.AllocateTensors(), kTfLiteOk);
    Fill(ids, encoder_->Tensor(src_ids));
    Fill(paddings, encoder_->Tensor(src_paddings));
    EXPECT_EQ(enc.Invoke(), kTfLiteOk);
    const TfLiteTensor& encodings =
        *encoder_->Tensor(encoder_->Output("encoder_0", "fetches:src_encs:00"));

    // Init model.
    tflite::Interpreter& init = *init_->interpreter;
    const std::string kInit = "decoder_init_0";
    // Only the shape of "feeds:num_hyps:00" matters, so it is resized and never filled.
    EXPECT_EQ(init.ResizeInputTensor(init_->Input(kInit, "feeds:num_hyps:00"), {hyps}),
              kTfLiteOk);
    EXPECT_EQ(init.ResizeInputTensor(init_->Input(kInit, "feeds:src_encs:00"),
                                     {capacity, length, e}),
              kTfLiteOk);
    EXPECT_EQ(init.ResizeInputTensor(init_->Input(kInit, "feeds:src_enc_paddings:00"),
                                     {capacity, length}),
              kTfLiteOk);
    EXPECT_EQ(init.AllocateTensors(), kTfLiteOk);

    // Step model.
    tflite::Interpreter& step = *step_->interpreter;
    const std::string kStep = "decoder_step_0";
    // All three models are resized and allocated before any copy, so that Copy finds matching byte
    // counts.
    const auto& step_inputs = step.signature_inputs(kStep.c_str());
    EXPECT_EQ(step.ResizeInputTensor(step_inputs.at("atten_init:source_contexts:00"),
                                     {capacity, length, e}),
              kTfLiteOk);
    EXPECT_EQ(step.ResizeInputTensor(step_inputs.at("feeds:step_ids:00"), {hyps, 1}), kTfLiteOk);
    EXPECT_EQ(step.ResizeInputTensor(step_inputs.at("atten_init:source_padding:00"),
                                     {capacity, length}),
              kTfLiteOk);
    EXPECT_EQ(step.ResizeInputTensor(step_inputs.at("atten_init:source_vecs:00"),
                                     {capacity, length, d}),
              kTfLiteOk);
    std::vector<std::string> states;
    for (const auto& [name, index] : step_inputs) {
      // The rfind at 0 is a prefix test: it keeps only the beam_state inputs.
      if (name.rfind("beam_state", 0) != 0) continue;
      states.push_back(name);
      // The attention context is E wide. The other state, the RNN state, is D wide.
      const int width = name == "beam_state:atten_context:00" ? e : d;
      EXPECT_EQ(step.ResizeInputTensor(index, {hyps, width}), kTfLiteOk);
    }
    EXPECT_EQ(step.AllocateTensors(), kTfLiteOk);

    Copy(encodings, init_->Tensor(init_->Input(kInit, "feeds:src_encs:00")));
    Fill(paddings, init_->Tensor(init_->Input(kInit, "feeds:src_enc_paddings:00")));
    EXPECT_EQ(init.Invoke(), kTfLiteOk);
    // Every state starts at zero, so the RNN state's step-count column begins at 0. The attention
    // context is then overwritten below with the init model's zeros.
    for (const std::string& state : states) {
      TfLiteTensor* tensor = step_->Tensor(step_inputs.at(state));
      std::memset(tensor->data.raw, 0, tensor->bytes);
    }
    Copy(encodings, step_->Tensor(step_inputs.at("atten_init:source_contexts:00")));
    const auto& init_outputs = init.signature_outputs(kInit.c_str());
    const auto vecs = init_outputs.find("atten_init:source_vecs:00");
    // Without the init's source_vecs output, the encodings take their place. Copy then requires D
    // to equal E.
    Copy(vecs != init_outputs.end() ? *init_->Tensor(vecs->second) : encodings,
         step_->Tensor(step_inputs.at("atten_init:source_vecs:00")));
    Copy(*init_->Tensor(init_outputs.at("beam_state:atten_context:00")),
         step_->Tensor(step_inputs.at("beam_state:atten_context:00")));
    Fill(paddings, step_->Tensor(step_inputs.at("atten_init:source_padding:00")));

    quillmere::device::ops::BeamSearchParams beam =
        HybridToyParams(options_).decoder_params().beam_search_params();
    // One beam per batch slot, each holding `hyps_per_beam` hypotheses.
    beam.set_num_beams(capacity);
    BeamSearch search;
    // The number of steps is capped at the multiplier times the batch length; for example, 2 x 5
    // gives 10.
    const int max_steps = options_.target_seq_len_multiplier * length;
    EXPECT_TRUE(search.Initialize(length, max_steps, beam).ok());
    // Every hypothesis starts from start_id. The origins are filled in by each search step.
    std::vector<int32_t> step_ids(hyps, options_.start_id);
    std::vector<int32_t> origins(hyps, 0);
    const auto& step_outputs = step.signature_outputs(kStep.c_str());
    for (int j = 0; j < max_steps; ++j) {
      Fill(step_ids, step_->Tensor(step_inputs.at("feeds:step_ids:00")));
      EXPECT_EQ(step.Invoke(), kTfLiteOk);
      const TfLiteTensor* log_probs = step_->Tensor(step_outputs.at("fetches:log_probs:00"));
      const TfLiteTensor* atten = step_->Tensor(step_outputs.at("fetches:atten_probs:00"));
      // The last step's attention shape [H, S] is kept for last_atten_dims().
      last_atten_dims_ = {atten->dims->data[0], atten->dims->data[1]};
      absl::StatusOr<bool> done = search.Step(
          j, lengths, std::vector<bool>(hyps, false),
          absl::MakeConstSpan(log_probs->data.f, log_probs->bytes / sizeof(float)),
          absl::MakeConstSpan(atten->data.f, atten->bytes / sizeof(float)), &step_ids, &origins);
      EXPECT_TRUE(done.ok()) << done.status();
      // The loop stops once the search reports it is done, skipping that step's reordering.
      if (!done.ok() || *done) break;
      // Hypothesis h takes the state its origin computed in the previous step. Inputs and outputs
      // are separate tensors, so the rows can be copied in place without clobbering one another.
      for (const std::string& state : states) {
        const TfLiteTensor* out = step_->Tensor(step_outputs.at(state));
        TfLiteTensor* in = step_->Tensor(step_inputs.at(state));
        const int width = in->dims->data[1];
        for (int h = 0; h < hyps; ++h) {
          std::memcpy(in->data.f + h * width, out->data.f + origins[h] * width,
                      width * sizeof(float));
        }
      }
    }
    // The result has one entry per batch slot. It is cut to the number of sentences given, which
    // drops the empty slots at the end.
    result = search.GetTopHypotheses();
    result.resize(sentences.size());
    return result;
  }

  // Empty until a run has made at least one step.
  std::vector<int> last_atten_dims() const { return last_atten_dims_; }

 private:
  HybridToyOptions options_;
  std::unique_ptr<Loaded> encoder_, init_, step_;
  std::vector<int> last_atten_dims_;
};

// The expected output: each source id translated independently, end id included.
std::vector<int32_t> WordForWord(const HybridToyOptions& options,
                                 const std::vector<int32_t>& source) {
  std::vector<int32_t> target;
  for (int32_t id : source) target.push_back(HybridToyTranslation(options, id));
  return target;
}

std::vector<float> OneHot(int position, int width) {
  std::vector<float> row(width, 0.0f);
  row[position] = 1.0f;
  return row;
}

// Checks the default file names, that every named file is present and non-empty, and that the
// defaults carry into the parameters (batch-major, multiplier 2, beam width 2).
TEST(HybridToyModelTest, ParamsNameTheThreeFiles) {
  const HybridToyOptions options;
  const HybridToyModel toy = BuildHybridToyModel(options);
  EXPECT_EQ(toy.params.model_paths().at("encoder_0"), "encoder.tflite");
  EXPECT_EQ(toy.params.model_paths().at("decoder_init_0"), "decoder_init.tflite");
  EXPECT_EQ(toy.params.model_paths().at("decoder_step_0"), "decoder_step.tflite");
  for (const auto& [part, file] : toy.params.model_paths()) {
    ASSERT_TRUE(toy.files.contains(file)) << part;
    EXPECT_GT(toy.files.at(file)->length(), 0u);
  }
  EXPECT_TRUE(toy.params.inference_params().batch_major());
  EXPECT_EQ(toy.params.decoder_params().target_seq_len_multiplier(), 2);
  EXPECT_EQ(toy.params.decoder_params().beam_search_params().hyps_per_beam(), 2);
}

TEST(HybridToyModelTest, SignaturesCarryTheBackEndsNames) {
  const HybridToyOptions options;
  std::unique_ptr<Loaded> step = Load(HybridToyDecoderStep(options));
  ASSERT_NE(step, nullptr);
  std::vector<std::string> inputs, outputs;
  for (const auto& entry : step->interpreter->signature_inputs("decoder_step_0")) {
    inputs.push_back(entry.first);
  }
  for (const auto& entry : step->interpreter->signature_outputs("decoder_step_0")) {
    outputs.push_back(entry.first);
  }
  // signature_inputs is a std::map, so the names come out in sorted order.
  EXPECT_THAT(inputs, ElementsAre("atten_init:source_contexts:00", "atten_init:source_padding:00",
                                  "atten_init:source_vecs:00", "beam_state:atten_context:00",
                                  "beam_state:rnn_state_0_c:00", "feeds:step_ids:00"));
  EXPECT_THAT(outputs, ElementsAre("beam_state:atten_context:00", "beam_state:rnn_state_0_c:00",
                                   "fetches:atten_probs:00", "fetches:log_probs:00"));
  const TfLiteTensor* state = step->Tensor(step->Input("decoder_step_0",
                                                       "beam_state:rnn_state_0_c:00"));
  ASSERT_EQ(state->dims->size, 2);
  EXPECT_EQ(state->dims->data[1], options.decoder_width);
  EXPECT_EQ(step->Tensor(step->Input("decoder_step_0", "feeds:step_ids:00"))->type,
            kTfLiteInt32);

  // Without source_vecs the init model still has the attention-context state output.
  HybridToyOptions without_vecs;
  without_vecs.source_vecs_output = false;
  std::unique_ptr<Loaded> init = Load(HybridToyDecoderInit(without_vecs));
  ASSERT_NE(init, nullptr);
  EXPECT_FALSE(init->interpreter->signature_outputs("decoder_init_0")
                   .count("atten_init:source_vecs:00"));
  EXPECT_TRUE(init->interpreter->signature_outputs("decoder_init_0")
                  .count("beam_state:atten_context:00"));
}

TEST(HybridToyModelTest, TranslatesTwoSentencesWordForWord) {
  const HybridToyOptions options;
  ToyRunner runner(options);
  ASSERT_TRUE(runner.loaded());
  // Source words, then the end id; word 7 has no translation.
  const std::vector<std::vector<int32_t>> sources = {{3, 4, 5, 6, 2}, {6, 7, 2}};
  const Hypotheses hypotheses = runner.Run(sources, /*capacity=*/2, /*length=*/5);
  ASSERT_THAT(hypotheses, SizeIs(2));
  // Checks the dictionary itself first. In the second sentence, 6 gives 4, 7 has no entry and
  // gives target_unk_id, and 2 gives 2.
  EXPECT_THAT(WordForWord(options, sources[0]), ElementsAre(6, 3, 5, 4, 2));
  EXPECT_THAT(WordForWord(options, sources[1]), ElementsAre(4, options.target_unk_id, 2));
  for (size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_THAT(hypotheses[i], Not(IsEmpty()));
    const BeamSearch::Hypothesis& best = hypotheses[i][0];
    EXPECT_THAT(best.seq_ids, ElementsAreArray(WordForWord(options, sources[i])));
    // The search is fed [H, 5] attention, yet each row is expected at the sentence's own length,
    // which is 3 for the second sentence.
    ASSERT_THAT(best.atten_probs, SizeIs(sources[i].size()));
    for (size_t t = 0; t < sources[i].size(); ++t) {
      EXPECT_THAT(best.atten_probs[t], Pointwise(FloatNear(1e-5), OneHot(t, sources[i].size())));
    }
  }
}

TEST(HybridToyModelTest, EndsAfterTheLastIdWithoutAnEndId) {
  const HybridToyOptions options;
  ToyRunner runner(options);
  ASSERT_TRUE(runner.loaded());
  // Slot 2 is empty and slot 3 unused; the result keeps three entries. {5, 3} gives 5, 6 and then
  // end_id at the padded position 2. {4} gives 3 and then end_id.
  const Hypotheses hypotheses = runner.Run({{5, 3}, {4}, {}}, /*capacity=*/4, /*length=*/6);
  ASSERT_THAT(hypotheses, SizeIs(3));
  ASSERT_THAT(hypotheses[0], Not(IsEmpty()));
  EXPECT_THAT(hypotheses[0][0].seq_ids, ElementsAre(5, 6, options.end_id));
  ASSERT_THAT(hypotheses[1], Not(IsEmpty()));
  EXPECT_THAT(hypotheses[1][0].seq_ids, ElementsAre(3, options.end_id));
  // The shape of the last step: H = 4 x 2 = 8 rows, and S = 6.
  EXPECT_THAT(runner.last_atten_dims(), ElementsAre(4 * options.beam_width, 6));
}

// Resizes the same interpreters between runs: H goes from 1 x 3 = 3 to 3 x 3 = 9, and S from 3 to
// 8. Beam width 3 also exercises a non-default K.
TEST(HybridToyModelTest, FollowsTheBatchShapeFromRunToRun) {
  HybridToyOptions options;
  options.beam_width = 3;
  ToyRunner runner(options);
  ASSERT_TRUE(runner.loaded());
  const Hypotheses first = runner.Run({{3, 4, 2}}, /*capacity=*/1, /*length=*/3);
  ASSERT_THAT(first, SizeIs(1));
  ASSERT_THAT(first[0], Not(IsEmpty()));
  EXPECT_THAT(first[0][0].seq_ids, ElementsAre(6, 3, 2));

  // Seven 3s followed by 2 give seven 6s and then end_id; {7, 5, 2} gives unk, 5, 2.
  const std::vector<std::vector<int32_t>> sources = {{6, 2}, {3, 3, 3, 3, 3, 3, 3, 2}, {7, 5, 2}};
  const Hypotheses second = runner.Run(sources, /*capacity=*/3, /*length=*/8);
  ASSERT_THAT(second, SizeIs(3));
  for (size_t i = 0; i < sources.size(); ++i) {
    ASSERT_THAT(second[i], Not(IsEmpty())) << i;
    EXPECT_THAT(second[i][0].seq_ids, ElementsAreArray(WordForWord(options, sources[i]))) << i;
  }
}

// The vocabularies, dictionary and special ids all differ from the defaults. Source 2 is an
// ordinary word here, translating to 11.
TEST(HybridToyModelTest, DictionaryAndVocabulariesAreOptions) {
  HybridToyOptions options;
  options.source_vocabulary_size = 5;
  options.target_vocabulary_size = 12;
  options.dictionary = {{2, 11}, {3, 9}, {4, 3}};
  options.target_unk_id = 1;
  options.end_id = 3;
  options.start_id = 0;
  ToyRunner runner(options);
  ASSERT_TRUE(runner.loaded());
  // Source 4 translates to the end id and ends the sentence; source 1 has no translation.
  const Hypotheses hypotheses = runner.Run({{2, 1, 3, 4}}, /*capacity=*/1, /*length=*/4);
  ASSERT_THAT(hypotheses, SizeIs(1));
  ASSERT_THAT(hypotheses[0], Not(IsEmpty()));
  EXPECT_THAT(hypotheses[0][0].seq_ids, ElementsAre(11, 1, 9, 3));
}

}  // namespace
}  // namespace translating_testing

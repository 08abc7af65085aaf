/*
 * Tests the hybrid decoder end to end by pairing it with an encoder over built test models. The
 * tests check decoded ids, per-step attention rows, step limits, beam-state shuffling, the shape
 * and size checks of CopyTensor, and creation errors. DecoderTestPeer reaches the decoder's step
 * interpreter so a test can write state outputs and read state inputs by signature name. MakeBatch
 * builds batch-major batches of cycling ids, and Pair::Run passes the encoder's output to the
 * decoder, using the encoder's own paddings when it returns them.
 */
#include "translating/offline/translator/hybrid/decoder.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/scoped_mock_log.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/mt/embedded/batch.h"
#include "testing/podvault/status_matchers.h"
#include "translating/offline/translator/hybrid/encoder.h"
#include "translating/offline/translator/hybrid/hybrid_test_models.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

// Reaches the step model's beam-state tensors.
class DecoderTestPeer {
 public:
  // Float data of the named input of the step signature; `map.at` throws std::out_of_range for a
  // name the signature lacks, so only state names the model has may be passed.
  static float* StateInput(Decoder* decoder, const std::string& name) {
    return StateTensor(decoder, decoder->step_interpreter_->signature_inputs(kStepMethod), name);
  }
  static float* StateOutput(Decoder* decoder, const std::string& name) {
    return StateTensor(decoder, decoder->step_interpreter_->signature_outputs(kStepMethod), name);
  }

 private:
  // The tensor index comes from the signature map, and reading `data.f` relies on the state tensor
  // being float32.
  static float* StateTensor(Decoder* decoder, const std::map<std::string, uint32_t>& map,
                            const std::string& name) {
    return decoder->step_interpreter_->tensor(map.at(name))->data.f;
  }
};

namespace {

using ::hybrid_testing::BuildTestModel;
using ::hybrid_testing::kEndId;
using ::hybrid_testing::TestModel;
using ::hybrid_testing::TestModelOptions;
using ::podvault_testing::StatusIs;
using ::quillmere::device::mt::embedded::Batch;
using ::quillmere::device::mt::embedded::DecodedSequence;
using ::testing::_;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

using Output = std::vector<std::vector<DecodedSequence>>;

// Adds one sequence per entry of `lengths`, every token the word "w", with ids cycling 1..5:
// length 4 gives 1,2,3,4 and length 7 gives 1,2,3,4,5,1,2.
Batch MakeBatch(int sequence_length, int capacity, const std::vector<int>& lengths) {
  // Batch-major and not reversed, since Encoder::Run refuses a time-major batch.
  Batch batch(sequence_length, capacity, /*reverse_ids=*/false, /*time_major=*/false);
  for (int length : lengths) {
    std::vector<int32_t> ids;
    for (int i = 0; i < length; ++i) ids.push_back(1 + i % 5);
    EXPECT_TRUE(batch.AddSequence(std::vector<std::string>(ids.size(), "w"), ids));
  }
  return batch;
}

// An encoder and a decoder over one test model.
struct Pair {
  std::unique_ptr<Encoder> encoder;
  std::unique_ptr<Decoder> decoder;

  // Encodes and decodes `batch`, appending to `out`.
  absl::Status Run(const Batch& batch, Output* out) {
    absl::StatusOr<EncoderOutput> encoded = encoder->Run(batch);
    if (!encoded.ok()) return encoded.status();
    // When the encoder returns its own paddings, they replace the batch's padding grid; the span
    // takes its length from the batch's grid.
    absl::Span<const float> paddings = batch.padding();
    if (encoded->paddings != nullptr) {
      paddings = absl::MakeConstSpan(encoded->paddings->data.f, batch.padding().size());
    }
    // The encodings belong to the encoder's interpreter and stay valid only until the encoder runs
    // again.
    return decoder->Run(batch, *encoded->encodings, paddings, out);
  }
};

// Failures are reported with EXPECT so the test goes on; a part that failed to build stays null,
// which tests check with ASSERT_NE before use.
Pair CreatePair(const TestModel& model) {
  Pair pair;
  auto encoder = Encoder::Create(model.Files(), model.params, nullptr);
  auto decoder = Decoder::Create(model.Files(), model.params, nullptr);
  EXPECT_TRUE(encoder.ok()) << encoder.status();
  EXPECT_TRUE(decoder.ok()) << decoder.status();
  if (encoder.ok()) pair.encoder = *std::move(encoder);
  if (decoder.ok()) pair.decoder = *std::move(decoder);
  return pair;
}

// For both layouts, a grid of width 4 holds sentences of 4 and 2 ids. The best hypothesis must be
// 3,4,end with one attention row per emitted id. Each row is cut to its own sentence's length and
// is uniform, e.g. 0.5 for each of the 2 positions of the second sentence.
TEST(DecoderTest, DecodesTheChainWithOneAttentionRowPerStepCutToTheSentence) {
  for (bool batch_major : {false, true}) {
    TestModelOptions options;
    options.batch_major = batch_major;
    Pair pair = CreatePair(BuildTestModel(options));
    ASSERT_NE(pair.decoder, nullptr);
    Output out;
    ASSERT_TRUE(pair.Run(MakeBatch(4, 2, {4, 2}), &out).ok());
    ASSERT_THAT(out, SizeIs(2));
    for (size_t i = 0; i < out.size(); ++i) {
      ASSERT_THAT(out[i], Not(IsEmpty()));
      const DecodedSequence& best = out[i][0];
      EXPECT_THAT(best.ids, ElementsAre(3, 4, kEndId)) << "batch_major " << batch_major;
      ASSERT_THAT(best.atten_probs, SizeIs(3));
      // The second sentence's two padding columns must not appear in its rows.
      const size_t length = i == 0 ? 4 : 2;
      for (const std::vector<float>& row : best.atten_probs) {
        ASSERT_THAT(row, SizeIs(length));
        for (float p : row) EXPECT_NEAR(p, 1.0f / length, 1e-4);
      }
    }
  }
}

// With the target length parameter cleared, the output has one empty list for each of the three
// added sequences, not one per slot of the capacity of four.
TEST(DecoderTest, WithoutAStepLimitEveryHeldSequenceGetsAnEmptyList) {
  TestModel model = BuildTestModel({});
  model.params.mutable_decoder_params()->clear_target_seq_len_param();
  Pair pair = CreatePair(model);
  Output out;
  ASSERT_TRUE(pair.Run(MakeBatch(3, 4, {3, 2, 1}), &out).ok());
  EXPECT_THAT(out, ElementsAre(IsEmpty(), IsEmpty(), IsEmpty()));
}

// The grid is 20 wide while the sentence has 5 ids. An end emitted at step 40 gives a 40-id
// hypothesis ending in the end id, while an end at step 41 falls past the limit and gives none.
TEST(DecoderTest, MultiplierTwoAndLengthTwentyRunAtMostFortySteps) {
  // The model emits the end id only once its step counter reaches `end_after_steps`.
  for (int end_after_steps : {40, 41}) {
    TestModelOptions options;
    // Every step proposes id 3, so only `end_after_steps` decides when the end id appears.
    options.next_ids = std::vector<int32_t>(6, 3);
    options.end_after_steps = end_after_steps;
    Pair pair = CreatePair(BuildTestModel(options));
    Output out;
    ASSERT_TRUE(pair.Run(MakeBatch(20, 1, {5}), &out).ok());
    ASSERT_THAT(out, SizeIs(1));
    if (end_after_steps == 40) {
      ASSERT_THAT(out[0], Not(IsEmpty()));
      EXPECT_THAT(out[0][0].ids, SizeIs(40));
      EXPECT_EQ(out[0][0].ids.back(), kEndId);
    } else {
      EXPECT_THAT(out[0], IsEmpty());
    }
  }
}

// A fixed limit of 4 steps stops decoding before the end id comes at step 5, so nothing finishes.
TEST(DecoderTest, FixedStepLimit) {
  TestModelOptions options;
  options.next_ids = std::vector<int32_t>(6, 3);
  options.end_after_steps = 5;
  TestModel model = BuildTestModel(options);
  model.params.mutable_decoder_params()->set_fixed_target_seq_len(4);
  Pair pair = CreatePair(model);
  Output out;
  ASSERT_TRUE(pair.Run(MakeBatch(20, 1, {5}), &out).ok());
  EXPECT_THAT(out, ElementsAre(IsEmpty()));
}

// An init model without source vectors is accepted with a single info log at creation, and
// decoding still yields 3,4,end.
TEST(DecoderTest, InitModelWithoutSourceVecsLogsAndFeedsTheEncodings) {
  TestModelOptions options;
  options.init_source_vecs = false;
  const TestModel model = BuildTestModel(options);
  // kIgnoreUnexpected lets unrelated log lines pass, so only this exact message is counted.
  absl::ScopedMockLog log(absl::MockLogDefault::kIgnoreUnexpected);
  EXPECT_CALL(log, Log(absl::LogSeverity::kInfo, _,
                       "Using a hybridv2 decoder_init_0 model which does not contain "
                       "atten_init:source_vecs:00in its output."))
      .Times(1);
  // Capture covers creation alone, so the message must come from Decoder::Create, not from a run.
  log.StartCapturingLogs();
  Pair pair = CreatePair(model);
  log.StopCapturingLogs();
  Output out;
  ASSERT_TRUE(pair.Run(MakeBatch(3, 1, {3}), &out).ok());
  EXPECT_THAT(out[0][0].ids, ElementsAre(3, 4, kEndId));
}

// With a beam of 4 and a batch of 1 there are 4 hypothesis rows of 2 floats. Origins {2,2,0,1}
// make input row i copy output row origins[i]: rows 0 and 1 get (20,21), row 2 gets (0,1) and row
// 3 gets (10,11), for both states.
TEST(DecoderTest, ShuffleCopiesEachHypothesisFromItsOrigin) {
  TestModelOptions options;
  options.beam = 4;
  Pair pair = CreatePair(BuildTestModel(options));
  ASSERT_NE(pair.decoder, nullptr);
  ASSERT_TRUE(pair.decoder->ResizeAndAllocateTensors(/*batch_size=*/1, /*num_hyps_per_beam=*/4,
                                                     /*source_length=*/3)
                  .ok());
  for (const char* state : {kAttenContext, kRnnCState0}) {
    float* output = DecoderTestPeer::StateOutput(pair.decoder.get(), state);
    // i/2 is the row and i%2 the column, e.g. i=5 gives 10*2+1 = 21.
    for (int i = 0; i < 8; ++i) output[i] = 10.0f * (i / 2) + i % 2;  // row r holds (10r, 10r+1)
  }
  ASSERT_TRUE(pair.decoder->ShuffleAndCopyStates({2, 2, 0, 1}).ok());
  for (const char* state : {kAttenContext, kRnnCState0}) {
    const float* input = DecoderTestPeer::StateInput(pair.decoder.get(), state);
    EXPECT_THAT(std::vector<float>(input, input + 8), ElementsAre(20, 21, 20, 21, 0, 1, 10, 11))
        << state;
  }

  // After the reset every state input reads zero. Origin 4 lies outside rows 0..3 and a 2-entry
  // list is shorter than 4 hypotheses; both are refused with INVALID_ARGUMENT and leave the inputs
  // all zero.
  pair.decoder->ResetStates();
  for (const char* origins : {"outside", "short"}) {
    const std::vector<int32_t> bad =
        std::string(origins) == "outside" ? std::vector<int32_t>{0, 4, 1, 1}
                                          : std::vector<int32_t>{0, 1};
    EXPECT_THAT(pair.decoder->ShuffleAndCopyStates(bad),
                StatusIs(absl::StatusCode::kInvalidArgument, _))
        << origins;
    const float* input = DecoderTestPeer::StateInput(pair.decoder.get(), kRnnCState0);
    EXPECT_THAT(std::vector<float>(input, input + 8), Each(0.0f)) << origins;
  }
}

// The init model wants int32 encodings while the encoder gives floats. The run fails on the copy
// with a message naming both types, and `out` keeps its one empty list.
TEST(DecoderTest, CopyTensorRefusesMismatches) {
  TestModelOptions options;
  options.init_encodings_type = tflite::TensorType_INT32;
  Pair pair = CreatePair(BuildTestModel(options));
  Output out = {{}};
  EXPECT_THAT(pair.Run(MakeBatch(3, 1, {3}), &out),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "The src and dest tensor have difference shapes. Source type: 1 Dest "
                       "type: 2"));
  EXPECT_THAT(out, SizeIs(1)) << "a failed run leaves out as it was";

  // Each dims array is laid out as a TfLiteIntArray, its size first, so {2, 2, 3} is a 2x3 shape
  // and {1, 6} a flat 6.
  float a[6] = {}, b[6] = {};
  int dims_a[] = {2, 2, 3}, dims_b[] = {2, 3, 2}, dims_c[] = {1, 6};
  auto tensor = [](float* data, int* dims) {
    TfLiteTensor t{};
    t.type = kTfLiteFloat32;
    t.dims = reinterpret_cast<TfLiteIntArray*>(dims);
    t.data.f = data;
    t.bytes = 6 * sizeof(float);
    t.allocation_type = kTfLiteArenaRw;
    return t;
  };
  TfLiteTensor source = tensor(a, dims_a);
  TfLiteTensor transposed = tensor(b, dims_b);
  TfLiteTensor flat = tensor(b, dims_c);
  // Equal byte counts are not enough. A 2x3 source is refused for a 3x2 or flat destination, and
  // for a same-shaped one with 5 floats' worth of bytes. Only when shape and size both match does
  // the copy move the data, so b[4] becomes 7.
  EXPECT_THAT(CopyTensor(source, &transposed),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "The src and dest tensor have different dimensions.\n"
                       "src_tensor dim: [2, 3]\ndest_tensor dim: [3, 2]"));
  EXPECT_THAT(CopyTensor(source, &flat),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "The src and dest tensor have different dimensions"));
  TfLiteTensor same = tensor(b, dims_a);
  same.bytes = 5 * sizeof(float);
  EXPECT_THAT(CopyTensor(source, &same), StatusIs(absl::StatusCode::kInvalidArgument, _));
  same.bytes = 6 * sizeof(float);
  a[4] = 7.0f;
  ASSERT_TRUE(CopyTensor(source, &same).ok());
  EXPECT_EQ(b[4], 7.0f);
}

// Creation fails when the step model lacks an rnn state (INTERNAL naming the key), takes float
// step ids (INVALID_ARGUMENT naming the input), or has rank-2 init encodings (a failed INTERNAL
// check).
TEST(DecoderTest, CreationErrors) {
  {
    TestModelOptions options;
    options.step_rnn_state = false;
    const TestModel model = BuildTestModel(options);
    EXPECT_THAT(Decoder::Create(model.Files(), model.params, nullptr).status(),
                StatusIs(absl::StatusCode::kInternal,
                         HasSubstr("Could not find beam_state:rnn_state_0_c:00. in map: ")));
  }
  {
    TestModelOptions options;
    options.step_ids_type = tflite::TensorType_FLOAT32;
    const TestModel model = BuildTestModel(options);
    EXPECT_THAT(Decoder::Create(model.Files(), model.params, nullptr).status(),
                StatusIs(absl::StatusCode::kInvalidArgument, HasSubstr("feeds:step_ids:00")));
  }
  {
    TestModelOptions options;
    options.init_encodings_rank = 2;
    const TestModel model = BuildTestModel(options);
    EXPECT_THAT(Decoder::Create(model.Files(), model.params, nullptr).status(),
                StatusIs(absl::StatusCode::kInternal,
                         AllOf(HasSubstr("dims->size == 3"),
                               HasSubstr("Encoding output should have dimension of size 3"))));
  }
  const TestModel model = BuildTestModel({});
  for (const char* part : {"decoder_init_0", "decoder_step_0"}) {
    HybridModelParams params = model.params;
    // Each part's path is removed from a fresh copy, so each case misses exactly one path.
    params.mutable_model_paths()->erase(part);
    EXPECT_THAT(Decoder::Create(model.Files(), params, nullptr).status(),
                StatusIs(absl::StatusCode::kInternal,
                         std::string("Could not find the path to ") + part));
  }
  FileHandleMap files = model.Files();
  files.erase(hybrid_testing::kStepFile);
  EXPECT_THAT(Decoder::Create(files, model.params, nullptr).status(),
              StatusIs(absl::StatusCode::kInternal,
                       "Could not find the uri of decoder_step.tflite"));
  // Bytes that are not a flatbuffer fail verification when the step model is read.
  files[hybrid_testing::kStepFile] =
      std::make_shared<hybrid_testing::StringFileHandle>("not a model at all");
  EXPECT_THAT(Decoder::Create(files, model.params, nullptr).status(),
              StatusIs(absl::StatusCode::kInternal,
                       AllOf(HasSubstr("model_fb != nullptr"),
                             HasSubstr("Could not read the FlatBufferModel from buffer"))));
  // The encoder's model has neither decoder signature.
  files[hybrid_testing::kInitFile] =
      std::make_shared<hybrid_testing::StringFileHandle>(model.encoder);
  EXPECT_THAT(Decoder::Create(files, model.params, nullptr).status(),
              StatusIs(absl::StatusCode::kInternal,
                       "The interpreter does not have a signature definition named: "
                       "decoder_init_0"));
  // Calling mutable_coreml_params() sets the oneof even with default fields, which is enough for
  // MaybeDelegate to choose the CoreML hook.
  HybridModelParams coreml = model.params;
  coreml.mutable_inference_params()->mutable_coreml_params();
  EXPECT_THAT(Decoder::Create(model.Files(), coreml, nullptr).status(),
              StatusIs(absl::StatusCode::kUnavailable, "Binary built without CoreML delegate"));
}

}  // namespace
}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating

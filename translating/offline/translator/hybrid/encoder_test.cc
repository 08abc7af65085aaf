/*
 * Tests the hybrid encoder against small generated models. The creation tests cover wrong
 * signature keys, missing named tensors, a float ids input, a missing path or file, unreadable
 * model bytes and a selected delegate the binary lacks. The run tests cover time-major and
 * batch-major models and tensor reuse across batches. CreateEncoder builds a model from
 * TestModelOptions and hands its files and params to Encoder::Create. MakeBatch fills a Batch with
 * synthetic ids, and Dims reads an output tensor's shape for ElementsAre comparisons.
 */
#include "translating/offline/translator/hybrid/encoder.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/mt/embedded/batch.h"
#include "testing/podvault/status_matchers.h"
#include "translating/offline/translator/hybrid/hybrid_test_models.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {
namespace {

using ::hybrid_testing::BuildTestModel;
using ::hybrid_testing::StringFileHandle;
using ::hybrid_testing::TestModel;
using ::hybrid_testing::TestModelOptions;
using ::podvault_testing::StatusIs;
using ::quillmere::device::mt::embedded::Batch;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Returns whatever Encoder::Create returns, so a creation failure surfaces as the status rather
// than aborting the test.
absl::StatusOr<std::unique_ptr<Encoder>> CreateEncoder(const TestModelOptions& options) {
  const TestModel model = BuildTestModel(options);
  return Encoder::Create(model.Files(), model.params, nullptr);
}

// A batch-major batch whose sequence i holds ids 1, 2, ... of length `lengths[i]`.
Batch MakeBatch(int sequence_length, int capacity, const std::vector<int>& lengths,
                bool time_major = false) {
  Batch batch(sequence_length, capacity, /*reverse_ids=*/false, time_major);
  for (int length : lengths) {
    std::vector<int32_t> ids;
    // Ids cycle through 1..5, so a length of 7 gives 1, 2, 3, 4, 5, 1, 2; they stay inside the
    // default vocabulary of 6 and never equal the start id 0.
    for (int i = 0; i < length; ++i) ids.push_back(1 + i % 5);
    // One placeholder word per id; a rejected sequence is recorded as a test failure, but the
    // batch is still returned.
    EXPECT_TRUE(batch.AddSequence(std::vector<std::string>(ids.size(), "w"), ids));
  }
  return batch;
}

std::vector<int> Dims(const TfLiteTensor* tensor) {
  // Copies dims->size entries from the runtime's dims array, e.g. {3, 2, 2} for a time-major [L,
  // B, E] output.
  return std::vector<int>(tensor->dims->data, tensor->dims->data + tensor->dims->size);
}

// Each case starts from the default options and changes exactly one of them.
TEST(EncoderTest, CreationErrors) {
  struct Case {
    const char* what;
    TestModelOptions options;
    absl::StatusCode code;
    std::string message;
  };
  std::vector<Case> cases(4);
  // Create asks for the signature "encoder_0", so a model whose signature is named "encoder" fails
  // the lookup.
  cases[0] = {"signature key without _0", {}, absl::StatusCode::kInternal,
              "The interpreter does not have a signature definition named: encoder_0"};
  cases[0].options.encoder_signature = "encoder";
  cases[1] = {"no paddings input", {}, absl::StatusCode::kInternal,
              "Could not find feeds:src_paddings:00. in map: feeds:src_ids:00=0"};
  cases[1].options.encoder_paddings_input = false;
  // Encodings sit at tensor index 5 because ids, paddings, the table, the gathered embedding and
  // the first transpose's perm tensor are added before them.
  cases[2] = {"no paddings output", {}, absl::StatusCode::kInternal,
              "Could not find fetches:src_enc_paddings:00. in map: fetches:src_encs:00=5"};
  cases[2].options.encoder_paddings_output = false;
  // An empty message means only the code is checked, plus the fact that the message names the ids
  // input.
  cases[3] = {"float ids", {}, absl::StatusCode::kInvalidArgument, ""};
  cases[3].options.encoder_ids_type = tflite::TensorType_FLOAT32;
  for (const Case& c : cases) {
    auto encoder = CreateEncoder(c.options);
    if (c.message.empty()) {
      EXPECT_THAT(encoder.status(), StatusIs(c.code, HasSubstr("feeds:src_ids:00"))) << c.what;
    } else {
      EXPECT_THAT(encoder.status(), StatusIs(c.code, c.message)) << c.what;
    }
  }
}

TEST(EncoderTest, ContainsOrErrorListsEveryEntry) {
  // Entries come out ordered by key ("a" before "b") rather than in the order given, joined by
  // newlines.
  EXPECT_THAT(ContainsOrError({{"b", 4}, {"a", 1}}, "c"),
              StatusIs(absl::StatusCode::kInternal, "Could not find c. in map: a=1\nb=4"));
  EXPECT_TRUE(ContainsOrError({{"b", 4}}, "b").ok());
}

// Covers the three stages of opening the encoder in turn: the path in model_paths, the file for
// that path, and parsing its bytes.
TEST(EncoderTest, FileLookupAndUnreadableBytes) {
  TestModel model = BuildTestModel({});
  FileHandleMap files = model.Files();

  HybridModelParams no_path = model.params;
  no_path.mutable_model_paths()->erase("encoder_0");
  EXPECT_THAT(Encoder::Create(files, no_path, nullptr).status(),
              StatusIs(absl::StatusCode::kInternal, "Could not find the path to encoder_0"));

  // The params still name encoder.tflite, but the file map no longer has it.
  files.erase(hybrid_testing::kEncoderFile);
  EXPECT_THAT(Encoder::Create(files, model.params, nullptr).status(),
              StatusIs(absl::StatusCode::kInternal,
                       "Could not find uri corresponding to file encoder.tflite"));

  // Plain text, half of a valid model and an empty string all fail at the same parse check.
  for (const std::string& bytes : {std::string("garbage bytes, not a model"),
                                   model.encoder.substr(0, model.encoder.size() / 2),
                                   std::string()}) {
    files[hybrid_testing::kEncoderFile] = std::make_shared<StringFileHandle>(bytes);
    EXPECT_THAT(Encoder::Create(files, model.params, nullptr).status(),
                StatusIs(absl::StatusCode::kInternal,
                         AllOf(HasSubstr("enc_model != nullptr"),
                               HasSubstr("Could not read the FlatBufferModel from buffer."))));
  }
}

TEST(EncoderTest, SelectedDelegateEndsCreation) {
  TestModel model = BuildTestModel({});
  // Calling the mutable accessor is enough to select the delegate, even with all of its settings
  // left empty.
  model.params.mutable_inference_params()->mutable_quarnix_params();
  EXPECT_THAT(Encoder::Create(model.Files(), model.params, nullptr).status(),
              StatusIs(absl::StatusCode::kUnavailable, "Binary built without Quarnix delegate."));
  // This replaces the first delegate in the oneof, so the second error names the second delegate.
  model.params.mutable_inference_params()->mutable_coreml_params();
  EXPECT_THAT(Encoder::Create(model.Files(), model.params, nullptr).status(),
              StatusIs(absl::StatusCode::kUnavailable, "Binary built without CoreML delegate"));
}

TEST(EncoderTest, TimeMajorModelGivesTransposedEncodingsAndPaddings) {
  TestModelOptions options;
  options.width = 2;
  auto encoder = CreateEncoder(options);
  ASSERT_TRUE(encoder.ok()) << encoder.status();
  // A sequence length of 3 with capacity 2 holds sequences of lengths 3 and 1.
  const Batch batch = MakeBatch(3, 2, {3, 1});
  auto output = (*encoder)->Run(batch);
  ASSERT_TRUE(output.ok()) << output.status();
  EXPECT_THAT(Dims(output->encodings), ElementsAre(3, 2, 2));
  ASSERT_NE(output->paddings, nullptr);
  // Position-major: position 0 of both sequences, then position 1, ...
  const float* paddings = output->paddings->data.f;
  // Sequence 1 has one token, so it pads at positions 1 and 2, giving the 1s at flat indices 3 and
  // 5.
  EXPECT_THAT(std::vector<float>(paddings, paddings + 6), ElementsAre(0, 0, 0, 1, 0, 1));
  // Position 1 of sequence 0 holds id 2, whose embedding is 0.3 x (1, 2).
  EXPECT_FLOAT_EQ(output->encodings->data.f[(1 * 2 + 0) * 2 + 1], 0.6f);
}

TEST(EncoderTest, BatchMajorAcceptsAModelWithoutPaddingsOutput) {
  TestModelOptions options;
  options.batch_major = true;
  auto encoder = CreateEncoder(options);
  ASSERT_TRUE(encoder.ok()) << encoder.status();
  auto output = (*encoder)->Run(MakeBatch(4, 2, {2, 4}));
  ASSERT_TRUE(output.ok()) << output.status();
  EXPECT_EQ(output->paddings, nullptr);
  // A batch-major model keeps the [B, L, E] order: 2 sequences, 4 positions, width 2.
  EXPECT_THAT(Dims(output->encodings), ElementsAre(2, 4, 2));
}

TEST(EncoderTest, TimeMajorBatchIsRefused) {
  auto encoder = CreateEncoder({});
  ASSERT_TRUE(encoder.ok()) << encoder.status();
  // The batch layout is checked on its own: this default model is time-major, yet a time-major
  // Batch is still refused.
  EXPECT_THAT((*encoder)->Run(MakeBatch(3, 2, {2}, /*time_major=*/true)).status(),
              StatusIs(absl::StatusCode::kInternal,
                       "The batches should be batch major for hybrid models"));
}

TEST(EncoderTest, SameCapacityReusesTheAllocationAndALargerOneResizes) {
  auto encoder = CreateEncoder({});
  ASSERT_TRUE(encoder.ok()) << encoder.status();
  auto first = (*encoder)->Run(MakeBatch(3, 2, {3}));
  ASSERT_TRUE(first.ok()) << first.status();
  const void* first_data = first->encodings->data.raw;
  auto second = (*encoder)->Run(MakeBatch(3, 2, {1, 2}));
  ASSERT_TRUE(second.ok()) << second.status();
  // Same capacity and length, so the output tensor keeps its buffer.
  EXPECT_EQ(second->encodings->data.raw, first_data);
  EXPECT_THAT(Dims(second->encodings), ElementsAre(3, 2, 2));
  // Nothing to do for the shape it already has.
  EXPECT_TRUE((*encoder)->MaybeResizeAndAllocateTensors(2, 3).ok());

  // Capacity 4 and length 5 exceed the earlier shape, so the tensors are resized and reallocated.
  auto larger = (*encoder)->Run(MakeBatch(5, 4, {5, 1, 2}));
  ASSERT_TRUE(larger.ok()) << larger.status();
  EXPECT_THAT(Dims(larger->encodings), ElementsAre(5, 4, 2));
  const float* paddings = larger->paddings->data.f;
  // Sequence 3 is empty: every position pads.
  for (int position = 0; position < 5; ++position) EXPECT_EQ(paddings[position * 4 + 3], 1.0f);
}

}  // namespace
}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating

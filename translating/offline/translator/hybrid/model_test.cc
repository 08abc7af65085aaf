/*
 * Tests Model end to end on synthesized models. It checks that both layouts decode every held
 * sequence and that supported shapes are enforced, both through Run and directly. It also covers
 * appending to existing output, pass-through of encoder and decoder errors, and creation from
 * files written to a temporary directory.
 */
#include "translating/offline/translator/hybrid/model.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "file/base/path.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/mt/embedded/batch.h"
#include "testing/podvault/status_matchers.h"
#include "translating/offline/translator/hybrid/hybrid_test_models.h"
#include "translating/offline/translator/hybrid/inference_params.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {
namespace {

using ::hybrid_testing::BuildTestModel;
using ::hybrid_testing::kEndId;
using ::hybrid_testing::TestModel;
using ::hybrid_testing::TestModelOptions;
using ::podvault_testing::StatusIs;
using ::quillmere::device::mt::embedded::Batch;
using ::quillmere::device::mt::embedded::DecodedSequence;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;

using Output = std::vector<std::vector<DecodedSequence>>;

// Builds a batch-major batch of the given maximum length and capacity, holding one sequence per
// entry of lengths with ids cycling 1 to 5. An AddSequence failure is recorded, but the batch is
// still returned.
Batch MakeBatch(int sequence_length, int capacity, const std::vector<int>& lengths) {
  Batch batch(sequence_length, capacity, /*reverse_ids=*/false, /*time_major=*/false);
  for (int length : lengths) {
    std::vector<int32_t> ids;
    for (int i = 0; i < length; ++i) ids.push_back(1 + i % 5);
    EXPECT_TRUE(batch.AddSequence(std::vector<std::string>(ids.size(), "w"), ids));
  }
  return batch;
}

// Returns null after recording a creation failure, so callers check for null before use.
std::unique_ptr<Model> CreateModel(const TestModel& model) {
  auto created = Model::Create(model.Files(), model.params);
  EXPECT_TRUE(created.ok()) << created.status();
  return created.ok() ? *std::move(created) : nullptr;
}

TEST(ModelTest, TranslatesEverySequenceHeld) {
  for (bool batch_major : {false, true}) {
    TestModelOptions options;
    options.batch_major = batch_major;
    std::unique_ptr<Model> model = CreateModel(BuildTestModel(options));
    ASSERT_NE(model, nullptr);
    Output out;
    ASSERT_TRUE(model->Run(MakeBatch(5, 2, {5, 3}), &out).ok());
    ASSERT_THAT(out, SizeIs(2));
    for (size_t i = 0; i < 2; ++i) {
      // Every input decodes to 3, 4, end. Each of the three steps holds one attention probability
      // per position of that sequence's own length: 5 and 3, not the batch maximum of 5 for both.
      EXPECT_THAT(out[i][0].ids, ElementsAre(3, 4, kEndId));
      EXPECT_THAT(out[i][0].atten_probs, ElementsAre(SizeIs(i == 0 ? 5 : 3), SizeIs(i == 0 ? 5 : 3),
                                                     SizeIs(i == 0 ? 5 : 3)));
    }
    // A second run with another shape is independent of the first.
    Output again;
    // Same model, now with maximum length 2 and capacity 1.
    ASSERT_TRUE(model->Run(MakeBatch(2, 1, {2}), &again).ok());
    EXPECT_THAT(again[0][0].ids, ElementsAre(3, 4, kEndId));
  }
}

TEST(ModelTest, SupportedShapes) {
  TestModel test_model = BuildTestModel({});
  InferenceParams* inference = test_model.params.mutable_inference_params();
  // Added unsorted; ProcessInferenceParams sorts them to 1, 4, 8 and, since one list is filled,
  // adds nothing, so sequence length stays unrestricted.
  for (int size : {8, 1, 4}) inference->add_supported_batch_sizes(size);
  ProcessInferenceParams(inference);
  std::unique_ptr<Model> model = CreateModel(test_model);
  ASSERT_NE(model, nullptr);
  Output out;
  // Capacity 5 is not in {1, 4, 8}; the status carries both the checked condition's text and the
  // streamed message.
  EXPECT_THAT(model->Run(MakeBatch(16, 5, {3}), &out),
              StatusIs(absl::StatusCode::kInternal,
                       AllOf(HasSubstr("IsSupportedBatchAndSeqLen(batch_size, sequence_length)"),
                             HasSubstr("Batch size of 5 and sequence length of 16is not "
                                       "supported by this model."))));
  // The shape check fails before the decoder runs, so out stays empty.
  EXPECT_TRUE(out.empty());
  // Capacity 8 is listed, and a length of 16 is accepted because the length list is empty.
  EXPECT_TRUE(model->Run(MakeBatch(16, 8, {3}), &out).ok());

  struct Case {
    std::vector<int32_t> batch_sizes, lengths;
    int32_t batch_size, length;
    bool want;
  };
  // With {1, 4, 8}, value 0 lands lower_bound on 1, so false. With {10, 20}, 15 lands on 20, so
  // false. The last case passes the batch check but fails on length 11.
  for (const Case& c : std::vector<Case>{{{}, {}, 5, 1000, true},
                                         {{}, {}, 1, 1, true},
                                         {{1, 4, 8}, {}, 4, 77, true},
                                         {{1, 4, 8}, {}, 9, 77, false},
                                         {{1, 4, 8}, {}, 0, 77, false},
                                         {{}, {10, 20}, 3, 20, true},
                                         {{}, {10, 20}, 3, 15, false},
                                         {{2}, {10}, 2, 11, false}}) {
    // A null context, encoder and decoder are enough because only the shape check runs; the lists
    // are given already ascending.
    Model shapes(c.batch_sizes, c.lengths, nullptr, nullptr, nullptr);
    EXPECT_EQ(shapes.IsSupportedBatchAndSeqLen(c.batch_size, c.length), c.want)
        << c.batch_size << " " << c.length;
  }
}

TEST(ModelTest, AppendsOneListPerHeldSequence) {
  std::unique_ptr<Model> model = CreateModel(BuildTestModel({}));
  ASSERT_NE(model, nullptr);
  // out starts with one entry, so after a batch holding three sequences it has four, with the old
  // entry first; capacity 8 does not add lists.
  Output out(1);
  out[0].push_back(DecodedSequence{-1.0f, {9}, {{1.0f}}});
  ASSERT_TRUE(model->Run(MakeBatch(4, 8, {4, 1, 2}), &out).ok());
  ASSERT_THAT(out, SizeIs(4));
  EXPECT_THAT(out[0][0].ids, ElementsAre(9)) << "earlier entries come first";
  for (size_t i = 1; i < 4; ++i) EXPECT_THAT(out[i][0].ids, ElementsAre(3, 4, kEndId));
}

TEST(ModelTest, EncoderAndDecoderErrorsPassThrough) {
  TestModel test_model = BuildTestModel({});
  // Without the step model's path, creation fails in the decoder, and Model::Create returns that
  // error code and text as they are.
  test_model.params.mutable_model_paths()->erase("decoder_step_0");
  EXPECT_THAT(Model::Create(test_model.Files(), test_model.params).status(),
              StatusIs(absl::StatusCode::kInternal, "Could not find the path to decoder_step_0"));

  std::unique_ptr<Model> model = CreateModel(BuildTestModel({}));
  // No shape lists are set, so this time-major batch passes the shape check. The test relies on
  // the run failing with this message without writing to the null out.
  Batch time_major(3, 1, false, /*time_major=*/true);
  ASSERT_TRUE(time_major.AddSequence({"a"}, {1}));
  EXPECT_THAT(model->Run(time_major, nullptr),
              StatusIs(absl::StatusCode::kInternal,
                       "The batches should be batch major for hybrid models"));
}

class ModelDirectoryTest : public ::testing::Test {
 protected:
  // Each test writes its own directory: CTest runs the tests of this suite in parallel processes,
  // which must not rewrite each other's model files while one of them reads.
  void SetUp() override {
    // The process id keeps parallel processes apart; the test name keeps tests within one process
    // apart.
    const char* test_name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = file::JoinPath(::testing::TempDir(),
                          absl::StrCat("hybrid_model_dir_", getpid(), "_", test_name));
    std::filesystem::create_directories(dir_);
    model_ = BuildTestModel({});
    Write(hybrid_testing::kEncoderFile, model_.encoder);
    Write(hybrid_testing::kInitFile, model_.decoder_init);
    Write(hybrid_testing::kStepFile, model_.decoder_step);
  }

  // Runs even after a failed test, so no directory is left behind.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(file::JoinPath(dir_, name), std::ios::binary) << bytes;
  }

  std::string dir_;
  TestModel model_;
};

TEST_F(ModelDirectoryTest, OpensTheNamedFilesBelowTheDirectory) {
  auto model = Model::Create(dir_, model_.params);
  ASSERT_TRUE(model.ok()) << model.status();
  Output out;
  ASSERT_TRUE((*model)->Run(MakeBatch(3, 1, {3}), &out).ok());
  EXPECT_THAT(out[0][0].ids, ElementsAre(3, 4, kEndId));

  // Encoder::Create also has a directory overload; this test expects it to succeed with a null
  // backend context.
  auto encoder = Encoder::Create(absl::string_view(dir_), model_.params, nullptr);
  EXPECT_TRUE(encoder.ok()) << encoder.status();
}

TEST_F(ModelDirectoryTest, ReportsTheFileThatCannotBeOpened) {
  (*model_.params.mutable_model_paths())["decoder_step_0"] = "missing_step.tflite";
  auto model = Model::Create(dir_, model_.params);
  EXPECT_THAT(model.status(), StatusIs(absl::StatusCode::kNotFound,
                                       HasSubstr("missing_step.tflite")));

  (*model_.params.mutable_model_paths())["encoder_0"] = "missing_encoder.tflite";
  EXPECT_THAT(Encoder::Create(absl::string_view(dir_), model_.params, nullptr).status(),
              StatusIs(absl::StatusCode::kInternal,
                       HasSubstr("Could not read the FlatBufferModel at " +
                                 file::JoinPath(dir_, "missing_encoder.tflite"))));
}

}  // namespace
}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating

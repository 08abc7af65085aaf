/*
 * Tests the qnmtv2 adapter against toy translation models. Each test builds a fresh toy model,
 * with its spec and in-memory files, and a fresh scheduler. Most tests compare the adapter's
 * status with what embedded::Model returns for the same inputs, so they hold whatever that status
 * is. The suite registers the tflite driver once before any test runs.
 */
#include "translating/offline/translator/qnmtv2/model.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/driver/tflite/tflite_driver.h"
#include "quillmere/device/inference/scheduler.h"
#include "testing/podvault/status_matchers.h"
#include "testing/quillmere/toy_translation_model.h"

namespace translating {
namespace offline {
namespace translator {
namespace qnmtv2 {
namespace {

namespace embedded = ::quillmere::device::mt::embedded;
using ::podvault_testing::StatusIs;
using ::quillmere_testing::BuildToyModel;
using ::quillmere_testing::ToyModel;
using ::quillmere_testing::ToyModelOptions;
using ::quillmere_testing::ToyTranslation;
using ::testing::ElementsAre;
using ::testing::SizeIs;

class Qnmtv2ModelTest : public ::testing::Test {
 protected:
  // Runs once before the suite's tests.
  static void SetUpTestSuite() {
    const absl::Status status = quillmere::device::inference::RegisterTfliteDriver(
        quillmere_testing::CountingOpResolver(), 1);
    // kAlreadyExists is accepted because the driver may already be registered in this process; any
    // other failure stops the run.
    CHECK(status.ok() || status.code() == absl::StatusCode::kAlreadyExists) << status;
  }

  // Each model gets a scheduler of its own.
  static std::shared_ptr<quillmere::device::inference::Scheduler> NewScheduler() {
    return std::make_shared<quillmere::device::inference::Scheduler>();
  }
};

TEST_F(Qnmtv2ModelTest, OneSentenceBatchGivesOneList) {
  ToyModelOptions options;
  const ToyModel toy = BuildToyModel(options);
  absl::StatusOr<std::unique_ptr<base::MTModel>> model =
      Model::Create(NewScheduler(), toy.spec, toy.files);
  ASSERT_TRUE(model.ok()) << model.status();

  // The batch takes its length and size from the same options the toy model was built with, so its
  // shape matches the pipelines.
  embedded::Batch batch(options.max_sequence_length, options.batch_size,
                        !options.keep_source_order, /*time_major=*/true);
  // Three tokens whose ids end with the toy end id.
  ASSERT_TRUE(batch.AddSequence({"a", "b", "</s>"}, {2, 3, quillmere_testing::kToyEndId}));
  std::vector<std::vector<embedded::DecodedSequence>> results;
  ASSERT_TRUE((*model)->Run(batch, &results).ok());
  ASSERT_THAT(results, SizeIs(1));
  ASSERT_FALSE(results[0].empty());
  // The toy model maps each source id through ToyTranslation and keeps the end id, so the best
  // hypothesis is the two mapped ids followed by the end id.
  EXPECT_THAT(results[0][0].ids,
              ElementsAre(ToyTranslation(2), ToyTranslation(3), quillmere_testing::kToyEndId));
}

TEST_F(Qnmtv2ModelTest, RunFailureIsTheEmbeddedModelsStatus) {
  ToyModelOptions options;
  const ToyModel toy = BuildToyModel(options);
  absl::StatusOr<std::unique_ptr<embedded::Model>> direct =
      embedded::Model::Create(NewScheduler(), toy.spec, toy.files);
  absl::StatusOr<std::unique_ptr<base::MTModel>> adapted =
      Model::Create(NewScheduler(), toy.spec, toy.files);
  ASSERT_TRUE(direct.ok() && adapted.ok());

  // A batch laid out for another shape than the pipelines take.
  embedded::Batch batch(options.max_sequence_length + 3, options.batch_size + 1, false, true);
  ASSERT_TRUE(batch.AddSequence({"a"}, {2}));
  std::vector<std::vector<embedded::DecodedSequence>> direct_results, adapted_results;
  // The embedded model's own status on the bad batch is the expected one; the adapter must give
  // the same code and message.
  const absl::Status expected = (*direct)->Run(batch, &direct_results);
  ASSERT_FALSE(expected.ok());
  EXPECT_THAT((*adapted)->Run(batch, &adapted_results),
              StatusIs(expected.code(), std::string(expected.message())));
}

TEST_F(Qnmtv2ModelTest, FailedCreationReturnsTheRunnersStatus) {
  struct Case {
    std::string name;
    std::function<void(ToyModel*)> breaks;
  };
  // Each case breaks one file of a freshly built toy model.
  const std::vector<Case> cases = {
      {"missing pipeline file",
       [](ToyModel* toy) { toy->files.erase("decoder_step_0.pipeline"); }},
      {"unreadable pipeline file",
       [](ToyModel* toy) {
         toy->files["encoder_embed_ids_0.pipeline"] =
             std::make_shared<quillmere_testing::StringFileHandle>("not a pipeline");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilt for every case, so breakages never accumulate.
    ToyModel toy = BuildToyModel(ToyModelOptions());
    c.breaks(&toy);
    const absl::Status expected =
        embedded::Model::Create(NewScheduler(), toy.spec, toy.files).status();
    ASSERT_FALSE(expected.ok());
    absl::StatusOr<std::unique_ptr<base::MTModel>> model =
        Model::Create(NewScheduler(), toy.spec, toy.files);
    EXPECT_THAT(model.status(), StatusIs(expected.code(), std::string(expected.message())));
  }
}

TEST_F(Qnmtv2ModelTest, DirectoryFormReportsTheRunnersStatus) {
  const ToyModel toy = BuildToyModel(ToyModelOptions());
  // A path that does not exist, so creation fails while reading the pipeline files.
  const std::string directory = "/nonexistent/qnmtv2/model";
  const absl::Status expected =
      embedded::Model::Create(NewScheduler(), toy.spec, directory).status();
  ASSERT_FALSE(expected.ok());
  EXPECT_THAT(Model::Create(NewScheduler(), toy.spec, directory).status(),
              StatusIs(expected.code(), std::string(expected.message())));
}

}  // namespace
}  // namespace qnmtv2
}  // namespace translator
}  // namespace offline
}  // namespace translating

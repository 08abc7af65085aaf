/*
 * Tests the build forms of FlatBufferModel against the first seed model. A buffer build exposes
 * the root table and aliases the caller's bytes. A corrupted identifier, a null buffer and an
 * empty buffer are refused. A caller verifier can veto an otherwise valid model. A file build
 * succeeds and then fails once the file is emptied or removed. Each test collects messages in an
 * ErrorCollector, so the reason for a refusal can be matched.
 */
#include "tensorflow/lite/model_builder.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tensorflow/lite/testing/seed_models.h"
#include "tensorflow/lite/testing/test_interpreter.h"

namespace tflite {
namespace {

using ::testing::HasSubstr;

// Reports and then always refuses, so a test can show that the caller's verdict alone rejects a
// structurally valid model and that its message reaches the reporter.
class RejectAll : public TfLiteVerifier {
 public:
  bool Verify(const char*, int, ErrorReporter* reporter) override {
    reporter->Report("rejected by the caller");
    return false;
  }
};

TEST(FlatBufferModelTest, BuildsFromBufferAndExposesTheModel) {
  const std::string bytes = testing::SeedModels().front().second;
  testing::ErrorCollector errors;
  auto model = FlatBufferModel::BuildFromBuffer(bytes.data(), bytes.size(), &errors);
  ASSERT_NE(model, nullptr) << errors.all();
  // These values are those of the first seed model, so changing the seeds means updating them.
  EXPECT_EQ(model->GetModel()->version(), 3u);
  EXPECT_EQ(model->GetModel()->subgraphs()->Get(0)->inputs()->Get(0), 0);
  // The equal pointers show that a buffer build borrows the caller's bytes rather than copying
  // them.
  EXPECT_EQ(model->allocation()->base(), bytes.data());
}

TEST(FlatBufferModelTest, RefusesWhatIsNotAModel) {
  std::string bytes = testing::SeedModels().front().second;
  // In a FlatBuffer the 4-byte root offset comes first and the identifier follows, so changing
  // byte 4 breaks the identifier check.
  bytes[4] = 'X';  // the identifier "TFL3"
  testing::ErrorCollector errors;
  EXPECT_EQ(FlatBufferModel::BuildFromBuffer(bytes.data(), bytes.size(), &errors), nullptr);
  EXPECT_THAT(errors.all(), HasSubstr("not a valid TensorFlow Lite FlatBuffer"));
  // Neither a null buffer nor a real buffer given as zero bytes leaves room even for the root
  // offset, so both are refused.
  EXPECT_EQ(FlatBufferModel::BuildFromBuffer(nullptr, 0, &errors), nullptr);
  EXPECT_EQ(FlatBufferModel::BuildFromBuffer(bytes.data(), 0, &errors), nullptr);
}

TEST(FlatBufferModelTest, ExtraVerifierCanRefuse) {
  const std::string bytes = testing::SeedModels().front().second;
  RejectAll verifier;
  testing::ErrorCollector errors;
  EXPECT_EQ(FlatBufferModel::VerifyAndBuildFromBuffer(bytes.data(), bytes.size(), &verifier,
                                                      &errors),
            nullptr);
  EXPECT_THAT(errors.all(), HasSubstr("rejected by the caller"));
  // The same bytes with no extra verifier build fine, which shows that the refusal came from
  // RejectAll alone.
  EXPECT_NE(FlatBufferModel::VerifyAndBuildFromBuffer(bytes.data(), bytes.size(), nullptr,
                                                      &errors),
            nullptr);
}

TEST(FlatBufferModelTest, BuildsFromAFile) {
  const std::string bytes = testing::SeedModels().front().second;
  const std::string path = ::testing::TempDir() + "/model_builder_test.tflite";
  // The temporary stream is flushed and closed at the end of the statement, before the model is
  // read.
  std::ofstream(path, std::ios::binary) << bytes;
  testing::ErrorCollector errors;
  auto model = FlatBufferModel::VerifyAndBuildFromFile(path.c_str(), nullptr, &errors);
  ASSERT_NE(model, nullptr) << errors.all();
  // A file build's allocation spans the whole file.
  EXPECT_EQ(model->allocation()->bytes(), bytes.size());

  // Reopening with trunc leaves an empty file, which must fail verification.
  std::ofstream(path, std::ios::binary | std::ios::trunc);
  EXPECT_EQ(FlatBufferModel::VerifyAndBuildFromFile(path.c_str(), nullptr, &errors), nullptr);
  std::remove(path.c_str());
  // After removal the file cannot be opened, and the failure message is expected among the
  // collected errors.
  EXPECT_EQ(FlatBufferModel::BuildFromFile(path.c_str(), &errors), nullptr);
  EXPECT_THAT(errors.all(), HasSubstr("Could not open"));
}

}  // namespace
}  // namespace tflite

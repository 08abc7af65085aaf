/*
 * Exercises the storage_utils helpers against the test models: name and alias resolution, parsing
 * of the type-name header, and how the consumed count is reported on success and failure. Further
 * tests check which file-loading failures log what. A last test checks that reffed_ptr adds one
 * reference when it takes a pointer and drops it on reset and destruction.
 */
#include "i18n/input/engine/hmm/internal/storage/data_model_utils.h"

#include <fstream>
#include <memory>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/data_model_test_models.h"
#include "i18n/input/engine/hmm/public/reffed_ptr.h"
#include "i18n/input/engine/hmm/public/tagged_refcounted_ptr.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::i18n_input::engine::hmm::data_model_testing::ChunkOf;
using ::i18n_input::engine::hmm::data_model_testing::LongTypeName;
using ::i18n_input::engine::hmm::data_model_testing::NameHeader;
using ::i18n_input::engine::hmm::data_model_testing::TestBlobModel;
using ::i18n_input::engine::hmm::data_model_testing::TestFileModel;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(CreateModelFromMemoryChunkByNameTest, ResolvesNamesAndOneStepAliases) {
  const struct {
    std::string name;
    bool created;
  } kCases[] = {
      {"TestBlobModel", true},
      {"TestBlobModelAlias", true},
      {"TestBlobModelAliasAlias", false},  // an alias of an alias
      {"NoSuchModel", false},
      {"TestFailingModel", false},  // registered, but its load fails
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // 99 is a sentinel: a failed creation must leave it unchanged.
    size_t consumed = 99;
    std::unique_ptr<DataModelInterface> model(storage_utils::CreateModelFromMemoryChunkByName(
        ChunkOf("abc"), c.name, "opts", &consumed));
    EXPECT_EQ(model != nullptr, c.created);
    // 3 is the size of "abc", all of which the blob model occupies.
    EXPECT_EQ(consumed, c.created ? 3u : 99u);
    if (model != nullptr) {
      // Only the blob model and its alias can succeed here, so the cast matches the created class.
      EXPECT_EQ(static_cast<TestBlobModel*>(model.get())->options(), "opts");
    }
  }
}

TEST(CreateModelWithNameHeaderTest, LoadsTheModelAfterThePaddedHeader) {
  // A 13-byte name makes a 24-byte header; with 7 payload bytes the image is 31 bytes, the
  // expected consumed count.
  const std::string image = NameHeader("TestBlobModel") + "payload";
  size_t consumed = 0;
  std::unique_ptr<DataModelInterface> model(
      storage_utils::CreateModelWithNameHeader(ChunkOf(image), "", &consumed));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(static_cast<TestBlobModel*>(model.get())->bytes(), "payload");
  EXPECT_EQ(consumed, image.size());
  // The consumed count is optional.
  model.reset(storage_utils::CreateModelWithNameHeader(ChunkOf(image), "", nullptr));
  EXPECT_NE(model, nullptr);
}

TEST(CreateModelWithNameHeaderTest, NameLengthLimitIs128) {
  const std::string name = LongTypeName();
  ASSERT_EQ(name.size(), 128u);
  const std::string header = NameHeader(name);
  // 4 + 128 = 132 bytes, padded by (8 - 4) % 8 = 4 to 136.
  ASSERT_EQ(header.size(), 4u + 128u + 4u);  // four bytes of padding
  size_t consumed = 0;
  std::unique_ptr<DataModelInterface> model(
      storage_utils::CreateModelWithNameHeader(ChunkOf(header + "x"), "", &consumed));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(consumed, header.size() + 1);

  // A 129-byte name with a matching length field exceeds the limit, so the header is rejected and
  // consumed keeps its sentinel 7.
  const std::string too_long = NameHeader(name + "L", 129) + "x";
  consumed = 7;
  model.reset(storage_utils::CreateModelWithNameHeader(ChunkOf(too_long), "", &consumed));
  EXPECT_EQ(model, nullptr);
  EXPECT_EQ(consumed, 7u);
}

TEST(CreateModelWithNameHeaderTest, BadHeadersLeaveConsumedUntouched) {
  // Each image fails inside the header reader, before any name is looked up, so consumed is never
  // written.
  const std::string kImages[] = {
      "",                                            // no length
      std::string("\x03\0\0", 3),                    // short length
      NameHeader("TestBlobModel").substr(0, 17),     // padding cut off
      NameHeader("Test\xc3\xa9", 6) + "payload",     // not ASCII
  };
  for (const std::string& image : kImages) {
    size_t consumed = 7;
    std::unique_ptr<DataModelInterface> model(
        storage_utils::CreateModelWithNameHeader(ChunkOf(image), "", &consumed));
    EXPECT_EQ(model, nullptr);
    EXPECT_EQ(consumed, 7u);
  }
}

TEST(CreateModelWithNameHeaderTest, FailedLoadReportsThePaddedHeaderLength) {
  // Three ways to get no model after a valid header: a failing load, an unregistered name and an
  // alias of an alias. Each still reports the padded header length.
  for (const std::string name : {"TestFailingModel", "NoSuchModel", "TestBlobModelAliasAlias"}) {
    SCOPED_TRACE(name);
    const std::string header = NameHeader(name);
    size_t consumed = 0;
    std::unique_ptr<DataModelInterface> model(
        storage_utils::CreateModelWithNameHeader(ChunkOf(header + "payload"), "", &consumed));
    EXPECT_EQ(model, nullptr);
    EXPECT_EQ(consumed, header.size());
  }
  // A registered blob model with nothing after the header fails its own load.
  size_t consumed = 0;
  // The rest chunk is empty here, and TestBlobModel rejects an empty image.
  std::unique_ptr<DataModelInterface> model(storage_utils::CreateModelWithNameHeader(
      ChunkOf(NameHeader("TestBlobModel")), "", &consumed));
  EXPECT_EQ(model, nullptr);
  EXPECT_EQ(consumed, NameHeader("TestBlobModel").size());
}

TEST(CreateModelFromFileByNameTest, MemoryOnlyClassLogsThatFilesAreUnsupported) {
  // Collects the log lines of this scope so the exact error text can be compared.
  testing_util::ScopedLogCollector log;
  std::unique_ptr<DataModelInterface> model(
      storage_utils::CreateModelFromFileByName("TestBlobModel", "/no/such/file", ""));
  EXPECT_EQ(model, nullptr);
  // Exactly one error line appears: the unsupported-file message, not the generic failure message.
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Reading file into memory chunk directly is not supported on this "
                          "platform"));
}

TEST(CreateModelFromFileByNameTest, OtherLoadErrorsAreLoggedWithTheirMessage) {
  testing_util::ScopedLogCollector log;
  std::unique_ptr<DataModelInterface> model(
      storage_utils::CreateModelFromFileByName("TestFailingModel", "/some/file", ""));
  EXPECT_EQ(model, nullptr);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Create model TestFailingModel from /some/file with LoadFromFile "
                          "failed:\n[TestFailingModel] broken file"));
}

TEST(CreateModelFromFileByNameTest, LoadsFromAFileAndIgnoresUnknownNames) {
  testing_util::ScopedLogCollector log;
  // TestFileModel needs the file to exist; the inner block closes the stream so the byte is
  // written before loading.
  const std::string path = ::testing::TempDir() + "/data_model_utils_test_file";
  { std::ofstream(path) << "x"; }
  std::unique_ptr<DataModelInterface> model(
      storage_utils::CreateModelFromFileByName("TestFileModel", path, ""));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(static_cast<TestFileModel*>(model.get())->path(), path);
  // An unknown name returns null before any load, so nothing is logged for it.
  model.reset(storage_utils::CreateModelFromFileByName("NoSuchModel", path, ""));
  EXPECT_EQ(model, nullptr);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), IsEmpty());
}

TEST(ReffedPtrTest, HoldsOneReferenceAndDropsItOnResetAndDestruction) {
  auto* first = new TaggedRefcountedPtr<std::string>(new std::string("a"));
  auto* second = new TaggedRefcountedPtr<std::string>(new std::string("b"));
  // Gives each pointer one reference held by the test, so counts read 2 while reffed_ptr also
  // holds one and 1 after it lets go.
  first->IncRef();
  second->IncRef();
  {
    refcount::reffed_ptr<TaggedRefcountedPtr<std::string>> held(first);
    EXPECT_EQ(first->ref_count(), 2);
    held.reset(second);  // drops first's reference
    EXPECT_EQ(first->ref_count(), 1);
    EXPECT_EQ(*held->value(), "b");
    // Moving transfers the reference: second's count stays 2 and the source becomes null.
    refcount::reffed_ptr<TaggedRefcountedPtr<std::string>> moved(std::move(held));
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(second->ref_count(), 2);
  }
  // Leaving the scope destroys moved, dropping second back to the test's own reference.
  EXPECT_EQ(second->ref_count(), 1);
  // Each DecRef drops a count of 1, and the test expects true for both.
  EXPECT_TRUE(first->DecRef());
  EXPECT_TRUE(second->DecRef());
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

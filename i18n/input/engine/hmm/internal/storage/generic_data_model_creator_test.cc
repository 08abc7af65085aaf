/*
 * Drives the creator through the registry and checks each byte source and class-selection rule. It
 * covers the table's size and sample names, chunk-backed static and token dictionaries, specified
 * names with load options, and mapped descriptor ranges and files, including the fallback to a
 * load by file name and the null results for unsupported file types. Warnings from mapping a
 * closed descriptor show whether the item's bytes were ever requested.
 */
#include "i18n/input/engine/hmm/internal/storage/generic_data_model_creator.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/data_model_test_models.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary.h"
#include "testing/scoped_log_collector.h"
#include "testing/static_dictionary_fixtures.h"
#include "testing/token_dictionary_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::i18n_input::engine::hmm::data_model_testing::ChunkOf;
using ::i18n_input::engine::hmm::data_model_testing::NameHeader;
using ::i18n_input::engine::hmm::data_model_testing::TestBlobModel;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A descriptor number that is not open, so that mapping it fails with a warning: the warning
// shows that the item's bytes were asked for.
constexpr int kClosedFd = 987;

// Builds the creator by its registered name with a null delegate, and takes ownership of the
// returned model; the "id" argument is ignored by Create.
std::unique_ptr<DataModelInterface> Create(const DataInfo& info) {
  std::unique_ptr<DataModelCreatorInterface> creator(
      DataModelCreatorInterfaceRegisterer::CreateByNameOrDie("GenericDataModelCreator", nullptr));
  return std::unique_ptr<DataModelInterface>(creator->Create("id", &info));
}

// Returns an empty string if the fixture build fails, so callers can ASSERT on it instead of
// loading nothing.
std::string StaticDictionaryImage() {
  std::unique_ptr<StaticDictionary> dictionary =
      static_dictionary_testing::Build({{"ni", "x", 1}, {"hao", "y", 2}}, {});
  return dictionary == nullptr ? std::string() : static_dictionary_testing::ImageOf(*dictionary);
}

// The count matches the table's 37 rows only if every key is below 64, the upper end of the scan.
TEST(GenericDataModelCreatorTest, TableHas37EntriesWithTheirNames) {
  int entries = 0;
  for (int type = 0; type < 64; ++type) {
    if (GenericDataModelCreator::TypeNameOfDataType(type) != nullptr) ++entries;
  }
  EXPECT_EQ(entries, 37);
  const struct {
    int type;
    const char* name;
  } kSamples[] = {{1, "StaticDictionary"},   {15, "StaticDictionary"},
                  {18, "DoubleLevelLanguageModel"}, {29, "SimpleBigramModel"},
                  {33, "TensorFlowLstmModel"}, {43, "CharIDTable"}};
  for (const auto& s : kSamples) {
    ASSERT_NE(GenericDataModelCreator::TypeNameOfDataType(s.type), nullptr) << s.type;
    EXPECT_EQ(*GenericDataModelCreator::TypeNameOfDataType(s.type), s.name);
  }
  // These numbers have no row and must give null.
  for (int type : {0, 4, 5, 6, 34, 35, 41}) {
    EXPECT_EQ(GenericDataModelCreator::TypeNameOfDataType(type), nullptr) << type;
  }
}

TEST(GenericDataModelCreatorTest, StaticDictionaryFromAChunkForTypes1And15) {
  const std::string image = StaticDictionaryImage();
  ASSERT_FALSE(image.empty());
  for (proto::DataType type : {proto::STATIC_DICTIONARY_DATA, proto::CONTEXT_ID_DICTIONARY_DATA}) {
    // Since the item is built from a chunk alone, the bytes come from its memory chunk.
    std::unique_ptr<DataModelInterface> model = Create(DataInfo(type, ChunkOf(image)));
    EXPECT_NE(dynamic_cast<StaticDictionary*>(model.get()), nullptr) << type;
  }
}

TEST(GenericDataModelCreatorTest, TokenDictionaryBehindATypeNameHeader) {
  std::unique_ptr<TokenDictionary> dictionary = token_dictionary_testing::BuildTokenDictionary(
      {{"a", 1}, {"b", 2}}, /*category=*/0, /*language=*/35, /*case_sensitive=*/true);
  ASSERT_NE(dictionary, nullptr);
  // The prepended header names the class, so the token dictionary is built without any table
  // lookup.
  const std::string image =
      NameHeader("TrieTokenDictionary") + token_dictionary_testing::ImageOf(*dictionary);
  std::unique_ptr<DataModelInterface> model =
      Create(DataInfo(proto::TOKEN_DICTIONARY_DATA, ChunkOf(image)));
  EXPECT_NE(dynamic_cast<TokenDictionary*>(model.get()), nullptr);
  // A header item under a table type is read without its header, and fails.
  model = Create(DataInfo(proto::STATIC_DICTIONARY_DATA, ChunkOf(image)));
  EXPECT_EQ(model, nullptr);
}

TEST(GenericDataModelCreatorTest, SpecifiedTypeNameAndLoadOptions) {
  DataInfo info(proto::SPECIFIED_TYPE_NAME, ChunkOf("blob"));
  // The alias must resolve to the TestBlobModel class, which the static_cast below relies on.
  info.type_name = "TestBlobModelAlias";
  // Checks that the serialized load option reaches the model unchanged.
  info.serialized_load_option = "options";
  std::unique_ptr<DataModelInterface> model = Create(info);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(static_cast<TestBlobModel*>(model.get())->bytes(), "blob");
  EXPECT_EQ(static_cast<TestBlobModel*>(model.get())->options(), "options");
}

TEST(GenericDataModelCreatorTest, TheItemsBytesAreAskedForOnlyWhenAClassIsNamed) {
  {
    testing_util::ScopedLogCollector log;
    // This type has no table row, so Create returns before mapping; an empty log proves the closed
    // descriptor was never touched.
    EXPECT_EQ(Create(DataInfo(proto::DEPRECATED_BINARY_SEARCH_BIGRAM_MODEL_DATA, kClosedFd, 0, 8)),
              nullptr);
    EXPECT_THAT(log.texts(), IsEmpty());
  }
  {
    testing_util::ScopedLogCollector log;
    // This type does have a row, so the provider runs and the mapping of descriptor 987 fails with
    // the expected warning.
    EXPECT_EQ(Create(DataInfo(proto::LSTM_MODEL_DATA, kClosedFd, 0, 8)), nullptr);
    EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
                ElementsAre(HasSubstr("Cannot create mmap from fd: 987")));
  }
}

TEST(GenericDataModelCreatorTest, MapsADescriptorRange) {
  const std::string path = ::testing::TempDir() + "/generic_creator_fd_test";
  { std::ofstream(path, std::ios::binary) << std::string(4096, 'p') << "blob"; }
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  DataInfo info(proto::SPECIFIED_TYPE_NAME, fd, 4096, 4);
  info.type_name = "TestBlobModel";
  std::unique_ptr<DataModelInterface> model = Create(info);
  // Closing the descriptor after Create does not affect the model, because an existing mapping
  // survives the close.
  close(fd);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(static_cast<TestBlobModel*>(model.get())->bytes(), "blob");
}

TEST(GenericDataModelCreatorTest, MapsAFileAndFallsBackToTheFileLoad) {
  const std::string path = ::testing::TempDir() + "/generic_creator_file_test";
  { std::ofstream(path, std::ios::binary) << "blob"; }
  // The file is mapped first; the blob model accepts the mapped bytes, so no fallback load is
  // needed.
  std::unique_ptr<DataModelInterface> model = Create(DataInfo("TestBlobModel", path));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(static_cast<TestBlobModel*>(model.get())->bytes(), "blob");

  // The map of a missing file is empty, so the blob model fails and the file load is tried.
  testing_util::ScopedLogCollector log;
  const std::string missing = ::testing::TempDir() + "/no_such_file";
  // The empty map makes the blob model fail; the fallback load by file name then fails too, and
  // logs the one error checked below.
  EXPECT_EQ(Create(DataInfo("TestBlobModel", missing)), nullptr);
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              ElementsAre(HasSubstr("Cannot create mmap from the file: " + missing)));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Reading file into memory chunk directly is not supported on this "
                          "platform"));
  // A class that loads from files is created that way.
  EXPECT_NE(Create(DataInfo("TestFileModel", path)), nullptr);
}

TEST(GenericDataModelCreatorTest, OtherFileTypesAndHeaderTypesByFileGiveNull) {
  const std::string path = ::testing::TempDir() + "/generic_creator_other_test";
  { std::ofstream(path, std::ios::binary) << "blob"; }
  // A path with the MEMORY_CHUNK file type is refused at the file-type check.
  EXPECT_EQ(Create(DataInfo("TestBlobModel", path, DataInfo::MEMORY_CHUNK)), nullptr);
  // Header types are refused under NON_MMAP_FILE before any load is tried.
  EXPECT_EQ(Create(DataInfo(proto::TOKEN_DICTIONARY_DATA, path, DataInfo::NON_MMAP_FILE)),
            nullptr);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

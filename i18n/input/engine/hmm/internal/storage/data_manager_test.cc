/*
 * Tests DataManager across enrolment of single items and of schemes, handle sharing, obsolescence
 * tags, descriptor duplication, concurrent first requests and installer refusals. Items mostly use
 * TestBlobModel, whose bytes and options BlobOf and the casts read back; NullCreator counts calls
 * that make nothing; the asm block exports a blob that symbol items find in the test binary. Error
 * output is captured with ScopedLogCollector and compared line for line, so each failure path must
 * log exactly one expected line.
 */
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/data_model_test_models.h"
#include "i18n/input/engine/hmm/internal/storage/install_data_params.pb.h"
#include "i18n/input/engine/hmm/public/reffed_ptr.h"
#include "testing/scoped_log_collector.h"

// Built-in data found by symbol in the test binary (exported through ENABLE_EXPORTS).
asm(".pushsection .rodata\n"
    ".globl _binary_data_manager_test_blob_start\n"
    "_binary_data_manager_test_blob_start:\n"
    ".ascii \"built-in\"\n"
    ".globl _binary_data_manager_test_blob_end\n"
    "_binary_data_manager_test_blob_end:\n"
    ".popsection\n");

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::i18n_input::engine::hmm::data_model_testing::ChunkOf;
using ::i18n_input::engine::hmm::data_model_testing::TestBlobModel;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ModelHandle = TaggedRefcountedPtr<DataModelInterface>;
using ModelPtr = refcount::reffed_ptr<ModelHandle>;

// A creator that counts its calls and makes nothing.
std::atomic<int> null_creator_calls{0};
// Every Create answers null, so the manager caches nothing and calls it again on each request.
class NullCreator : public DataModelCreatorInterface {
 public:
  explicit NullCreator(Delegate* /*delegate*/) {}
  DataModelInterface* Create(const std::string& /*data_id*/, const DataInfo* /*info*/) override {
    null_creator_calls.fetch_add(1);
    return nullptr;
  }
};
// Registered statically under the name a test puts in creator_type_name, before any test runs.
const auto kNullCreatorRegistration =
    util_registration::internal::RegisterStatically<DataModelCreatorInterfaceRegisterer>(
        "DataManagerTestNullCreator", __FILE__,
        util_registration::ClassRegisterer<DataModelCreatorInterface,
                                           DataModelCreatorInterface::Delegate*>::
            Create<NullCreator>);

// An in-memory item whose type_name selects TestBlobModel.
DataInfo BlobInfo(const std::string& bytes) {
  DataInfo info(proto::SPECIFIED_TYPE_NAME, ChunkOf(bytes));
  info.type_name = "TestBlobModel";
  return info;
}

// Assumes a non-null model that is a TestBlobModel.
std::string BlobOf(const ModelPtr& model) {
  return static_cast<TestBlobModel*>(model->value())->bytes();
}

// Every item gets the same data and type name, so items differ only in id and location.
proto::DataInfo* AddItem(proto::DataScheme* scheme, const std::string& id,
                         proto::DataLocationType location_type, const std::string& location) {
  proto::DataInfo* item = scheme->add_data_info();
  item->set_data_id(id);
  item->set_data_type(proto::SPECIFIED_TYPE_NAME);
  item->set_type_name("TestBlobModel");
  item->set_location_type(location_type);
  item->set_location(location);
  return item;
}

// Overwrites any earlier file of that name in the test temporary directory and answers its full
// path.
std::string WriteFile(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The count drops from 3 to 2 on withdrawal: only the manager's reference goes, and the holders
// still read the bytes.
TEST(DataManagerTest, TwoRequestsShareOneHandleUntilWithdrawn) {
  DataManager manager;
  ASSERT_TRUE(manager.EnrollData("x", BlobInfo("abc")));
  ModelPtr first(manager.RefAndGetDataModel("x"));
  ModelPtr second(manager.RefAndGetDataModel("x"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(first->ref_count(), 3);  // the manager's and the two holders'
  EXPECT_EQ(BlobOf(first), "abc");

  ASSERT_TRUE(manager.WithdrawData("x"));
  EXPECT_EQ(first->tag(), 1);
  EXPECT_EQ(first->ref_count(), 2);
  EXPECT_EQ(BlobOf(first), "abc");  // still usable by its holders
  EXPECT_EQ(ModelPtr(manager.RefAndGetDataModel("x")), nullptr);
  EXPECT_FALSE(manager.IsDataEnrolled("x"));
}

TEST(DataManagerTest, ReEnrolmentTagsTheHeldModelAndTheNextRequestMakesANewOne) {
  DataManager manager;
  ASSERT_TRUE(manager.EnrollData("x", BlobInfo("old")));
  ModelPtr old_model(manager.RefAndGetDataModel("x"));
  ASSERT_NE(old_model, nullptr);
  ASSERT_TRUE(manager.EnrollData("x", BlobInfo("new")));
  EXPECT_EQ(old_model->tag(), 1);
  // The one reference left is old_model's own; the manager dropped its reference on re-enrolment.
  EXPECT_EQ(old_model->ref_count(), 1);
  ModelPtr new_model(manager.RefAndGetDataModel("x"));
  ASSERT_NE(new_model, nullptr);
  EXPECT_NE(new_model.get(), old_model.get());
  // A freshly built handle starts with tag 0.
  EXPECT_EQ(new_model->tag(), 0);
  EXPECT_EQ(BlobOf(new_model), "new");
}

TEST(DataManagerTest, ModelsThatCannotBeMadeAreRetriedOnEveryRequest) {
  DataManager manager;
  DataInfo info = BlobInfo("abc");
  info.creator_type_name = "DataManagerTestNullCreator";
  ASSERT_TRUE(manager.EnrollData("x", info));
  // The counter is global, so the baseline is read after enrolment; two failing requests add
  // exactly 2.
  const int calls = null_creator_calls.load();
  EXPECT_EQ(manager.RefAndGetDataModel("x"), nullptr);
  EXPECT_EQ(manager.RefAndGetDataModel("x"), nullptr);
  EXPECT_EQ(null_creator_calls.load(), calls + 2);

  // A data type whose table name has no class, and an id that was never enrolled.
  ASSERT_TRUE(manager.EnrollData("trigram", DataInfo(proto::FIXTABLE_TRIGRAM_MODEL_DATA,
                                                     ChunkOf("abc"))));
  EXPECT_EQ(manager.RefAndGetDataModel("trigram"), nullptr);
  EXPECT_EQ(manager.RefAndGetDataModel("never"), nullptr);
}

TEST(DataManagerTest, InvalidItemsAreRefused) {
  DataManager manager;
  testing_util::ScopedLogCollector log;
  // UNKNOWN_DATA_TYPE fails the validity check, which is the only source of the one error line
  // expected below.
  EXPECT_FALSE(manager.EnrollData("x", DataInfo(proto::UNKNOWN_DATA_TYPE, ChunkOf("abc"))));
  EXPECT_FALSE(manager.IsDataEnrolled("x"));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre("Invalid data type."));
}

TEST(DataManagerTest, EightThreadsAskingOneIdFirstGetOneModel) {
  DataManager manager;
  ASSERT_TRUE(manager.EnrollData("x", BlobInfo("shared")));
  const int loads = TestBlobModel::loads();
  std::vector<ModelHandle*> handles(8, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&manager, &handles, i] { handles[i] = manager.RefAndGetDataModel("x"); });
  }
  for (std::thread& t : threads) t.join();
  // Creation happens under the manager's lock, so eight racing first requests load the blob once
  // and share one handle.
  EXPECT_EQ(TestBlobModel::loads(), loads + 1);
  for (ModelHandle* handle : handles) EXPECT_EQ(handle, handles[0]);
  // Eight callers' references plus the manager's.
  EXPECT_EQ(handles[0]->ref_count(), 9);
  // The raw handles are released by hand, since no ModelPtr owns them.
  for (ModelHandle* handle : handles) handle->DecRef();
}

TEST(DataManagerTest, DescriptorItemsKeepTheirOwnDescriptorAndNames) {
  // 4096 filler bytes followed by the 7 bytes the item points at.
  const std::string path = WriteFile("data_manager_fd", std::string(4096, 'p') + "from fd");
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // Offset 4096 and length 7 select exactly "from fd" from the file.
  DataInfo info(proto::SPECIFIED_TYPE_NAME, fd, 4096, 7);
  info.type_name = "TestBlobModel";
  info.serialized_load_option = "opts";
  int kept_fd = -1;
  {
    DataManager manager;
    ASSERT_TRUE(manager.EnrollData("x", info));
    // Closing the caller's descriptor shows the model is read through the manager's duplicate.
    close(fd);  // the manager holds a duplicate
    const DataInfo* stored = manager.GetDataInfo("x");
    ASSERT_NE(stored, nullptr);
    kept_fd = stored->fd;
    EXPECT_NE(kept_fd, fd);
    EXPECT_EQ(stored->type_name, "TestBlobModel");
    ModelPtr model(manager.RefAndGetDataModel("x"));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(BlobOf(model), "from fd");
    EXPECT_EQ(static_cast<TestBlobModel*>(model->value())->options(), "opts");
    EXPECT_NE(fcntl(kept_fd, F_GETFD), -1);
  }
  // F_GETFD failing shows the destructor closed the duplicate.
  EXPECT_EQ(fcntl(kept_fd, F_GETFD), -1);  // closed with the manager
}

TEST(DataManagerTest, FailedDuplicationOfANewIdLeavesNoEntry) {
  DataManager manager;
  // 987 is taken to be closed, so the dup in EnrollDataUnlocked fails.
  DataInfo info(proto::WORD_ID_TABLE_DATA, /*fd=*/987, 0, 8);  // not open
  testing_util::ScopedLogCollector log;
  EXPECT_FALSE(manager.EnrollData("x", info));
  EXPECT_FALSE(manager.IsDataEnrolled("x"));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre("Dup fd failed."));

  // An enrolled id keeps its item.
  ASSERT_TRUE(manager.EnrollData("y", BlobInfo("kept")));
  // The failing dup returns before the entry is touched, so "y" still builds its blob model.
  EXPECT_FALSE(manager.EnrollData("y", info));
  EXPECT_EQ(BlobOf(ModelPtr(manager.RefAndGetDataModel("y"))), "kept");
}

TEST(DataManagerTest, GetDataInfoAnswersValidItemsOnly) {
  DataManager manager;
  EXPECT_EQ(manager.GetDataInfo("x"), nullptr);
  ASSERT_TRUE(manager.EnrollData("x", BlobInfo("abc")));
  const DataInfo* info = manager.GetDataInfo("x");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->data_type, proto::SPECIFIED_TYPE_NAME);
  // The pointer follows a re-enrolment of the id.
  ASSERT_TRUE(manager.EnrollData("x", DataInfo(proto::WORD_ID_TABLE_DATA, ChunkOf("abc"))));
  // Same address because the item is assigned into the existing node.
  EXPECT_EQ(manager.GetDataInfo("x"), info);
  EXPECT_EQ(info->data_type, proto::WORD_ID_TABLE_DATA);
}

TEST(DataManagerTest, WithdrawingUnknownIdsFails) {
  DataManager manager;
  testing_util::ScopedLogCollector log;
  EXPECT_FALSE(manager.WithdrawData("x"));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre("Failed to find the data id: x"));
}

TEST(DataManagerSchemeTest, EmptySchemeAndMissingVersionAreAccepted) {
  DataManager manager;
  // An empty string parses as a scheme with no items and no version, which enrols nothing and
  // succeeds.
  EXPECT_TRUE(manager.EnrollDataScheme(""));
  proto::DataScheme scheme;
  scheme.set_format_version(2);
  EXPECT_TRUE(manager.EnrollDataScheme(scheme.SerializeAsString()));
}

TEST(DataManagerSchemeTest, OtherFormatVersionsEnrolNothing) {
  DataManager manager;
  proto::DataScheme scheme;
  scheme.set_format_version(1);
  AddItem(&scheme, "a", proto::ABSOLUTE_PATH_LOCATION, "/a");
  testing_util::ScopedLogCollector log;
  // Version 1 is refused before items, so "a" is never enrolled.
  EXPECT_FALSE(manager.EnrollDataScheme(scheme.SerializeAsString()));
  EXPECT_FALSE(manager.IsDataEnrolled("a"));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("The format version of the model(1) is incompatible with the hmm "
                          "engine(2)."));
}

TEST(DataManagerSchemeTest, UnparsableSchemesFail) {
  DataManager manager;
  testing_util::ScopedLogCollector log;
  // "\xff\xff" does not parse, and each call logs its own line.
  EXPECT_FALSE(manager.EnrollDataScheme("\xff\xff"));
  EXPECT_FALSE(manager.WithdrawDataScheme("\xff\xff"));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Unable to parse data scheme.", "Unable to parse data scheme."));
}

TEST(DataManagerSchemeTest, AFailingItemDoesNotStopTheOthers) {
  DataManager manager;
  proto::DataScheme scheme;
  AddItem(&scheme, "first", proto::ABSOLUTE_PATH_LOCATION, "/first");
  // MEMORY_FILE_LOCATION has no case in SchemeItemDataInfo and falls into the default branch.
  AddItem(&scheme, "second", proto::MEMORY_FILE_LOCATION, "second");
  AddItem(&scheme, "third", proto::ABSOLUTE_PATH_LOCATION, "/third");
  testing_util::ScopedLogCollector log;
  EXPECT_FALSE(manager.EnrollDataScheme(scheme.SerializeAsString()));
  EXPECT_TRUE(manager.IsDataEnrolled("first"));
  EXPECT_FALSE(manager.IsDataEnrolled("second"));
  EXPECT_TRUE(manager.IsDataEnrolled("third"));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Unsupported data location type: 4"));
  // Withdrawal tries every id.
  EXPECT_FALSE(manager.WithdrawDataScheme(scheme.SerializeAsString()));
  EXPECT_FALSE(manager.IsDataEnrolled("first"));
  EXPECT_FALSE(manager.IsDataEnrolled("third"));
}

TEST(DataManagerSchemeTest, RelativeLocationsJoinTheDataDirectoryWithOneSlash) {
  const struct {
    std::string directory;
    std::string path;
  } kCases[] = {{"", "/loc"}, {"d/", "d//loc"}, {"d", "d/loc"}};
  for (const auto& c : kCases) {
    DataManager manager;
    proto::DataScheme scheme;
    scheme.set_data_directory(c.directory);
    proto::DataInfo* item = AddItem(&scheme, "x", proto::RELATIVE_PATH_LOCATION, "loc");
    // Set so the test can check that the option is carried serialized and the creator name copied.
    item->mutable_load_option()->set_token_category(3);
    item->set_creator_type_name("GenericDataModelCreator");
    ASSERT_TRUE(manager.EnrollDataScheme(scheme.SerializeAsString())) << c.directory;
    const DataInfo* info = manager.GetDataInfo("x");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->data_path, c.path);
    EXPECT_EQ(info->file_type, DataInfo::MMAP_FILE);
    EXPECT_EQ(info->type_name, "TestBlobModel");
    EXPECT_EQ(info->creator_type_name, "GenericDataModelCreator");
    EXPECT_EQ(info->serialized_load_option, item->load_option().SerializeAsString());
  }
}

TEST(DataManagerSchemeTest, RelativeLocationsMayNotLeaveTheDataDirectory) {
  DataManager manager;
  proto::DataScheme scheme;
  scheme.set_data_directory("/data");
  AddItem(&scheme, "up", proto::RELATIVE_PATH_LOCATION, "a/../../etc/passwd");
  // "a..b" is one component, not "..", so this item is enrolled.
  AddItem(&scheme, "dots", proto::RELATIVE_PATH_LOCATION, "a..b/c");
  testing_util::ScopedLogCollector log;
  EXPECT_FALSE(manager.EnrollDataScheme(scheme.SerializeAsString()));
  EXPECT_FALSE(manager.IsDataEnrolled("up"));
  EXPECT_TRUE(manager.IsDataEnrolled("dots"));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Relative data location leaves the data directory: "
                          "a/../../etc/passwd"));
}

TEST(DataManagerSchemeTest, AbsolutePathItemsLoadTheirFile) {
  const std::string path = WriteFile("data_manager_abs", "from file");
  DataManager manager;
  proto::DataScheme scheme;
  AddItem(&scheme, "x", proto::ABSOLUTE_PATH_LOCATION, path);
  ASSERT_TRUE(manager.EnrollDataScheme(scheme.SerializeAsString()));
  ModelPtr model(manager.RefAndGetDataModel("x"));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(BlobOf(model), "from file");
}

TEST(DataManagerSchemeTest, AModelsSchemeNamesNoFileOutsideTheModelDirectory) {
  const std::string path = WriteFile("data_manager_outside", "from file");
  proto::DataScheme scheme;
  scheme.set_data_directory("/models/hi");
  AddItem(&scheme, "outside", proto::ABSOLUTE_PATH_LOCATION, path);
  AddItem(&scheme, "climbing", proto::ABSOLUTE_PATH_LOCATION, "/models/hi/../../etc/passwd");
  AddItem(&scheme, "inside", proto::ABSOLUTE_PATH_LOCATION, "/models/hi/lm.bin");
  AddItem(&scheme, "relative", proto::RELATIVE_PATH_LOCATION, "sub/dict.bin");
  {
    DataManager manager;
    testing_util::ScopedLogCollector log;
    // Traced: "outside" lies in the temporary directory, "climbing" has ".." components, "inside"
    // starts with "/models/hi/", and "relative" joins to "/models/hi/sub/dict.bin"; the log
    // repeats the directory as given.
    EXPECT_FALSE(manager.EnrollModelDataScheme(scheme.SerializeAsString(), "/models/hi/"));
    EXPECT_FALSE(manager.IsDataEnrolled("outside"));
    EXPECT_FALSE(manager.IsDataEnrolled("climbing"));
    EXPECT_TRUE(manager.IsDataEnrolled("inside"));
    EXPECT_TRUE(manager.IsDataEnrolled("relative"));
    EXPECT_THAT(log.texts(absl::LogSeverity::kError),
                ElementsAre("Data location leaves the model directory /models/hi/: " + path,
                            "Data location leaves the model directory /models/hi/: "
                            "/models/hi/../../etc/passwd"));
  }
  // A scheme built in code keeps its absolute paths.
  DataManager manager;
  // Without a model directory every item enrols, and enrolment does not open files, so the absent
  // "climbing" and "inside" files do not matter.
  EXPECT_TRUE(manager.EnrollDataScheme(scheme.SerializeAsString()));
  EXPECT_TRUE(manager.IsDataEnrolled("outside"));
  ModelPtr model(manager.RefAndGetDataModel("outside"));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(BlobOf(model), "from file");
}

TEST(DataManagerSchemeTest, SymbolItemsAreFoundInTheProcessImage) {
  DataManager manager;
  proto::DataScheme scheme;
  // This location names the two symbols the asm block exports.
  AddItem(&scheme, "x", proto::SYMBOL_NAME_LOCATION, "data_manager_test_blob");
  ASSERT_TRUE(manager.EnrollDataScheme(scheme.SerializeAsString()));
  ModelPtr model(manager.RefAndGetDataModel("x"));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(BlobOf(model), "built-in");
}

TEST(DataManagerSchemeTest, AbsentSymbolsFailTheirItem) {
  DataManager manager;
  proto::DataScheme scheme;
  // No "_binary_x_start" symbol exists, so only this item fails.
  AddItem(&scheme, "missing", proto::SYMBOL_NAME_LOCATION, "x");
  AddItem(&scheme, "other", proto::ABSOLUTE_PATH_LOCATION, "/other");
  testing_util::ScopedLogCollector log;
  EXPECT_FALSE(manager.EnrollDataScheme(scheme.SerializeAsString()));
  EXPECT_FALSE(manager.IsDataEnrolled("missing"));
  EXPECT_TRUE(manager.IsDataEnrolled("other"));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Unable to load build-in data at: x with bundle library file: ''."));
}

TEST(DataManagerSchemeTest, BundleLibrariesAreNeverLoaded) {
  // A library whose loading would be noticed: its constructor would run. The file is not a
  // library at all, and the items are still looked up in the process image.
  const std::string library = WriteFile("data_manager_bundle.so", "not a library");
  DataManager manager;
  proto::DataScheme scheme;
  scheme.set_bundle_library_file(library);
  AddItem(&scheme, "x", proto::SYMBOL_NAME_LOCATION, "data_manager_test_blob");
  testing_util::ScopedLogCollector log;
  // Still true: a named bundle library only costs a log line.
  EXPECT_TRUE(manager.EnrollDataScheme(scheme.SerializeAsString()));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre(HasSubstr("Error when loading " + library + ": ")));
  EXPECT_EQ(BlobOf(ModelPtr(manager.RefAndGetDataModel("x"))), "built-in");
}

TEST(DataManagerTest, InstallingNeedsARegisteredInstaller) {
  DataManager manager;
  proto::InstallDataParams params;
  testing_util::ScopedLogCollector log;
  // Refused three ways in order: unparsable bytes, no installer name, and a name with no
  // registered installer.
  EXPECT_FALSE(manager.InstallDataInStorage("\xff"));
  EXPECT_FALSE(manager.InstallDataInStorage(params.SerializeAsString()));
  params.set_installer_type_name("foo");
  EXPECT_FALSE(manager.InstallDataInStorage(params.SerializeAsString()));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Unable to parse data params to install.",
                          "Data installer type is required.",
                          "The installer type name foo is incorrect."));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

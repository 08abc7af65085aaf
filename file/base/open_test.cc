/*
 * Tests file::Open and the path helpers against fake drivers registered under "/pa/" and "/pb/"
 * for the whole test binary. RecordingDriver logs every path it is asked to open and can be
 * switched to give contradictory answers, which Open must turn into INTERNAL errors. The drivers
 * and their file maps persist across tests, so each test resets the files it relies on. Further
 * tests cover FileCloser and FileRemover ownership, the stat-style calls, per-thread user names,
 * remote-name parsing, search-path lookup and the datadir variable exported by the module
 * initialiser.
 */
#include "file/base/open.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "base/literal_tag.h"
#include "base/vorpex_initializer.h"
#include "file/base/deprecated.h"
#include "file/base/file_closer.h"
#include "file/base/file_factory.h"
#include "file/base/filesystem.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "stats/io/internal/global_state.h"
#include "testing/fake_file_system.h"

namespace {

using ::testing::ElementsAre;

// A driver that records the paths it is asked to open and can misbehave on request.
class RecordingDriver : public file_testing::FakeFileFactory {
 public:
  // Records the path first, so paths answered by the misbehaving modes are logged too. With
  // ok_without_file it reports success without setting *file. With fail_with_file a successful
  // open becomes DATA_LOSS while *file still holds the file, which is also saved in stray.
  absl::Status Open(absl::string_view path, absl::string_view mode, File** file,
                    const file::Options& options) override {
    opened.emplace_back(path);
    if (ok_without_file) return absl::OkStatus();
    absl::Status status = FakeFileFactory::Open(path, mode, file, options);
    if (fail_with_file && status.ok()) {
      stray = *file;
      return absl::DataLossError("half-open");
    }
    return status;
  }

  // Paths in call order, exactly as received; tests clear it before checking it.
  std::vector<std::string> opened;
  bool ok_without_file = false;
  bool fail_with_file = false;
  // The file left behind by the last failure with a file; Open drops it, the test closes it.
  File* stray = nullptr;
};

// Drivers under their own prefixes, for the whole test binary.
RecordingDriver* DriverAt(absl::string_view prefix) {
  // Drivers are never unregistered or deleted, so they outlive every test.
  auto* driver = new RecordingDriver;
  EXPECT_TRUE(FileFactory::RegisterFactoryPrefix(driver, prefix));
  return driver;
}

// The function-local static registers "/pa/" once, on the first call, whichever test makes it.
RecordingDriver* PA() {
  static RecordingDriver* const driver = DriverAt("/pa/");
  return driver;
}

RecordingDriver* PB() {
  static RecordingDriver* const driver = DriverAt("/pb/");
  return driver;
}

// Compares both the code and the exact message; the status is streamed only for diagnostics.
void ExpectStatus(const absl::Status& status, absl::StatusCode code, absl::string_view message) {
  EXPECT_EQ(status.code(), code) << status;
  EXPECT_EQ(status.message(), message);
}

// The files map is keyed by the uncleaned path, so the open succeeds only because the driver gets
// "/pa/b/../c" as written. A failed open leaves f null.
TEST(OpenTest, HandsTheDriverThePathAsGiven) {
  RecordingDriver* driver = PA();
  driver->files = {{"/pa/b/../c", "x"}};
  driver->opened.clear();
  File* f = nullptr;
  ASSERT_TRUE(file::Open("/pa/b/../c", "r", &f, file::Defaults()).ok());
  EXPECT_THAT(driver->opened, ElementsAre("/pa/b/../c"));
  EXPECT_TRUE(f->Close(file::Defaults()).ok());
  EXPECT_TRUE(absl::IsNotFound(file::Open("/pa/none", "r", &f, file::Defaults())));
  EXPECT_EQ(f, nullptr);
}

// PA() is called only to get "/pa/" registered. The refusal must come before PB's driver sees any
// open.
TEST(OpenTest, DotDotMustNotLeaveTheDriver) {
  PA();
  RecordingDriver* other = PB();
  other->opened.clear();
  File* f = nullptr;
  ExpectStatus(file::Open("/pa/../pb/x", "r", &f, file::Defaults()),
               absl::StatusCode::kInvalidArgument,
               "Path \"/pa/../pb/x\" is indefinite: the /../ in the path escapes a file factory.");
  EXPECT_TRUE(other->opened.empty());
}

// Both paths stay under "/pa/", so the driver check passes and only the traversal option rejects
// them. "/pa/x/.." has no "/../" and is caught by its trailing "/..".
TEST(OpenTest, PreventParentTraversal) {
  PA()->files = {{"/pa/x", ""}};
  for (absl::string_view path : {"/pa/../pa/x", "/pa/x/.."}) {
    File* f = nullptr;
    ExpectStatus(file::Open(path, "r", &f, file::PreventParentTraversal()),
                 absl::StatusCode::kInvalidArgument,
                 absl::StrCat("Path \"", path, "\" contains parent traversal."));
  }
}

TEST(OpenTest, PreventParentTraversalOfRelativePaths) {
  File* f = nullptr;
  // "../a" is caught by its leading "../".
  ExpectStatus(file::Open("../a", "r", &f, file::PreventParentTraversal()),
               absl::StatusCode::kInvalidArgument, "Path \"../a\" contains parent traversal.");
  // ".." alone passes the check and reaches the default driver, which does not open directories.
  const absl::Status allowed = file::Open("..", "r", &f, file::PreventParentTraversal());
  EXPECT_EQ(allowed.code(), absl::StatusCode::kFailedPrecondition) << allowed;
  EXPECT_EQ(f, nullptr);
}

// Each misbehaviour flag is reset right after its call, so later tests get a well-behaved driver.
// The second message appends the driver's status as the status library formats it.
TEST(OpenTest, ContradictoryDriverAnswersAreInternalErrors) {
  RecordingDriver* driver = PA();
  driver->files = {{"/pa/x", ""}};
  File* f = nullptr;
  driver->ok_without_file = true;
  ExpectStatus(file::Open("/pa/x", "r", &f, file::Defaults()), absl::StatusCode::kInternal,
               "Open OK but f is null: /pa/x");
  driver->ok_without_file = false;
  driver->fail_with_file = true;
  const absl::Status status = file::Open("/pa/x", "r", &f, file::Defaults());
  driver->fail_with_file = false;
  EXPECT_EQ(status.code(), absl::StatusCode::kInternal);
  EXPECT_EQ(status.message(),
            "Open not OK but f is not null: /pa/x; generic::data_loss: half-open");
  EXPECT_EQ(f, nullptr);
  // Open only nulled its out-parameter, so the file the driver built is still open and must be
  // closed here.
  ASSERT_NE(driver->stray, nullptr);
  EXPECT_TRUE(driver->stray->Close(file::Defaults()).ok());
}

// The death message must contain CHECK_OK's own text, followed by the streamed path and mode.
TEST(OpenDeathTest, OpenOrDie) {
  PA()->files = {{"/pa/x", "x"}};
  File* f = file::OpenOrDie("/pa/x", "r", file::Defaults());
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->Close(file::Defaults()).ok());
  EXPECT_DEATH(file::OpenOrDie("/pa/missing", "r", file::Defaults()),
               "Open\\(filename, mode, &f, options\\) is OK.*Open of '/pa/missing' with mode 'r' "
               "failed.");
}

// ----- Owning handles -----

TEST(FileCloserTest, ClosesWhatItHolds) {
  // Mode "a" appends, so the closed file holds "xy". Moving a FileCloser empties the source. After
  // Close the closer is empty, and a further Close still reports success. release hands back the
  // pointer without closing it, so the test closes f itself.
  RecordingDriver* driver = PA();
  driver->files = {{"/pa/c", "x"}};
  {
    absl::StatusOr<FileCloser> closer = file::MakeFileCloser("/pa/c", "a", file::Defaults());
    ASSERT_TRUE(closer.ok());
    ASSERT_TRUE(*closer);
    EXPECT_EQ((*closer)->Write(absl::Cord("y"), nullptr, file::Defaults()).code(),
              absl::StatusCode::kOk);
    FileCloser moved = std::move(*closer);
    EXPECT_TRUE(*closer == nullptr);
    EXPECT_TRUE(moved != nullptr);
    EXPECT_TRUE(moved.Close(file::Defaults()).ok());
    EXPECT_FALSE(moved);
    EXPECT_TRUE(moved.Close());
  }
  EXPECT_EQ(driver->files["/pa/c"], "xy");
  EXPECT_TRUE(absl::IsNotFound(
      file::MakeFileCloser("/pa/none", "r", file::Defaults()).status()));

  File* f = nullptr;
  ASSERT_TRUE(file::Open("/pa/c", "r", &f, file::Defaults()).ok());
  FileCloser closer(f);
  EXPECT_EQ(closer.release(), f);
  EXPECT_TRUE(f->Close(file::Defaults()).ok());
}

// A file whose close fails (it still ends its life, as every Close must).
class FailingCloseFile : public file_testing::StringFile {
 public:
  using StringFile::StringFile;
  // The base close runs first and its status is dropped, so the file is finished even though
  // ABORTED is returned.
  absl::Status Close(const file::Options& options) override {
    StringFile::Close(options).IgnoreError();
    return absl::AbortedError("close failed");
  }
};

// Remove returns the close's error, yet the path is gone from the map. The scoped remover deletes
// "/pa/r2" when it leaves the block, leaving no files.
TEST(FileRemoverTest, DeletesThePathEvenWhenTheCloseFails) {
  RecordingDriver* driver = PA();
  driver->files = {{"/pa/r1", "1"}, {"/pa/r2", "2"}};
  file::FileRemover remover(new FailingCloseFile("/pa/r1", &driver->files["/pa/r1"]));
  EXPECT_EQ(remover.Remove(file::Defaults()).code(), absl::StatusCode::kAborted);
  EXPECT_EQ(driver->files.count("/pa/r1"), 0u);
  {
    File* f = nullptr;
    ASSERT_TRUE(file::Open("/pa/r2", "r", &f, file::Defaults()).ok());
    file::FileRemover scoped(f, file::Defaults());
  }
  EXPECT_TRUE(driver->files.empty());
}

// ----- Path calls -----

TEST(FileSystemTest, StatExistsSizeDelete) {
  RecordingDriver* driver = PA();
  driver->files = {{"/pa/s", "12345"}};
  EXPECT_TRUE(file::Exists("/pa/s", file::Defaults()).ok());
  EXPECT_TRUE(absl::IsNotFound(file::Exists("/pa/none", file::Defaults())));
  EXPECT_EQ(*file::GetSize("/pa/s", file::Defaults()), 5);
  absl::StatusOr<tech::file::StatProto> stat = file::Stat("/pa/s", file::Defaults());
  ASSERT_TRUE(stat.ok());
  EXPECT_EQ(stat->length(), 5);
  EXPECT_TRUE(file::Delete("/pa/s", file::Defaults()).ok());
  EXPECT_TRUE(driver->files.empty());

  // On a routing failure GetSize sets the out size to -1. The Stat message shows the cleaned
  // "/quob/x" although "/quob//x" was passed.
  int64_t size = 3;
  ExpectStatus(file::GetSize("/quob/x", &size, file::Defaults()),
               absl::StatusCode::kInvalidArgument, "FileFactory not found for file: /quob/x");
  EXPECT_EQ(size, -1);
  ExpectStatus(file::Stat("/quob//x", static_cast<FileStat*>(nullptr), file::Defaults()),
               absl::StatusCode::kInvalidArgument, "FileFactory not found for file: /quob/x");
  ExpectStatus(file::Delete("/quob/x", file::Defaults()), absl::StatusCode::kInvalidArgument,
               "FileFactory not found for file: /quob/x");
  // The fake driver does not provide SetStat, so the call answers UNIMPLEMENTED.
  ExpectStatus(file::SetStat("/pa/s", tech::file::STAT_MODE, {}, file::Defaults()),
               absl::StatusCode::kUnimplemented, "SetStat not supported by file type");
}

// A driver whose every path is a directory.
class DirectoryDriver : public file_testing::FakeFileFactory {
 public:
  using FileFactory::Stat;
  // Reports every path as a directory and leaves the other stat fields unset; the using
  // declaration keeps the base's other Stat overloads visible.
  absl::Status Stat(absl::string_view, tech::file::StatProto* stat,
                    const file::Options&) override {
    if (stat != nullptr) stat->set_file_type(tech::file::DIRECTORY);
    return absl::OkStatus();
  }
};

// GetSize refuses a directory with FAILED_PRECONDITION and sets the size to -1. The prefix is
// unregistered at the end, while the static driver object stays allocated.
TEST(FileSystemTest, SizeOfADirectoryFails) {
  static DirectoryDriver* const driver = new DirectoryDriver;
  ASSERT_TRUE(FileFactory::RegisterFactoryPrefix(driver, "/dirs/"));
  int64_t size = 3;
  ExpectStatus(file::GetSize("/dirs/x", &size, file::Defaults()),
               absl::StatusCode::kFailedPrecondition, "/dirs/x is a directory.");
  EXPECT_EQ(size, -1);
  FileFactory::UnRegisterFactoryPrefix("/dirs/");
}

// Readable passes NOT_FOUND through unchanged but wraps a routing failure in FAILED_PRECONDITION
// with its own prefix.
TEST(FileSystemTest, Readable) {
  PA()->files = {{"/pa/r", ""}};
  EXPECT_TRUE(file::Readable("/pa/r", file::Defaults()).ok());
  ExpectStatus(file::Readable("/pa/none", file::Defaults()), absl::StatusCode::kNotFound,
               "/pa/none not found");
  ExpectStatus(file::Readable("/quob/x", file::Defaults()), absl::StatusCode::kFailedPrecondition,
               "File is not readable: FileFactory 'quob-file' not found while resolving path "
               "'/quob/x'. The application has not been linked against the 'file/quob' library "
               "or InitVorpex() has not been called yet.");
}

// ----- Per-thread user names and legacy helpers -----

TEST(UserNameTest, IsPerThread) {
  // A fresh thread sees the empty name although this thread set "alice". The name is reset at the
  // end, so later tests on this thread start empty.
  EXPECT_EQ(file::GetCurrentThreadUserName(), "");
  file::SetCurrentThreadUserName("alice");
  std::string other_thread_name = "unset";
  std::thread([&] { other_thread_name = file::GetCurrentThreadUserName(); }).join();
  EXPECT_EQ(other_thread_name, "");
  EXPECT_EQ(file::GetCurrentThreadUserName(), "alice");
  file::SetCurrentThreadUserName("");
}

TEST(ParseTollanRemoteNameTest, Table) {
  struct Case {
    absl::string_view path;
    int port;
    std::string want_server, want_file;
  };
  // A port of 4901 comes back as 4903. A host without a port gets the given port appended, unless
  // that port is 0, which leaves the host bare. An explicit port wins over the given one, and a
  // host with no file part yields "".
  const Case cases[] = {
      {"/remote/host:4901/x/y", 0, "host:4903", "/x/y"},
      {"/remote/host/x", 7, "host:7", "/x"},
      {"/remote/host:1/x", 7, "host:1", "/x"},
      {"/remote/host", 0, "host", ""},
  };
  for (const Case& c : cases) {
    std::string server, file_name;
    EXPECT_EQ(ParseTollanRemoteName(c.path, c.port, &server, &file_name), c.want_file);
    EXPECT_EQ(server, c.want_server) << c.path;
    EXPECT_EQ(file_name, c.want_file) << c.path;
  }
  // A path without a host, or outside "/remote", returns "" and leaves server untouched; file_name
  // may be null. With the replacement flag off, port 4901 is kept.
  std::string untouched = "keep";
  EXPECT_EQ(ParseTollanRemoteName("/remote", 0, &untouched, nullptr), "");
  EXPECT_EQ(ParseTollanRemoteName("/other/host/x", 0, &untouched, nullptr), "");
  EXPECT_EQ(untouched, "keep");
  absl::FlagSaver saver;
  absl::SetFlag(&FLAGS_pelrow_replace_kelplet_port, false);
  ParseTollanRemoteName("/remote/h:4901/x", 0, &untouched, nullptr);
  EXPECT_EQ(untouched, "h:4901");
}

// Finds "a" through the search path ":d" in a fresh working directory holding d/a; 0 when found
// there. Run in a child, whose working directory may change.
int FindInSearchPath() {
  // Setup failures return 2 and a wrong result returns 1. The file exists only under d, so the
  // search of ":d" must go past its empty first entry to return the relative "d/a".
  std::string top = testing::TempDir() + "/find_full_path_XXXXXX";
  if (mkdtemp(&top[0]) == nullptr || chdir(top.c_str()) != 0 || mkdir("d", 0700) != 0) return 2;
  if (FILE* f = fopen("d/a", "w")) fclose(f);
  setenv("FIND_FULL_PATH_TEST", ":d", 1);
  const std::string found = FindFullPath("a", "FIND_FULL_PATH_TEST");
  unlink("d/a");
  rmdir("d");
  rmdir(top.c_str());
  return found == "d/a" ? 0 : 1;
}

TEST(FindFullPathDeathTest, TriesEachDirectoryInOrder) {
  // An absolute name comes back unchanged, and an unset variable gives "". The search runs in a
  // child process, so its chdir and setenv do not leak into the other tests.
  EXPECT_EQ(FindFullPath("/abs", "NO_SUCH_VARIABLE_FOR_THIS_TEST"), "/abs");
  EXPECT_EQ(FindFullPath("a", "NO_SUCH_VARIABLE_FOR_THIS_TEST"), "");
  EXPECT_EXIT(std::exit(FindInSearchPath()), testing::ExitedWithCode(0), "");
}

// ----- The "file" module initialiser -----

class Collector : public ExpVarFormatter {
 public:
  // Only the ExportedVariableList overload records anything: it prints the variable into a string
  // sink, keeps the text and returns true.
  Collector() : ExpVarFormatter(ExportedVariableList::kEmitValues) {}
  bool Add(const expvar::VariableProto*) override { return false; }
  void AddNotFound(const std::string&) override {}
  bool Add(ExportedVariableList* variable) override {
    struct Sink : NUVIOx_strings::ByteSink {
      void Append(const char* data, size_t n) override { text.append(data, n); }
      std::string text;
    } sink;
    variable->PrintMe(&sink);
    printed.push_back(sink.text);
    return true;
  }
  std::vector<std::string> printed;
};

TEST(FileModuleTest, ExportsTheDataDirectory) {
  // Running the "module" initialisers registers "datadir". The value is read from the flag at
  // sweep time, so changing the flag changes the output. A value with a space and quotes prints
  // quoted with its inner quotes dropped, while "." prints bare. FlagSaver restores the flag
  // afterwards.
  VorpexInitializer::RunInitializers(base::internal::LiteralTag(), "module");
  absl::FlagSaver saver;
  absl::SetFlag(&FLAGS_datadir, "/data dir/\"x\"");
  Collector collector;
  std::vector<std::string> missing;
  EXPECT_EQ(expvar::internal::GlobalState::Get()->SweepExportedVariableListNames(
                &collector, {"datadir"}, false, &missing),
            1);
  EXPECT_THAT(collector.printed, ElementsAre("\"/data dir/x\""));
  absl::SetFlag(&FLAGS_datadir, ".");
  collector.printed.clear();
  expvar::internal::GlobalState::Get()->SweepExportedVariableListNames(&collector, {"datadir"},
                                                                      false, &missing);
  EXPECT_THAT(collector.printed, ElementsAre("."));
}

}  // namespace

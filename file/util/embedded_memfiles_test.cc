/*
 * Tests EmbeddedMemfiles and RegisteredMemFile against the in-memory store. The tests cover
 * several behaviours: registrations last as long as their owner, roots must pass the "/memfile"
 * prefix test, and an empty table adds nothing. Open handles outlive unregistration, and the store
 * cleans the names it is given. The fixture runs the module initializers once per suite, before
 * any test uses the store.
 */
#include "file/util/embedded_memfiles.h"

#include <memory>
#include <string>

#include "absl/log/scoped_mock_log.h"
#include "absl/status/status.h"
#include "absl/strings/cord.h"
#include "base/literal_tag.h"
#include "base/vorpex_initializer.h"
#include "file/base/file.h"
#include "file/base/open.h"
#include "file/base/options.h"
#include "file/memfile/file_toc.h"
#include "file/memfile/memfile.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/file_handles.h"

namespace {

using ::testing::_;
using ::testing::IsNull;
using ::testing::NotNull;
using ::file_testing::FilePtr;
using ::file_testing::OpenOrNull;
using ::file_testing::ReadAll;

// Two entries followed by the null-name terminator; each size is the byte length of the data.
const FileToc kToc[] = {{"x/y.txt", "why", 3, {}}, {"z", "zed", 3, {}}, {nullptr, nullptr, 0, {}}};

class EmbeddedMemfilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    VorpexInitializer::RunInitializers(base::internal::LiteralTag(), "module");
  }
};

TEST_F(EmbeddedMemfilesTest, ImportLastsAsLongAsTheObject) {
  {
    EmbeddedMemfiles files;
    ASSERT_TRUE(files.Import(kToc, "/memfile/emb"));
    FilePtr file = OpenOrNull("/memfile/emb/x/y.txt");
    ASSERT_THAT(file, NotNull());
    EXPECT_EQ(ReadAll(file.get()), "why");
    EXPECT_THAT(OpenOrNull("/memfile/emb/z"), NotNull());
  }
  File* file = nullptr;
  // The object's scope has ended, so its destructor has removed the name and a new open reports
  // NotFound with the full path.
  EXPECT_EQ(file::Open("/memfile/emb/x/y.txt", "r", &file, file::Defaults()),
            absl::NotFoundError("File not found: /memfile/emb/x/y.txt"));
}

TEST_F(EmbeddedMemfilesTest, ImportAtTheStoreRoot) {
  EmbeddedMemfiles files;
  // The bare store root passes the prefix test, and entries join directly under it.
  ASSERT_TRUE(files.Import(kToc, "/memfile"));
  EXPECT_THAT(OpenOrNull("/memfile/x/y.txt"), NotNull());
}

TEST_F(EmbeddedMemfilesTest, RootMustBeUnderMemfile) {
  const size_t before = ListMemFiles().size();
  absl::ScopedMockLog log(absl::MockLogDefault::kIgnoreUnexpected);
  EXPECT_CALL(log, Log(absl::LogSeverity::kError, _,
                       "Embedded memfile path not anchored at /memfile:/data"));
  log.StartCapturingLogs();
  EmbeddedMemfiles files;
  EXPECT_FALSE(files.Import(kToc, "/data"));
  // "/mem" is shorter than the prefix and fails too; kIgnoreUnexpected lets its log line through
  // without a matching expectation.
  EXPECT_FALSE(files.Import(kToc, "/mem"));
  EXPECT_EQ(ListMemFiles().size(), before);
}

TEST_F(EmbeddedMemfilesTest, PrefixTestLooksAtEightBytesOnly) {
  EmbeddedMemfiles files;
  // "/memfilex" starts with the 8 bytes "/memfile", so it is accepted; the entry "z" is then
  // reachable as "/memfile/x/z".
  ASSERT_TRUE(files.Import(kToc, "/memfilex"));
  EXPECT_THAT(OpenOrNull("/memfile/x/z"), NotNull());
}

TEST_F(EmbeddedMemfilesTest, EmptyTableImportsNothing) {
  static const FileToc kEmpty[] = {{nullptr, nullptr, 0, {}}};
  const size_t before = ListMemFiles().size();
  EmbeddedMemfiles files;
  EXPECT_TRUE(files.Import(kEmpty, "/memfile/none"));
  EXPECT_EQ(ListMemFiles().size(), before);
}

TEST_F(EmbeddedMemfilesTest, OpenFilesStayReadableAfterDestruction) {
  auto files = std::make_unique<EmbeddedMemfiles>();
  ASSERT_TRUE(files->Import(kToc, "/memfile/gone", ALLOW_MMAP));
  FilePtr file = OpenOrNull("/memfile/gone/z");
  ASSERT_THAT(file, NotNull());
  // Destroying the set unregisters the name while the handle is still open; the handle still reads
  // "zed", but a fresh open fails.
  files.reset();
  EXPECT_EQ(ReadAll(file.get()), "zed");
  EXPECT_THAT(OpenOrNull("/memfile/gone/z"), IsNull());
}

TEST_F(EmbeddedMemfilesTest, RegisteredMemFileUnregistersItsName) {
  {
    // The object keeps the name as given, double slash included, while the store answers to the
    // cleaned path.
    RegisteredMemFile registered("/memfile/one//two", "2", DISALLOW_MMAP);
    EXPECT_EQ(registered.name(), "/memfile/one//two");
    EXPECT_THAT(OpenOrNull("/memfile/one/two"), NotNull());
  }
  EXPECT_THAT(OpenOrNull("/memfile/one/two"), IsNull());
}

}  // namespace

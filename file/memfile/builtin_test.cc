/*
 * Tests the built-in table machinery: the table the build generates from the test data directory,
 * its registration at start-up under "memfile_test", and direct calls to RegisterBuiltInFile with
 * a hand-written table, an empty table and a null table. Every test relies on the suite set-up
 * having run the module initialisers, which create the store.
 */
#include "file/memfile/builtin.h"

#include <memory>
#include <string>

#include "absl/log/scoped_mock_log.h"
#include "absl/strings/cord.h"
#include "base/literal_tag.h"
#include "base/vorpex_initializer.h"
#include "file/base/file.h"
#include "file/base/open.h"
#include "file/base/options.h"
#include "file/memfile/file_toc.h"
#include "file/memfile/memfile.h"
#include "file/memfile/memfile_testdata.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/file_handles.h"
#include "strings/memblock.h"

namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::NotNull;
using ::file_testing::FilePtr;
using ::file_testing::OpenOrNull;
using ::file_testing::ReadAll;

class BuiltInFileTest : public ::testing::Test {
 protected:
  // Runs the "module" initialisers once for the suite, so the store exists before any registration
  // or open below.
  static void SetUpTestSuite() {
    VorpexInitializer::RunInitializers(base::internal::LiteralTag(), "module");
  }
};

TEST_F(BuiltInFileTest, GeneratedTableHoldsTheDataDirectory) {
  // Four data files; the all-zero end entry is not counted by the size function.
  ASSERT_EQ(memfile_testdata_size(), 4u) << "dot files are left out";
  const FileToc* toc = memfile_testdata_create();
  std::vector<std::string> names;
  for (const FileToc* entry = toc; entry->name != nullptr; ++entry) names.push_back(entry->name);
  EXPECT_THAT(names, ElementsAre("bin/bytes.bin", "empty.txt", "hello.txt", "rules/quotes.txt"));
  // toc[4] is the end entry, just past the four counted ones.
  EXPECT_EQ(toc[4].data, nullptr);
  EXPECT_EQ(toc[4].size, 0u);

  EXPECT_EQ(std::string(toc[0].data, toc[0].size), std::string("\0" "123\377\001\n9\\?", 10))
      << "binary bytes, a NUL and escapes survive";
  // Reads one byte past size, which the table format guarantees is a NUL.
  EXPECT_EQ(toc[0].data[toc[0].size], '\0') << "a NUL byte follows the data";
  EXPECT_EQ(toc[1].size, 0u);
  EXPECT_EQ(std::string(toc[3].data, toc[3].size),
            "say \"hi\" \\ ok \?\?= done\tTAB\n# comment\r\nlast");
  // MD5 of "hello world\n".
  static const unsigned char kHelloDigest[16] = {0x6f, 0x59, 0x02, 0xac, 0x23, 0x70,
                                                 0x24, 0xbd, 0xd0, 0xc1, 0x76, 0xcb,
                                                 0x93, 0x06, 0x3d, 0xc4};
  // Compares the digest stored for hello.txt byte for byte against the known digest.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(toc[2].digest), 16),
            std::string(reinterpret_cast<const char*>(kHelloDigest), 16));
}

TEST_F(BuiltInFileTest, GeneratedTableIsRegisteredAtStartUp) {
  FilePtr hello = OpenOrNull("/memfile/memfile_test/hello.txt");
  ASSERT_THAT(hello, NotNull());
  EXPECT_EQ(ReadAll(hello.get(), file::PartialRead()), "hello world\n");
  FilePtr rules = OpenOrNull("/memfile/memfile_test/rules/quotes.txt");
  ASSERT_THAT(rules, NotNull());
  EXPECT_THAT(ReadAll(rules.get(), file::PartialRead()), HasSubstr("# comment\r\n"));
  FilePtr empty = OpenOrNull("/memfile/memfile_test/empty.txt");
  ASSERT_THAT(empty, NotNull());
  // An empty data file still registers and opens, with size zero.
  EXPECT_EQ(empty->Size(), 0);
}

TEST_F(BuiltInFileTest, RegistersUnderThePrefixWithViews) {
  static const char kData[] = "\x08\x01";
  // A hand-built table needs the null-named end entry, or the loop in RegisterBuiltInFile would
  // run past the array.
  static const FileToc kToc[] = {{"a/b.binarypb", kData, 2, {}}, {nullptr, nullptr, 0, {}}};
  // The trailing slash in the prefix does not double up in the registered path opened below.
  file::memfile::RegisterBuiltInFile("translit/", kToc);
  FilePtr file = OpenOrNull("/memfile/translit/a/b.binarypb");
  ASSERT_THAT(file, NotNull());
  std::unique_ptr<NUVIOx_strings::MemBlock> view(file->TryMMap(0, 2));
  ASSERT_THAT(view, NotNull());
  // The view's pointer equals kData, so the bytes were copied neither at registration nor by
  // TryMMap.
  EXPECT_EQ(view->data(), kData) << "built-in files are views of the table's bytes";
}

TEST_F(BuiltInFileTest, EmptyTableLogsOnlyThePrefix) {
  static const FileToc kEmpty[] = {{nullptr, nullptr, 0, {}}};
  const size_t before = ListMemFiles().size();
  // Disallowing unexpected logs makes any per-entry message fail the test, so only the prefix line
  // may appear.
  absl::ScopedMockLog log(absl::MockLogDefault::kDisallowUnexpected);
  EXPECT_CALL(log, Log(absl::LogSeverity::kInfo, _, "Registering prefix: /memfile/nothing"));
  log.StartCapturingLogs();
  file::memfile::RegisterBuiltInFile("nothing", kEmpty);
  log.StopCapturingLogs();
  // The store's list is unchanged, since the loop stops at the end entry at once.
  EXPECT_EQ(ListMemFiles().size(), before);
}

TEST_F(BuiltInFileTest, NullTableStops) {
  // The death message matches the CHECK's condition text.
  EXPECT_DEATH(file::memfile::RegisterBuiltInFile("x", nullptr), "toc != nullptr");
}

}  // namespace

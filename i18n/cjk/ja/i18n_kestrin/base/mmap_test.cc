/*
 * Checks Mmap against real files in the test temp directory. The whole file is mapped, writes
 * through a read-write mapping reach the file, each failure logs exactly one warning and leaves
 * nothing mapped, and a new Open replaces or clears the old mapping.
 */
#include "i18n/cjk/ja/i18n_kestrin/base/mmap.h"

#include <unistd.h>

#include <fstream>
#include <string>

#include "absl/base/log_severity.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

namespace i18n_kestrin {
namespace {

using ::testing::ElementsAre;

class MmapTest : public ::testing::Test {
 protected:
  // Writes `contents` to a fresh file and returns its path.
  std::string WriteFile(const std::string& name, const std::string& contents) {
    const std::string path = absl::StrCat(::testing::TempDir(), "/mmap_test_", getpid(), "_", name);
    // The temporary stream is flushed and closed at the end of the statement, before the path is
    // returned.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    return path;
  }

  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(MmapTest, MapsTheWholeFileReadOnly) {
  const std::string path = WriteFile("whole", "hello");
  Mmap mmap;
  // A view that is not followed by a NUL: only its own bytes name the file.
  const std::string padded = path + "XYZ";
  ASSERT_TRUE(mmap.Open(absl::string_view(padded).substr(0, path.size()), "r"));
  EXPECT_EQ(std::string(mmap.mapped(), mmap.mapped_size()), "hello");
  mmap.Close();
  EXPECT_EQ(mmap.mapped(), nullptr);
  EXPECT_EQ(mmap.mapped_size(), 0);
}

TEST_F(MmapTest, ReadWriteMappingWritesThroughToTheFile) {
  const std::string path = WriteFile("rw", "abc");
  {
    Mmap mmap;
    ASSERT_TRUE(mmap.Open(path, "r+"));
    // The mapping is dropped when mmap leaves the scope, before the file is read back.
    mmap.mapped()[1] = 'X';
  }
  EXPECT_EQ(ReadFile(path), "aXc");
}

TEST_F(MmapTest, FailuresLogOneWarningAndMapNothing) {
  const std::string empty = WriteFile("empty", "");
  const std::string missing = absl::StrCat(::testing::TempDir(), "/mmap_test_missing_", getpid());
  struct Case {
    std::string file;
    std::string mode;
    std::string warning;
  };
  // Each case stops Open at a different step: the mode check, open, and mmap of an empty file.
  const std::vector<Case> cases = {
      {empty, "w", "unknown open mode: w"},
      {missing, "r", "open failed: " + missing},
      {empty, "r", "mmap() failed: " + empty},
  };
  for (const Case& c : cases) {
    Mmap mmap;
    // A collector is made for each case, so each case's warnings are counted on their own.
    testing_util::ScopedLogCollector log;
    EXPECT_FALSE(mmap.Open(c.file, c.mode));
    EXPECT_THAT(log.texts(absl::LogSeverity::kWarning), ElementsAre(c.warning));
    EXPECT_EQ(mmap.mapped(), nullptr);
    EXPECT_EQ(mmap.mapped_size(), 0);
  }
}

TEST_F(MmapTest, SecondOpenDropsTheFirstMappingEvenWhenItFails) {
  const std::string first = WriteFile("first", "first");
  const std::string second = WriteFile("second", "2nd");
  Mmap mmap;
  ASSERT_TRUE(mmap.Open(first, "r"));
  ASSERT_TRUE(mmap.Open(second, "r"));
  EXPECT_EQ(std::string(mmap.mapped(), mmap.mapped_size()), "2nd");
  // The third Open fails at open, after its Close has already dropped the second mapping.
  EXPECT_FALSE(mmap.Open(absl::StrCat(::testing::TempDir(), "/mmap_test_none_", getpid()), "r"));
  EXPECT_EQ(mmap.mapped(), nullptr);
  EXPECT_EQ(mmap.mapped_size(), 0);
}

}  // namespace
}  // namespace i18n_kestrin

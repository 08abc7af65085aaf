/*
 * Tests CreateStatusFile with a fresh temporary directory per test, covering an unset variable, a
 * successful write and a directory that does not exist. Each test leaves no files or environment
 * setting behind.
 */
#include "base/task_status.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "gtest/gtest.h"

namespace {

// Points VORPEX_STATUS_DIR at a fresh directory (or unsets it) for one test.
class StatusDirTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TEST_TMPDIR");
    directory_ = std::string(tmp != nullptr ? tmp : "/tmp") + "/task_status_XXXXXX";
    // mkdtemp replaces the XXXXXX in place, which is why it needs the writable data() buffer; a
    // failure stops the test.
    ASSERT_NE(mkdtemp(directory_.data()), nullptr);
  }
  // Both file names are removed first, because rmdir only removes an empty directory.
  void TearDown() override {
    unlink((directory_ + "/STATUS").c_str());
    unlink((directory_ + "/STATUS.new").c_str());
    rmdir(directory_.c_str());
    unsetenv("VORPEX_STATUS_DIR");
  }
  bool Exists(const std::string& name) const {
    struct stat info;
    return stat((directory_ + "/" + name).c_str(), &info) == 0;
  }

  std::string directory_;
};

TEST_F(StatusDirTest, UnsetDirectoryDoesNothing) {
  unsetenv("VORPEX_STATUS_DIR");
  EXPECT_TRUE(base::TaskStatus::CreateStatusFile("ignored", false));
  EXPECT_FALSE(Exists("STATUS"));
}

TEST_F(StatusDirTest, WritesStatusFileAtomically) {
  setenv("VORPEX_STATUS_DIR", directory_.c_str(), 1);
  EXPECT_TRUE(base::TaskStatus::CreateStatusFile("task failed", true));
  std::ifstream in(directory_ + "/STATUS");
  std::stringstream contents;
  contents << in.rdbuf();
  // Without a debug stack-trace hook, no link is added.
  EXPECT_EQ(contents.str(), "task failed");
  // After the rename the temporary file must be gone.
  EXPECT_FALSE(Exists("STATUS.new"));
}

TEST_F(StatusDirTest, UnwritableDirectoryFails) {
  const std::string missing = directory_ + "/missing";
  setenv("VORPEX_STATUS_DIR", missing.c_str(), 1);
  // A sentinel errno checks that the failing call hands errno back unchanged.
  errno = 1234;
  EXPECT_FALSE(base::TaskStatus::CreateStatusFile("x", false));
  EXPECT_EQ(errno, 1234);
  EXPECT_FALSE(Exists("missing/STATUS"));
}

}  // namespace

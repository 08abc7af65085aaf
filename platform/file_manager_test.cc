/*
 * Exercises NVOFileManager's directory creation, atomic writes, listing, moves, replacement and
 * removal, plus VPUUserDefaults persistence and the platform settings. The fixture makes a fresh
 * directory under /tmp in SetUp, hands out paths beneath it, and removes the whole tree in
 * TearDown, so each test starts empty and leaves nothing behind. The cross-file-system tests make
 * their own /dev/shm directory, skip when it cannot be made, and remove it themselves. Several
 * tests list the root afterwards to show that no temporary, staging or set-aside item remains.
 */
#include "platform/file_manager.h"

#include <sys/stat.h>

#include <string>

#include "absl/strings/str_cat.h"
#include "gtest/gtest.h"
#include "platform/settings.h"
#include "platform/user_defaults.h"
#include "testing/scoped_log_collector.h"

namespace {

class FileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so pattern itself becomes the created
    // directory's path; that is why it must be a writable char array, not a literal.
    char pattern[] = "/tmp/nvo_file_manager_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  // Removes the whole tree under root_, whatever a failed test left; the error is not reported.
  void TearDown() override { NVOFileManager::removeItemIfExistsAtURL(root_, nullptr); }

  std::string Path(const std::string& name) { return absl::StrCat(root_, "/", name); }

  std::string root_;
};

TEST_F(FileManagerTest, CreateWriteListAndRemove) {
  NVOErrorPtr error;
  ASSERT_TRUE(NVOFileManager::createDirectoryAtURL(Path("a/b/c"), true, &error));
  EXPECT_TRUE(NVOFileManager::createDirectoryAtURL(Path("a/b/c"), true, &error));
  // Without intermediates the missing parent x makes creation fail and report an error in the file
  // domain.
  EXPECT_FALSE(NVOFileManager::createDirectoryAtURL(Path("x/y"), false, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->domain(), NVOFileErrorDomain);

  ASSERT_TRUE(NVOFileManager::writeData("one", Path("a/file"), true, nullptr));
  // The second atomic write replaces the first, so the read-back shows only the new contents.
  ASSERT_TRUE(NVOFileManager::writeData("two", Path("a/file"), true, nullptr));
  EXPECT_EQ(NVOFileManager::contentsAtPath(Path("a/file"), nullptr), "two");

  auto entries = NVOFileManager::contentsOfDirectoryAtURL(Path("a"), nullptr);
  ASSERT_TRUE(entries.has_value());
  // The listing holds exactly b and file, so the atomic writes left no temporary beside the
  // target; the checks below rely on entries coming in name order.
  ASSERT_EQ(entries->size(), 2u) << "no temporary file may stay behind";
  EXPECT_EQ((*entries)[0].name, "b");
  EXPECT_TRUE((*entries)[0].isDirectory);
  EXPECT_EQ((*entries)[1].name, "file");
  EXPECT_FALSE((*entries)[1].isDirectory);

  EXPECT_FALSE(NVOFileManager::contentsOfDirectoryAtURL(Path("missing"), &error).has_value());

  // Returns true for a directory that still has entries, yet leaves it in place.
  EXPECT_TRUE(NVOFileManager::removeEmptyDirectoryAtURL(Path("a/b"), nullptr));
  EXPECT_TRUE(NVOFileManager::isFileReachableAtURL(Path("a/b")))
      << "a directory with entries stays";
  EXPECT_TRUE(NVOFileManager::removeEmptyDirectoryAtURL(Path("a/b/c"), nullptr));
  EXPECT_FALSE(NVOFileManager::isFileReachableAtURL(Path("a/b/c")));

  // Removal is recursive: a still holds b and file.
  EXPECT_TRUE(NVOFileManager::removeItemIfExistsAtURL(Path("a"), nullptr));
  EXPECT_FALSE(NVOFileManager::isFileReachableAtURL(Path("a")));
  EXPECT_TRUE(NVOFileManager::removeItemIfExistsAtURL(Path("a"), nullptr)) << "absent is success";
}

// A move onto an existing name fails with EEXIST and leaves both items; a move to a free name
// carries the directory with its contents.
TEST_F(FileManagerTest, MoveRefusesExistingDestination) {
  ASSERT_TRUE(NVOFileManager::createDirectoryAtURL(Path("from"), false, nullptr));
  ASSERT_TRUE(NVOFileManager::writeData("x", Path("from/f"), false, nullptr));
  ASSERT_TRUE(NVOFileManager::createDirectoryAtURL(Path("to"), false, nullptr));
  NVOErrorPtr error;
  EXPECT_FALSE(NVOFileManager::moveItemFromURL(Path("from"), Path("to"), &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), EEXIST);
  ASSERT_TRUE(NVOFileManager::moveItemFromURL(Path("from"), Path("moved"), &error));
  EXPECT_EQ(NVOFileManager::contentsAtPath(Path("moved/f"), nullptr), "x");
  EXPECT_FALSE(NVOFileManager::isFileReachableAtURL(Path("from")));
}

TEST_F(FileManagerTest, MoveAcrossFileSystemsEndsInRename) {
  // /dev/shm is a tmpfs on Linux; when it is the same file system as /tmp the plain rename runs.
  char pattern[] = "/dev/shm/nvo_move_test_XXXXXX";
  if (mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no /dev/shm";
  const std::string source = pattern;
  ASSERT_TRUE(NVOFileManager::createDirectoryAtURL(source + "/dir/sub", true, nullptr));
  ASSERT_TRUE(NVOFileManager::writeData("payload", source + "/dir/sub/f", false, nullptr));
  NVOErrorPtr error;
  ASSERT_TRUE(NVOFileManager::moveItemFromURL(source + "/dir", Path("dir"), &error))
      << error->description();
  EXPECT_EQ(NVOFileManager::contentsAtPath(Path("dir/sub/f"), nullptr), "payload");
  EXPECT_FALSE(NVOFileManager::isFileReachableAtURL(source + "/dir"));
  auto entries = NVOFileManager::contentsOfDirectoryAtURL(root_, nullptr);
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(entries->size(), 1u) << "no staging copy may stay behind";
  NVOFileManager::removeItemIfExistsAtURL(source, nullptr);
}

// replaceItemAtURL puts the contents of new at model; the old contents of model disappear and new
// no longer exists as its own entry.
TEST_F(FileManagerTest, ReplaceSwapsTheNewItemInAndRemovesTheOld) {
  ASSERT_TRUE(NVOFileManager::createDirectoryAtURL(Path("model/dict"), true, nullptr));
  ASSERT_TRUE(NVOFileManager::writeData("old", Path("model/dict/old"), false, nullptr));
  ASSERT_TRUE(NVOFileManager::createDirectoryAtURL(Path("new/dict"), true, nullptr));
  ASSERT_TRUE(NVOFileManager::writeData("new", Path("new/dict/f"), false, nullptr));
  NVOErrorPtr error;
  ASSERT_TRUE(NVOFileManager::replaceItemAtURL(Path("model"), Path("new"), &error))
      << error->description();
  EXPECT_EQ(NVOFileManager::contentsAtPath(Path("model/dict/f"), nullptr), "new");
  EXPECT_FALSE(NVOFileManager::isFileReachableAtURL(Path("model/dict/old")));
  auto entries = NVOFileManager::contentsOfDirectoryAtURL(root_, nullptr);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 1u) << "the old item must be gone";
  EXPECT_EQ((*entries)[0].name, "model");

  // Nothing to replace: a move.
  ASSERT_TRUE(NVOFileManager::createDirectoryAtURL(Path("other"), false, nullptr));
  // With no item at the destination, replacing simply moves other to absent.
  ASSERT_TRUE(NVOFileManager::replaceItemAtURL(Path("absent"), Path("other"), &error));
  EXPECT_TRUE(NVOFileManager::isFileReachableAtURL(Path("absent")));
  EXPECT_FALSE(NVOFileManager::isFileReachableAtURL(Path("other")));

  // No replacement: the old item stays.
  EXPECT_FALSE(NVOFileManager::replaceItemAtURL(Path("model"), Path("missing"), &error));
  ASSERT_NE(error, nullptr);
  // A missing replacement reports ENOENT and leaves model with what the first replacement put
  // there.
  EXPECT_EQ(error->code(), ENOENT);
  EXPECT_EQ(NVOFileManager::contentsAtPath(Path("model/dict/f"), nullptr), "new");
}

// Names on two file systems cannot be exchanged: the old item goes aside and is removed after
// the copy is in place.
TEST_F(FileManagerTest, ReplaceAcrossFileSystems) {
  // Here the replacement comes from /dev/shm; afterwards the old contents and the source are gone
  // and only model is left in root_.
  char pattern[] = "/dev/shm/nvo_replace_test_XXXXXX";
  if (mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no /dev/shm";
  const std::string source = pattern;
  ASSERT_TRUE(NVOFileManager::writeData("payload", source + "/f", false, nullptr));
  ASSERT_TRUE(NVOFileManager::createDirectoryAtURL(Path("model"), false, nullptr));
  ASSERT_TRUE(NVOFileManager::writeData("old", Path("model/old"), false, nullptr));
  NVOErrorPtr error;
  ASSERT_TRUE(NVOFileManager::replaceItemAtURL(Path("model"), source, &error))
      << error->description();
  EXPECT_EQ(NVOFileManager::contentsAtPath(Path("model/f"), nullptr), "payload");
  EXPECT_FALSE(NVOFileManager::isFileReachableAtURL(Path("model/old")));
  EXPECT_FALSE(NVOFileManager::isFileReachableAtURL(source));
  auto entries = NVOFileManager::contentsOfDirectoryAtURL(root_, nullptr);
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(entries->size(), 1u) << "nothing may stay aside";
  NVOFileManager::removeItemIfExistsAtURL(source, nullptr);
}

// Values persist through the JSON file at path: each VPUUserDefaults opened on it sees what
// earlier ones stored or removed, and an empty string is stored as a value distinct from no value.
TEST_F(FileManagerTest, UserDefaultsPersistAndSurviveDamage) {
  const std::string path = Path("defaults/user_defaults.json");
  {
    // The defaults directory does not exist yet; the later reread finds the values, so storing
    // must create it.
    VPUUserDefaults defaults(path);
    EXPECT_EQ(defaults.objectForKey("k"), std::nullopt);
    EXPECT_TRUE(defaults.setObject("v", "k"));
    EXPECT_TRUE(defaults.setObject("", "empty"));
  }
  {
    VPUUserDefaults reread(path);
    EXPECT_EQ(reread.objectForKey("k"), "v");
    EXPECT_EQ(reread.objectForKey("empty"), "");
    EXPECT_TRUE(reread.removeObjectForKey("k"));
  }
  EXPECT_EQ(VPUUserDefaults(path).objectForKey("k"), std::nullopt);

  // Each content is unusable as defaults: broken JSON, an array, a number as value, an empty file.
  // Reading it logs an error without failing, and storing afterwards writes a file that rereads
  // correctly.
  for (const char* damage : {"{not json", "[1,2]", "{\"k\": 7}", ""}) {
    ASSERT_TRUE(NVOFileManager::writeData(damage, path, false, nullptr));
    testing_util::ScopedLogCollector log;
    VPUUserDefaults damaged(path);
    EXPECT_EQ(damaged.objectForKey("empty"), std::nullopt) << damage;
    EXPECT_FALSE(log.texts(absl::LogSeverity::kError).empty()) << damage;
    EXPECT_TRUE(damaged.setObject("new", "k"));
    EXPECT_EQ(VPUUserDefaults(path).objectForKey("k"), "new");
  }
}

// Settings are process-wide, so they are saved first and restored at the end.
TEST(SettingsTest, DefaultsAndPrivateTemporaryDirectory) {
  const NVOPlatformSettings saved = NVOGetPlatformSettings();
  // With only the first field given, the resource directory is derived as its resources
  // subdirectory, and the application support directory is that field itself.
  NVOSetPlatformSettings({"/data/app", "", "", ""});
  EXPECT_EQ(NVOGetPlatformSettings().resourceDirectory, "/data/app/resources");
  EXPECT_EQ(NVOFileManager::applicationSupportDirectoryURL(), "/data/app");
  NVOSetPlatformSettings(NVOPlatformSettings());
  const std::string temporary = NVOTemporaryDirectory();
  ASSERT_FALSE(temporary.empty());
  struct stat info;
  ASSERT_EQ(stat(temporary.c_str(), &info), 0);
  // The temporary directory is private to its owner (mode 0700), and a second call returns the
  // same path.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(NVOTemporaryDirectory(), temporary);
  NVOSetPlatformSettings(saved);
}

}  // namespace

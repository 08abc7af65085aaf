/*
 * Tests the lookups against a fake directory installed through SetDirectoryCallsForTesting. It
 * checks results, how many directory calls are made and which buffer sizes are offered. Each
 * fixture test starts with reset fake state and empty caches. Afterwards it restores the system
 * calls and the flag values, so cached answers and changed timeouts do not leak between tests. One
 * test outside the fixture asks the real system about root.
 */
#include "base/user_names.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "gtest/gtest.h"

namespace {

using user_names_internal::DirectoryCalls;

// A directory with two users, "alice" (1001) and "bob" (1002), whose entries need
// `needed_buffer` bytes. Counts its calls and remembers the buffer sizes it was given.
struct FakeDirectory {
  // Static inline so the plain function pointers in kFakeCalls can reach the state; SetUp resets
  // all three.
  static inline int calls = 0;
  static inline size_t needed_buffer = 64;
  static inline std::vector<size_t> sizes;

  static int FillUser(const char* name, uid_t uid, passwd* entry, char* buffer, size_t size,
                      passwd** result) {
    ++calls;
    sizes.push_back(size);
    *result = nullptr;
    // Answers ERANGE with a null result until the offered size reaches needed_buffer, so the code
    // under test must retry with a larger buffer.
    if (size < needed_buffer) return ERANGE;
    std::strcpy(buffer, name);
    std::memset(entry, 0, sizeof(*entry));
    entry->pw_name = buffer;
    entry->pw_uid = uid;
    *result = entry;
    return 0;
  }
  static int Getpwuid(uid_t uid, passwd* entry, char* buffer, size_t size, passwd** result) {
    if (uid == 1001) return FillUser("alice", 1001, entry, buffer, size, result);
    if (uid == 1002) return FillUser("bob", 1002, entry, buffer, size, result);
    // Unknown uids answer 0 with a null result, which the lookup treats as no such entry.
    ++calls;
    *result = nullptr;
    return 0;
  }
  static int Getpwnam(const char* name, passwd* entry, char* buffer, size_t size,
                      passwd** result) {
    // Only alice is known by name; bob can be found by uid alone.
    if (std::strcmp(name, "alice") == 0) return Getpwuid(1001, entry, buffer, size, result);
    ++calls;
    *result = nullptr;
    return 0;
  }
  // Ignores the size, so group lookups never see ERANGE.
  static int Getgrgid(gid_t gid, group* entry, char* buffer, size_t /*size*/, group** result) {
    ++calls;
    *result = nullptr;
    if (gid != 50) return 0;
    std::strcpy(buffer, "staff");
    std::memset(entry, 0, sizeof(*entry));
    entry->gr_name = buffer;
    entry->gr_gid = 50;
    *result = entry;
    return 0;
  }
  static int Getgrnam(const char* name, group* entry, char* buffer, size_t size, group** result) {
    if (std::strcmp(name, "staff") == 0) return Getgrgid(50, entry, buffer, size, result);
    ++calls;
    *result = nullptr;
    return 0;
  }
};

constexpr DirectoryCalls kFakeCalls = {FakeDirectory::Getpwuid, FakeDirectory::Getgrgid,
                                       FakeDirectory::Getpwnam, FakeDirectory::Getgrnam};

class UserNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeDirectory::calls = 0;
    FakeDirectory::needed_buffer = 64;
    FakeDirectory::sizes.clear();
    user_names_internal::SetDirectoryCallsForTesting(&kFakeCalls);
  }
  void TearDown() override { user_names_internal::SetDirectoryCallsForTesting(nullptr); }

  absl::FlagSaver saver_;
};

TEST_F(UserNamesTest, RootNeedsNoLookup) {
  EXPECT_EQ(UserName(0), "root");
  // uid 0 is answered as "root" without touching the directory.
  EXPECT_EQ(FakeDirectory::calls, 0);
}

TEST_F(UserNamesTest, AbsenceIsCachedUntilTheTimeout) {
  std::string name = "unchanged";
  EXPECT_FALSE(LookupNameByUID(4242, &name));
  EXPECT_EQ(name, "unchanged");
  // The absence is cached, so asking again through UserName makes no second call.
  EXPECT_EQ(UserName(4242), "");
  EXPECT_EQ(FakeDirectory::calls, 1);

  // A timeout of 0 makes every record stale once the clock moves on.
  absl::SetFlag(&FLAGS_nsscache_timeout, 0);
  // Reinstalling the table empties the caches, dropping the record stored above with the default
  // timeout. The next lookup is call 2; after the sleep the record has expired and the lookup
  // after it is call 3.
  user_names_internal::SetDirectoryCallsForTesting(&kFakeCalls);
  EXPECT_FALSE(LookupNameByUID(4242, &name));
  absl::SleepFor(absl::Milliseconds(2));  // the clock has moved past the record's expiry
  EXPECT_FALSE(LookupNameByUID(4242, &name));
  EXPECT_EQ(FakeDirectory::calls, 3);
}

TEST_F(UserNamesTest, LookupsByIdAndName) {
  std::string name;
  ASSERT_TRUE(LookupNameByUID(1001, &name));
  EXPECT_EQ(name, "alice");
  uid_t uid = 0;
  ASSERT_TRUE(LookupUIDByName("alice", &uid));
  EXPECT_EQ(uid, 1001u);
  EXPECT_FALSE(LookupUIDByName("mallory", &uid));
  ASSERT_TRUE(LookupGroupNameByGID(50, &name));
  EXPECT_EQ(name, "staff");
  gid_t gid = 0;
  ASSERT_TRUE(LookupGIDByGroupName("staff", &gid));
  EXPECT_EQ(gid, 50u);
  EXPECT_EQ(LookupGroupByGID(51), nullptr);
  // The record for 1001 from the first lookup can answer both questions below; at most one new
  // call is allowed.
  const int calls = FakeDirectory::calls;
  EXPECT_EQ(UserName(1001), "alice");
  ASSERT_TRUE(LookupNameByUID(1001, &name));
  EXPECT_LE(FakeDirectory::calls, calls + 1);
}

TEST_F(UserNamesTest, BufferGrowsOnERANGE) {
  // Needs 1000000 bytes. The sizes 1024, 8192, 65536 and 524288 get ERANGE, and 1048576, the first
  // size at least that large, succeeds: five calls in all.
  FakeDirectory::needed_buffer = 1000000;
  std::string name;
  ASSERT_TRUE(LookupNameByUID(1002, &name));
  EXPECT_EQ(name, "bob");
  EXPECT_EQ(FakeDirectory::sizes,
            (std::vector<size_t>{1024, 8192, 65536, 524288, 1048576}));
}

TEST_F(UserNamesTest, EndlessERANGEStopsAtTheCap) {
  // One byte past the cap never fits. The last size offered is exactly kMaxBufferSize, and the
  // next step is refused without a call.
  FakeDirectory::needed_buffer = user_names_internal::kMaxBufferSize + 1;
  std::string name;
  EXPECT_FALSE(LookupNameByUID(1002, &name));
  EXPECT_EQ(FakeDirectory::sizes.back(), user_names_internal::kMaxBufferSize);
}

TEST_F(UserNamesTest, SharedEntryOutlivesTheCache) {
  // With a timeout of 0, the second lookup finds the first record expired and replaces it.
  absl::SetFlag(&FLAGS_nsscache_timeout, 0);
  std::shared_ptr<passwd> entry = LookupUserByUID(1001);
  ASSERT_NE(entry, nullptr);
  absl::SleepFor(absl::Milliseconds(2));
  std::shared_ptr<passwd> again = LookupUserByUID(1001);  // replaces the expired record
  ASSERT_NE(again, nullptr);
  // The pointers differ, yet the first still reads alice: the evicted record lives on through the
  // caller's shared_ptr.
  EXPECT_NE(entry.get(), again.get());
  EXPECT_STREQ(entry->pw_name, "alice");
  EXPECT_EQ(entry->pw_uid, 1001u);
}

TEST_F(UserNamesTest, MyUserNameLooksUpOnce) {
  const std::string first = MyUserName();
  // The first MyUserName made at most one lookup, for the effective uid; the second must reuse the
  // cached name.
  const int calls = FakeDirectory::calls;
  EXPECT_EQ(MyUserName(), first);
  EXPECT_EQ(FakeDirectory::calls, calls);
  EXPECT_LE(calls, 1);
}

// Runs on the system's calls, which fixture tests restore in TearDown.
TEST(UserNamesSystemTest, TheSystemKnowsRoot) {
  std::string name;
  ASSERT_TRUE(LookupNameByUID(0, &name));
  EXPECT_EQ(name, "root");
  uid_t uid = 1;
  ASSERT_TRUE(LookupUIDByName("root", &uid));
  EXPECT_EQ(uid, 0u);
}

}  // namespace

/*
 * Tests the bulk operations against a fake driver registered under "/fake/", and BulkRunN's fiber
 * scheduling. BulkTest registers a RecordingFileFactory holding two files before each test and
 * unregisters it afterwards, so each test starts with a and b; the recorder shows how paths were
 * grouped into BulkStat calls. ConcurrencyProbe makes calls block until a target number run
 * together, which shows how many positions BulkRunN runs at once, on which fibers, and under which
 * user name.
 */
#include "file/base/bulk.h"

#include <set>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "base/context.h"
#include "file/base/file_factory.h"
#include "file/base/open.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fake_file_system.h"
#include "thread/fiber/fiber.h"

namespace {

using ::testing::ElementsAre;

// A fake driver that records the paths of every BulkStat call.
class RecordingFileFactory : public file_testing::FakeFileFactory {
 public:
  absl::Status BulkStat(const std::vector<absl::string_view>& paths,
                        std::vector<absl::Status>* statuses, std::vector<FileStat>* stats,
                        const file::Options& options) override {
    // Records the paths, then delegates to the base FileFactory::BulkStat, so stats still come
    // from the fake files.
    bulk_stat_calls.emplace_back(paths.begin(), paths.end());
    return FileFactory::BulkStat(paths, statuses, stats, options);
  }
  std::vector<std::vector<std::string>> bulk_stat_calls;
};

// Registers a driver under a prefix for one test.
class BulkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_.files["/fake/a"] = "aa";
    fs_.files["/fake/b"] = "bbb";
    // ASSERT in SetUp stops the test if the prefix cannot be registered.
    ASSERT_TRUE(FileFactory::RegisterFactoryPrefixWithoutDeleteOnFail(&fs_, "/fake/"));
  }
  void TearDown() override { FileFactory::UnRegisterFactoryPrefix("/fake/"); }

  RecordingFileFactory fs_;
};

TEST_F(BulkTest, StatGroupsByDriverAndGivesDriverlessPathsTheSinglePathError) {
  std::vector<absl::Status> statuses;
  std::vector<FileStat> stats;
  const absl::Status result =
      file::bulk::Stat({"/fake/a", "/quob/x", "/fake/b"}, &statuses, &stats, file::Defaults());
  ASSERT_EQ(fs_.bulk_stat_calls.size(), 1u);
  EXPECT_THAT(fs_.bulk_stat_calls[0], ElementsAre("/fake/a", "/fake/b"));
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_TRUE(statuses[0].ok());
  EXPECT_EQ(statuses[1], absl::InvalidArgumentError("FileFactory not found for file: /quob/x"));
  EXPECT_TRUE(statuses[2].ok());
  // The result equals the only failure, since it is the first failure in path order.
  EXPECT_EQ(result, statuses[1]);
  ASSERT_EQ(stats.size(), 3u);
  EXPECT_EQ(stats[0].length, 2);
  EXPECT_EQ(stats[2].length, 3);
}

TEST_F(BulkTest, EmptyListIsOk) {
  // Pre-sized to 2 to show that both vectors are reset to the path count, here zero.
  std::vector<absl::Status> statuses(2);
  std::vector<FileStat> stats(2);
  EXPECT_TRUE(file::bulk::Stat(std::vector<absl::string_view>(), &statuses, &stats,
                               file::Defaults())
                  .ok());
  EXPECT_TRUE(statuses.empty());
  EXPECT_TRUE(stats.empty());
  EXPECT_TRUE(fs_.bulk_stat_calls.empty());
}

TEST_F(BulkTest, RenameCountMismatchAndExists) {
  std::vector<absl::Status> statuses;
  const absl::Status mismatch = absl::InvalidArgumentError(
      "Rename: Number of sources and destinations not equal (srcs: 2; dests: 3)");
  EXPECT_EQ(file::bulk::Rename({"/fake/a", "/fake/b"}, {"/fake/x", "/fake/y", "/fake/z"},
                               &statuses, file::Defaults()),
            mismatch);
  EXPECT_THAT(statuses, ElementsAre(mismatch, mismatch));
  // The mismatch is reported before anything reaches the driver, so /fake/a is still there.
  EXPECT_EQ(fs_.files.count("/fake/a"), 1u);

  const absl::Status exists =
      file::bulk::Exists({"/fake/a", "/fake/missing"}, &statuses, file::Defaults());
  // The only failure is NOT_FOUND, so it becomes the result.
  EXPECT_TRUE(absl::IsNotFound(exists));
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_TRUE(statuses[0].ok());
  EXPECT_TRUE(absl::IsNotFound(statuses[1]));
}

TEST_F(BulkTest, DeleteOpenAndRenameReachTheDriver) {
  std::vector<absl::Status> statuses;
  // After this rename /fake/a no longer exists, so opening it below fails and leaves a null slot.
  EXPECT_TRUE(file::bulk::Rename({"/fake/a"}, {"/fake/c"}, &statuses, file::Defaults()).ok());
  std::vector<File*> files;
  EXPECT_TRUE(absl::IsNotFound(
      file::bulk::Open({"/fake/c", "/fake/a"}, "r", &statuses, &files, file::Defaults())));
  ASSERT_EQ(files.size(), 2u);
  ASSERT_NE(files[0], nullptr);
  EXPECT_EQ(files[1], nullptr);
  EXPECT_TRUE(files[0]->Close(file::Defaults()).ok());
  const std::vector<std::string> names = {"/fake/b", "/fake/c"};
  // With a null statuses pointer, Delete uses its own vector; b and c are the only files left, so
  // the fake ends up empty.
  EXPECT_TRUE(file::bulk::Delete(names, nullptr, file::Defaults()).ok());
  EXPECT_TRUE(fs_.files.empty());
}

// Calls that wait until `target` of them run at once (or a generous time passed), recording
// the fibers they ran on, the most that ran at once and the user name each saw.
class ConcurrencyProbe {
 public:
  explicit ConcurrencyProbe(int target) : target_(target) {}

  // Each call counts itself in and records its fiber and user name. The call that brings running_
  // to the target sets released_, which frees every waiter; released_ then stays true, so later
  // calls return without waiting. The 30 s timeout bounds a hang if the target is never reached,
  // and max_running then shows the shortfall.
  absl::Status Call() {
    absl::MutexLock lock(&mu_);
    ++running_;
    max_running_ = std::max(max_running_, running_);
    fibers_.insert(thread::Fiber::Current());
    users_.insert(file::GetCurrentThreadUserName());
    if (running_ >= target_) released_ = true;
    // AwaitWithTimeout releases mu_ while waiting, so other calls can enter and count themselves.
    mu_.AwaitWithTimeout(absl::Condition(&released_), absl::Seconds(30));
    --running_;
    return absl::OkStatus();
  }

  int max_running() {
    absl::MutexLock lock(&mu_);
    return max_running_;
  }
  std::set<thread::Fiber*> fibers() {
    absl::MutexLock lock(&mu_);
    return fibers_;
  }
  std::set<std::string> users() {
    absl::MutexLock lock(&mu_);
    return users_;
  }

 private:
  const int target_;
  absl::Mutex mu_;
  int running_ = 0;
  int max_running_ = 0;
  bool released_ = false;
  std::set<thread::Fiber*> fibers_;
  std::set<std::string> users_;
};

TEST(BulkRunNTest, UpToOneHundredPositionsRunOneFiberEachWithTheCallerTakingTheFirst) {
  file::ScopedFileCurrentThreadUserNameOverride user("alice");
  // Target 100 means all 100 calls must be running at once before any returns, which holds only if
  // every position has its own fiber.
  ConcurrencyProbe probe(100);
  std::vector<absl::Status> statuses(100, absl::UnknownError("unset"));
  thread::Fiber* caller_on_first = nullptr;
  EXPECT_TRUE(file::bulk::BulkRunN(&statuses, [&](int i) {
                if (i == 0) caller_on_first = thread::Fiber::Current();
                return probe.Call();
              }).ok());
  EXPECT_EQ(caller_on_first, thread::Fiber::Current());
  EXPECT_EQ(probe.max_running(), 100);
  EXPECT_EQ(probe.fibers().size(), 100u);  // the caller and 99 fibers
  EXPECT_THAT(probe.users(), ElementsAre("alice"));
  // The scoped override in BulkRunN restored the caller's name after position 0 ran on the
  // caller's fiber.
  EXPECT_EQ(file::GetCurrentThreadUserName(), "alice");
  for (const absl::Status& status : statuses) EXPECT_TRUE(status.ok());
}

TEST(BulkRunNTest, MoreThanOneHundredPositionsGoToOneHundredWorkers) {
  file::ScopedFileCurrentThreadUserNameOverride user("bob");
  ConcurrencyProbe probe(100);
  // 101 positions take the channel path: 100 workers run together until released, then one runs
  // the remaining position.
  std::vector<absl::Status> statuses(101, absl::UnknownError("unset"));
  EXPECT_TRUE(file::bulk::BulkRunN(&statuses, [&](int) { return probe.Call(); }).ok());
  EXPECT_EQ(probe.max_running(), 100);
  // The caller only feeds the channel, so none of the calls ran on its fiber.
  EXPECT_EQ(probe.fibers().count(thread::Fiber::Current()), 0u);
  EXPECT_THAT(probe.users(), ElementsAre("bob"));
  for (const absl::Status& status : statuses) EXPECT_TRUE(status.ok());
}

TEST(BulkRunNTest, ResultIsTheFirstFailureInPositionOrder) {
  std::vector<absl::Status> statuses(5);
  const absl::Status result = file::bulk::BulkRunN(&statuses, [](int i) {
    // Positions 2 to 4 fail; whatever order they finish in, position 2's failure is expected.
    return i >= 2 ? absl::InternalError(absl::StrCat("position ", i)) : absl::OkStatus();
  });
  EXPECT_EQ(result, absl::InternalError("position 2"));
  EXPECT_EQ(statuses[4], absl::InternalError("position 4"));
  std::vector<absl::Status> none;
  // An empty vector returns OK without calling the function.
  EXPECT_TRUE(file::bulk::BulkRunN(&none, [](int) { return absl::UnknownError("never"); }).ok());
}

TEST(BulkRunNTest, DeadlineWhileFeedingFailsTheRemainingPositions) {
  // Start the pool's worker threads first: on a loaded machine their start-up alone can outlast
  // the deadline, and a feed that begins after the calls have ended never waits on the channel.
  std::vector<absl::Status> warm_up(101);
  ASSERT_TRUE(file::bulk::BulkRunN(&warm_up, [](int) { return absl::OkStatus(); }).ok());
  // 300 ms leaves time for the workers to take their first positions and fill the channel before
  // the deadline passes.
  const absl::Time deadline = absl::Now() + absl::Milliseconds(300);
  base::WithContext scope(base::ContextBuilder(*base::CurrentContext())
                              .set_deadline(deadline)
                              .BuildValue());
  std::vector<absl::Status> statuses(1000, absl::UnknownError("unset"));
  // Every call lasts until well past the deadline, so at most 100 running and 200 buffered
  // positions can be taken before it passes, and no call frees the channel while the deadline
  // fires however late the workers start on a loaded machine.
  const absl::Time calls_end = deadline + absl::Milliseconds(250);
  const absl::Status result = file::bulk::BulkRunN(&statuses, [&](int) {
    // Sleeps until calls_end; a call that starts after it gets a negative duration and returns at
    // once.
    absl::SleepFor(calls_end - absl::Now());
    return absl::OkStatus();
  });
  EXPECT_EQ(result, absl::DeadlineExceededError("BulkRunN"));
  size_t first_failed = 0;
  while (first_failed < statuses.size() && statuses[first_failed].ok()) ++first_failed;
  // The 200 buffered slots fill even if no worker has started, and at most 100 more positions are
  // taken by running workers, so the first failed position lies between 200 and 300.
  EXPECT_GE(first_failed, 200u);
  EXPECT_LE(first_failed, 300u);
  for (size_t i = first_failed; i < statuses.size(); ++i) {
    EXPECT_EQ(statuses[i], absl::DeadlineExceededError("BulkRunN")) << i;
  }
}

}  // namespace

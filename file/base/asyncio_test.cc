/*
 * Tests AsyncIOWatcher's completion and lifetime rules: the result before and after Finish,
 * WaitWithTimeout across threads and with short or infinite timeouts, abandon callbacks, and who
 * deletes a watcher once its owner calls Abandon or Detach. CountingWatcher reports deletions and
 * HandleFinish runs into a WatcherRecord that lives on the test's stack, so the counts stay
 * readable after the watcher is gone. Its optional Signals let a test hold HandleFinish open on
 * another thread. RecordingCallback deletes itself when run and counts a deletion without a run,
 * which shows whether the watcher ran or discarded an abandon callback.
 */
#include "file/base/asyncio.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "gtest/gtest.h"

namespace {

// A one-time signal on standard primitives, which a thread sanitizer can follow.
class Signal {
 public:
  // The flag is set under the lock before notifying, so a waiter that checks it afterwards cannot
  // miss the signal; later waits return at once.
  void Notify() {
    std::lock_guard<std::mutex> lock(mu_);
    notified_ = true;
    cv_.notify_all();
  }
  void WaitForNotification() {
    std::unique_lock<std::mutex> lock(mu_);
    // The predicate covers spurious wakeups and a Notify that happened before this wait began.
    cv_.wait(lock, [this] { return notified_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool notified_ = false;
};

// Counts deletions and HandleFinish runs through counters that outlive the watcher.
struct WatcherRecord {
  // Atomic because Finish, Abandon and Detach run on other threads in several tests while the main
  // thread reads the counts.
  std::atomic<int> deleted{0};
  std::atomic<int> handled{0};
};

class CountingWatcher : public AsyncIOWatcher {
 public:
  // With both signals null, HandleFinish neither reports entry nor blocks.
  explicit CountingWatcher(WatcherRecord* record, Signal* release = nullptr,
                           Signal* entered = nullptr)
      : record_(record), release_(release), entered_(entered) {}
  ~CountingWatcher() override { record_->deleted++; }

 protected:
  // Signals `entered` before blocking on `release`, so a test knows HandleFinish is underway on
  // the finishing thread and can call Abandon or Detach while it is held; `handled` rises only
  // after the release.
  void HandleFinish() override {
    if (entered_ != nullptr) entered_->Notify();
    if (release_ != nullptr) release_->WaitForNotification();
    record_->handled++;
  }

 private:
  WatcherRecord* record_;
  Signal* release_;
  Signal* entered_;
};

// A one-shot callback that records its run or its unrun deletion.
struct CallbackRecord {
  int runs = 0;
  // Starts true so that a run with false (the abandon case) shows up.
  bool last_argument = true;
  int deleted_unrun = 0;
};

class RecordingCallback : public Callback1<bool> {
 public:
  explicit RecordingCallback(CallbackRecord* record) : record_(record) {}
  // Run sets ran_ before deleting itself, so only a deletion without a run is counted.
  ~RecordingCallback() override {
    if (!ran_) record_->deleted_unrun++;
  }
  void Run(bool argument) override {
    ran_ = true;
    record_->runs++;
    record_->last_argument = argument;
    // The callback owns itself once run; nothing may touch it after this line.
    delete this;
  }

 private:
  CallbackRecord* record_;
  bool ran_ = false;
};

TEST(AsyncIOWatcherTest, ResultBeforeAndAfterFinish) {
  WatcherRecord record;
  auto* watcher = new CountingWatcher(&record);
  EXPECT_FALSE(watcher->IsFinished());
  EXPECT_EQ(watcher->Error(), 0);
  // Before Finish the test expects error 0 and -1 bytes.
  EXPECT_EQ(watcher->Bytes(), -1);

  watcher->Finish(5, 123);
  watcher->Wait();  // already finished: returns at once
  EXPECT_TRUE(watcher->IsFinished());
  EXPECT_TRUE(watcher->WaitWithTimeout(0));
  EXPECT_EQ(watcher->Error(), 5);
  EXPECT_EQ(watcher->Bytes(), 123);
  EXPECT_EQ(record.handled, 1);
  EXPECT_EQ(record.deleted, 0) << "an owned watcher is deleted by its owner only";
  delete watcher;
  EXPECT_EQ(record.deleted, 1);
}

TEST(AsyncIOWatcherTest, WaitWithTimeoutBelowOneMillisecondDoesNotWait) {
  AsyncIOWatcher watcher;
  const absl::Time start = absl::Now();
  // Each of these three timeouts is below a millisecond and is expected to return false without
  // waiting.
  EXPECT_FALSE(watcher.WaitWithTimeout(absl::Microseconds(900)));
  EXPECT_FALSE(watcher.WaitWithTimeout(absl::ZeroDuration()));
  EXPECT_FALSE(watcher.WaitWithTimeout(-5));
  // Generous bound: a wait would have taken at least one whole millisecond per call.
  EXPECT_LT(absl::Now() - start, absl::Seconds(1));
  // Comes after the elapsed-time check, so its duration is not measured; only the false result is
  // expected, since nothing finishes this watcher.
  EXPECT_FALSE(watcher.WaitWithTimeout(3));
}

TEST(AsyncIOWatcherTest, WaitWithTimeoutSeesFinishFromAnotherThread) {
  AsyncIOWatcher watcher;
  std::thread finisher([&] {
    // The delay makes it likely that the main thread is already waiting when Finish runs; the 30 s
    // timeout only bounds a hang.
    absl::SleepFor(absl::Milliseconds(5));
    watcher.Finish(0, 7);
  });
  EXPECT_TRUE(watcher.WaitWithTimeout(absl::Seconds(30)));
  EXPECT_EQ(watcher.Bytes(), 7);
  finisher.join();
}

TEST(AsyncIOWatcherTest, InfiniteTimeoutWaitsForFinish) {
  AsyncIOWatcher watcher;
  std::thread finisher([&] { watcher.Finish(0, 1); });
  EXPECT_TRUE(watcher.WaitWithTimeout(absl::InfiniteDuration()));
  finisher.join();
}

TEST(AsyncIOWatcherTest, AbandonCallbacks) {
  CallbackRecord first, second;
  {
    // First part: a stack watcher that finishes normally must discard both abandon callbacks
    // without running them.
    AsyncIOWatcher watcher;
    watcher.SetAbandonCallback(new RecordingCallback(&first));
    watcher.SetAbandonCallback(new RecordingCallback(&second));
    EXPECT_EQ(first.deleted_unrun, 1) << "a replaced abandon callback is deleted unrun";
    watcher.Finish(0, 0);
    EXPECT_EQ(second.deleted_unrun, 1) << "finishing deletes the abandon callback unrun";
    EXPECT_EQ(second.runs, 0);
  }

  CallbackRecord abandoned;
  WatcherRecord record;
  auto* watcher = new CountingWatcher(&record);
  watcher->SetAbandonCallback(new RecordingCallback(&abandoned));
  // Abandon before Finish: the callback is expected to run at once with false, and the watcher to
  // stay alive until its Finish, which then deletes it without calling HandleFinish.
  watcher->Abandon();
  EXPECT_EQ(abandoned.runs, 1);
  EXPECT_FALSE(abandoned.last_argument);
  EXPECT_EQ(record.deleted, 0) << "a pending abandoned watcher waits for its Finish";
  watcher->Finish(0, 10);
  EXPECT_EQ(record.handled, 0) << "HandleFinish must not run for an abandoned watcher";
  EXPECT_EQ(record.deleted, 1);
}

TEST(AsyncIOWatcherTest, BaseAsyncIODeletesOfferedCallback) {
  // Only Finish is overridden, so SetAbandonCallback is the base AsyncIO's; by the second call the
  // offered callback is expected to have been deleted unrun.
  class NullIO : public AsyncIO {
   public:
    void Finish(int, int64_t) override {}
  } io;
  CallbackRecord record;
  io.SetAbandonCallback(new RecordingCallback(&record));
  io.SetAbandonCallback(nullptr);
  EXPECT_EQ(record.deleted_unrun, 1);
}

// Who deletes the watcher, for each order of the owner's call and the completion.
TEST(AsyncIOWatcherTest, AbandonedOrDetachedWatcherIsDeletedExactlyOnce) {
  struct Case {
    const char* name;
    bool detach;          // Detach instead of Abandon
    bool owner_first;     // the owner lets go before the operation finishes
    int expected_handled;
  };
  // Only abandoning a pending watcher skips HandleFinish; in the other three cases Finish runs it
  // once. In every case the watcher is deleted exactly once, by whichever of the two calls comes
  // second.
  for (const Case& c : std::vector<Case>{{"abandon pending", false, true, 0},
                                         {"abandon finished", false, false, 1},
                                         {"detach pending", true, true, 1},
                                         {"detach finished", true, false, 1}}) {
    WatcherRecord record;
    auto* watcher = new CountingWatcher(&record);
    auto let_go = [&] { c.detach ? watcher->Detach() : watcher->Abandon(); };
    if (c.owner_first) {
      let_go();
      EXPECT_EQ(record.deleted, 0) << c.name;
      watcher->Finish(0, 1);
    } else {
      watcher->Finish(0, 1);
      EXPECT_EQ(record.deleted, 0) << c.name;
      let_go();
    }
    EXPECT_EQ(record.deleted, 1) << c.name;
    EXPECT_EQ(record.handled, c.expected_handled) << c.name;
  }
}

TEST(AsyncIOWatcherTest, AbandonWaitsOutRunningHandleFinish) {
  WatcherRecord record;
  Signal entered, release;
  auto* watcher = new CountingWatcher(&record, &release, &entered);
  // Finish is held inside HandleFinish on this thread until `release` is notified.
  std::thread finisher([&] { watcher->Finish(0, 4); });
  entered.WaitForNotification();
  // Releases after 20 ms, so Abandon is most likely already waiting for HandleFinish to end.
  std::thread releaser([&] {
    absl::SleepFor(absl::Milliseconds(20));
    release.Notify();
  });
  watcher->Abandon();  // must not delete the watcher while HandleFinish runs
  // Both counts are 1 right after Abandon returns, which shows Abandon waited for HandleFinish and
  // then deleted the watcher.
  EXPECT_EQ(record.handled, 1);
  EXPECT_EQ(record.deleted, 1);
  finisher.join();
  releaser.join();
}

TEST(AsyncIOWatcherTest, DetachWhileHandlingLeavesDeletionToFinish) {
  WatcherRecord record;
  Signal entered, release;
  auto* watcher = new CountingWatcher(&record, &release, &entered);
  std::thread finisher([&] { watcher->Finish(0, 4); });
  entered.WaitForNotification();
  // Unlike Abandon, Detach during HandleFinish returns at once without deleting; the finishing
  // thread deletes the watcher after HandleFinish returns.
  watcher->Detach();
  EXPECT_EQ(record.deleted, 0);
  release.Notify();
  finisher.join();
  EXPECT_EQ(record.handled, 1);
  EXPECT_EQ(record.deleted, 1);
}

// Races the owner's Abandon/Detach against completions on other threads; run under the
// sanitizers this catches double deletion and use after free.
TEST(AsyncIOWatcherTest, RacingOwnersAndCompletionsDeleteEachWatcherOnce) {
  constexpr int kWatchers = 400;
  WatcherRecord record;
  std::vector<CountingWatcher*> watchers;
  // All watchers share one record, so the final count checks that each of the 400 was deleted
  // exactly once.
  for (int i = 0; i < kWatchers; ++i) watchers.push_back(new CountingWatcher(&record));
  std::thread finisher([&] {
    for (CountingWatcher* w : watchers) w->Finish(0, 1);
  });
  // Even positions abandon and odd ones detach, racing the finisher thread; handled is not checked
  // because whether an abandoned watcher was still pending depends on timing.
  for (int i = 0; i < kWatchers; ++i) {
    if (i % 2 == 0) {
      watchers[i]->Abandon();
    } else {
      watchers[i]->Detach();
    }
  }
  finisher.join();
  EXPECT_EQ(record.deleted, kWatchers);
}

}  // namespace

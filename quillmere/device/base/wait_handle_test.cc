/*
 * Exercises waits over empty handles and the two sentinel objects, and handle ids across moves. It
 * also covers pipe-backed manual-reset events: staying set until reset, naming, a sentinel
 * resolving on a timed-out poll, wakeups from another thread and move assignment. The local
 * `WaitAll` takes a vector so that brace lists convert to the span parameter.
 */
#include "quillmere/device/base/wait_handle.h"

#include <thread>
#include <utility>
#include <vector>

#include "absl/synchronization/notification.h"
#include "absl/time/clock.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/podvault/status_matchers.h"

namespace quillmere {
namespace device {
namespace {

using ::podvault_testing::StatusIs;

absl::Status WaitAll(std::vector<WaitHandle*> handles, absl::Time deadline) {
  return WaitHandle::WaitAll(handles, deadline);
}

TEST(WaitHandleTest, NoHandlesOrEmptyHandlesAreSignaled) {
  EXPECT_TRUE(WaitAll({}, absl::InfinitePast()).ok());
  WaitHandle empty;
  EXPECT_TRUE(WaitAll({&empty, nullptr}, absl::InfinitePast()).ok());
  EXPECT_THAT(WaitHandle::WaitAny({}, absl::InfinitePast()).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "At least one wait handle is required for WaitAny"));
}

TEST(WaitHandleTest, SentinelObjects) {
  WaitHandle signal_a = WaitHandle::AlwaysSignaling();
  WaitHandle signal_b = WaitHandle::AlwaysSignaling();
  std::vector<WaitHandle*> both = {&signal_a, &signal_b};
  auto index = WaitHandle::WaitAny(both, absl::InfiniteFuture());
  ASSERT_TRUE(index.ok());
  EXPECT_EQ(*index, 1);  // the last handle resolved in the pass
  EXPECT_EQ(signal_a.DebugString(), "signal");

  WaitHandle fail = WaitHandle::AlwaysFailing();
  EXPECT_EQ(fail.DebugString(), "fail");
  // `AcquireFds` fails on the second handle, so the Internal status arrives before any poll.
  EXPECT_THAT(WaitAll({&signal_a, &fail}, absl::InfiniteFuture()),
              StatusIs(absl::StatusCode::kInternal, "AlwaysFailingObject"));
}

TEST(WaitHandleTest, IdsAndMoves) {
  WaitHandle a;
  WaitHandle b;
  // Holds only when no other thread makes a handle between these two constructions, as ids come
  // from one shared counter.
  EXPECT_EQ(b.unique_id(), a.unique_id() + 1);
  EXPECT_EQ(a.DebugString(), "wh_" + std::to_string(a.unique_id()));

  const uint64_t a_id = a.unique_id();
  WaitHandle signal = WaitHandle::AlwaysSignaling();
  const uint64_t signal_id = signal.unique_id();
  WaitHandle moved(std::move(signal));
  EXPECT_EQ(moved.unique_id(), signal_id);
  EXPECT_EQ(signal.unique_id(), 0u);  // NOLINT: the moved-from state is specified
  EXPECT_FALSE(signal.object());

  a = std::move(moved);
  EXPECT_EQ(a.unique_id(), a_id);  // keeps its own id
  EXPECT_EQ(a.DebugString(), "signal");
  EXPECT_GT(moved.unique_id(), signal_id);  // NOLINT: gets a fresh one
  EXPECT_FALSE(moved.object());
  a.Dispose();
  EXPECT_FALSE(a.object());
}

TEST(ManualResetEventTest, StaysSetUntilReset) {
  ManualResetEvent event("mre");
  EXPECT_EQ(event.DebugString(), "mre");
  WaitHandle handle = event.OnSet();
  std::vector<WaitHandle*> one = {&handle};
  // An unset pipe makes the zero-timeout poll time out, so `TryWaitAny` reports -1.
  EXPECT_EQ(*WaitHandle::TryWaitAny(one), -1);
  EXPECT_FALSE(*handle.TryWait());
  EXPECT_TRUE(event.Reset().ok());  // resetting an unset event is fine

  ASSERT_TRUE(event.Set().ok());
  // Waits do not consume the byte, so the event reads as set every time.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(*handle.TryWait());
  EXPECT_EQ(*WaitHandle::TryWaitAny(one), 0);
  ASSERT_TRUE(event.Set().ok());
  // Two sets leave two bytes, and `Reset` drains both.
  ASSERT_TRUE(event.Reset().ok());
  EXPECT_FALSE(*handle.TryWait());
  // With a 1 ms deadline, the poll times out on the still-empty pipe.
  EXPECT_THAT(WaitAll({&handle}, absl::Now() + absl::Milliseconds(1)),
              StatusIs(absl::StatusCode::kDeadlineExceeded, ::testing::_));
}

TEST(ManualResetEventTest, UnnamedEventIsNamedByItsPipe) {
  ManualResetEvent event;
  EXPECT_THAT(event.DebugString(), ::testing::MatchesRegex("pipe_[0-9]+_[0-9]+"));
}

TEST(ManualResetEventTest, SentinelResolvesEvenWhenThePollTimesOut) {
  ManualResetEvent unset;
  WaitHandle pipe = unset.OnSet();
  WaitHandle signal = WaitHandle::AlwaysSignaling();
  std::vector<WaitHandle*> handles = {&pipe, &signal};
  // The pipe's poll times out, but the sentinel resolves in the same pass, giving index 1.
  // `TryWaitAll` sees the pipe still pending and returns false.
  EXPECT_EQ(*WaitHandle::TryWaitAny(handles), 1);
  EXPECT_FALSE(*WaitHandle::TryWaitAll(handles));
}

TEST(ManualResetEventTest, SetFromAnotherThreadWakesTheWaiter) {
  ManualResetEvent event;
  WaitHandle handle = event.OnSet();
  absl::Status waited = absl::UnknownError("not run");
  // Passes whether the wait starts before or after the `Set`, since the byte stays in the pipe.
  std::thread waiter([&] { waited = WaitHandle::WaitAll({&handle}, absl::InfiniteFuture()); });
  ASSERT_TRUE(event.Set().ok());
  waiter.join();
  EXPECT_TRUE(waited.ok()) << waited;
}

TEST(ManualResetEventTest, MoveAssignmentGivesTheSourceAFreshPipe) {
  ManualResetEvent a;
  ManualResetEvent b;
  ASSERT_TRUE(b.Set().ok());
  a = std::move(b);
  WaitHandle a_handle = a.OnSet();
  // The move gave `b` a fresh, unset pipe, while the byte written to its old pipe now belongs to
  // `a`.
  WaitHandle b_handle = b.OnSet();  // NOLINT: the source is usable again
  EXPECT_TRUE(*a_handle.TryWait());
  EXPECT_FALSE(*b_handle.TryWait());
}

}  // namespace
}  // namespace device
}  // namespace quillmere

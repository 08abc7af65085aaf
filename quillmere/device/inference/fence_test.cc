// Tests of events, fences and resource sets.
#include "quillmere/device/inference/fence.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "absl/log/check.h"
#include "absl/synchronization/notification.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/event.h"
#include "strings/ostringstream.h"
#include "quillmere/device/inference/host_local_allocator.h"
#include "quillmere/device/inference/resource_set.h"
#include "testing/podvault/status_matchers.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;
using ::testing::ElementsAre;

// Forwards to WaitHandle::WaitAll; taking a vector of pointers lets tests pass brace lists of
// handles.
absl::Status WaitAll(std::vector<WaitHandle*> handles, absl::Time deadline) {
  return WaitHandle::WaitAll(handles, deadline);
}

// Takes a fresh handle on each call, so repeated calls exercise later waits on an already resolved
// fence.
absl::Status WaitOn(Fence* fence, absl::Time deadline = absl::InfiniteFuture()) {
  WaitHandle handle = fence->OnNotify();
  return WaitAll({&handle}, deadline);
}

// Records every status a callback was called with.
Fence::Callback Recorder(std::vector<absl::Status>* calls, absl::Status result = {}) {
  // `result` is captured by value and returned from every call, so one recorder both logs the
  // status and can stand in for a failing callback.
  return [calls, result](absl::Status status) {
    calls->push_back(std::move(status));
    return result;
  };
}

TEST(EventTest, SignalOnceThenWait) {
  ref_ptr<Event> event = make_ref<Event>("e");
  EXPECT_FALSE(event->is_live());
  WaitHandle handle = event->OnSignal();
  // Before any bind the event is not ready, so TryWait reports false rather than an error.
  EXPECT_FALSE(*handle.TryWait());
  EXPECT_THAT(event->status(), StatusIs(absl::StatusCode::kUnavailable, ""));
  ASSERT_TRUE(event->Signal().ok());
  EXPECT_TRUE(event->is_live());
  EXPECT_THAT(event->Signal(), StatusIs(absl::StatusCode::kFailedPrecondition,
                                        "Event already bound to fd or already signaled"));
  // A deadline already in the past still succeeds because the event is bound, and the wait
  // condition holds without blocking.
  EXPECT_TRUE(WaitAll({&handle}, absl::InfinitePast()).ok());
  // Resolution does not reopen the event: binding stays refused, and the next wait reports the
  // stored OK again.
  EXPECT_THAT(event->Signal(), StatusIs(absl::StatusCode::kFailedPrecondition,
                                        "Event already bound to fd or already signaled"));
  EXPECT_TRUE(WaitAll({&handle}, absl::InfinitePast()).ok());
}

TEST(EventTest, FailureReachesEveryWait) {
  ref_ptr<Event> event = make_ref<Event>("e");
  ASSERT_TRUE(event->Fail(absl::InternalError("broken")).ok());
  WaitHandle first = event->OnSignal();
  // The first wait resolves the event and returns the failure; the second, on a new handle, gets
  // the same stored status.
  EXPECT_THAT(WaitAll({&first}, absl::InfiniteFuture()),
              StatusIs(absl::StatusCode::kInternal, "broken"));
  WaitHandle second = event->OnSignal();
  EXPECT_THAT(WaitAll({&second}, absl::InfiniteFuture()),
              StatusIs(absl::StatusCode::kInternal, "broken"));
}

TEST(EventTest, UnboundEventTimesOutAndStaysUnbound) {
  ref_ptr<Event> event = make_ref<Event>("e");
  WaitHandle handle = event->OnSignal();
  EXPECT_THAT(WaitAll({&handle}, absl::Now() + absl::Milliseconds(1)),
              StatusIs(absl::StatusCode::kDeadlineExceeded,
                       "Timeout expired waiting for sync handle"));
  // Signal succeeding after the timeout shows the timed-out wait left the event unbound.
  ASSERT_TRUE(event->Signal().ok());
  EXPECT_TRUE(*handle.TryWait());
}

TEST(EventTest, DebugTexts) {
  ref_ptr<Event> event = make_ref<Event>("ready");
  EXPECT_EQ(event->DebugString(), "ready");
  WaitHandle handle = event->OnSignal();
  // The handle reports the debug string of the object it waits on.
  EXPECT_EQ(handle.DebugString(), "ready");
  std::string json;
  NUVIOx_strings::OStringStream stream(&json);
  event->SerializeDebugJson(&stream);
  EXPECT_EQ(json, "{\"id\": \"" + std::to_string(event->id()) + "\", \"debugName\": \"ready\" }");
  // Holds because the two events are created back to back, with no other Event construction in
  // between.
  EXPECT_EQ(make_ref<Event>("next")->id(), event->id() + 1);
}

TEST(FenceTest, NotifyThenWait) {
  HostLocalAllocator allocator;
  ref_ptr<Fence> fence = make_ref<Fence>("f");
  auto allocation = allocator.Allocate(MemoryType::kDeviceVisible, BufferUsage::kTransfer, 64);
  ASSERT_TRUE(allocation.ok());
  auto deferred = std::make_shared<DeferredBuffer>(
      &allocator, MemoryType::kDeviceVisible, MemoryAccess::kAll, BufferUsage::kTransfer, 64);
  ASSERT_TRUE(deferred->BindAllocation(*allocation, 0, kWholeBuffer).ok());
  auto resources = std::make_unique<ResourceSet>();
  resources->Add(deferred);
  resources->Add(*allocation);
  ASSERT_TRUE(fence->AttachResourceSet(std::move(resources)).ok());
  std::vector<absl::Status> calls;
  ASSERT_TRUE(fence->AddPostNotifyCallback(Recorder(&calls)).ok());

  ASSERT_TRUE(fence->Notify().ok());
  EXPECT_TRUE(fence->is_bound());
  EXPECT_THAT(fence->Notify(), StatusIs(absl::StatusCode::kFailedPrecondition,
                                        "Fence already bound to fd or already notified"));
  EXPECT_EQ(allocation->use_count(), 3);  // the test, the set and the deferred buffer
  EXPECT_TRUE(WaitOn(fence.get()).ok());
  EXPECT_FALSE(deferred->is_bound());
  // Resolving the fence destroyed the resource set, which unbound the deferred buffer and dropped
  // both of their holds on the allocation.
  EXPECT_EQ(allocation->use_count(), 1);
  EXPECT_EQ(deferred.use_count(), 1);
  EXPECT_THAT(calls, ElementsAre(absl::OkStatus()));

  EXPECT_TRUE(WaitOn(fence.get()).ok());
  EXPECT_EQ(calls.size(), 1u);  // post-notify callbacks run once
  EXPECT_THAT(fence->Notify(), StatusIs(absl::StatusCode::kFailedPrecondition,
                                        "Fence already bound to fd or already notified"));
  // Added after notification: called at once, its result returned.
  EXPECT_THAT(fence->AddPostNotifyCallback(Recorder(&calls, absl::AbortedError("late"))),
              StatusIs(absl::StatusCode::kAborted, "late"));
  EXPECT_EQ(calls.size(), 2u);
}

TEST(FenceTest, FailureReachesTheFirstAndEveryLaterWait) {
  ref_ptr<Fence> fence = make_ref<Fence>("f");
  std::vector<absl::Status> calls;
  ASSERT_TRUE(fence->AddPostNotifyCallback(Recorder(&calls)).ok());
  ASSERT_TRUE(fence->Fail(absl::InternalError("device lost")).ok());
  // The post-notify callback runs during the first wait and sees the failure; the second wait
  // returns the same status without rerunning it.
  EXPECT_THAT(WaitOn(fence.get()), StatusIs(absl::StatusCode::kInternal, "device lost"));
  EXPECT_THAT(WaitOn(fence.get()), StatusIs(absl::StatusCode::kInternal, "device lost"));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_THAT(calls[0], StatusIs(absl::StatusCode::kInternal, "device lost"));
}

TEST(FenceTest, PreWaitCallbacks) {
  ref_ptr<Fence> fence = make_ref<Fence>("f");
  std::vector<absl::Status> calls;
  ASSERT_TRUE(fence->AddPreWaitCallback(Recorder(&calls)).ok());
  WaitHandle handle = fence->OnNotify();
  // Each TryWait on the unbound fence runs the pre-wait callbacks again, hence two recorded calls
  // carrying the initial Unavailable status.
  EXPECT_FALSE(*handle.TryWait());
  EXPECT_FALSE(*handle.TryWait());
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_THAT(calls[0], StatusIs(absl::StatusCode::kUnavailable, ""));

  ASSERT_TRUE(fence->AddPreWaitCallback(Recorder(&calls, absl::CancelledError("no"))).ok());
  // The failing callback ends this wait with its own status before the fence is checked for a
  // bind.
  EXPECT_THAT(handle.TryWait().status(), StatusIs(absl::StatusCode::kCancelled, "no"));
  EXPECT_FALSE(fence->is_bound());  // unchanged

  ref_ptr<Fence> other = make_ref<Fence>("g");
  ASSERT_TRUE(other->Notify().ok());
  ASSERT_TRUE(WaitOn(other.get()).ok());
  // Dropped once the fence has notified.
  ASSERT_TRUE(other->AddPreWaitCallback(Recorder(&calls, absl::CancelledError("no"))).ok());
  // Succeeds because the cancelling callback was dropped when it was added after notification.
  EXPECT_TRUE(WaitOn(other.get()).ok());
}

TEST(FenceTest, PreWaitCallbackMayNotifyItsOwnFence) {
  ref_ptr<Fence> fence = make_ref<Fence>("f");
  Fence* raw = fence.get();
  ASSERT_TRUE(fence->AddPreWaitCallback([raw](absl::Status) { return raw->Notify(); }).ok());
  // This wait would deadlock if pre-wait callbacks ran while the fence mutex was held, since
  // Notify locks that mutex.
  EXPECT_TRUE(WaitOn(fence.get()).ok());
}

TEST(FenceTest, PostNotifyFailureEndsTheWaitAfterRelease) {
  ref_ptr<Fence> fence = make_ref<Fence>("f");
  std::vector<absl::Status> calls;
  ASSERT_TRUE(fence->AddPostNotifyCallback(Recorder(&calls, absl::DataLossError("x"))).ok());
  ASSERT_TRUE(fence->AddPostNotifyCallback(Recorder(&calls)).ok());
  ASSERT_TRUE(fence->Notify().ok());
  // The first post-notify callback fails, so the wait returns DataLoss and the second callback
  // never runs.
  EXPECT_THAT(WaitOn(fence.get()), StatusIs(absl::StatusCode::kDataLoss, "x"));
  EXPECT_EQ(calls.size(), 1u);  // the rest are dropped
  // The fence counts as notified despite that failure, so this wait returns its stored OK status.
  EXPECT_TRUE(WaitOn(fence.get()).ok());
}

TEST(FenceTest, WaitsWithManualResetEvents) {
  ref_ptr<Fence> fence = make_ref<Fence>("f");
  ASSERT_TRUE(fence->Notify().ok());
  ManualResetEvent set_event;
  ASSERT_TRUE(set_event.Set().ok());
  ManualResetEvent unset_event;
  WaitHandle fence_handle = fence->OnNotify();
  WaitHandle set_handle = set_event.OnSet();
  WaitHandle unset_handle = unset_event.OnSet();
  // One handle that never becomes ready makes the whole wait reach its deadline, even though the
  // fence is already bound.
  EXPECT_THAT(WaitAll({&fence_handle, &unset_handle}, absl::Now() + absl::Milliseconds(1)),
              StatusIs(absl::StatusCode::kDeadlineExceeded, ::testing::_));
  EXPECT_TRUE(WaitAll({&fence_handle, &set_handle}, absl::InfiniteFuture()).ok());
  // Swapping the order of the handles does not change the outcome.
  EXPECT_TRUE(WaitAll({&set_handle, &fence_handle}, absl::InfiniteFuture()).ok());
}

TEST(FenceTest, WaiterOnAnotherThreadWakesWhenTheFenceIsBound) {
  ref_ptr<Fence> fence = make_ref<Fence>("f");
  absl::Notification waiting;
  // The pre-wait callback tells the main thread that the waiter has started its wait.
  ASSERT_TRUE(fence
                  ->AddPreWaitCallback([&waiting](absl::Status) {
                    // An absl::Notification may be notified only once, while this callback runs at
                    // the start of every wait on the fence.
                    if (!waiting.HasBeenNotified()) waiting.Notify();
                    return absl::OkStatus();
                  })
                  .ok());
  absl::Status waited = absl::UnknownError("not run");
  std::thread waiter([&] { waited = WaitOn(fence.get()); });
  // Binding only after the waiter has begun its wait checks that a waiter with an infinite
  // deadline is woken by a later bind.
  waiting.WaitForNotification();
  ASSERT_TRUE(fence->Notify().ok());
  waiter.join();
  EXPECT_TRUE(waited.ok()) << waited;
}

TEST(FenceTest, StressManyWaitersOneNotifier) {
  for (int round = 0; round < 50; ++round) {
    ref_ptr<Fence> fence = make_ref<Fence>("f");
    std::vector<absl::Status> calls;
    ASSERT_TRUE(fence->AddPostNotifyCallback(Recorder(&calls)).ok());
    std::vector<absl::Status> results(4);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
      // Each thread writes only its own slot of results, and the main thread reads them only after
      // join.
      waiters.emplace_back([&, i] { results[i] = WaitOn(fence.get()); });
    }
    // Fail races with the waiters. Whichever waiter resolves the fence runs the callback, and
    // every waiter, early or late, sees the same status.
    ASSERT_TRUE(fence->Fail(absl::InternalError("gone")).ok());
    for (std::thread& waiter : waiters) waiter.join();
    for (const absl::Status& result : results) {
      EXPECT_THAT(result, StatusIs(absl::StatusCode::kInternal, "gone"));
    }
    // Four concurrent waiters still produce exactly one resolution.
    EXPECT_EQ(calls.size(), 1u);
  }
}

TEST(FenceDeathTest, NotifiedFenceMustBeWaitedOn) {
  // Notify binds the fence, and leaving the block destroys it without any wait, which the
  // destructor's CHECK makes fatal.
  EXPECT_DEATH(
      {
        Fence fence("f");
        CHECK_OK(fence.Notify());
      },
      "Fence freed without waiting; all fences must be waited upon after notification");
  Fence unbound("unbound");  // an unbound fence may be destroyed
}

TEST(ResourceSetTest, ReleasesInOrderAndUnbindsDeferredBuffers) {
  HostLocalAllocator allocator;
  auto allocation = allocator.Allocate(MemoryType::kDeviceVisible, BufferUsage::kTransfer, 64);
  ASSERT_TRUE(allocation.ok());
  std::vector<std::shared_ptr<DeferredBuffer>> deferred;
  for (int i = 0; i < 2; ++i) {
    deferred.push_back(std::make_shared<DeferredBuffer>(
        &allocator, MemoryType::kDeviceVisible, MemoryAccess::kAll, BufferUsage::kTransfer, 8));
    // Each buffer is bound to its own 8-byte slice of the allocation, at offsets 0 and 8.
    ASSERT_TRUE(deferred.back()->BindAllocation(*allocation, 8 * i, 8).ok());
  }
  ref_ptr<Event> event = make_ref<Event>("e");
  {
    ResourceSet set;
    set.Add(deferred);
    set.Add(ref_ptr<WaitableObject>(event));
    // The set holds one event reference besides the test's own.
    EXPECT_EQ(event->reference_count(), 2);
  }
  // Destroying the set unbound both deferred buffers and released its event reference and its
  // holds on the allocation.
  EXPECT_FALSE(deferred[0]->is_bound());
  EXPECT_FALSE(deferred[1]->is_bound());
  EXPECT_EQ(event->reference_count(), 1);
  EXPECT_EQ(allocation->use_count(), 1);
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere

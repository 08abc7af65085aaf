/*
 * Drives Scheduler against the process test drivers, with a "tflite" device registered on a shared
 * manager. Each submission copies between small float32 tensors, so its effect shows in tensor
 * values. The cases cover immediate and deferred submission, fence sharing, flushing on wait and
 * failure reaching every waiter. They also cover in-flight accounting seen through WaitIdle,
 * destruction with pending or flushed work, concurrent submitters, and creation from device types
 * and targets.
 */
#include "quillmere/device/inference/scheduler.h"

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/log/check.h"
#include "absl/time/time.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/podvault/status_matchers.h"
#include "testing/quillmere/session_fixtures.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class SchedulerTest : public ::testing::Test {
 protected:
  // The drivers are registered for the whole process before this manager registers "tflite". a_
  // and b_ are copy sources, and c_ and d_ are destinations that start at zero.
  SchedulerTest() {
    quillmere_testing::RegisterProcessTestDrivers();
    CHECK(manager_->RegisterDeviceType("tflite").ok());
    a_ = DeviceTensor({1, 2});
    b_ = DeviceTensor({3, 4});
    c_ = DeviceTensor({0, 0});
    d_ = DeviceTensor({0, 0});
  }

  // A float32 [2] tensor in the test driver's memory, holding `values`.
  std::unique_ptr<Tensor> DeviceTensor(std::vector<float> values) {
    // Eight bytes hold the two float32 elements, placed on tflite device 0.
    auto buffer = manager_->AllocateDeviceVisibleBuffer(MemoryType::kHostLocal, BufferUsage::kAll,
                                                        8, {DevicePlacement("tflite", 0)});
    CHECK(buffer.ok()) << buffer.status();
    auto tensor = std::make_unique<Tensor>("t", TensorAttr(DataType::kFloat32, {2}), *buffer);
    CHECK(tensor->WriteQuantized(values).ok());
    return tensor;
  }

  static std::vector<float> Values(const Tensor& tensor) {
    std::vector<float> values;
    CHECK(tensor.ReadDequantized(&values, 0).ok());
    return values;
  }

  // An encoder that copies `from` into `to`.
  static std::unique_ptr<CommandEncoder> CopyEncoder(const Tensor& from, const Tensor& to) {
    auto encoder = std::make_unique<CommandEncoder>();
    CHECK(encoder->Copy(from, {}, to, {}).ok());
    return encoder;
  }

  // With no deadline, the wait returns the fence's status once it resolves.
  static absl::Status Wait(WaitHandle* handle) {
    return WaitHandle::WaitAll({handle}, absl::InfiniteFuture());
  }

  // Restores any flag a test changes, such as command_buffer_opt in the failure case.
  absl::FlagSaver flags_;
  // Shared with each test's Scheduler, so submitted copies run on the device holding the tensors.
  std::shared_ptr<DeviceManager> manager_ = std::make_shared<DeviceManager>();
  std::unique_ptr<Tensor> a_;
  std::unique_ptr<Tensor> b_;
  std::unique_ptr<Tensor> c_;
  std::unique_ptr<Tensor> d_;
};

TEST_F(SchedulerTest, ExecuteRunsTheEncoderBeforeReturning) {
  Scheduler scheduler(manager_);
  ASSERT_TRUE(scheduler.Execute(CopyEncoder(*a_, *c_)).ok());
  EXPECT_THAT(Values(*c_), ElementsAre(1, 2));
  // An InfinitePast deadline succeeds only if the scheduler is already idle. Execute waited on its
  // handle, which resolved the fence and counted it out of flight.
  EXPECT_TRUE(scheduler.WaitIdle(absl::InfinitePast()).ok());
}

TEST_F(SchedulerTest, AnEmptyEncoderIsDoneAtOnce) {
  Scheduler scheduler(manager_);
  EXPECT_TRUE(scheduler.Execute(std::make_unique<CommandEncoder>()).ok());
  auto handle = scheduler.Submit(Scheduler::kDeferred, std::make_unique<CommandEncoder>());
  ASSERT_TRUE(handle.ok());
  // An empty encoder gets an always-signaling handle, and nothing is merged into a pending buffer.
  EXPECT_EQ(handle->DebugString(), "signal");
  // Nothing is pending: flushing and waiting for idle have nothing to do.
  EXPECT_TRUE(scheduler.Flush().ok());
  EXPECT_TRUE(scheduler.WaitIdle(absl::InfinitePast()).ok());
}

TEST_F(SchedulerTest, DeferredSubmissionsShareOneFlush) {
  Scheduler scheduler(manager_);
  auto first = scheduler.Submit(Scheduler::kDeferred, CopyEncoder(*a_, *c_));
  auto second = scheduler.Submit(Scheduler::kDeferred, CopyEncoder(*b_, *d_));
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  // Both deferred submissions merged into one pending buffer, so their handles wrap the same
  // fence.
  EXPECT_EQ(first->object(), second->object()) << "one fence for one pending buffer";
  EXPECT_THAT(Values(*c_), ElementsAre(0, 0)) << "deferred work ran before a flush";
  ASSERT_TRUE(scheduler.Flush().ok());
  EXPECT_THAT(Values(*c_), ElementsAre(1, 2));
  EXPECT_THAT(Values(*d_), ElementsAre(3, 4));
  // Both waits are needed before the idle check, because a flushed buffer stays in flight until
  // its fence is waited on.
  EXPECT_TRUE(Wait(&*first).ok());
  EXPECT_TRUE(Wait(&*second).ok());
  EXPECT_TRUE(scheduler.WaitIdle(absl::InfinitePast()).ok());
}

TEST_F(SchedulerTest, WaitingOnADeferredSubmissionFlushesIt) {
  Scheduler scheduler(manager_);
  auto handle = scheduler.Submit(Scheduler::kDeferred, CopyEncoder(*a_, *c_));
  ASSERT_TRUE(handle.ok());
  // Waited on from another thread: the flush runs there.
  absl::Status waited;
  // The wait runs the fence's pre-wait callback, which calls Flush on this waiting thread.
  std::thread waiter([&] { waited = Wait(&*handle); });
  waiter.join();
  EXPECT_TRUE(waited.ok()) << waited;
  EXPECT_THAT(Values(*c_), ElementsAre(1, 2));
  // A later submission starts a new buffer and fence.
  auto next = scheduler.Submit(Scheduler::kDeferred, CopyEncoder(*b_, *d_));
  ASSERT_TRUE(next.ok());
  // Flush moved the pending fence out, so the next submission creates a fresh fence.
  EXPECT_NE(next->object(), handle->object());
  EXPECT_TRUE(Wait(&*next).ok());
  EXPECT_THAT(Values(*d_), ElementsAre(3, 4));
}

TEST_F(SchedulerTest, AFailedEvaluationReachesEveryWaiterAndLeavesTheSchedulerIdle) {
  Scheduler scheduler(manager_);
  // Without placement the evaluation fails.
  absl::SetFlag(&FLAGS_command_buffer_opt, -1);
  auto first = scheduler.Submit(Scheduler::kDeferred, CopyEncoder(*a_, *c_));
  auto second = scheduler.Submit(Scheduler::kDeferred, CopyEncoder(*b_, *d_));
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  const auto failed = StatusIs(absl::StatusCode::kFailedPrecondition,
                               HasSubstr("Command has not yet been placed"));
  // Flush fails the fence with the evaluation's status and resolves it. The waiters below get the
  // same status, and the scheduler is idle afterwards.
  EXPECT_THAT(scheduler.Flush(), failed);
  EXPECT_THAT(Wait(&*first), failed);
  EXPECT_THAT(Wait(&*second), failed);
  EXPECT_TRUE(scheduler.WaitIdle(absl::InfinitePast()).ok());

  // With the flag unchanged, Execute fails the same way through Submit's immediate flush, and it
  // still leaves nothing in flight.
  EXPECT_THAT(scheduler.Execute(CopyEncoder(*a_, *c_)), failed);
  EXPECT_TRUE(scheduler.WaitIdle(absl::InfinitePast()).ok());
  absl::SetFlag(&FLAGS_command_buffer_opt, 3);
  // The same scheduler accepts and completes work after earlier failures.
  ASSERT_TRUE(scheduler.Execute(CopyEncoder(*a_, *c_)).ok());
  EXPECT_THAT(Values(*c_), ElementsAre(1, 2));
}

TEST_F(SchedulerTest, AFlushedSubmissionIsInFlightUntilWaitedOn) {
  Scheduler scheduler(manager_);
  auto handle = scheduler.Submit(Scheduler::kImmediate, CopyEncoder(*a_, *c_));
  ASSERT_TRUE(handle.ok());
  // Immediate mode flushed inside Submit, so the copy already ran.
  EXPECT_THAT(Values(*c_), ElementsAre(1, 2)) << "immediate work runs inside Submit";
  // The buffer was flushed but never waited on, so it is still in flight and a deadline already
  // past fails.
  EXPECT_THAT(scheduler.WaitIdle(absl::InfinitePast()),
              StatusIs(absl::StatusCode::kDeadlineExceeded, "Deadline expired waiting for idle"));
  // Another thread waiting for idle is released by the wait that resolves the fence.
  absl::Status idle;
  // Whether the idler starts before or after the wait below, it returns once the fence's
  // post-notify callback brings the in-flight count to zero.
  std::thread idler([&] { idle = scheduler.WaitIdle(absl::InfiniteFuture()); });
  EXPECT_TRUE(Wait(&*handle).ok());
  idler.join();
  EXPECT_TRUE(idle.ok()) << idle;
  EXPECT_TRUE(scheduler.WaitIdle(absl::InfinitePast()).ok());
}

TEST_F(SchedulerTest, DestroyingDropsPendingWorkAndCancelsItsHandles) {
  absl::StatusOr<WaitHandle> pending;
  {
    Scheduler scheduler(manager_);
    // The handle outlives the scheduler, so it must stay usable after destruction.
    pending = scheduler.Submit(Scheduler::kDeferred, CopyEncoder(*a_, *c_));
    ASSERT_TRUE(pending.ok());
  }
  // The destructor already failed and resolved the pending fence, so this later wait returns
  // Cancelled without calling back into the scheduler.
  EXPECT_THAT(Wait(&*pending), StatusIs(absl::StatusCode::kCancelled, testing::_));
  EXPECT_THAT(Values(*c_), ElementsAre(0, 0)) << "dropped work must not run";
}

TEST_F(SchedulerTest, DestroyingResolvesFlushedSubmissionsNobodyWaitedOn) {
  absl::StatusOr<WaitHandle> flushed;
  {
    Scheduler scheduler(manager_);
    flushed = scheduler.Submit(Scheduler::kImmediate, CopyEncoder(*a_, *c_));
    ASSERT_TRUE(flushed.ok());
  }
  // The destructor waited on the flushed fence, and the handle still reports its OK result
  // afterwards.
  EXPECT_TRUE(Wait(&*flushed).ok());
  EXPECT_THAT(Values(*c_), ElementsAre(1, 2));
}

TEST_F(SchedulerTest, SubmissionsFromSeveralThreadsAllComplete) {
  Scheduler scheduler(manager_);
  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  std::vector<std::unique_ptr<Tensor>> targets;
  for (int t = 0; t < kThreads; ++t) targets.push_back(DeviceTensor({0, 0}));
  std::vector<absl::Status> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The loop stops at the first failure, so results[t] keeps it for the report.
      for (int round = 0; round < kRounds && results[t].ok(); ++round) {
        // Alternating modes lets deferred work from one thread merge with another's. That work is
        // flushed either by its own wait or by another thread's immediate submission.
        const Scheduler::ScheduleMode mode = round % 2 == 0 ? Scheduler::kDeferred
                                                            : Scheduler::kImmediate;
        absl::StatusOr<WaitHandle> handle = scheduler.Submit(mode, CopyEncoder(*a_, *targets[t]));
        results[t] = handle.ok() ? Wait(&*handle) : handle.status();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(results[t].ok()) << "thread " << t << ": " << results[t];
    // Each thread copies a_ into its own target, so every target should end as {1, 2}.
    EXPECT_THAT(Values(*targets[t]), ElementsAre(1, 2));
  }
  EXPECT_TRUE(scheduler.WaitIdle(absl::InfinitePast()).ok());
}

TEST_F(SchedulerTest, CreateForDeviceTypes) {
  // Both names resolve through the registry filled by the fixture's constructor, one driver per
  // name.
  auto scheduler = Scheduler::CreateForDeviceTypes({"tflite", "other"});
  ASSERT_TRUE(scheduler.ok()) << scheduler.status();
  EXPECT_TRUE((*scheduler)->device_manager()->ResolvePlacement(DevicePlacement("other", 0)).ok());
  EXPECT_TRUE((*scheduler)->device_manager()->ResolvePlacement(DevicePlacement("tflite", 0)).ok());

  // Only the target's device type is used, so this scheduler knows "other" but not "tflite".
  auto by_targets =
      Scheduler::CreateForTargets({Target::FromParts("other", "cpu", InferenceType::kFloat)});
  ASSERT_TRUE(by_targets.ok());
  EXPECT_TRUE((*by_targets)->device_manager()->ResolvePlacement(DevicePlacement("other", 0)).ok());
  EXPECT_FALSE(
      (*by_targets)->device_manager()->ResolvePlacement(DevicePlacement("tflite", 0)).ok());

  // "tflite" registers first, then "gpu" has no factory, and that first failure is returned.
  EXPECT_THAT(Scheduler::CreateForDeviceTypes({"tflite", "gpu"}).status(),
              StatusIs(absl::StatusCode::kNotFound, "Driver factory not registered: gpu"));
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere

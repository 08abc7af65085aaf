// The lock the fiber schedulers are built on, and a bounded slot stack.
//
// `CombinerLock` is a combining lock: a thread that finds it held pushes its critical section as
// a request on a lock-free stack, and the holder runs the queued requests before it lets go. The
// holder runs at most one extra batch, and none once it has run 15 requests, so no thread is held
// up for long by the work of others. Because a critical section may run on another thread, it
// must not block and must not depend on the identity of the thread that runs it.
//
//   long Add(void* counter) { return ++*static_cast<long*>(counter); }
//   lock.ExecuteLocked(&Add, &counter);
//
// `FixedSlotStack` is a lock-free stack of slots of fixed capacity.
#ifndef THREAD_FIBER_SCHEDULER_TYPES_H_
#define THREAD_FIBER_SCHEDULER_TYPES_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/scheduling/domain.h"

namespace thread {
namespace internal {

class CombinerLock {
 public:
  CombinerLock() = default;
  CombinerLock(const CombinerLock&) = delete;
  CombinerLock& operator=(const CombinerLock&) = delete;
  // Requires that no request is pending (stops the process otherwise).
  ~CombinerLock();

  // Runs `fn(arg)` under the lock, on this thread or on the thread that holds the lock, and
  // returns its result once it has run.
  long ExecuteLocked(long (*fn)(void*), void* arg);

  // ExecuteLocked for a callable without result.
  template <typename Function>
  void Execute(Function& function) {
    ExecuteLocked(
        [](void* f) -> long {
          (*static_cast<Function*>(f))();
          return 0;
        },
        &function);
  }

  // Sleeps a little unless `*done` is already 1; returns at once when another thread changed the
  // wait word meanwhile.
  void Wait(std::atomic<int>* done);
  // Counts a wake-up on the wait word and wakes its sleepers; returns whether any waited.
  bool WakeWaiters();

 private:
  // A pending critical section, on the requesting thread's stack.
  struct alignas(8) Request {
    Request* next = nullptr;
    std::atomic<int> done{0};
    long (*fn)(void*) = nullptr;
    void* arg = nullptr;
    long result = 0;
  };

  // Runs `list` and, while few requests have run, one more batch pushed meanwhile; returns the
  // number of requests run.
  int RunRequests(Request* list);

  // Bit 0: locked. The rest: the most recently pushed pending request.
  std::atomic<uint64_t> queue_{0};
  // Bit 0: a thread is waiting. The rest counts wake-ups in steps of 2.
  std::atomic<uint32_t> wait_word_{0};
};

// A bounded stack of slots usable from any thread without locks. Pushing more than the capacity,
// or popping more than was pushed, spins until the matching call arrives.
class FixedSlotStack {
 public:
  explicit FixedSlotStack(int capacity);
  FixedSlotStack(const FixedSlotStack&) = delete;
  FixedSlotStack& operator=(const FixedSlotStack&) = delete;
  // Requires an empty stack (stops the process otherwise).
  ~FixedSlotStack();

  void Push(base::scheduling::Slot slot);
  base::scheduling::Slot Pop();

  // Whether the cells live on the heap (capacities above 32).
  bool cells_on_heap() const { return heap_cells_ != nullptr; }

 private:
  static constexpr int kInlineCells = 32;

  std::atomic<int32_t> height_{0};
  const int capacity_;
  std::atomic<uint64_t> inline_cells_[kInlineCells] = {};
  std::unique_ptr<std::atomic<uint64_t>[]> heap_cells_;
  std::atomic<uint64_t>* cells_;
};

}  // namespace internal
}  // namespace thread

#endif  // THREAD_FIBER_SCHEDULER_TYPES_H_

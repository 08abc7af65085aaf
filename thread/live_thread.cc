/*
 * Keeps the process-wide list of LiveThread records. MakeLive pushes a record onto a lock-free
 * pending stack and gives it to the thread's per-thread slot. Only Iterate, IterateSignalSafe and
 * Remove take the list mutex, and each first absorbs the pending records into a doubly linked
 * list. Iterate releases the mutex around each visitor and pins the visited record with a
 * reference count. Remove, called from the record's destructor, waits on a condition variable
 * until no visitor holds the record and only then unlinks it.
 */
#include "thread/live_thread.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "absl/debugging/leak_check.h"
#include "absl/functional/function_ref.h"
#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "base/per_thread.h"
#include "base/scheduling/absl_sync_internal.h"
#include "thread/fiber_name.h"

namespace {

// The slot owns the calling thread's record, so destroying the slot deletes the record and runs
// its unlinking destructor.
PER_THREAD_VARIABLE(std::unique_ptr<LiveThread>, live_thread_holder);

// Records made live and not yet absorbed, newest first.
std::atomic<LiveThread*> new_live_threads{nullptr};

// Names are copied into malloc'd, NUL-terminated buffers so the C accessors can return plain const
// char* pointers. The destructor frees them.
char* CopyToMalloc(absl::string_view text) {
  char* copy = static_cast<char*>(malloc(text.size() + 1));
  memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

}  // namespace

// The list itself. Never destroyed, so that threads ending during process exit still find it.
class LiveThreadList {
 public:
  static LiveThreadList* Get() {
    static LiveThreadList* const list = new LiveThreadList;
    return list;
  }

  void Iterate(absl::FunctionRef<void(const LiveThread*)> visitor) {
    std::unique_lock<std::mutex> lock(mu_);
    Absorb();
    // Records absorbed later get larger generations, and those above this snapshot are skipped.
    // For example, with a snapshot of 3, a record absorbed as 4 by another caller while a visitor
    // runs is passed over.
    const int64_t newest = generation_;
    for (LiveThread* thread = head_; thread != nullptr; thread = thread->next_) {
      if (thread->generation_ > newest) continue;
      // The reference stops Remove from unlinking the record while the visitor runs without the
      // mutex.
      ++thread->iteration_references_;
      lock.unlock();
      visitor(thread);
      lock.lock();
      // The record stays linked while referenced, so its successor link is current.
      if (--thread->iteration_references_ == 0) released_.notify_all();
    }
  }

  bool IterateSignalSafe(void (*visitor)(void*, const LiveThread*), void* arg) {
    // try_lock lets a signal handler that interrupted a holder of the mutex get false instead of
    // deadlocking. Holding the mutex through the visits means no record is removed meanwhile.
    if (!mu_.try_lock()) return false;
    Absorb();
    for (LiveThread* thread = head_; thread != nullptr; thread = thread->next_) {
      visitor(arg, thread);
    }
    mu_.unlock();
    return true;
  }

  void Remove(LiveThread* thread) {
    std::unique_lock<std::mutex> lock(mu_);
    Absorb();
    // The maximum generation is above every iteration's snapshot, so iterations that reach this
    // record from now on skip it without taking a reference.
    thread->generation_ = std::numeric_limits<int64_t>::max();
    // Waits only for visits already under way. The wait releases mu_, which lets those iterations
    // finish.
    released_.wait(lock, [thread] { return thread->iteration_references_ == 0; });
    (thread->previous_ == nullptr ? head_ : thread->previous_->next_) = thread->next_;
    (thread->next_ == nullptr ? tail_ : thread->next_->previous_) = thread->previous_;
    thread->next_ = thread->previous_ = nullptr;
  }

 private:
  // Appends the pending records in the order they were made live, under one new generation.
  void Absorb() {
    // One exchange takes the whole pending stack and empties it for concurrent MakeLive calls.
    // Acquire pairs with MakeLive's release, so the pushed records' fields are visible.
    LiveThread* taken = new_live_threads.exchange(nullptr, std::memory_order_acquire);
    if (taken == nullptr) return;
    ++generation_;
    LiveThread* oldest_first = nullptr;
    // The stack is newest first, and relinking it through pending_next_ restores make-live order.
    // For example, A, B and C arrive as C, B, A and become A, B, C.
    while (taken != nullptr) {
      LiveThread* next = taken->pending_next_;
      taken->pending_next_ = oldest_first;
      oldest_first = taken;
      taken = next;
    }
    for (LiveThread* thread = oldest_first; thread != nullptr; thread = thread->pending_next_) {
      thread->generation_ = generation_;
      thread->previous_ = tail_;
      thread->next_ = nullptr;
      (tail_ == nullptr ? head_ : tail_->next_) = thread;
      tail_ = thread;
    }
  }

  std::mutex mu_;
  std::condition_variable released_;
  LiveThread* head_ = nullptr;
  LiveThread* tail_ = nullptr;
  int64_t generation_ = 0;
};

LiveThread::LiveThread(absl::string_view name_prefix)
    : pthread_(pthread_self()),
      identity_(base::scheduling::GetOrCreateCurrentThreadIdentity()),
      thread_id_(static_cast<int32_t>(syscall(SYS_gettid))) {
  if (name_prefix.empty()) name_prefix = "unnamed";
  name_prefix_ = CopyToMalloc(name_prefix);
  // For example, prefix "worker" on thread id 1234 gives "worker/1234".
  name_ = CopyToMalloc(absl::StrCat(name_prefix, "/", static_cast<long long>(thread_id_)));
}

LiveThread::~LiveThread() {
  // Only a record that was made live can be pending or listed. Remove absorbs first, so a record
  // that is still pending is linked before it is unlinked.
  if (made_live_) LiveThreadList::Get()->Remove(this);
  free(name_prefix_);
  free(name_);
}

void LiveThread::MakeLive() {
  std::unique_ptr<LiveThread>* live_thread_holder = ThreadLocal_live_thread_holder::pointer();
  CHECK(static_cast<LiveThread*>(nullptr) == live_thread_holder->get());
  // The flag is set before publication so the destructor knows to remove the record.
  made_live_ = true;
  LiveThread* head = new_live_threads.load(std::memory_order_relaxed);
  // A failed compare-exchange reloads head, and the loop re-points pending_next_ before retrying.
  do {
    pending_next_ = head;
  } while (!new_live_threads.compare_exchange_weak(head, this, std::memory_order_release,
                                                   std::memory_order_relaxed));
  live_thread_holder->reset(this);
}

void LiveThread::SetCreatorStack(void* const* frames, int depth) {
  // A negative depth counts as 0 and larger depths are cut to the limit, so depth 100 keeps 64
  // frames.
  creator_stack_depth_ = std::min(std::max(depth, 0), kMaxCreatorStackDepth);
  std::copy(frames, frames + creator_stack_depth_, creator_stack_);
}

int32_t LiveThread_OS_TID(const LiveThread* thread) { return thread->thread_id_; }
pthread_t LiveThread_Pthread_TID(const LiveThread* thread) { return thread->pthread_; }
const char* LiveThread_NamePrefix(const LiveThread* thread) { return thread->name_prefix_; }
const char* LiveThread_Name(const LiveThread* thread) { return thread->name_; }
base::scheduling::ThreadIdentity* LiveThread_Identity(const LiveThread* thread) {
  return thread->identity_;
}

int LiveThread_CreatorStack(const LiveThread* thread, int max, const void** out) {
  // Copies min(depth, max) addresses, and none when max is negative.
  const int count = std::max(0, std::min(thread->creator_stack_depth_, max));
  std::copy(thread->creator_stack_, thread->creator_stack_ + count, out);
  return count;
}

LiveThread* Thread_GetMyLiveThread() {
  std::unique_ptr<LiveThread>* holder = ThreadLocal_live_thread_holder::pointer_no_alloc();
  // A thread whose slot was never created gets null from the non-allocating accessor, which reads
  // as having no record.
  return holder == nullptr ? nullptr : holder->get();
}

LiveThread* Thread_RegisterExternalThread(absl::string_view name_prefix) {
  LiveThread* thread = Thread_GetMyLiveThread();
  if (thread != nullptr) return thread;
  // Leak checking is told to ignore the record, and MakeLive then gives it to the thread's slot.
  thread = absl::IgnoreLeak(new LiveThread(name_prefix));
  thread->MakeLive();
  return thread;
}

namespace {

// The loading thread becomes "main".
LiveThread* const main_thread = [] {
  LiveThreadList::Get();
  // This runs during static initialization, so the thread loading this code becomes "main".
  return Thread_RegisterExternalThread("main");
}();

}  // namespace

LiveThread* Thread_MainLiveThread() { return main_thread; }

namespace thread {

std::string DebugName() {
  const LiveThread* thread = Thread_GetMyLiveThread();
  if (thread == nullptr) return "undefined";
  const absl::string_view fiber = InternalGetCurrentFiberName();
  if (fiber.empty()) return LiveThread_Name(thread);
  // For example, fiber "rpc" on "worker/1234" gives "rpc (worker/1234)".
  return absl::StrCat(fiber, " (", LiveThread_Name(thread), ")");
}

namespace internal {

int64_t GetProcessMigrationCount() { return 0; }

void ForEachLiveThread(absl::FunctionRef<void(const LiveThread*)> visitor) {
  LiveThreadList::Get()->Iterate(visitor);
}

bool ForEachLiveThreadSignalSafe(void (*visitor)(void* arg, const LiveThread* thread), void* arg) {
  // Returns false when the mutex is busy, and the visitor is then not called at all.
  return LiveThreadList::Get()->IterateSignalSafe(visitor, arg);
}

}  // namespace internal
}  // namespace thread

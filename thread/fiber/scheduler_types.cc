/*
 * Implements the combining lock and the bounded slot stack declared in the header. ExecuteLocked
 * either takes the lock word or pushes its own request onto it. A thread that takes the word runs
 * the requests other threads pushed, then its own function. A thread that pushed spins, and later
 * naps through Wait, until a holder has run its request. The holder clears the lock bit and calls
 * WakeWaiters when it ran others' work or more is pending. FixedSlotStack pairs an atomic height
 * with cells that hold slot pointers, with 0 meaning empty, so a push and a pop that meet on one
 * cell wait for each other.
 */
#include "thread/fiber/scheduler_types.h"

#include <cerrno>
#include <ctime>

#include "absl/base/internal/raw_logging.h"
#include "thread/fiber/absl_internal.h"

namespace thread {
namespace internal {
namespace {

// After this many checks, every further check by a waiting requester first naps in Wait.
constexpr int kSpinsBeforeWaiting = 10000;
// The holder takes no further batch once it has run this many requests.
constexpr int kMaxRequestsForSecondBatch = 15;

// Strips the lock bit from a lock word to get the stack of pushed requests; alignas(8) on Request
// keeps bit 0 of real request pointers clear.
template <typename Request>
Request* RequestList(uint64_t word) {
  return reinterpret_cast<Request*>(static_cast<uintptr_t>(word & ~uint64_t{1}));
}

}  // namespace

CombinerLock::~CombinerLock() {
  ABSL_RAW_CHECK(queue_.load(std::memory_order_relaxed) == 0, "queue not empty");
}

long CombinerLock::ExecuteLocked(long (*fn)(void*), void* arg) {
  Request request;
  bool queued = false;
  int spins = 0;
  uint64_t taken;
  while (true) {
    uint64_t word = queue_.load(std::memory_order_acquire);
    if ((word & 1) == 0) {
      // The lock is free. Installing a bare 1 takes both the lock and every request pushed so far.
      if (queue_.compare_exchange_weak(word, 1, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
        taken = word;
        break;
      }
      continue;
    }
    if (!queued) {
      request.fn = fn;
      request.arg = arg;
      // Pushes the request on top of the pending stack with the lock bit kept set. A failed
      // exchange loops with the fresh word and may then find the lock free and take it instead.
      request.next = RequestList<Request>(word);
      queued = queue_.compare_exchange_weak(
          word, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&request)) | 1,
          std::memory_order_release, std::memory_order_relaxed);
      continue;
    }
    // Past the spin budget, each round naps in Wait. The holder setting done ends the wait, and
    // the result it stored is returned.
    if (++spins > kSpinsBeforeWaiting) Wait(&request.done);
    if (request.done.load(std::memory_order_acquire) == 1) return request.result;
  }

  // Holding the lock. A queued request of ours is either done already or in the taken list.
  int run = RunRequests(RequestList<Request>(taken));
  long result;
  if (queued) {
    result = request.result;
  } else {
    result = fn(arg);
    ++run;
  }
  // Clears only the lock bit; requests pushed meanwhile stay in the word for the next thread that
  // takes the lock.
  const uint64_t before_release = queue_.fetch_and(~uint64_t{1}, std::memory_order_release);
  const bool requests_pending = (before_release & ~uint64_t{1}) != 0;
  // run > 1 means requests of other threads ran, and their owners may be napping. Pending requests
  // also need some thread to wake and take the lock.
  if (requests_pending || run > 1) WakeWaiters();
  return result;
}

int CombinerLock::RunRequests(Request* list) {
  int run = 0;
  bool second_batch_taken = false;
  while (true) {
    while (list != nullptr) {
      // The requester may return, and its request vanish, as soon as `done` is set.
      Request* const next = list->next;
      list->result = list->fn(list->arg);
      list->done.store(1, std::memory_order_release);
      ++run;
      list = next;
    }
    // Stops after a second batch, or once more than 15 requests have run in all.
    if (run > kMaxRequestsForSecondBatch || second_batch_taken) return run;
    // A word of exactly 1 means locked with nothing pushed.
    if (queue_.load(std::memory_order_relaxed) == 1) return run;
    // Takes everything pushed since the first batch, leaving the lock held with an empty stack.
    list = RequestList<Request>(queue_.exchange(1, std::memory_order_acq_rel));
    second_batch_taken = true;
  }
}

void CombinerLock::Wait(std::atomic<int>* done) {
  uint32_t word = wait_word_.load(std::memory_order_relaxed);
  // Sets the waiting bit. If the word changed since the load, a wake-up just happened, so it
  // returns and the caller rechecks.
  if (!wait_word_.compare_exchange_strong(word, word | 1, std::memory_order_acq_rel)) return;
  // Rechecked after the wait is announced, so a request finished meanwhile costs no nap.
  if (done->load(std::memory_order_acquire) == 1) return;
  const int saved_errno = errno;
  timespec delay{0, SpinLockSuggestedDelayNS(1)};
  // Naps for a suggested delay instead of blocking on the word; errno is restored because
  // nanosleep may change it.
  nanosleep(&delay, nullptr);
  errno = saved_errno;
}

bool CombinerLock::WakeWaiters() {
  uint32_t word = wait_word_.load(std::memory_order_relaxed);
  // Adds one wake-up and clears the waiting bit in one step; for example, 5 (bit set, count 2)
  // becomes 6. A failed exchange retries with the reloaded word.
  while (!wait_word_.compare_exchange_weak(word, (word + 2) & ~uint32_t{1},
                                           std::memory_order_acq_rel,
                                           std::memory_order_relaxed)) {
  }
  const bool had_waiters = (word & 1) != 0;
  if (had_waiters) SpinLockWake(&wait_word_, /*all=*/true);
  return had_waiters;
}

FixedSlotStack::FixedSlotStack(int capacity) : capacity_(capacity) {
  if (capacity > kInlineCells) {
    // Capacities above 32 get heap cells zeroed here; smaller ones use the inline cells, which
    // start at 0.
    heap_cells_.reset(new std::atomic<uint64_t>[capacity]);
    for (int i = 0; i < capacity; ++i) heap_cells_[i].store(0, std::memory_order_relaxed);
    cells_ = heap_cells_.get();
  } else {
    cells_ = inline_cells_;
  }
}

FixedSlotStack::~FixedSlotStack() {
  ABSL_RAW_CHECK(height_.load(std::memory_order_relaxed) == 0, "stack not empty");
}

void FixedSlotStack::Push(base::scheduling::Slot slot) {
  const int32_t height = height_.fetch_add(1, std::memory_order_acq_rel);
  // fetch_add gives the old height, which is this push's cell. Adding capacity_ keeps the index
  // non-negative when pops have driven the height below 0; for example, height -1 with capacity 4
  // maps to cell 3.
  std::atomic<uint64_t>& cell = cells_[(capacity_ + height) % capacity_];
  const uint64_t value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(slot.get()));
  uint64_t empty = 0;
  // Waits until the cell holds 0. A push past the capacity, or one racing a pop on the same cell,
  // blocks until the earlier value is taken.
  while (!cell.compare_exchange_weak(empty, value, std::memory_order_release,
                                     std::memory_order_relaxed)) {
    empty = 0;
  }
}

base::scheduling::Slot FixedSlotStack::Pop() {
  const int32_t height = height_.fetch_sub(1, std::memory_order_acq_rel);
  // The cell below the old height belongs to this pop; exchanging in 0 both takes the value and
  // marks the cell empty.
  std::atomic<uint64_t>& cell = cells_[(capacity_ + height - 1) % capacity_];
  uint64_t value;
  // Spins until the matching push has stored its value.
  while ((value = cell.exchange(0, std::memory_order_acquire)) == 0) {
  }
  return base::scheduling::Slot(
      reinterpret_cast<base::scheduling::Schedulable*>(static_cast<uintptr_t>(value)));
}

}  // namespace internal
}  // namespace thread

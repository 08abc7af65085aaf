/*
 * Schedules a closure on an executor through a wrapper closure that first registers itself in one
 * of 256 mutex-guarded shards under a fresh key, so that a handle (shard index in the low 8 bits,
 * key above) can find it again. `Cancel` looks the wrapper up under its shard mutex. A pending
 * closure is taken out of the wrapper and handed back. For a running closure, `Cancel` can wait on
 * the shard mutex until the wrapper's entry disappears. The wrapper's `Run` swaps its closure for
 * `kRunningMark` before running it and then deletes itself, and its destructor erases the entry
 * and deletes a one-shot closure that never ran; `Register` must come before both, since they use
 * the shard it records.
 */
#include "thread/cancellable_scheduling.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/log/check.h"
#include "absl/synchronization/mutex.h"
#include "base/context.h"
#include "base/per_thread.h"

namespace thread {
namespace {

constexpr int kNumShards = 256;

class CancelWrapper;

struct Shard {
  absl::Mutex mu;
  absl::flat_hash_map<uint64_t, CancelWrapper*> wrappers ABSL_GUARDED_BY(mu);
  // Keys start at 1, so key 0 is never issued and every handle below 256 is the empty handle.
  uint64_t next_key ABSL_GUARDED_BY(mu) = 1;
};

Shard* Shards() {
  // Never deleted, so the shards are not destroyed at exit while wrappers may still reach them.
  static Shard* const shards = new Shard[kNumShards];
  return shards;
}

// The shard a thread uses until a try-lock on it fails, and the state that picks the next one.
struct ShardRecord {
  // Seeded from the record's own address, so records of different threads start from different
  // states.
  ShardRecord() : random_state(reinterpret_cast<uintptr_t>(this)) {}
  int32_t current = 0;
  uint64_t random_state;
};
PER_THREAD_VARIABLE(ShardRecord, current_shard);

// A running closure's place in its wrapper; never a valid closure.
char running_mark_storage;
// The address of a private byte, so it differs from null and from every real closure.
Closure* const kRunningMark = reinterpret_cast<Closure*>(&running_mark_storage);

// Stands for a scheduled closure in its shard until the executor runs or drops it.
class CancelWrapper : public Closure {
 public:
  // Built under `closure`'s context, so that the wrapper carries it.
  static CancelWrapper* Create(Closure* closure) {
    base::WithContext scope(*ContextOf(closure));
    return new CancelWrapper(closure);
  }

  // The context `closure` captured.
  static const base::Context& ContextOfClosure(Closure* closure) { return *ContextOf(closure); }

  // Registers the wrapper in a shard and returns its handle.
  ExecutorHandle Register();

  void Run() override;
  ~CancelWrapper() override;

  // Guarded by the shard mutex.
  Closure* wrapped;

 private:
  explicit CancelWrapper(Closure* closure) : wrapped(closure) {}

  // Set by `Register`; `Run` and the destructor dereference `shard_`, so they must not run on an
  // unregistered wrapper.
  Shard* shard_ = nullptr;
  uint64_t key_ = 0;
};

ExecutorHandle CancelWrapper::Register() {
  ShardRecord* record = ThreadLocal_current_shard::pointer();
  Shard* shards = Shards();
  // A failed try-lock means another thread holds this shard, so the thread moves to a new shard
  // and keeps it for later calls.
  if (!shards[record->current].mu.TryLock()) {
    record->random_state = record->random_state * 25214903917ULL + 11;
    // Bits 32 to 39 of the new state give a shard index from 0 to 255; the `Lock` below blocks
    // even if that shard is busy too.
    record->current = static_cast<int32_t>((record->random_state >> 32) & 0xff);
    shards[record->current].mu.Lock();
  }
  shard_ = &shards[record->current];
  key_ = shard_->next_key++;
  shard_->wrappers[key_] = this;
  shard_->mu.Unlock();
  // Shard in the low 8 bits, key above: shard 3 with key 5 gives 3 | (5 << 8) = 1283, never below
  // 256 because keys start at 1.
  return static_cast<ExecutorHandle>(record->current) | (key_ << 8);
}

void CancelWrapper::Run() {
  Closure* closure;
  {
    absl::MutexLock lock(&shard_->mu);
    closure = wrapped;
    // Null means `Cancel` already took the closure; the mark tells `Cancel` that the closure has
    // started and can no longer be handed back.
    if (closure != nullptr) wrapped = kRunningMark;
  }
  if (closure != nullptr) closure->Run();
  // The destructor erases the shard entry, which is what a `Cancel` waiting on this handle waits
  // for.
  delete this;
}

CancelWrapper::~CancelWrapper() {
  Closure* unrun;
  {
    absl::MutexLock lock(&shard_->mu);
    shard_->wrappers.erase(key_);
    unrun = wrapped;
  }
  // Null means it was cancelled and the mark means it ran. Any other value was dropped unrun and
  // is deleted unless repeatable.
  if (unrun != nullptr && unrun != kRunningMark && !unrun->IsRepeatable()) delete unrun;
}

// Owns a wrapper until it runs; deletes it when dropped unrun.
class OwningWrapperCall {
 public:
  explicit OwningWrapperCall(CancelWrapper* wrapper) : wrapper_(wrapper) {}
  // Released first because `Run` deletes the wrapper; if the executor destroys this functor
  // uncalled, the `unique_ptr` deletes the wrapper and so the unrun closure.
  void operator()() { wrapper_.release()->Run(); }

 private:
  std::unique_ptr<CancelWrapper> wrapper_;
};

}  // namespace

void AddCancellable(Executor* e, absl::Duration delay, Closure* c, ExecutorHandle* out) {
  CancelWrapper* wrapper = CancelWrapper::Create(c);
  *out = wrapper->Register();
  e->ScheduleAfterForMigration(delay, OwningWrapperCall(wrapper));
}

void AddCancellableAt(Executor* e, absl::Time t, Closure* c, ExecutorHandle* out) {
  CancelWrapper* wrapper = CancelWrapper::Create(c);
  *out = wrapper->Register();
  // Schedules under the closure's context, as `Create` builds the wrapper under it.
  base::WithContext scope(CancelWrapper::ContextOfClosure(c));
  e->ScheduleAt(t, [wrapper] { wrapper->Run(); });
}

bool Cancel(ExecutorHandle handle, absl::Duration wait, Closure** out) {
  *out = nullptr;
  // Any value below 256 has key 0, which no shard issues.
  if (handle < kNumShards) return true;
  Shard* shard = &Shards()[handle & 0xff];
  const uint64_t shard_key = handle >> 8;
  absl::MutexLock lock(&shard->mu);
  // Keys are handed out in increasing order, so a key at or above `next_key` was never issued in
  // this shard.
  CHECK(shard_key < shard->next_key);
  auto lookup = [shard, shard_key]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(shard->mu) -> CancelWrapper* {
    auto it = shard->wrappers.find(shard_key);
    return it == shard->wrappers.end() ? nullptr : it->second;
  };
  CancelWrapper* wrapper = lookup();
  // No entry: the wrapper already ran or was dropped, so nothing is left to run.
  if (wrapper == nullptr) return true;
  // Either the pending closure or null after an earlier cancel; nulling it makes `Run` skip it and
  // a second `Cancel` return true with null.
  if (wrapper->wrapped != kRunningMark) {
    *out = wrapper->wrapped;
    wrapper->wrapped = nullptr;
    return true;
  }
  if (wait <= absl::ZeroDuration()) return false;
  struct Finished {
    Shard* shard;
    uint64_t key;
    // The mutex evaluates the condition with `mu` held, which the analysis cannot see through
    // `absl::Condition`.
    bool operator()() const ABSL_NO_THREAD_SAFETY_ANALYSIS {
      auto it = shard->wrappers.find(key);
      return it == shard->wrappers.end() || it->second->wrapped != kRunningMark;
    }
  } finished{shard, shard_key};
  // Releases `mu` while waiting and holds it again on return, whether the condition held or the
  // wait timed out.
  shard->mu.AwaitWithTimeout(absl::Condition(&finished), wait);
  // Looked up again because the wrapper may have been deleted while `mu` was released.
  wrapper = lookup();
  if (wrapper == nullptr) return true;
  if (wrapper->wrapped == kRunningMark) return false;
  *out = wrapper->wrapped;
  wrapper->wrapped = nullptr;
  return true;
}

namespace internal {

bool IsActiveExecutorHandle(ExecutorHandle handle) {
  // Handles below 256 are empty and never active.
  if (handle < kNumShards) return false;
  Shard* shard = &Shards()[handle & 0xff];
  absl::MutexLock lock(&shard->mu);
  return shard->wrappers.contains(handle >> 8);
}

}  // namespace internal
}  // namespace thread

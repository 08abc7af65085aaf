/*
 * Backs ThreadLocal with an id allocator, a per-thread vector of instance pointers indexed by id
 * and, for each variable, a circular list of its instances, all under one process-wide lock. A
 * first access clones the prototype and files the clone in both places. A thread's end or the
 * variable's destruction unlinks it from both under the lock, and drops the references only after
 * releasing it.
 */
#include "thread/thread_local.h"

#include <cstdint>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "base/failure_handling.h"
#include "base/per_thread.h"

namespace thread {
namespace local {
namespace internal {

// One thread's instances, indexed by variable id; null entries are empty. Lives in a per-thread
// slot whose destructor runs at thread exit.
class ThreadInfo {
 public:
  ThreadInfo() = default;
  ThreadInfo(const ThreadInfo&) = delete;
  ThreadInfo& operator=(const ThreadInfo&) = delete;
  ~ThreadInfo();

  std::vector<Instance*> instances;
};

namespace {

// Guards ids, every variable's instance list and every thread's vector. Never destroyed.
absl::Mutex& GlobalLock() {
  // Allocated and never freed, so variables and threads that end during static destruction can
  // still take the lock.
  static absl::Mutex* const mu = new absl::Mutex;
  return *mu;
}

int64_t next_id ABSL_GUARDED_BY(GlobalLock()) = 0;
// Ids freed by destroyed variables, reused last-freed first; allocated when the first variable is
// created.
std::vector<int32_t>* free_ids ABSL_GUARDED_BY(GlobalLock()) = nullptr;

PER_THREAD_VARIABLE(ThreadInfo, per_thread);

void Unlink(InstanceLink* link) {
  link->previous->next = link->next;
  link->next->previous = link->previous;
  link->next = link->previous = nullptr;
}

void AppendToList(InstanceLink* head, InstanceLink* link) {
  link->previous = head->previous;
  link->next = head;
  head->previous->next = link;
  head->previous = link;
}

}  // namespace

thread_local absl::Span<Instance*> Var::per_thread_instances_;

ThreadInfo::~ThreadInfo() {
  std::vector<Instance*> collected;
  {
    absl::MutexLock lock(&GlobalLock());
    // Emptied first, so a Get later on this exiting thread misses the fast path instead of reading
    // an instance about to be dropped.
    Var::per_thread_instances_ = absl::Span<Instance*>();
    for (Instance*& instance : instances) {
      if (instance == nullptr) continue;
      Unlink(instance);
      collected.push_back(instance);
      instance = nullptr;
    }
  }
  for (Instance* instance : collected) instance->Unref();
}

Var::Var(Instance* prototype) : prototype_(prototype) {
  absl::MutexLock lock(&GlobalLock());
  if (free_ids == nullptr) free_ids = new std::vector<int32_t>;
  if (!free_ids->empty()) {
    id_ = free_ids->back();
    free_ids->pop_back();
  } else {
    id_ = next_id++;
  }
}

Var::~Var() {
  std::vector<Instance*> collected;
  {
    absl::MutexLock lock(&GlobalLock());
    // Threads may still run at exit and use the variable: leave everything in place.
    if (base::ProcessIsDying()) return;
    if (instances_ != nullptr) {
      for (InstanceLink* link = instances_->next; link != instances_;) {
        auto* instance = static_cast<Instance*>(link);
        link = link->next;
        // Nulling the owner's slot makes that thread's next Get miss, so once the id is reused it
        // clones a fresh instance of the new variable.
        instance->owner_->instances[id_] = nullptr;
        instance->next = instance->previous = nullptr;
        collected.push_back(instance);
      }
      delete instances_;
      instances_ = nullptr;
    }
    free_ids->push_back(static_cast<int32_t>(id_));
  }
  for (Instance* instance : collected) instance->Unref();
  prototype_->Unref();
}

void* Var::SlowGet(absl::Span<Instance*>* span) const {
  ThreadInfo* info = ThreadLocal_per_thread::pointer();
  // Cloned before the lock is taken, so T's constructor may itself use thread-local variables.
  Instance* instance = prototype_->Clone();
  instance->owner_ = info;
  absl::MutexLock lock(&GlobalLock());
  if (static_cast<uint64_t>(id_) >= info->instances.size()) {
    // Example: a thread whose vector has 3 entries and a variable with id 5 grows the vector to 6,
    // padding the new slots with null.
    info->instances.resize(static_cast<size_t>(id_) + 1, nullptr);
  }
  *span = absl::MakeSpan(info->instances);
  info->instances[id_] = instance;
  if (instances_ == nullptr) {
    instances_ = new InstanceLink;
    instances_->next = instances_->previous = instances_;
  }
  AppendToList(instances_, instance);
  return instance->value();
}

void Var::CopyInstances(std::vector<const Instance*>* out) const {
  absl::ReaderMutexLock lock(&GlobalLock());
  if (instances_ == nullptr) return;
  size_t count = 0;
  // Counted first so that one reserve covers all the appends.
  for (InstanceLink* link = instances_->next; link != instances_; link = link->next) ++count;
  out->reserve(out->size() + count);
  for (InstanceLink* link = instances_->next; link != instances_; link = link->next) {
    const auto* instance = static_cast<const Instance*>(link);
    instance->Ref();
    out->push_back(instance);
  }
}

}  // namespace internal
}  // namespace local
}  // namespace thread

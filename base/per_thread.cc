#include "base/per_thread.h"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "absl/base/const_init.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/base/internal/spinlock.h"
#include "absl/debugging/leak_check.h"

namespace {

// Guards `next_free_key` and `destructor`.
ABSL_CONST_INIT absl::base_internal::SpinLock mu(absl::kConstInit,
                                                 absl::base_internal::SCHEDULE_KERNEL_ONLY);
int next_free_key = 1;
void (*destructor[PerThread::kPerThreadSlots])(void*);

// 0 means "not created yet"; a key that happens to be 0 is abandoned for another. Written once
// under `mu`; every reader has called `PerThread::ModuleInit::Init` first.
pthread_key_t per_thread_key = 0;

constexpr int kMaxDestructorPasses = 4;

bool SetSlowPathTLS(void** data) {
  return pthread_setspecific(per_thread_key, data) == 0;
}

// Keeps `object`, left in a slot after the last destructor pass, reachable for the rest of the
// process, so that the leak checker does not report it.
void Abandon(void* object) {
  static std::vector<void*>* const abandoned = new std::vector<void*>;
  absl::base_internal::SpinLockHolder hold(&mu);
  abandoned->push_back(object);
}

}  // namespace

thread_local void* PerThread::per_thread_data[PerThread::kPerThreadSlots];
PerThread::ModuleInit PerThread::module_init;

void PerThread::AllocateInternal(std::atomic<int>* key, void (*destructor_fn)(void*)) {
  absl::base_internal::SpinLockHolder hold(&mu);
  if (key->load(std::memory_order_relaxed) != 0) return;
  ABSL_RAW_CHECK(next_free_key < kPerThreadSlots, "too many PerThread keys in use");
  destructor[next_free_key] = destructor_fn;
  key->store(next_free_key * static_cast<int>(sizeof(void*)), std::memory_order_release);
  ++next_free_key;
}

void* PerThread::IgnoreLeak(void* object) { return absl::IgnoreLeak(object); }

void PerThread::ModuleInit::Init() {
  absl::base_internal::SpinLockHolder hold(&mu);
  // A key of value 0 stays allocated, so the next one differs.
  while (per_thread_key == 0) {
    ABSL_RAW_CHECK(pthread_key_create(&per_thread_key, [](void *v) { PerThread::KeyDest(reinterpret_cast<void **>(v)); }) == 0, "");
  }
}

void PerThread::DataSlowPathTLS() {
  void** data = per_thread_data;
  data[0] = data;
  ModuleInit::Init();
  ABSL_RAW_CHECK(SetSlowPathTLS(data), "");
}

void PerThread::KeyDest(void** block) {
  void (*destructors[kPerThreadSlots])(void*);
  {
    absl::base_internal::SpinLockHolder hold(&mu);
    std::memcpy(destructors, destructor, sizeof(destructors));
  }
  // Destructors may still reach per-thread data through the key while they run.
  SetSlowPathTLS(block);
  for (int pass = 0; pass < kMaxDestructorPasses; ++pass) {
    bool called = false;
    for (int i = 0; i < kPerThreadSlots; ++i) {
      void* value = block[i];
      if (destructors[i] == nullptr || value == nullptr) continue;
      block[i] = nullptr;
      destructors[i](value);
      called = true;
    }
    if (!called) break;
  }
  // Objects that the last pass's destructors made again are not destroyed (a destructor may make
  // its object each time it runs): they are abandoned.
  for (int i = 0; i < kPerThreadSlots; ++i) {
    if (destructors[i] == nullptr || block[i] == nullptr) continue;
    Abandon(block[i]);
    block[i] = nullptr;
  }
  SetSlowPathTLS(nullptr);
  // The block is this thread's native storage: it is not freed, only marked unregistered, so that
  // a later access during thread teardown registers it again.
  per_thread_data[0] = nullptr;
}

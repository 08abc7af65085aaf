// Per-thread data: every thread owns a block of `PerThread::kPerThreadSlots` pointer slots, and
// each per-thread variable of the process owns one slot index in every block.
//
// A module declares a variable once, at namespace scope:
//
//   PER_THREAD_VARIABLE(Counter, per_thread_counter);
//   ...
//   Counter* counter = ThreadLocal_per_thread_counter::pointer();   // made on first use
//   Counter* maybe = ThreadLocal_per_thread_counter::pointer_no_alloc();  // null if never made
//
// The declaration defines the slot key `s_key_per_thread_counter` (0 until the first access
// anywhere in the process, then the slot's byte offset in the block) and the accessor class
// `ThreadLocal_per_thread_counter`. The first `pointer()` on a thread heap-allocates a T, which the
// slot's destructor deletes when the thread exits. Slot destructors run while the block is still
// reachable, so a destructor may read other per-thread variables; objects that destructors create
// are destroyed in later passes, at most four passes in all (objects made during the fourth are
// abandoned: never destroyed, and kept reachable for the leak checker).
//
// The block lives in native thread-local storage (`PerThread::per_thread_data`); a POSIX
// thread-specific key registered with it runs `PerThread::KeyDest` at thread exit.
//
// Errors: a 512th slot, a failed key creation and a failed key store stop the process with a raw
// fatal log line. Thread-safety: accessors touch only the calling thread's block and take no lock;
// slot allocation takes a spin lock once per variable.
#ifndef BASE_PER_THREAD_H_
#define BASE_PER_THREAD_H_

#include <atomic>
#include <new>

#include "absl/base/attributes.h"
#include "absl/base/optimization.h"

class PerThread {
 public:
  static constexpr int kPerThreadSlots = 512;

  // Gives `key` a slot, with `destructor` run on the slot's value at thread exit, unless `key`
  // already has one. Stops the process when all 511 usable slots are taken.
  static void AllocateInternal(std::atomic<int>* key, void (*destructor)(void*));

  // The calling thread's block, registered on first use.
  static void** Data() {
    if (ABSL_PREDICT_FALSE(per_thread_data[0] == nullptr)) DataSlowPathTLS();
    return per_thread_data;
  }
  // The calling thread's block, or null when nothing has registered it yet; never registers.
  static void** DataNoAlloc() {
    return per_thread_data[0] == nullptr ? nullptr : per_thread_data;
  }

  // Registers a new per-thread object with the leak checker, which never reports it: the slot
  // destructor frees it at thread exit. Returns `object`.
  static void* IgnoreLeak(void* object);

  // Registers `per_thread_data` as the calling thread's block (slot 0 holds its own address) and
  // as the thread's value of the key, so that `KeyDest` runs at thread exit.
  static void DataSlowPathTLS();

  // The key's destructor: runs the slot destructors of an exiting thread and clears its block.
  static void KeyDest(void** block);

  class ModuleInit {
   public:
    ModuleInit() { Init(); }
    // Creates the process-wide key unless it exists.
    static void Init();
  };

  // The calling thread's block. Slot 0 is the registration mark; slots 1 to 511 belong to
  // variables.
  static thread_local void* per_thread_data[kPerThreadSlots];

 private:
  static ModuleInit module_init;
};

namespace base {
namespace per_thread_internal {

template <typename T>
T* New() {
  return new T();
}

// The accessor behind PER_THREAD_VARIABLE; `Key` is the variable's slot key and `Create` makes
// a thread's object.
template <typename T, std::atomic<int>* Key, T* (*Create)() = &New<T>>
class Accessor {
 public:
  static T* pointer() {
    int offset = Key->load(std::memory_order_acquire);
    if (ABSL_PREDICT_FALSE(offset == 0)) {
      PerThread::AllocateInternal(Key, &Destructor);
      offset = Key->load(std::memory_order_acquire);
    }
    void** slot = PerThread::Data() + offset / sizeof(void*);
    if (ABSL_PREDICT_FALSE(*slot == nullptr)) {
      *slot = PerThread::IgnoreLeak(Create());
    }
    return static_cast<T*>(*slot);
  }

  // Null when no thread has used the variable yet, the calling thread has no block, or the
  // thread's slot is empty. Creates nothing.
  static T* pointer_no_alloc() {
    const int offset = Key->load(std::memory_order_acquire);
    if (offset == 0) return nullptr;
    void** block = PerThread::DataNoAlloc();
    if (block == nullptr) return nullptr;
    return static_cast<T*>(block[offset / sizeof(void*)]);
  }

  static void Destructor(void* object) { delete static_cast<T*>(object); }
};

}  // namespace per_thread_internal
}  // namespace base

// Declares a per-thread variable of type `T` (default-constructible) named `name` at namespace
// scope: the slot key `s_key_##name` and the accessor class `ThreadLocal_##name`.
#define PER_THREAD_VARIABLE(T, name)                                             \
  PER_THREAD_VARIABLE_MADE_BY(T, name, ::base::per_thread_internal::New<T>)

// As PER_THREAD_VARIABLE, with each thread's object made by `create`, a function `T* ()` whose
// result the slot owns.
#define PER_THREAD_VARIABLE_MADE_BY(T, name, create) \
  std::atomic<int> s_key_##name{0};                  \
  class ThreadLocal_##name                           \
      : public ::base::per_thread_internal::Accessor<T, &s_key_##name, &create> {}

#endif  // BASE_PER_THREAD_H_

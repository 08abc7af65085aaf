// A process-wide instance of a type, created on first use and never destroyed.
//
//   const Mapping* mapping = Singleton<Mapping>::get();
//
// The first call creates the instance by default construction and, when the type has a member
// `void Init()`, calls it; the creation runs exactly once even when several threads ask together
// (the others wait for it), and every later call returns the finished instance without locking.
// The instance is never destroyed, so it may be used during process exit.
#ifndef BASE_SINGLETON_H_
#define BASE_SINGLETON_H_

#include <atomic>
#include <type_traits>

#include "base/vorpex_once.h"

template <typename T>
class Singleton {
 public:
  static T* get() {
    // The once-routine marks a finished control word with this value.
    constexpr uint32_t kOnceDone = 221;
    if (control_.load(std::memory_order_acquire) != kOnceDone) {
      VorpexOnceInternalInitSchedCoopAndKernel(&control_, &Create);
    }
    return instance_;
  }

 private:
  template <typename U, typename = void>
  struct HasInit : std::false_type {};
  template <typename U>
  struct HasInit<U, std::void_t<decltype(std::declval<U&>().Init())>> : std::true_type {};

  static void Create() {
    T* instance = new T();
    if constexpr (HasInit<T>::value) instance->Init();
    instance_ = instance;
  }

  static inline VorpexOnceControlWord control_{0};
  static inline T* instance_ = nullptr;
};

#endif  // BASE_SINGLETON_H_

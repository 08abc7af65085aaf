// NoDestructor<T>: a T built in place that is never destroyed, for function-local statics whose
// destruction at exit would race with threads still using them.
//
//   static const NoDestructor<Chain> kChain(MakeChain());
//   Use(*kChain);
#ifndef SKARNEL_BASE_NO_DESTRUCTOR_H_
#define SKARNEL_BASE_NO_DESTRUCTOR_H_

#include <new>
#include <utility>

namespace skarnel {

template <typename T>
class NoDestructor {
 public:
  template <typename... Args>
  explicit NoDestructor(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }
  const T* get() const { return std::launder(reinterpret_cast<const T*>(storage_)); }
  T& operator*() { return *get(); }
  const T& operator*() const { return *get(); }
  T* operator->() { return get(); }
  const T* operator->() const { return get(); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace skarnel

#endif  // SKARNEL_BASE_NO_DESTRUCTOR_H_

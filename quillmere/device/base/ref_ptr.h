// `RefObject` and `ref_ptr`: intrusive reference counting.
//
// An object deriving from `RefObject<T>` carries its own atomic count. It starts at 1 and the
// first `ref_ptr` adopts that reference; copies add one, releases drop one, and the object is
// deleted (through `T`'s destructor, virtual where subclasses exist) when the last goes.
//
//   ref_ptr<Event> event = make_ref<Event>("done");   // count 1, adopted
//   ref_ptr<WaitableObject> waitable = event;         // count 2
//   ref_ptr<Event> again = add_ref(event.get());      // count 3: a new reference from a raw one
//
// Counting is thread-safe; a single `ref_ptr` is not (like `std::shared_ptr`).
#ifndef QUILLMERE_DEVICE_BASE_REF_PTR_H_
#define QUILLMERE_DEVICE_BASE_REF_PTR_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace quillmere {
namespace device {

template <typename T>
class RefObject {
 public:
  RefObject() = default;
  RefObject(const RefObject&) = delete;
  RefObject& operator=(const RefObject&) = delete;

  void AddReference() const { counter_.fetch_add(1, std::memory_order_relaxed); }
  // Deletes the object when this was the last reference.
  void ReleaseReference() const {
    if (counter_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete static_cast<const T*>(this);
    }
  }
  int64_t reference_count() const { return counter_.load(std::memory_order_relaxed); }

 protected:
  ~RefObject() = default;

 private:
  mutable std::atomic<int64_t> counter_{1};
};

template <typename T>
class ref_ptr {
 public:
  ref_ptr() = default;
  ref_ptr(std::nullptr_t) {}  // NOLINT: implicit like a null pointer

  ref_ptr(const ref_ptr& other) : object_(other.object_) {
    if (object_ != nullptr) object_->AddReference();
  }
  ref_ptr(ref_ptr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible<U*, T*>::value>>
  ref_ptr(const ref_ptr<U>& other) : object_(other.get()) {  // NOLINT: implicit upcast
    if (object_ != nullptr) object_->AddReference();
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible<U*, T*>::value>>
  ref_ptr(ref_ptr<U>&& other) noexcept : object_(other.release()) {}  // NOLINT

  ref_ptr& operator=(ref_ptr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ref_ptr() { reset(); }

  // Takes over a reference the caller already holds (a new object's first one).
  static ref_ptr Adopt(T* object) {
    ref_ptr result;
    result.object_ = object;
    return result;
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Drops the reference held, if any.
  void reset() {
    if (object_ != nullptr) std::exchange(object_, nullptr)->ReleaseReference();
  }
  // Gives up the reference without dropping it; the caller now holds it.
  T* release() { return std::exchange(object_, nullptr); }

 private:
  T* object_ = nullptr;
};

template <typename T, typename U>
bool operator==(const ref_ptr<T>& a, const ref_ptr<U>& b) {
  return a.get() == b.get();
}
template <typename T, typename U>
bool operator!=(const ref_ptr<T>& a, const ref_ptr<U>& b) {
  return a.get() != b.get();
}

// A new object adopted by its first `ref_ptr`.
template <typename T, typename... Args>
ref_ptr<T> make_ref(Args&&... args) {
  return ref_ptr<T>::Adopt(new T(std::forward<Args>(args)...));
}

// A new reference to an object already held elsewhere.
template <typename T>
ref_ptr<T> add_ref(T* object) {
  if (object != nullptr) object->AddReference();
  return ref_ptr<T>::Adopt(object);
}

}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_BASE_REF_PTR_H_

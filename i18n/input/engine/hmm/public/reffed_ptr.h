// reffed_ptr<T>: holds one reference of an intrusively counted object (one with DecRef(), such as
// TaggedRefcountedPtr) and drops it when destroyed or given another object.
//
//   refcount::reffed_ptr<TaggedRefcountedPtr<DataModelInterface>> model(
//       data_manager->RefAndGetDataModel(id));   // takes over the reference the call returned
//   if (model == nullptr || model->tag() == 1) ...  // fetch a fresh one
//
// The pointer never adds a reference of its own: whoever hands an object to it must already own
// one reference. Not thread-safe itself; the counted object may be shared across threads.
#ifndef I18N_INPUT_ENGINE_HMM_PUBLIC_REFFED_PTR_H_
#define I18N_INPUT_ENGINE_HMM_PUBLIC_REFFED_PTR_H_

#include <cstddef>
#include <utility>

namespace refcount {

template <typename T>
class reffed_ptr {
 public:
  reffed_ptr() = default;
  // Takes over one reference of `object` (may be null).
  explicit reffed_ptr(T* object) : object_(object) {}
  reffed_ptr(std::nullptr_t) {}  // NOLINT: converts like a plain pointer
  reffed_ptr(const reffed_ptr&) = delete;
  reffed_ptr& operator=(const reffed_ptr&) = delete;
  reffed_ptr(reffed_ptr&& other) noexcept : object_(other.release()) {}
  reffed_ptr& operator=(reffed_ptr&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~reffed_ptr() { reset(); }

  // Drops the reference held so far, then takes over one reference of `object`.
  void reset(T* object = nullptr) {
    T* previous = object_;
    object_ = object;
    if (previous != nullptr) previous->DecRef();
  }

  // Gives the held reference to the caller.
  T* release() {
    T* object = object_;
    object_ = nullptr;
    return object;
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  friend bool operator==(const reffed_ptr& p, std::nullptr_t) { return p.object_ == nullptr; }
  friend bool operator!=(const reffed_ptr& p, std::nullptr_t) { return p.object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace refcount

#endif  // I18N_INPUT_ENGINE_HMM_PUBLIC_REFFED_PTR_H_

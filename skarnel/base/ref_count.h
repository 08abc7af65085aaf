// Intrusive reference counting for the byte-stream library's shared blocks.
//
// `RefCountedBase<T>` gives T an atomic count that starts at 1; `RefCountedPtr<T>` holds one
// reference. The last owner frees the object; an owner that finds itself unique frees it without
// touching the count, which saves the atomic decrement on the common unshared path.
//
// Thread-safety: references to one object may be taken and dropped from several threads; the
// uniqueness test is an acquiring load, so a unique owner sees every write made before other
// owners let go.
#ifndef SKARNEL_BASE_REF_COUNT_H_
#define SKARNEL_BASE_REF_COUNT_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace skarnel {

template <typename T>
class RefCountedBase {
 public:
  RefCountedBase(const RefCountedBase&) = delete;
  RefCountedBase& operator=(const RefCountedBase&) = delete;

  void Ref() const { ref_count_.fetch_add(1, std::memory_order_relaxed); }

  // Drops one reference, freeing the object with the last one.
  void Unref() const {
    if (HasUniqueOwner() || ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete static_cast<const T*>(this);
    }
  }

  bool HasUniqueOwner() const { return ref_count_.load(std::memory_order_acquire) == 1; }
  uint64_t ref_count() const { return ref_count_.load(std::memory_order_relaxed); }

 protected:
  RefCountedBase() = default;
  ~RefCountedBase() = default;

 private:
  mutable std::atomic<uint64_t> ref_count_{1};
};

// Holds one reference to a `RefCountedBase` object, or nothing.
template <typename T>
class RefCountedPtr {
 public:
  RefCountedPtr() = default;
  // Adopts a reference the caller already holds.
  explicit RefCountedPtr(T* ptr) : ptr_(ptr) {}
  RefCountedPtr(const RefCountedPtr& that) : ptr_(that.ptr_) {
    if (ptr_ != nullptr) ptr_->Ref();
  }
  RefCountedPtr(RefCountedPtr&& that) noexcept : ptr_(that.release()) {}
  RefCountedPtr& operator=(const RefCountedPtr& that) {
    RefCountedPtr(that).swap(*this);
    return *this;
  }
  RefCountedPtr& operator=(RefCountedPtr&& that) noexcept {
    RefCountedPtr(std::move(that)).swap(*this);
    return *this;
  }
  ~RefCountedPtr() { reset(); }

  void reset(T* ptr = nullptr) {
    T* old = std::exchange(ptr_, ptr);
    if (old != nullptr) old->Unref();
  }
  // Gives up the reference without dropping it.
  T* release() { return std::exchange(ptr_, nullptr); }
  void swap(RefCountedPtr& that) { std::swap(ptr_, that.ptr_); }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  friend bool operator==(const RefCountedPtr& a, std::nullptr_t) { return a.ptr_ == nullptr; }
  friend bool operator!=(const RefCountedPtr& a, std::nullptr_t) { return a.ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

}  // namespace skarnel

#endif  // SKARNEL_BASE_REF_COUNT_H_

// Single owners of heap objects for the succinct trie store.
//
// `scoped_ptr<T>` owns one object made with `new` and `scoped_array<T>` one array made with
// `new[]`; each deletes what it holds when reset or destroyed. Neither can be copied; both can be
// swapped, which is how the store replaces a structure only after its replacement was built.
#ifndef I18N_INPUT_ENGINE_MARISA_SCOPED_PTR_H_
#define I18N_INPUT_ENGINE_MARISA_SCOPED_PTR_H_

#include <cstddef>
#include <utility>

namespace marisa {

template <typename T>
class scoped_ptr {
 public:
  scoped_ptr() = default;
  explicit scoped_ptr(T* ptr) : ptr_(ptr) {}
  scoped_ptr(const scoped_ptr&) = delete;
  scoped_ptr& operator=(const scoped_ptr&) = delete;
  ~scoped_ptr() { delete ptr_; }

  // Deletes the held object and takes `ptr`.
  void reset(T* ptr = nullptr) {
    scoped_ptr(ptr).swap(*this);
  }

  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_; }
  T* get() const { return ptr_; }

  void swap(scoped_ptr& other) { std::swap(ptr_, other.ptr_); }

 private:
  T* ptr_ = nullptr;
};

template <typename T>
class scoped_array {
 public:
  scoped_array() = default;
  explicit scoped_array(T* array) : array_(array) {}
  scoped_array(const scoped_array&) = delete;
  scoped_array& operator=(const scoped_array&) = delete;
  ~scoped_array() { delete[] array_; }

  // Deletes the held array and takes `array`.
  void reset(T* array = nullptr) {
    scoped_array(array).swap(*this);
  }

  T& operator[](std::size_t i) const { return array_[i]; }
  T* get() const { return array_; }

  void swap(scoped_array& other) { std::swap(array_, other.array_); }

 private:
  T* array_ = nullptr;
};

}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_SCOPED_PTR_H_

// TaggedRefcountedPtr<T>: a shared, reference-counted handle on one heap object, with a tag by
// which the manager that made it tells holders that the object is obsolete.
//
//   auto* setting = new TaggedRefcountedPtr<std::string>(new std::string(bytes));  // count 1
//   setting->IncRef();            // handed to a reader, who later calls DecRef()
//   setting->set_tag(1);          // the manager replaced it: readers should fetch a new one
//   setting->DecRef();            // the manager's own reference
//
// The handle owns the object and deletes both when the last reference is dropped; it is never
// reused after that. Thread-safety: references may be taken and dropped on any thread. The tag
// is written by the manager under its own lock and read by holders without one; it only goes from
// 0 to 1, and a holder eventually sees the 1.
#ifndef I18N_INPUT_ENGINE_HMM_PUBLIC_TAGGED_REFCOUNTED_PTR_H_
#define I18N_INPUT_ENGINE_HMM_PUBLIC_TAGGED_REFCOUNTED_PTR_H_

#include <atomic>
#include <cstdint>

namespace i18n_input {
namespace engine {
namespace hmm {

template <typename T>
class TaggedRefcountedPtr {
 public:
  // Takes `value` (may be null) with one reference, the creator's, and tag 0.
  explicit TaggedRefcountedPtr(T* value) : value_(value) {}
  TaggedRefcountedPtr(const TaggedRefcountedPtr&) = delete;
  TaggedRefcountedPtr& operator=(const TaggedRefcountedPtr&) = delete;

  T* value() const { return value_; }

  // 0 while current; 1 once the owning manager replaced or withdrew the object.
  int32_t tag() const { return tag_.load(std::memory_order_relaxed); }
  void set_tag(int32_t tag) { tag_.store(tag, std::memory_order_relaxed); }

  // The number of holders; for tests and diagnostics, since it may change at once.
  int32_t ref_count() const { return ref_count_.load(); }

  // Adds one reference, owned by the caller.
  void IncRef() { ref_count_.fetch_add(1); }

  // Drops one reference. When it was the last, deletes the object and this handle and answers
  // true; the handle must not be touched afterwards.
  bool DecRef() {
    if (ref_count_.fetch_sub(1) != 1) return false;
    delete this;
    return true;
  }

 private:
  // Only DecRef destroys a handle.
  ~TaggedRefcountedPtr() { delete value_; }

  T* value_;
  std::atomic<int32_t> ref_count_{1};
  std::atomic<int32_t> tag_{0};
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_PUBLIC_TAGGED_REFCOUNTED_PTR_H_

// `CensusHandle`: a counted reference to a census object, carried by every trace context.
//
// The census object's contents are not used in this library; a handle only keeps its object
// alive. Copying a handle takes a count, destroying or resetting one releases it, and the last
// release deletes the object. Counts are atomic, so handles to one object may live on different
// threads; one handle belongs to one thread.
#ifndef BASE_CENSUS_HANDLE_H_
#define BASE_CENSUS_HANDLE_H_

#include <atomic>
#include <cstdint>
#include <utility>

// The counted object behind a CensusHandle. Starts with one count, owned by whoever made it.
class CensusObject {
 public:
  CensusObject() = default;
  CensusObject(const CensusObject&) = delete;
  CensusObject& operator=(const CensusObject&) = delete;
  virtual ~CensusObject() = default;

  void Ref() { ref_count_.fetch_add(1, std::memory_order_relaxed); }
  // Drops a count and deletes the object at zero. A count that reads 1 is the last one: the
  // object is deleted without the decrement.
  void Unref() {
    if (ref_count_.load(std::memory_order_acquire) == 1 ||
        ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete this;
    }
  }
  int64_t ref_count() const { return ref_count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> ref_count_{1};
};

class CensusHandle {
 public:
  CensusHandle() = default;
  // Adopts the caller's count on `object` (may be null).
  explicit CensusHandle(CensusObject* object) : object_(object) {}
  CensusHandle(const CensusHandle& other) : object_(other.object_) {
    if (object_ != nullptr) object_->Ref();
  }
  CensusHandle(CensusHandle&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  CensusHandle& operator=(const CensusHandle& other) {
    if (other.object_ != nullptr) other.object_->Ref();
    Reset();
    object_ = other.object_;
    return *this;
  }
  CensusHandle& operator=(CensusHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      object_ = other.object_;
      other.object_ = nullptr;
    }
    return *this;
  }
  ~CensusHandle() { Reset(); }

  // Releases the count, leaving the handle empty.
  void Reset() {
    CensusObject* object = object_;
    object_ = nullptr;
    if (object != nullptr) object->Unref();
  }
  void Swap(CensusHandle* other) { std::swap(object_, other->object_); }
  CensusObject* get() const { return object_; }

 private:
  CensusObject* object_ = nullptr;
};

#endif  // BASE_CENSUS_HANDLE_H_

// A heap block of bytes shared by reference count between chains, cords and buffers.
//
// A `SharedBuffer` holds one reference to a `Payload` (the block and its capacity) or nothing.
// A block that has been shared is never written again: writers test `IsUnique()` first and copy
// into a new block otherwise. Ranges of the block convert to `absl::Cord` values by the rules of
// buffer.h; the keeping forms give the cord a new reference, the consuming forms (on an rvalue)
// hand over the handle's own reference and leave the handle empty when the block is shared.
//
// Thread-safety: a handle is used by one thread at a time; the payload's count is atomic, so
// handles and cords that share one block may live on different threads and read it.
#ifndef SKARNEL_BASE_SHARED_BUFFER_H_
#define SKARNEL_BASE_SHARED_BUFFER_H_

#include <cstddef>

#include "absl/strings/cord.h"
#include "skarnel/base/buffer.h"
#include "skarnel/base/ref_count.h"

namespace skarnel {

class SharedBuffer {
 public:
  // The size of the cord node that holds a payload reference.
  static constexpr size_t kCordNodeOverhead = 40;

  // A block and its reference count. A payload asked for capacity 0 has no block.
  class Payload : public RefCountedBase<Payload> {
   public:
    explicit Payload(size_t min_capacity) { Allocate(min_capacity); }
    ~Payload() { buffer_internal::Free(data_); }

    char* data() const { return data_; }
    size_t capacity() const { return capacity_; }

    // Replaces the block by a new one of at least `min_capacity` bytes, or by none for 0.
    void Reallocate(size_t min_capacity);

   private:
    void Allocate(size_t min_capacity);

    char* data_ = nullptr;
    size_t capacity_ = 0;
  };

  SharedBuffer() = default;
  explicit SharedBuffer(size_t min_capacity) { Reset(min_capacity); }

  // Leaves the handle with a uniquely owned block of at least `min_capacity` bytes; the contents
  // are not kept. A unique block that is big enough and not wasteful is kept.
  void Reset(size_t min_capacity = 0);

  // True when no other handle or cord refers to the block (also when there is none).
  bool IsUnique() const { return payload_ == nullptr || payload_->HasUniqueOwner(); }

  char* mutable_data() const { return payload_ == nullptr ? nullptr : payload_->data(); }
  const char* data() const { return mutable_data(); }
  size_t capacity() const { return payload_ == nullptr ? 0 : payload_->capacity(); }
  const Payload* payload() const { return payload_.get(); }
  // Gives up the handle's reference to the caller; the handle becomes empty.
  Payload* ReleasePayload() { return payload_.release(); }

  // The `length` bytes at `data` (inside the block) as a cord, appended to `dest` or prepended to
  // it: copied when small or wasteful, otherwise shared.
  absl::Cord ToCord(const char* data, size_t length) const&;
  absl::Cord ToCord(const char* data, size_t length) &&;
  void AppendSubstrTo(const char* data, size_t length, absl::Cord& dest) const&;
  void AppendSubstrTo(const char* data, size_t length, absl::Cord& dest) &&;
  void PrependSubstrTo(const char* data, size_t length, absl::Cord& dest) const&;
  void PrependSubstrTo(const char* data, size_t length, absl::Cord& dest) &&;

 private:
  bool ShouldShare(size_t length, size_t max_to_copy) const;
  // An external cord node over the range that owns one reference to the payload.
  static absl::Cord ExternalCord(const char* data, size_t length, const Payload* payload);

  RefCountedPtr<Payload> payload_;
};

}  // namespace skarnel

#endif  // SKARNEL_BASE_SHARED_BUFFER_H_

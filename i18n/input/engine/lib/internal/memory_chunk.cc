#include "i18n/input/engine/lib/internal/memory_chunk.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "absl/log/log.h"

namespace i18n_input {
namespace engine {

// One buffer: empty, a heap block, a map or a window. Invariants:
// - heap: neither parent_ nor mmap_; data_ is a malloc block of capacity_ bytes (or null when
//   capacity_ is 0);
// - mapped: mmap_ owned, data_ and size_ from the map, capacity_ 0;
// - window: parent_ holds one reference on the buffer whose bytes data_ points into;
// - ref_count_ counts the handles on this buffer plus the windows whose parent_ it is.
class MemoryChunk::Impl {
 public:
  Impl() = default;
  explicit Impl(MMap* map) {
    if (map == nullptr) return;
    if (map->GetBasePointer() == nullptr || map->GetSize() == 0) {
      delete map;
      return;
    }
    mmap_ = map;
    data_ = static_cast<char*>(map->GetBasePointer());
    size_ = map->GetSize();
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  void Ref() { ref_count_.fetch_add(1, std::memory_order_relaxed); }
  void Unref() {
    if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      Free();
      delete this;
    }
  }
  int32_t GetRef() const { return ref_count_.load(std::memory_order_acquire); }

  const char* GetConstBasePointer() const { return data_; }
  size_t GetSize() const { return size_; }

  // The bytes for writing by the sole holder: a READ_ONLY map or a window is first copied to a
  // heap block of the same size. Null when that copy cannot be allocated.
  char* GetBasePointer() {
    const bool read_only_map =
        mmap_ != nullptr && mmap_->GetAccessAttribute() == MMap::READ_ONLY;
    if ((parent_ != nullptr || read_only_map) && !CopyOnWrite(size_)) return nullptr;
    return data_;
  }

  bool Resize(size_t n, bool aligned_by_power2, bool zero_fill) {
    if (n == size_) return true;
    if (n == 0) {
      Free();
      return true;
    }
    if (mmap_ != nullptr || parent_ != nullptr) return CopyOnWrite(n);
    size_t target = n;
    if (aligned_by_power2 && !RoundUpToPowerOfTwo(n, &target)) return false;
    if (target != capacity_) {
      void* block = std::realloc(data_, target);
      if (block == nullptr) return false;
      VLOG(1) << "reallocating from " << static_cast<void*>(data_) << " to " << block;
      data_ = static_cast<char*>(block);
      capacity_ = target;
    }
    if (n > size_ && zero_fill) std::memset(data_ + size_, 0, n - size_);
    size_ = n;
    return true;
  }

  // Replaces the bytes by a heap block of `n` bytes holding the first min(size, n) of them
  // followed by zeros, releasing the map or the parent. False, with nothing changed, when the
  // block cannot be allocated.
  bool CopyOnWrite(size_t n) {
    if (n == 0) {
      Free();
      return true;
    }
    char* block = static_cast<char*>(std::malloc(n));
    if (block == nullptr) return false;
    const size_t kept = std::min(size_, n);
    if (kept > 0) std::memcpy(block, data_, kept);
    std::memset(block + kept, 0, n - kept);
    Free();
    data_ = block;
    size_ = n;
    capacity_ = n;
    return true;
  }

  // A new heap buffer (count 1) holding a copy of the bytes, or null when out of memory.
  Impl* Clone() const {
    Impl* copy = new (std::nothrow) Impl();
    if (copy == nullptr) return nullptr;
    if (size_ > 0) {
      copy->data_ = static_cast<char*>(std::malloc(size_));
      if (copy->data_ == nullptr) {
        delete copy;
        return nullptr;
      }
      std::memcpy(copy->data_, data_, size_);
      copy->size_ = size_;
      copy->capacity_ = size_;
    }
    return copy;
  }

  // A new window (count 1) on [offset, offset + length) of this buffer; the range was checked.
  Impl* GetSubChunkImpl(size_t offset, size_t length) {
    Impl* window = new (std::nothrow) Impl();
    if (window == nullptr) return nullptr;
    window->MakeWindowOf(this, offset, length);
    return window;
  }

  // Turns this buffer, held by one handle alone, into a window on `source` without allocating.
  // A window already on `source` keeps the one reference it holds.
  void ReuseAsWindowOf(Impl* source, size_t offset, size_t length) {
    if (parent_ != source) {
      source->Ref();  // before Free, which may drop the last other path to `source`
      Free();
      parent_ = source;
    }
    data_ = source->data_ + offset;
    size_ = length;
    capacity_ = length;
  }

  // Releases the bytes: a window drops its parent, a map is deleted (unmapped), a heap block is
  // freed. Leaves the buffer empty; the reference count is untouched.
  void Free() {
    if (parent_ != nullptr) {
      parent_->Unref();
    } else if (mmap_ != nullptr) {
      delete mmap_;
    } else {
      std::free(data_);
    }
    parent_ = nullptr;
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    mmap_ = nullptr;
  }

 private:
  ~Impl() = default;

  void MakeWindowOf(Impl* source, size_t offset, size_t length) {
    source->Ref();
    parent_ = source;
    data_ = source->data_ + offset;
    size_ = length;
    capacity_ = length;
  }

  static bool RoundUpToPowerOfTwo(size_t n, size_t* target) {
    constexpr size_t kLargest = ~(~size_t{0} >> 1);
    if (n > kLargest) return false;
    size_t power = 1;
    while (power < n) power <<= 1;
    *target = power;
    return true;
  }

  Impl* parent_ = nullptr;
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  std::atomic<int32_t> ref_count_{1};
  MMap* mmap_ = nullptr;
};

namespace {

// Whether [offset, offset + length) is a non-empty range within `size` bytes, in arithmetic that
// cannot wrap.
bool IsWindowInRange(size_t offset, size_t length, size_t size) {
  return length > 0 && offset <= size && length <= size - offset;
}

}  // namespace

MemoryChunk::MemoryChunk(MMap* map) : impl_(new Impl(map)) {}

MemoryChunk::MemoryChunk(const MemoryChunk& other) : impl_(other.impl_) {
  if (impl_ != nullptr) impl_->Ref();
}

MemoryChunk& MemoryChunk::operator=(const MemoryChunk& other) {
  if (impl_ == other.impl_) return *this;
  if (other.impl_ != nullptr) other.impl_->Ref();
  if (impl_ != nullptr) impl_->Unref();
  impl_ = other.impl_;
  return *this;
}

MemoryChunk::MemoryChunk(MemoryChunk&& other) noexcept : impl_(other.impl_) {
  other.impl_ = nullptr;
}

MemoryChunk& MemoryChunk::operator=(MemoryChunk&& other) noexcept {
  if (this == &other) return *this;
  if (impl_ != nullptr) impl_->Unref();
  impl_ = other.impl_;
  other.impl_ = nullptr;
  return *this;
}

MemoryChunk::~MemoryChunk() { Free(); }

void MemoryChunk::Free() {
  if (impl_ != nullptr) impl_->Unref();
  impl_ = nullptr;
}

const char* MemoryChunk::GetConstBasePointer() const {
  return impl_ == nullptr ? nullptr : impl_->GetConstBasePointer();
}

char* MemoryChunk::GetBasePointer() {
  if (impl_ == nullptr) return nullptr;
  if (impl_->GetRef() != 1) {
    Impl* copy = impl_->Clone();
    if (copy == nullptr) return nullptr;
    impl_->Unref();
    impl_ = copy;
  }
  return impl_->GetBasePointer();
}

size_t MemoryChunk::GetSize() const { return impl_ == nullptr ? 0 : impl_->GetSize(); }

bool MemoryChunk::Resize(size_t n) { return ResizeInternal(n, false); }

bool MemoryChunk::ResizeAlignedByPower2(size_t n) { return ResizeInternal(n, true); }

bool MemoryChunk::ResizeInternal(size_t n, bool aligned_by_power2) {
  if (impl_ != nullptr && impl_->GetRef() == 1) {
    return impl_->Resize(n, aligned_by_power2, /*zero_fill=*/true);
  }
  Impl* fresh = impl_ != nullptr ? impl_->Clone() : new (std::nothrow) Impl();
  if (fresh == nullptr) return false;
  if (!fresh->Resize(n, aligned_by_power2, /*zero_fill=*/true)) {
    fresh->Unref();
    return false;
  }
  if (impl_ != nullptr) impl_->Unref();
  impl_ = fresh;
  return true;
}

void MemoryChunk::SetZeroMemory() {
  char* bytes = GetBasePointer();
  if (bytes != nullptr) std::memset(bytes, 0, GetSize());
}

MemoryChunk MemoryChunk::GetSubChunk(size_t offset, size_t length) const {
  if (impl_ == nullptr || !IsWindowInRange(offset, length, impl_->GetSize())) {
    return MemoryChunk();
  }
  return MemoryChunk(impl_->GetSubChunkImpl(offset, length));
}

bool MemoryChunk::GetSubChunk(size_t offset, size_t length, MemoryChunk* out) const {
  if (out == nullptr || impl_ == nullptr || !IsWindowInRange(offset, length, impl_->GetSize())) {
    return false;
  }
  if (out->impl_ != nullptr && out->impl_ != impl_ && out->impl_->GetRef() == 1) {
    out->impl_->ReuseAsWindowOf(impl_, offset, length);
    return true;
  }
  Impl* window = impl_->GetSubChunkImpl(offset, length);
  if (window == nullptr) return false;
  if (out->impl_ != nullptr) out->impl_->Unref();
  out->impl_ = window;
  return true;
}

}  // namespace engine
}  // namespace i18n_input

// ShortString: a 16-byte string that keeps up to 15 bytes inline and longer texts in one heap
// block. The caches of the language identifiers key their entries with it, so that every ordinary
// language tag is held without a heap allocation.
//
// Layout of ShortString<15, false>: byte 0 is the length, 0 to 15 with the bytes inline in bytes
// 1 to 15, or 16 when the text is on the heap: bytes 8 to 15 then point at a malloc'ed block that
// starts with the length as a 64-bit integer, followed by the bytes. No terminating NUL is kept.
// Equality compares the bytes; the hash is Abseil's hash of the same bytes as a string view.
// A value is not thread-safe; copies are independent.
#ifndef UTIL_CACHE_SHORT_STRING_H_
#define UTIL_CACHE_SHORT_STRING_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "absl/strings/string_view.h"

namespace NUVIOx_strings {

template <size_t kInlineCapacity, bool kNulTerminated>
class ShortString {
  static_assert(kInlineCapacity == 15, "only the 16-byte layout is provided");
  static_assert(!kNulTerminated, "only texts without a terminating NUL are provided");

 public:
  ShortString() { bytes_[0] = 0; }
  explicit ShortString(absl::string_view text) : ShortString() { assign(text.data(), text.size()); }
  ShortString(const ShortString& other) : ShortString() { assign(other.data(), other.size()); }
  ShortString& operator=(const ShortString& other) {
    if (this != &other) assign(other.data(), other.size());
    return *this;
  }
  ShortString(ShortString&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof(bytes_));
    other.bytes_[0] = 0;
  }
  ShortString& operator=(ShortString&& other) noexcept {
    if (this != &other) {
      FreeHeap();
      std::memcpy(bytes_, other.bytes_, sizeof(bytes_));
      other.bytes_[0] = 0;
    }
    return *this;
  }
  ~ShortString() { FreeHeap(); }

  size_t size() const { return on_heap() ? static_cast<size_t>(heap_length()) : bytes_[0]; }
  bool empty() const { return size() == 0; }
  const char* data() const {
    return on_heap() ? heap_bytes() : reinterpret_cast<const char*>(bytes_ + 1);
  }
  absl::string_view view() const { return absl::string_view(data(), size()); }

  // Replaces the text with n bytes at `data`. A heap block at least n bytes long is reused.
  void assign(const char* data, size_t n) {
    if (n <= kInlineCapacity) {
      // `data` may point into this string's own heap block: copy before freeing it.
      unsigned char copy[kInlineCapacity];
      std::memcpy(copy, data, n);
      FreeHeap();
      std::memcpy(bytes_ + 1, copy, n);
      bytes_[0] = static_cast<unsigned char>(n);
      return;
    }
    if (on_heap() && heap_length() >= n) {
      std::memmove(heap_bytes(), data, n);
      set_heap_length(n);
      return;
    }
    char* block = NewBlock(n);
    std::memcpy(block + sizeof(uint64_t), data, n);
    FreeHeap();
    set_heap_block(block);
  }

  // Appends n bytes at `data` (which must not point into this string).
  void append(const char* data, size_t n) {
    const size_t old_size = size();
    const size_t total = old_size + n;
    if (total <= kInlineCapacity) {
      std::memcpy(bytes_ + 1 + old_size, data, n);
      bytes_[0] = static_cast<unsigned char>(total);
      return;
    }
    char* block = NewBlock(total);
    std::memcpy(block + sizeof(uint64_t), this->data(), old_size);
    std::memcpy(block + sizeof(uint64_t) + old_size, data, n);
    FreeHeap();
    set_heap_block(block);
  }

  friend bool operator==(const ShortString& a, const ShortString& b) {
    return a.view() == b.view();
  }
  friend bool operator!=(const ShortString& a, const ShortString& b) { return !(a == b); }

  template <typename H>
  friend H AbslHashValue(H h, const ShortString& s) {
    return H::combine(std::move(h), s.view());
  }

 private:
  static constexpr unsigned char kOnHeap = kInlineCapacity + 1;
  static constexpr size_t kPointerOffset = 8;

  static char* NewBlock(size_t n) {
    void* block = std::malloc(sizeof(uint64_t) + n);
    if (block == nullptr) throw std::bad_alloc();
    const uint64_t length = n;
    std::memcpy(block, &length, sizeof(length));
    return static_cast<char*>(block);
  }

  bool on_heap() const { return bytes_[0] == kOnHeap; }
  char* heap_block() const {
    char* block;
    std::memcpy(&block, bytes_ + kPointerOffset, sizeof(block));
    return block;
  }
  uint64_t heap_length() const {
    uint64_t length;
    std::memcpy(&length, heap_block(), sizeof(length));
    return length;
  }
  void set_heap_length(uint64_t length) { std::memcpy(heap_block(), &length, sizeof(length)); }
  char* heap_bytes() const { return heap_block() + sizeof(uint64_t); }
  void set_heap_block(char* block) {
    bytes_[0] = kOnHeap;
    std::memcpy(bytes_ + kPointerOffset, &block, sizeof(block));
  }
  void FreeHeap() {
    if (on_heap()) {
      std::free(heap_block());
      bytes_[0] = 0;
    }
  }

  alignas(8) unsigned char bytes_[kInlineCapacity + 1];
};

}  // namespace NUVIOx_strings

#endif  // UTIL_CACHE_SHORT_STRING_H_

/*
 * Implements Encoder's memory handling. The encoder owns its block when storage_ is non-null and
 * equal to base_; caller memory has a null storage_ and is never grown or freed. Growth allocates
 * max(2 × used, used + N) from a size-returning allocator, copies the written bytes and frees the
 * old owned block. Moves hand the block over and empty the source.
 */
#include "util/coding/coder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "absl/log/check.h"
#include "platform/allocator.h"

Encoder::Encoder(void* p, size_t n)
    : buf_(static_cast<char*>(p)),
      limit_(static_cast<char*>(p) + n),
      storage_(nullptr),
      base_(static_cast<char*>(p)) {}

Encoder::Encoder(Encoder&& other) noexcept
    : buf_(other.buf_), limit_(other.limit_), storage_(other.storage_), base_(other.base_) {
  // A source left with all pointers null is an empty owned encoder: it may grow again, and its
  // destructor frees nothing.
  other.buf_ = other.limit_ = other.storage_ = other.base_ = nullptr;
}

Encoder& Encoder::operator=(Encoder&& other) noexcept {
  if (this == &other) return *this;
  FreeOwnedBlock();
  buf_ = other.buf_;
  limit_ = other.limit_;
  storage_ = other.storage_;
  base_ = other.base_;
  other.buf_ = other.limit_ = other.storage_ = other.base_ = nullptr;
  return *this;
}

Encoder::~Encoder() {
  CHECK(buf_ <= limit_);
  FreeOwnedBlock();
}

void Encoder::FreeOwnedBlock() {
  if (storage_ != nullptr && storage_ == base_) {
    DeleteBuffer(storage_, static_cast<size_t>(limit_ - storage_));
  }
}

// `N` keeps the names of the checks' texts.
void Encoder::EnsureSlowPath(size_t N) {
  CHECK(ensure_allowed());
  const size_t used = length();
  size_t usable = 0;
  char* block = NewBuffer(std::max(2 * used, used + N), &usable);
  if (used > 0) std::memcpy(block, base_, used);
  // The old block is freed only after the copy, since base_ still pointed into it.
  FreeOwnedBlock();
  storage_ = base_ = block;
  buf_ = block + used;
  // The allocator may give more than was asked, and all of it becomes usable room.
  limit_ = block + usable;
  CHECK(avail() >= N);
}

void Encoder::Resize(size_t N) {
  CHECK(length() >= N);
  buf_ = base_ + N;
}

char* Encoder::NewBuffer(size_t size, size_t* usable) {
  const NUVIOx_sized_ptr_t block = NUVIOx_tcmalloc_size_returning_operator_new(size);
  *usable = block.n;
  return static_cast<char*>(block.p);
}

void Encoder::DeleteBuffer(char* p, size_t size) {
  static_cast<void>(size);
  ::operator delete(p);
}

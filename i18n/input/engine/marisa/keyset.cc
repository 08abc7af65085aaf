/*
 * Keyset holds its own copies of key bytes plus a Key record for each key, and the record points
 * at those bytes. Short keys are carved from the front of fixed-size base blocks, tracked by
 * `ptr_` and `avail_`. A key longer than EXTRA_BLOCK_SIZE gets its own extra block, and Key
 * records fill blocks of KEY_BLOCK_SIZE entries. Each of the three block-pointer arrays grows
 * through GrowBlockArray. `reset` empties the set but keeps the base and key blocks for reuse,
 * while `clear` frees everything.
 */
#include "i18n/input/engine/marisa/keyset.h"

#include <cstring>
#include <new>
#include <utility>

#include "i18n/input/engine/marisa/base.h"
#include "i18n/input/engine/marisa/exception.h"

namespace marisa {
namespace {

// Makes room for one more block pointer: the array starts with one slot and doubles when full.
template <typename T>
void GrowBlockArray(scoped_array<scoped_array<T> >* blocks, std::size_t size,
                    std::size_t* capacity) {
  if (size < *capacity) {
    return;
  }
  // The capacity doubles each time it fills: 1, 2, 4 and so on. A size of 4 at capacity 4 grows to
  // 8.
  const std::size_t new_capacity = (size != 0) ? (size * 2) : 1;
  scoped_array<scoped_array<T> > new_blocks(new (std::nothrow) scoped_array<T>[new_capacity]);
  MARISA_THROW_IF(new_blocks.get() == NULL, MARISA_MEMORY_ERROR);
  // Ownership of each block moves by swap, so no key bytes are copied.
  for (std::size_t i = 0; i < size; ++i) {
    (*blocks)[i].swap(new_blocks[i]);
  }
  // After the swap, `new_blocks` holds the old array with its emptied slots and frees it on
  // return.
  blocks->swap(new_blocks);
  *capacity = new_capacity;
}

}  // namespace

Keyset::Keyset()
    : base_blocks_size_(0),
      base_blocks_capacity_(0),
      extra_blocks_size_(0),
      extra_blocks_capacity_(0),
      key_blocks_size_(0),
      key_blocks_capacity_(0),
      ptr_(NULL),
      avail_(0),
      size_(0),
      total_length_(0) {}

void Keyset::push_back(const Key& key) {
  // `reserve` also appends a key block when one is needed, so it must run before `(*this)[size_]`
  // is taken.
  char* const key_ptr = reserve(key.length());
  // Skips the copy for an empty key, whose pointer may be null.
  if (key.length() != 0) {
    std::memcpy(key_ptr, key.ptr(), key.length());
  }
  Key& new_key = (*this)[size_];
  new_key.set_str(key_ptr, key.length());
  // This copies the whole 32-bit id word, so a weight set in `key` carries over as its bits.
  new_key.set_id(key.id());
  ++size_;
  total_length_ += new_key.length();
}

void Keyset::push_back(const Key& key, char end_marker) {
  // The extra byte holds the end marker. The Key's length and `total_length_` leave the marker
  // out.
  char* const key_ptr = reserve(key.length() + 1);
  if (key.length() != 0) {
    std::memcpy(key_ptr, key.ptr(), key.length());
  }
  key_ptr[key.length()] = end_marker;
  Key& new_key = (*this)[size_];
  new_key.set_str(key_ptr, key.length());
  new_key.set_id(key.id());
  ++size_;
  total_length_ += new_key.length();
}

void Keyset::push_back(const char* str) {
  MARISA_THROW_IF(str == NULL, MARISA_NULL_ERROR);
  push_back(str, std::strlen(str));
}

void Keyset::push_back(const char* ptr, std::size_t length, float weight) {
  MARISA_THROW_IF((ptr == NULL) && (length != 0), MARISA_NULL_ERROR);
  // Checked before `reserve`, because the throw from `set_str` would otherwise come after space
  // was taken and bytes were copied.
  MARISA_THROW_IF(length > MARISA_UINT32_MAX, MARISA_SIZE_ERROR);
  char* const key_ptr = reserve(length);
  if (length != 0) {
    std::memcpy(key_ptr, ptr, length);
  }
  Key& new_key = (*this)[size_];
  new_key.set_str(key_ptr, length);
  new_key.set_weight(weight);
  ++size_;
  total_length_ += length;
}

void Keyset::reset() {
  // `key_blocks_size_` is kept, so the existing key blocks stay counted and are overwritten. The
  // zeroed extra count makes the next long key replace, and so free, the old extra block in that
  // slot.
  base_blocks_size_ = 0;
  extra_blocks_size_ = 0;
  ptr_ = NULL;
  avail_ = 0;
  size_ = 0;
  total_length_ = 0;
}

void Keyset::clear() {
  // Swapping with a fresh keyset frees every block when the temporary is destroyed.
  Keyset().swap(*this);
}

void Keyset::swap(Keyset& rhs) {
  base_blocks_.swap(rhs.base_blocks_);
  std::swap(base_blocks_size_, rhs.base_blocks_size_);
  std::swap(base_blocks_capacity_, rhs.base_blocks_capacity_);
  extra_blocks_.swap(rhs.extra_blocks_);
  std::swap(extra_blocks_size_, rhs.extra_blocks_size_);
  std::swap(extra_blocks_capacity_, rhs.extra_blocks_capacity_);
  key_blocks_.swap(rhs.key_blocks_);
  std::swap(key_blocks_size_, rhs.key_blocks_size_);
  std::swap(key_blocks_capacity_, rhs.key_blocks_capacity_);
  std::swap(ptr_, rhs.ptr_);
  std::swap(avail_, rhs.avail_);
  std::swap(size_, rhs.size_);
  std::swap(total_length_, rhs.total_length_);
}

char* Keyset::reserve(std::size_t size) {
  // Key `size_` lives in block `size_ / KEY_BLOCK_SIZE`, so a new key block is needed exactly when
  // that block does not exist yet.
  if ((size_ / KEY_BLOCK_SIZE) == key_blocks_size_) {
    append_key_block();
  }
  // A long key gets a block of exactly its size, and the current base block keeps its remaining
  // space for later short keys.
  if (size > EXTRA_BLOCK_SIZE) {
    append_extra_block(size);
    return extra_blocks_[extra_blocks_size_ - 1].get();
  }
  // The unused tail of the current base block is abandoned. A zero-length request never opens a
  // block and may return a null `ptr_`, which `push_back` never writes through.
  if (size > avail_) {
    append_base_block();
  }
  ptr_ += size;
  avail_ -= size;
  return ptr_ - size;
}

void Keyset::append_base_block() {
  GrowBlockArray(&base_blocks_, base_blocks_size_, &base_blocks_capacity_);
  // A block kept by reset() is reused.
  if (base_blocks_[base_blocks_size_].get() == NULL) {
    scoped_array<char> new_block(new (std::nothrow) char[BASE_BLOCK_SIZE]);
    MARISA_THROW_IF(new_block.get() == NULL, MARISA_MEMORY_ERROR);
    base_blocks_[base_blocks_size_].swap(new_block);
  }
  // Records the slot in use and moves the block count past it.
  ptr_ = base_blocks_[base_blocks_size_++].get();
  avail_ = BASE_BLOCK_SIZE;
}

void Keyset::append_extra_block(std::size_t size) {
  GrowBlockArray(&extra_blocks_, extra_blocks_size_, &extra_blocks_capacity_);
  // The block is exactly the key's size.
  scoped_array<char> new_block(new (std::nothrow) char[size]);
  MARISA_THROW_IF(new_block.get() == NULL, MARISA_MEMORY_ERROR);
  extra_blocks_[extra_blocks_size_++].swap(new_block);
}

void Keyset::append_key_block() {
  GrowBlockArray(&key_blocks_, key_blocks_size_, &key_blocks_capacity_);
  scoped_array<Key> new_block(new (std::nothrow) Key[KEY_BLOCK_SIZE]);
  MARISA_THROW_IF(new_block.get() == NULL, MARISA_MEMORY_ERROR);
  key_blocks_[key_blocks_size_++].swap(new_block);
}

}  // namespace marisa

// The array of every structure in the succinct trie store, owned on the heap or mapped in place.
//
// A `Vector<T>` is either owned (built by pushes, or read by copy; growable and writable) or fixed
// (mapped from an image, or fixed by its owner; it may neither grow nor shrink). Its serialized
// form is a 64-bit byte count, the elements as they lie in memory and zero bytes up to a multiple
// of 8.
//
// Reading through a const vector copies each element out with `memcpy`, so a mapped vector may lie
// at any address: images inside containers that only promise 4-byte alignment are read in place.
// Mutable element access (`operator[]` on a non-const vector, `begin`, `end`, `back`) is only for
// owned vectors.
//
// T must be trivially copyable. Not thread-safe for writing; const access may be shared.
#ifndef I18N_INPUT_ENGINE_MARISA_GRIMOIRE_VECTOR_VECTOR_H_
#define I18N_INPUT_ENGINE_MARISA_GRIMOIRE_VECTOR_VECTOR_H_

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "i18n/input/engine/marisa/base.h"
#include "i18n/input/engine/marisa/exception.h"
#include "i18n/input/engine/marisa/grimoire/io/mapper.h"
#include "i18n/input/engine/marisa/grimoire/io/reader.h"
#include "i18n/input/engine/marisa/grimoire/io/writer.h"
#include "i18n/input/engine/marisa/scoped_ptr.h"

namespace marisa {
namespace grimoire {
namespace vector {

static_assert(sizeof(std::size_t) == 8, "stored 64-bit counts are held in std::size_t");

template <typename T>
class Vector {
  static_assert(std::is_trivially_copyable<T>::value, "elements are moved with memcpy");

 public:
  Vector() = default;
  Vector(const Vector&) = delete;
  Vector& operator=(const Vector&) = delete;

  // Maps the serialized form in place and fixes the vector. Throws MARISA_FORMAT_ERROR when the
  // byte count is not a multiple of the element size, and the mapper's errors when the image is
  // too short. On failure the vector keeps its previous content.
  void map(io::Mapper& mapper) {
    Vector temp;
    temp.map_(mapper);
    swap(temp);
  }
  // Reads a copy of the serialized form into an owned buffer of exactly its size; the errors of
  // `map`, or the reader's. On failure the vector keeps its previous content.
  void read(io::Reader& reader) {
    Vector temp;
    temp.read_(reader);
    swap(temp);
  }
  void write(io::Writer& writer) const { write_(writer); }

  void push_back(const T& x) {
    MARISA_THROW_IF(fixed_, MARISA_STATE_ERROR);
    reserve(size_ + 1);
    new (&objs_[size_]) T(x);
    ++size_;
  }

  // New elements of integer and character types are left unset; others are default-constructed.
  void resize(std::size_t size) {
    MARISA_THROW_IF(fixed_, MARISA_STATE_ERROR);
    reserve(size);
    for (std::size_t i = size_; i < size; ++i) {
      new (&objs_[i]) T;
    }
    size_ = size;
  }
  void resize(std::size_t size, const T& x) {
    MARISA_THROW_IF(fixed_, MARISA_STATE_ERROR);
    reserve(size);
    for (std::size_t i = size_; i < size; ++i) {
      new (&objs_[i]) T(x);
    }
    size_ = size;
  }

  // Grows the capacity to at least `capacity`: to exactly that when it is at least twice the old
  // capacity, else to twice the old capacity. Throws MARISA_MEMORY_ERROR when memory runs out.
  void reserve(std::size_t capacity) {
    if (capacity <= capacity_) {
      return;
    }
    MARISA_THROW_IF(fixed_, MARISA_STATE_ERROR);
    std::size_t new_capacity = capacity;
    if (capacity_ > (capacity / 2)) {
      new_capacity = (capacity_ > (max_size() / 2)) ? max_size() : capacity_ * 2;
    }
    realloc(new_capacity);
  }

  // Reallocates the buffer to exactly the size.
  void shrink() {
    MARISA_THROW_IF(fixed_, MARISA_STATE_ERROR);
    if (size_ != capacity_) {
      realloc(size_);
    }
  }

  void fix() {
    MARISA_THROW_IF(fixed_, MARISA_STATE_ERROR);
    fixed_ = true;
  }

  // Element i, copied out; valid for owned and mapped vectors.
  T operator[](std::size_t i) const {
    assert(i < size_);
    T obj;
    std::memcpy(static_cast<void*>(&obj), const_objs_ + i * sizeof(T), sizeof(T));
    return obj;
  }
  T back() const { return (*this)[size_ - 1]; }

  // Mutable access; owned vectors only.
  T& operator[](std::size_t i) {
    assert(objs_ != NULL && i < size_);
    return objs_[i];
  }
  T& back() { return (*this)[size_ - 1]; }
  T* begin() {
    assert(objs_ != NULL || size_ == 0);
    return objs_;
  }
  T* end() { return begin() + size_; }

  // The elements' bytes; for byte vectors this is the data itself.
  const char* bytes() const { return const_objs_; }

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool fixed() const { return fixed_; }

  std::size_t total_size() const { return sizeof(T) * size_; }
  std::size_t io_size() const { return sizeof(unsigned long long) + ((total_size() + 7) & ~std::size_t{7}); }

  void clear() { Vector().swap(*this); }
  void swap(Vector& rhs) {
    buf_.swap(rhs.buf_);
    std::swap(objs_, rhs.objs_);
    std::swap(const_objs_, rhs.const_objs_);
    std::swap(size_, rhs.size_);
    std::swap(capacity_, rhs.capacity_);
    std::swap(fixed_, rhs.fixed_);
  }

  static std::size_t max_size() { return MARISA_SIZE_MAX / sizeof(T); }

 private:
  // Reads at most this many bytes ahead of the data actually received, so that a byte count that
  // lies costs no more memory than the stream really holds.
  static constexpr std::size_t kReadChunkBytes = std::size_t{1} << 20;

  void map_(io::Mapper& mapper) {
    unsigned long long total_size;
    mapper.map(&total_size);
    MARISA_THROW_IF((total_size % sizeof(T)) != 0, MARISA_FORMAT_ERROR);
    const std::size_t size = static_cast<std::size_t>(total_size / sizeof(T));
    mapper.map<T>(&const_objs_, size);
    mapper.seek(static_cast<std::size_t>((8 - (total_size % 8)) % 8));
    size_ = size;
    fix();
  }

  void read_(io::Reader& reader) {
    unsigned long long total_size;
    reader.read(&total_size);
    MARISA_THROW_IF((total_size % sizeof(T)) != 0, MARISA_FORMAT_ERROR);
    const std::size_t size = static_cast<std::size_t>(total_size / sizeof(T));
    const std::size_t chunk = std::max<std::size_t>(1, kReadChunkBytes / sizeof(T));
    while (size_ < size) {
      const std::size_t done = size_;
      const std::size_t count = std::min(size - done, std::max(chunk, done));
      resize(done + count);
      reader.read(objs_ + done, count);
    }
    shrink();
    reader.seek(static_cast<std::size_t>((8 - (total_size % 8)) % 8));
  }

  void write_(io::Writer& writer) const {
    writer.write(static_cast<unsigned long long>(total_size()));
    writer.write(const_objs_, total_size());
    writer.seek((8 - (total_size() % 8)) % 8);
  }

  void realloc(std::size_t new_capacity) {
    MARISA_THROW_IF(new_capacity > max_size(), MARISA_SIZE_ERROR);
    scoped_array<char> new_buf(new (std::nothrow) char[sizeof(T) * new_capacity]);
    MARISA_THROW_IF(new_buf.get() == NULL, MARISA_MEMORY_ERROR);
    T* new_objs = reinterpret_cast<T*>(new_buf.get());
    if (size_ != 0) {
      std::memcpy(static_cast<void*>(new_objs), const_objs_, sizeof(T) * size_);
    }
    buf_.swap(new_buf);
    objs_ = new_objs;
    const_objs_ = buf_.get();
    capacity_ = new_capacity;
  }

  scoped_array<char> buf_;
  T* objs_ = NULL;
  // Read pointer into the owned buffer or into a mapped image; not necessarily aligned for T.
  const char* const_objs_ = NULL;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool fixed_ = false;
};

}  // namespace vector
}  // namespace grimoire
}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_GRIMOIRE_VECTOR_VECTOR_H_

/*
 * Maps a trie image from a file or a caller's block and walks it with a cursor (ptr_) and the
 * count of bytes left (avail_). Each open builds a fresh mapper and swaps it in, so a failed open
 * leaves the old state, and the temporary's destructor releases any descriptor or map it got.
 */
#include "i18n/input/engine/marisa/grimoire/io/mapper.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace marisa {
namespace grimoire {
namespace io {

// origin_ at MAP_FAILED, not NULL, marks that no map is owned.
Mapper::Mapper() : ptr_(NULL), origin_(MAP_FAILED), avail_(0), size_(0), fd_(-1) {}

Mapper::~Mapper() {
  if (origin_ != MAP_FAILED) {
    ::munmap(origin_, size_);
  }
  if (fd_ != -1) {
    ::close(fd_);
  }
}

void Mapper::open(const char* filename) {
  MARISA_THROW_IF(filename == NULL, MARISA_NULL_ERROR);
  Mapper temp;
  temp.open_(filename);
  swap(temp);
}

void Mapper::open(const void* ptr, std::size_t size) {
  MARISA_THROW_IF((ptr == NULL) && (size != 0), MARISA_NULL_ERROR);
  Mapper temp;
  temp.open_(ptr, size);
  swap(temp);
}

void Mapper::seek(std::size_t size) {
  map_data(size);
}

// The old descriptor and map move into the temporary and are released by its destructor.
void Mapper::clear() {
  Mapper().swap(*this);
}

void Mapper::swap(Mapper& rhs) {
  std::swap(ptr_, rhs.ptr_);
  std::swap(origin_, rhs.origin_);
  std::swap(avail_, rhs.avail_);
  std::swap(size_, rhs.size_);
  std::swap(fd_, rhs.fd_);
}

const char* Mapper::map_data(std::size_t size) {
  MARISA_THROW_IF(!is_open(), MARISA_STATE_ERROR);
  // Comparing with avail_ rather than forming ptr_ + size keeps a huge size from running past the
  // end.
  MARISA_THROW_IF(size > avail_, MARISA_IO_ERROR);
  const char* data = static_cast<const char*>(ptr_);
  ptr_ = data + size;
  avail_ -= size;
  return data;
}

void Mapper::open_(const char* filename) {
  struct stat st;
  MARISA_THROW_IF(::stat(filename, &st) != 0, MARISA_IO_ERROR);
  size_ = static_cast<std::size_t>(st.st_size);

  fd_ = ::open(filename, O_RDONLY | O_CLOEXEC);
  MARISA_THROW_IF(fd_ == -1, MARISA_IO_ERROR);

  // Private and read-only: the trie never writes, and other writers of the file are not shared.
  origin_ = ::mmap(NULL, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
  MARISA_THROW_IF(origin_ == MAP_FAILED, MARISA_IO_ERROR);

  ptr_ = origin_;
  avail_ = size_;
}

void Mapper::open_(const void* ptr, std::size_t size) {
  // No descriptor or map is taken, so origin_ stays MAP_FAILED and the destructor frees nothing.
  ptr_ = ptr;
  avail_ = size;
}

}  // namespace io
}  // namespace grimoire
}  // namespace marisa

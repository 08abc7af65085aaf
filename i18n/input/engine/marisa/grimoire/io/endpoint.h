// The endpoint a Reader or a Writer moves a trie image through: a file it opens by name, a
// `FILE*`, a descriptor or a standard stream. Opening, closing, swapping and seeking are the same
// for both directions and live here; the derived class moves the bytes.
//
// `Derived` provides `static const char* file_mode()` (the fopen mode for a named file) and
// `void seek_data(char* buf, std::size_t size)`, which moves `size` bytes through `buf` (a reader
// reads them into it, a writer writes its zeros).
//
// Exactly one endpoint is set while open. Only a `FILE*` opened here from a file name is closed
// here; descriptors, foreign `FILE*`s and streams stay open. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_MARISA_GRIMOIRE_IO_ENDPOINT_H_
#define I18N_INPUT_ENGINE_MARISA_GRIMOIRE_IO_ENDPOINT_H_

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <utility>

#include "i18n/input/engine/marisa/base.h"
#include "i18n/input/engine/marisa/exception.h"

namespace marisa {
namespace grimoire {
namespace io {

template <typename Derived, typename Stream>
class Endpoint {
 public:
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  // Each open replaces the previous endpoint. Throws MARISA_NULL_ERROR for a null name or file,
  // MARISA_IO_ERROR when the file cannot be opened and MARISA_CODE_ERROR for descriptor -1.
  void open(const char* filename) {
    MARISA_THROW_IF(filename == NULL, MARISA_NULL_ERROR);
    std::FILE* file = ::fopen(filename, Derived::file_mode());
    MARISA_THROW_IF(file == NULL, MARISA_IO_ERROR);
    Derived temp;
    temp.file_ = file;
    temp.needs_fclose_ = true;
    swap(temp);
  }
  void open(std::FILE* file) {
    MARISA_THROW_IF(file == NULL, MARISA_NULL_ERROR);
    Derived temp;
    temp.file_ = file;
    swap(temp);
  }
  void open(int fd) {
    MARISA_THROW_IF(fd == -1, MARISA_CODE_ERROR);
    Derived temp;
    temp.fd_ = fd;
    swap(temp);
  }
  void open(Stream& stream) {
    Derived temp;
    temp.stream_ = &stream;
    swap(temp);
  }

  // Moves `size` bytes through the endpoint and drops them (see the derived class).
  void seek(std::size_t size) {
    MARISA_THROW_IF(!is_open(), MARISA_STATE_ERROR);
    if (size <= 16) {
      char buf[16] = {};
      derived().seek_data(buf, size);
    } else {
      char buf[1024] = {};
      while (size != 0) {
        const std::size_t count = std::min(size, sizeof(buf));
        derived().seek_data(buf, count);
        size -= count;
      }
    }
  }

  bool is_open() const { return (file_ != NULL) || (fd_ != -1) || (stream_ != NULL); }

  void clear() { Derived().swap(derived()); }
  void swap(Derived& rhs) {
    Endpoint& other = rhs;
    std::swap(file_, other.file_);
    std::swap(fd_, other.fd_);
    std::swap(stream_, other.stream_);
    std::swap(needs_fclose_, other.needs_fclose_);
  }

 protected:
  Endpoint() = default;
  ~Endpoint() {
    if (needs_fclose_) ::fclose(file_);
  }

  std::FILE* file_ = NULL;
  int fd_ = -1;
  Stream* stream_ = NULL;
  bool needs_fclose_ = false;

 private:
  Derived& derived() { return static_cast<Derived&>(*this); }
};

}  // namespace io
}  // namespace grimoire
}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_GRIMOIRE_IO_ENDPOINT_H_

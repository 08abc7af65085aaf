#include "i18n/input/engine/marisa/grimoire/io/reader.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ios>
#include <utility>

namespace marisa {
namespace grimoire {
namespace io {

Reader::Reader() : file_(NULL), fd_(-1), stream_(NULL), needs_fclose_(false) {}

Reader::~Reader() {
  if (needs_fclose_) {
    ::fclose(file_);
  }
}

void Reader::open(const char* filename) {
  MARISA_THROW_IF(filename == NULL, MARISA_NULL_ERROR);
  Reader temp;
  temp.open_(filename);
  swap(temp);
}

void Reader::open(std::FILE* file) {
  MARISA_THROW_IF(file == NULL, MARISA_NULL_ERROR);
  Reader temp;
  temp.open_(file);
  swap(temp);
}

void Reader::open(int fd) {
  MARISA_THROW_IF(fd == -1, MARISA_CODE_ERROR);
  Reader temp;
  temp.open_(fd);
  swap(temp);
}

void Reader::open(std::istream& stream) {
  Reader temp;
  temp.open_(stream);
  swap(temp);
}

void Reader::seek(std::size_t size) {
  MARISA_THROW_IF(!is_open(), MARISA_STATE_ERROR);
  if (size <= 16) {
    char buf[16];
    read_data(buf, size);
  } else {
    char buf[1024];
    while (size != 0) {
      const std::size_t count = std::min(size, sizeof(buf));
      read_data(buf, count);
      size -= count;
    }
  }
}

void Reader::clear() {
  Reader().swap(*this);
}

void Reader::swap(Reader& rhs) {
  std::swap(file_, rhs.file_);
  std::swap(fd_, rhs.fd_);
  std::swap(stream_, rhs.stream_);
  std::swap(needs_fclose_, rhs.needs_fclose_);
}

void Reader::open_(const char* filename) {
  std::FILE* file = ::fopen(filename, "rb");
  MARISA_THROW_IF(file == NULL, MARISA_IO_ERROR);
  file_ = file;
  needs_fclose_ = true;
}

void Reader::open_(std::FILE* file) {
  file_ = file;
}

void Reader::open_(int fd) {
  fd_ = fd;
}

void Reader::open_(std::istream& stream) {
  stream_ = &stream;
}

void Reader::read_data(void* buf, std::size_t size) {
  MARISA_THROW_IF(!is_open(), MARISA_STATE_ERROR);
  if (size == 0) {
    return;
  }
  if (fd_ != -1) {
    char* out = static_cast<char*>(buf);
    while (size != 0) {
      const std::size_t count = std::min(size, static_cast<std::size_t>(SSIZE_MAX));
      const ::ssize_t size_read = ::read(fd_, out, count);
      MARISA_THROW_IF(size_read <= 0, MARISA_IO_ERROR);
      out += size_read;
      size -= static_cast<std::size_t>(size_read);
    }
  } else if (file_ != NULL) {
    MARISA_THROW_IF(::fread(buf, 1, size, file_) != size, MARISA_IO_ERROR);
  } else if (stream_ != NULL) {
    try {
      MARISA_THROW_IF(!stream_->read(static_cast<char *>(buf), static_cast<std::streamsize>(size)),
                      MARISA_IO_ERROR);
    } catch (const std::ios_base::failure&) {
      MARISA_THROW(MARISA_IO_ERROR, "std::ios_base::failure");
    }
  }
}

}  // namespace io
}  // namespace grimoire
}  // namespace marisa

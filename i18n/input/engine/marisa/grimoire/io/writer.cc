#include "i18n/input/engine/marisa/grimoire/io/writer.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ios>
#include <utility>

namespace marisa {
namespace grimoire {
namespace io {

Writer::Writer() : file_(NULL), fd_(-1), stream_(NULL), needs_fclose_(false) {}

Writer::~Writer() {
  if (needs_fclose_) {
    ::fclose(file_);
  }
}

void Writer::open(const char* filename) {
  MARISA_THROW_IF(filename == NULL, MARISA_NULL_ERROR);
  Writer temp;
  temp.open_(filename);
  swap(temp);
}

void Writer::open(std::FILE* file) {
  MARISA_THROW_IF(file == NULL, MARISA_NULL_ERROR);
  Writer temp;
  temp.open_(file);
  swap(temp);
}

void Writer::open(int fd) {
  MARISA_THROW_IF(fd == -1, MARISA_CODE_ERROR);
  Writer temp;
  temp.open_(fd);
  swap(temp);
}

void Writer::open(std::ostream& stream) {
  Writer temp;
  temp.open_(stream);
  swap(temp);
}

void Writer::seek(std::size_t size) {
  MARISA_THROW_IF(!is_open(), MARISA_STATE_ERROR);
  if (size <= 16) {
    const char buf[16] = {};
    write_data(buf, size);
  } else {
    const char buf[1024] = {};
    while (size != 0) {
      const std::size_t count = std::min(size, sizeof(buf));
      write_data(buf, count);
      size -= count;
    }
  }
}

void Writer::clear() {
  Writer().swap(*this);
}

void Writer::swap(Writer& rhs) {
  std::swap(file_, rhs.file_);
  std::swap(fd_, rhs.fd_);
  std::swap(stream_, rhs.stream_);
  std::swap(needs_fclose_, rhs.needs_fclose_);
}

void Writer::open_(const char* filename) {
  std::FILE* file = ::fopen(filename, "wb");
  MARISA_THROW_IF(file == NULL, MARISA_IO_ERROR);
  file_ = file;
  needs_fclose_ = true;
}

void Writer::open_(std::FILE* file) {
  file_ = file;
}

void Writer::open_(int fd) {
  fd_ = fd;
}

void Writer::open_(std::ostream& stream) {
  stream_ = &stream;
}

void Writer::write_data(const void* data, std::size_t size) {
  MARISA_THROW_IF(!is_open(), MARISA_STATE_ERROR);
  if (size == 0) {
    return;
  }
  if (fd_ != -1) {
    const char* in = static_cast<const char*>(data);
    while (size != 0) {
      const std::size_t count = std::min(size, static_cast<std::size_t>(SSIZE_MAX));
      const ::ssize_t size_written = ::write(fd_, in, count);
      MARISA_THROW_IF(size_written <= 0, MARISA_IO_ERROR);
      in += size_written;
      size -= static_cast<std::size_t>(size_written);
    }
  } else if (file_ != NULL) {
    MARISA_THROW_IF(::fwrite(data, 1, size, file_) != size, MARISA_IO_ERROR);
    MARISA_THROW_IF(::fflush(file_) != 0, MARISA_IO_ERROR);
  } else if (stream_ != NULL) {
    try {
      MARISA_THROW_IF(!stream_->write(static_cast<const char *>(data), static_cast<std::streamsize>(size)),
                      MARISA_IO_ERROR);
    } catch (const std::ios_base::failure&) {
      MARISA_THROW(MARISA_IO_ERROR, "std::ios_base::failure");
    }
  }
}

}  // namespace io
}  // namespace grimoire
}  // namespace marisa

/*
 * Copies bytes from whichever endpoint is set, looping over partial descriptor reads and turning
 * every short read, end of input or stream exception into MARISA_IO_ERROR.
 */
#include "i18n/input/engine/marisa/grimoire/io/reader.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ios>
#include <utility>

namespace marisa {
namespace grimoire {
namespace io {

void Reader::read_data(void* buf, std::size_t size) {
  MARISA_THROW_IF(!is_open(), MARISA_STATE_ERROR);
  if (size == 0) {
    return;
  }
  if (fd_ != -1) {
    char* out = static_cast<char*>(buf);
    while (size != 0) {
      // Each read is capped at SSIZE_MAX so its count fits the ssize_t result; a return of 0 (end
      // of input) or -1 fails.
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

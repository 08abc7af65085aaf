/*
 * Sends bytes to whichever endpoint is set, looping over partial descriptor writes and turning
 * every short write, failed flush or stream exception into MARISA_IO_ERROR.
 */
#include "i18n/input/engine/marisa/grimoire/io/writer.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ios>
#include <utility>

namespace marisa {
namespace grimoire {
namespace io {

void Writer::write_data(const void* data, std::size_t size) {
  MARISA_THROW_IF(!is_open(), MARISA_STATE_ERROR);
  if (size == 0) {
    return;
  }
  if (fd_ != -1) {
    const char* in = static_cast<const char*>(data);
    while (size != 0) {
      // The SSIZE_MAX cap keeps each count representable in the ssize_t result; a write that moves
      // nothing fails rather than looping forever.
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
      // A stream with exceptions enabled throws std::ios_base::failure, which becomes the store's
      // one error type here.
      MARISA_THROW(MARISA_IO_ERROR, "std::ios_base::failure");
    }
  }
}

}  // namespace io
}  // namespace grimoire
}  // namespace marisa

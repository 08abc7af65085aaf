/*
 * Implements the writer callbacks: each measures the NUL-terminated text with strlen and hands it
 * to the sink that `arg` names, be it standard error, an ostream, a C FILE, a string or a file
 * descriptor.
 */
#include "base/debug_writers.h"

#include <errno.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "absl/base/internal/raw_logging.h"

namespace base {

void DebugWriteToStderr(const char* text, void* /*arg*/) {
  absl::raw_logging_internal::AsyncSignalSafeWriteToStderr(text, std::strlen(text));
}

void DebugWriteToStream(const char* text, void* arg) {
  static_cast<std::ostream*>(arg)->write(text, static_cast<std::streamsize>(std::strlen(text)));
}

void DebugWriteToFile(const char* text, void* arg) {
  std::fwrite(text, std::strlen(text), 1, static_cast<FILE*>(arg));
}

void DebugWriteToString(const char* text, void* arg) {
  static_cast<std::string*>(arg)->append(text);
}

void DebugWriteToFD(const char* text, void* arg) {
  // write and strerror may change errno; it is restored at the end so the caller's value survives.
  const int saved_errno = errno;
  // The descriptor travels in the pointer value itself, e.g. fd 2 arrives as the pointer value 2.
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  // A short write is not retried; only a negative return is logged.
  if (write(fd, text, std::strlen(text)) < 0) {
    ABSL_RAW_LOG(ERROR, "Failed to write debug info: %s", std::strerror(errno));
  }
  errno = saved_errno;
}

}  // namespace base

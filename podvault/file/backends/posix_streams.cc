/*
 * Implements the owners of local-file handles declared in posix_streams.h: C-stream readers and
 * writers, a `pread` reader and a mapped region. Both readers fill the caller's scratch buffer in
 * a loop and pass each call's count to `IncrementReadBuffer`, which either advances the write
 * position or sets the status that ends the loop. A short read therefore returns the bytes it got
 * together with OutOfRange. The output stream runs `Sync` and `Close` through `Flush`, and a null
 * `file_` marks it as closed.
 */
#include "podvault/file/backends/posix_streams.h"

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <utility>

#include "absl/strings/str_format.h"
#include "podvault/file/backends/posix/error.h"
#include "util/task/status_macros.h"

namespace podvault {
namespace backends {
namespace {

using search_common::vorpex_uri::Uri;

// errno after a call that reported failure; EIO when the call left it unset, so that a failure
// never becomes OK.
int FailureErrno() { return errno != 0 ? errno : EIO; }

// Applies the count of one read call: advances the window, or tells why reading stops. Returns
// true when the same request is to be tried again.
bool IncrementReadBuffer(ssize_t count, char** position, size_t* remaining, absl::Status* status) {
  // For example, 3 bytes of a 10-byte request move `position` 3 ahead and leave 7.
  if (count > 0) {
    *position += count;
    *remaining -= count;
    return false;
  }
  // Zero bytes with no error is the end of the file.
  if (count == 0) {
    *status = absl::OutOfRangeError("Read fewer bytes than requested");
    return false;
  }
  // errno is the value left by the failing call; an interrupted or would-block call retries the
  // same request.
  if (errno == EINTR || errno == EAGAIN) return true;
  *status = IOError("Failed read", FailureErrno());
  return false;
}

}  // namespace

PosixInputStream::PosixInputStream(Uri uri, FILE* file) : uri_(std::move(uri)), file_(file) {}

PosixInputStream::~PosixInputStream() {
  if (file_ != nullptr) fclose(file_);
  file_ = nullptr;
}

absl::Status PosixInputStream::Read(size_t n, absl::string_view* result, char* scratch) {
  absl::Status status;
  char* position = scratch;
  size_t remaining = n;
  while (remaining > 0 && status.ok()) {
    // Cleared so that an errno left by an earlier call is not reported for this one.
    errno = 0;
    const size_t count = fread(position, 1, remaining, file_);
    const int read_errno = errno;
    if (count == 0 && ferror(file_)) {
      // A failing read is not the end of the file.
      clearerr(file_);
      status = IOError("Failed read", read_errno != 0 ? read_errno : EIO);
      break;
    }
    // fread's count is never negative, so only the advance or the end-of-file case can apply here.
    IncrementReadBuffer(static_cast<ssize_t>(count), &position, &remaining, &status);
  }
  *result = absl::string_view(scratch, position - scratch);
  return status;
}

absl::Status PosixInputStream::Backup(size_t n) {
  const long position = ftell(file_);  // NOLINT(runtime/int): the C library's type
  // ftell gives how far the stream has read. For example, after 3 bytes, n = 2 seeks to 1, while n
  // = 5 rewinds and fails.
  if (position < 0 || static_cast<unsigned long>(position) < n) {  // NOLINT(runtime/int)
    rewind(file_);
    return absl::InvalidArgumentError(
        absl::StrFormat("Attemped to back up %d bytes after reading only %d bytes", n, position));
  }
  if (fseek(file_, position - static_cast<long>(n), SEEK_SET) == -1) {  // NOLINT(runtime/int)
    return IOError("Failed backup", FailureErrno());
  }
  return absl::OkStatus();
}

PosixRandomAccessFile::PosixRandomAccessFile(Uri uri, int fd, uint64_t size)
    : uri_(std::move(uri)), fd_(fd), size_(size) {}

PosixRandomAccessFile::~PosixRandomAccessFile() { close(fd_); }

absl::Status PosixRandomAccessFile::Read(uint64_t offset, size_t n, absl::string_view* result,
                                         char* scratch) const {
  absl::Status status;
  char* position = scratch;
  size_t remaining = n;
  while (remaining > 0 && status.ok()) {
    // pread reads at an explicit offset and leaves the descriptor's position alone, which lets
    // concurrent reads share `fd_`.
    const ssize_t count = pread(fd_, position, remaining, static_cast<off_t>(offset));
    if (IncrementReadBuffer(count, &position, &remaining, &status)) continue;
    if (count > 0) offset += count;
  }
  *result = absl::string_view(scratch, position - scratch);
  return status;
}

PosixOutputStream::PosixOutputStream(Uri uri, FILE* file) : uri_(std::move(uri)), file_(file) {}

PosixOutputStream::~PosixOutputStream() {
  if (file_ == nullptr) return;
  // Close flushes first; its status is dropped because a destructor has no way to return it.
  Close().IgnoreError();
  // A flush that failed again leaves the stream open: release it anyway.
  if (file_ != nullptr) fclose(file_);
}

absl::Status PosixOutputStream::Append(absl::string_view data) {
  errno = 0;
  if (fwrite(data.data(), 1, data.size(), file_) != data.size()) {
    return IOError(uri_.ToString(), FailureErrno());
  }
  return absl::OkStatus();
}

absl::Status PosixOutputStream::Flush() {
  if (fflush(file_) != 0) return IOError(uri_.ToString(), FailureErrno());
  return absl::OkStatus();
}

absl::Status PosixOutputStream::Close() {
  RETURN_IF_ERROR(Flush());
  // `file_` becomes null even when fclose fails, because fclose releases the stream either way.
  const int result = fclose(file_);
  file_ = nullptr;
  if (result != 0) return IOError(uri_.ToString(), FailureErrno());
  return absl::OkStatus();
}

absl::Status PosixOutputStream::Sync() {
  RETURN_IF_ERROR(Flush());
  if (fsync(fileno(file_)) != 0) return IOError(uri_.ToString(), FailureErrno());
  return absl::OkStatus();
}

PosixReadOnlyMemoryRegion::PosixReadOnlyMemoryRegion(const void* start, uint64_t length,
                                                     absl::optional<int> fd)
    : start_(start), length_(length), fd_(fd) {}

PosixReadOnlyMemoryRegion::~PosixReadOnlyMemoryRegion() {
  if (fd_.has_value()) close(*fd_);
  munmap(const_cast<void*>(start_), length_);
}

}  // namespace backends
}  // namespace podvault

// The streams and memory regions of local files, made by the POSIX backend (posix_backend.h) and
// the descriptor backend (file_descriptor_backend.h).
//
// Each object owns what it is given (a C stream, a descriptor or a mapping) and releases it when
// destroyed. The URI is kept for error messages only. Streams are used by one thread at a time;
// a `PosixRandomAccessFile` may be read concurrently and a region's bytes by any thread.
#ifndef PODVAULT_FILE_BACKENDS_POSIX_STREAMS_H_
#define PODVAULT_FILE_BACKENDS_POSIX_STREAMS_H_

#include <cstdint>
#include <cstdio>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "podvault/file/streams.h"
#include "search/common/vorpex_uri/vorpex_uri.h"

namespace podvault {
namespace backends {

// Reads a C stream opened for reading.
class PosixInputStream : public InputStream {
 public:
  // Takes `file`.
  PosixInputStream(search_common::vorpex_uri::Uri uri, FILE* file);
  ~PosixInputStream() override;

  // OutOfRange "Read fewer bytes than requested" at the end of the file; a read error is
  // "Failed read: <errno text>" with the code of the errno.
  absl::Status Read(size_t n, absl::string_view* result, char* scratch) override;

  // Moves back `n` bytes. Backing up past the start rewinds to the start and is InvalidArgument
  // "Attemped to back up <n> bytes after reading only <position> bytes".
  absl::Status Backup(size_t n) override;

 private:
  search_common::vorpex_uri::Uri uri_;
  FILE* file_;
};

// Reads a descriptor with `pread`; the size is the one given at construction.
class PosixRandomAccessFile : public RandomAccessFile {
 public:
  // Takes `fd`.
  PosixRandomAccessFile(search_common::vorpex_uri::Uri uri, int fd, uint64_t size);
  ~PosixRandomAccessFile() override;

  absl::Status Read(uint64_t offset, size_t n, absl::string_view* result,
                    char* scratch) const override;
  absl::StatusOr<uint64_t> size() const override { return size_; }

 private:
  search_common::vorpex_uri::Uri uri_;
  int fd_;
  uint64_t size_;
};

// Writes a C stream opened for writing or appending. Destroying an unclosed stream closes it and
// drops the result.
class PosixOutputStream : public OutputStream {
 public:
  // Takes `file`.
  PosixOutputStream(search_common::vorpex_uri::Uri uri, FILE* file);
  ~PosixOutputStream() override;

  absl::Status Append(absl::string_view data) override;
  // A failed flush leaves the stream open, so a later `Close` can try again. After a successful
  // `Close` the stream may only be destroyed.
  absl::Status Close() override;
  absl::Status Flush() override;
  absl::Status Sync() override;

 private:
  search_common::vorpex_uri::Uri uri_;
  FILE* file_;
};

// A read-only mapping of `length` bytes at `start`, unmapped on destruction (which also closes
// the descriptor, when one is kept).
class PosixReadOnlyMemoryRegion : public ReadOnlyMemoryRegion {
 public:
  PosixReadOnlyMemoryRegion(const void* start, uint64_t length, absl::optional<int> fd);
  ~PosixReadOnlyMemoryRegion() override;

  PosixReadOnlyMemoryRegion(const PosixReadOnlyMemoryRegion&) = delete;
  PosixReadOnlyMemoryRegion& operator=(const PosixReadOnlyMemoryRegion&) = delete;

  const void* data() const override { return start_; }
  uint64_t length() const override { return length_; }
  absl::optional<int> fd() const override { return fd_; }

 private:
  const void* start_;
  uint64_t length_;
  absl::optional<int> fd_;
};

}  // namespace backends
}  // namespace podvault

#endif  // PODVAULT_FILE_BACKENDS_POSIX_STREAMS_H_

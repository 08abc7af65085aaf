// The stream and memory-region interfaces that storage backends (backend.h) hand out.
//
// Each object is owned by whoever holds its unique pointer and is used by one thread at a time,
// except that a `RandomAccessFile` may be read from several threads at once and a
// `ReadOnlyMemoryRegion`'s bytes may be read by any number of threads.
#ifndef PODVAULT_FILE_STREAMS_H_
#define PODVAULT_FILE_STREAMS_H_

#include <cstddef>
#include <cstdint>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"

namespace podvault {

// A file read from start to end.
class InputStream {
 public:
  virtual ~InputStream() = default;

  // Reads up to `n` bytes into `scratch` (at least `n` bytes long) and points `*result` at the
  // bytes read. The end of the stream is OutOfRange, with `*result` holding what was read before
  // it; readers loop until OutOfRange. Any other error is a failed read, never the end.
  virtual absl::Status Read(size_t n, absl::string_view* result, char* scratch) = 0;

  // Steps back `n` bytes so that they are read again.
  virtual absl::Status Backup(size_t n) = 0;
};

// A file read at offsets without a shared position; `Read` may be called concurrently.
class RandomAccessFile {
 public:
  virtual ~RandomAccessFile() = default;

  // Reads up to `n` bytes at `offset` into `scratch`; a read that meets the end of the file is
  // OutOfRange with the partial `*result`.
  virtual absl::Status Read(uint64_t offset, size_t n, absl::string_view* result,
                            char* scratch) const = 0;

  // The file's size in bytes.
  virtual absl::StatusOr<uint64_t> size() const = 0;
};

// A file written from start to end. Writers call `Close` before destroying the stream: its status
// says whether the whole write succeeded.
class OutputStream {
 public:
  virtual ~OutputStream() = default;

  // Appends `data`; may buffer.
  virtual absl::Status Append(absl::string_view data) = 0;
  // Flushes and releases the file.
  virtual absl::Status Close() = 0;
  // Hands buffered bytes to the operating system.
  virtual absl::Status Flush() = 0;
  // Flushes and makes the bytes durable.
  virtual absl::Status Sync() = 0;
};

// A read-only memory mapping of a whole file. The `length()` bytes at `data()` stay mapped and
// unchanged until the region is destroyed; destroying it unmaps them.
class ReadOnlyMemoryRegion {
 public:
  virtual ~ReadOnlyMemoryRegion() = default;

  virtual const void* data() const = 0;
  virtual uint64_t length() const = 0;
  // The descriptor behind the mapping, when the region keeps one open.
  virtual absl::optional<int> fd() const = 0;
};

}  // namespace podvault

#endif  // PODVAULT_FILE_STREAMS_H_

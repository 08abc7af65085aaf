// `File`: the abstract open file of the file API. Every file-system driver (`FileFactory`,
// file_factory.h) returns its open files as objects of a class derived from `File`, and callers
// read, write and stat through this interface.
//
// Ownership: an open `File` belongs to whoever holds the pointer that an open produced, and
// `Close(options)` ends its life: the driver releases the object inside `Close` whatever status it
// returns. Never delete a `File` directly and never touch it after `Close`.
//
// A driver implements the pure operations (reading and writing Cords at the current or a given
// position, seeking, flushing, truncating, closing). Positioned reads and writes of drivers that
// keep their bytes in memory check their arguments with `ValidatePReadBounds` and
// `ValidatePWriteBounds`. The asynchronous operations are optional: a driver that offers one says
// so through its Supports* query, and calling one that is not offered stops the process.
//
// A `File` is not synchronised; one thread uses it at a time unless the driver says otherwise.
#ifndef FILE_BASE_FILE_H_
#define FILE_BASE_FILE_H_

#include <cstdint>
#include <string>

#include "absl/status/status.h"
#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "file/base/operation.h"
#include "file/base/options.h"

// Types of the buffered-I/O layer that the asynchronous operations pass on unchanged.
class AsyncIO;
class IOBuffer;

namespace NUVIOx_strings {
class NewedMemBlock;
}  // namespace NUVIOx_strings

class File {
 public:
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // The name the file was opened under.
  virtual const std::string& filename() const { return name_; }

  // Ends the file's life (see above).
  virtual absl::Status Close(const file::Options& options) = 0;
  // Appends up to `length` bytes from the current position to `out` and advances the position by
  // the number appended.
  virtual absl::Status Read(absl::Cord* out, int64_t length, const file::Options& options) = 0;
  // Writes `data` at the current position; `*written` (when not null) receives the count.
  virtual absl::Status Write(const absl::Cord& data, int64_t* written,
                             const file::Options& options) = 0;
  virtual absl::Status Flush(const file::Options& options) = 0;
  virtual absl::Status Seek(int64_t position, const file::Options& options) = 0;
  virtual absl::Status Tell(int64_t* position, const file::Options& options) = 0;
  virtual bool eof() = 0;
  // Appends up to `length` bytes from `offset` to `out`; the current position is not used.
  virtual absl::Status PRead(int64_t offset, absl::Cord* out, int64_t length,
                             const file::Options& options) = 0;
  virtual absl::Status PWrite(int64_t offset, const absl::Cord& data, int64_t* written,
                              const file::Options& options) = 0;
  virtual absl::Status Truncate(int64_t length, const file::Options& options) = 0;

  // Which asynchronous operations the driver offers; none by default.
  virtual bool SupportsAsyncWrite() const { return false; }
  virtual bool SupportsAsyncOpen() const { return false; }
  virtual bool SupportsAsyncRead() const { return false; }
  virtual bool SupportsAsyncStat() const { return false; }
  // Fatal unless the driver offers asynchronous writes.
  virtual bool PWriteAsync(int64_t offset, IOBuffer* data, int64_t* written, AsyncIO* io);
  // PWriteAsync inside the record `op` (started as "WriteAsync"); false stores UNKNOWN in it.
  virtual bool PWriteAsyncWithOp(int64_t offset, IOBuffer* data, int64_t* written, AsyncIO* io,
                                 file::Operation* op);
  // Fatal unless the driver offers asynchronous writes.
  virtual void SyncAsync(AsyncIO* io);

  // Reads up to `length` bytes at `offset` into `buffer`, which must hold `length` bytes. Returns
  // the count (0 at the end of the file, fewer than `length` near it) or -1 on failure.
  virtual int64_t PRead(int64_t offset, void* buffer, int64_t length);

  // Reads `size` bytes at `position` into a new block that the caller owns; null when the buffer
  // cannot be allocated or the file ends early.
  NUVIOx_strings::NewedMemBlock* StdGetMemBlockFromDisk(int64_t position, int64_t size);

  // The argument check of a positioned read over `file_size` bytes. Sets `*bytes_to_read` to the
  // bytes available from `offset`, at most `length`. A short read is OUT_OF_RANGE unless `options`
  // allow partial reads; the driver then still returns the available bytes.
  static absl::Status ValidatePReadBounds(int64_t offset, int64_t length, int64_t file_size,
                                          int64_t* bytes_to_read, const file::Options& options);
  // The argument check of a positioned write of `data` into `file_size` bytes: a write may start
  // anywhere up to the end (which extends the file). `*bytes_written` (when not null) is 0 for an
  // empty write and -1 otherwise, for the driver to replace.
  static absl::Status ValidatePWriteBounds(int64_t offset, int64_t file_size,
                                           const absl::Cord& data, int64_t* bytes_written,
                                           const file::Options& options);

 protected:
  // Reports to the start-up check when a file is created before start-up has finished.
  explicit File(absl::string_view name);
  // Drivers release their files in Close.
  virtual ~File();

 private:
  std::string name_;
};

namespace file {

// Logs at ERROR that no driver serves `path`.
void LogUnsupportedFile(absl::string_view path);

}  // namespace file

#endif  // FILE_BASE_FILE_H_

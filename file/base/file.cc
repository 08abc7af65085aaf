/*
 * Supplies the shared bodies of the open-file base class: fatal defaults for the asynchronous
 * write and sync, a record-keeping wrapper around the asynchronous write, a chunked read of a file
 * range into a newly allocated memory block, and the argument checks drivers run before positioned
 * reads and writes. The block read goes through the raw-buffer PRead, so a driver that overrides
 * that call gets block reads without more code.
 */
#include "file/base/file.h"

#include <algorithm>
#include <new>

#include "absl/log/log.h"
#include "absl/strings/substitute.h"
#include "base/init_vorpex.h"
#include "strings/memblock.h"

File::File(absl::string_view name) : name_(name) { CheckInitVorpexIsDone("File"); }

File::~File() = default;

bool File::PWriteAsync(int64_t /*offset*/, IOBuffer* /*data*/, int64_t* /*written*/,
                       AsyncIO* /*io*/) {
  LOG(FATAL) << "PWriteAsync not supported on " << filename();
  return false;  // not reached
}

// `op` is dereferenced unconditionally, so it must not be null. The record is started before the
// driver call and finished after it, so a start that fails is stored as UNKNOWN with an empty
// message inside that record.
bool File::PWriteAsyncWithOp(int64_t offset, IOBuffer* data, int64_t* written, AsyncIO* io,
                             file::Operation* op) {
  op->InternalStart("WriteAsync", filename());
  const bool started = PWriteAsync(offset, data, written, io);
  if (!started) op->set_status(absl::UnknownError(""));
  op->InternalFinish();
  return started;
}

void File::SyncAsync(AsyncIO* /*io*/) { LOG(FATAL) << "SyncAsync not supported on " << filename(); }

// A negative size returns null before anything is allocated, and a size of 0 returns an empty
// block without calling PRead. For 40 MiB the loop asks for 16, 16 and then 8 MiB. A shorter
// answer only advances `done`. A count of 0 or -1 ends the loop, and the partial block is then
// freed and null is returned.
NUVIOx_strings::NewedMemBlock* File::StdGetMemBlockFromDisk(int64_t position, int64_t size) {
  // Reads at most this much per call, so that one huge block never needs one huge read.
  constexpr int64_t kMaxReadBytes = 16 << 20;
  VLOG(3) << "Creating a newed memblock of size " << size;
  if (size < 0) return nullptr;
  char* buffer = new (std::nothrow) char[size];
  if (buffer == nullptr) return nullptr;
  auto* block = new NUVIOx_strings::NewedMemBlock(buffer, size);
  int64_t done = 0;
  while (done < size) {
    const int64_t count =
        PRead(position + done, buffer + done, std::min(size - done, kMaxReadBytes));
    if (count < 1) break;
    done += count;
  }
  if (done == size) return block;
  LOG_FIRST_N(ERROR, 100) << absl::Substitute("Tried to read $0 bytes at offset $1. Read only $2.",
                                              size, position, done);
  delete block;
  return nullptr;
}

// The checks run in a fixed order: a negative length, then a zero length (OK with any offset),
// then a negative offset, then an offset at or past the end. Example: offset 8, length 5 and
// file_size 10 give *bytes_to_read 2, which is OK only with partial reads; the OUT_OF_RANGE error
// still leaves the 2 in place.
absl::Status File::ValidatePReadBounds(int64_t offset, int64_t length, int64_t file_size,
                                       int64_t* bytes_to_read, const file::Options& options) {
  *bytes_to_read = 0;
  if (length < 0) {
    return absl::InvalidArgumentError(
        absl::Substitute("Number of bytes to be read must be nonnegative but was $0", length));
  }
  if (length == 0) return absl::OkStatus();
  if (offset < 0) {
    return absl::InvalidArgumentError(
        absl::Substitute("Position from which to read must be nonnegative but was $0", offset));
  }
  if (file_size - offset <= 0) {
    return absl::OutOfRangeError(absl::Substitute(
        "Position from which to read $0 is greater than size $1", offset, file_size));
  }
  *bytes_to_read = std::min(file_size - offset, length);
  if (*bytes_to_read == length || options.read().partial_read()) return absl::OkStatus();
  return absl::OutOfRangeError(absl::Substitute(
      "$0 bytes requested at position $1 but file size is only $2 bytes; $3 bytes have been read.",
      length, offset, file_size, *bytes_to_read));
}

absl::Status File::ValidatePWriteBounds(int64_t offset, int64_t file_size, const absl::Cord& data,
                                        int64_t* bytes_written,
                                        const file::Options& /*options*/) {
  // An empty write succeeds at any offset, even a negative one or one past the end.
  if (data.empty()) {
    if (bytes_written != nullptr) *bytes_written = 0;
    return absl::OkStatus();
  }
  if (bytes_written != nullptr) *bytes_written = -1;
  if (offset < 0) {
    return absl::InvalidArgumentError(
        absl::Substitute("Write position must be >= 0 but was $0", offset));
  }
  // An offset equal to file_size passes, so appending at the end is allowed.
  if (file_size < offset) {
    return absl::OutOfRangeError(
        absl::Substitute("Write position must be <= size ($0) but was $1", file_size, offset));
  }
  return absl::OkStatus();
}

namespace file {

void LogUnsupportedFile(absl::string_view path) {
  LOG(ERROR) << "File '" << path << "' is unsupported.  Either "
             << "InitVorpex() has not yet been called (or we are in the "
             << "midst of it and your module initializer is not correctly "
             << "sequenced), or that filename requires libraries not "
             << "linked into this binary.";
}

}  // namespace file

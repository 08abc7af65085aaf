// file::ExtendToSize, which writes its fill through an OutputBuffer.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "file/base/file.h"
#include "file/base/helpers.h"
#include "file/base/open.h"
#include "file/base/outputbuffer.h"

namespace file {
namespace {

// Blocks are at least this many bytes, or as many as are still needed if that is fewer, rounded up
// to whole fill units.
constexpr int64_t kMinFillBlock = 1024;

// Copies of `unit` until there are at least `length` bytes (so the block ends with a whole unit).
std::string FillBlock(absl::string_view unit, int64_t length) {
  std::string block;
  while (static_cast<int64_t>(block.size()) < length) block.append(unit.data(), unit.size());
  return block;
}

// Loops because Write may take fewer bytes than offered. A non-positive count or a failed flag
// ends the loop with an error naming the file, so it cannot spin forever.
absl::Status WriteAll(OutputBuffer* out, File* file, absl::string_view bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const int64_t taken = out->Write(bytes.data() + written, bytes.size() - written);
    if (taken <= 0 || out->write_failed()) {
      return absl::UnknownError(absl::StrCat("Write of ", bytes.size(), " bytes in file ",
                                             file->filename(), " failed (",
                                             file->GetCurrentErrorMessage(), ")"));
    }
    written += static_cast<size_t>(taken);
  }
  return absl::OkStatus();
}

}  // namespace

// Never truncates. The `options` argument is unused, and the seek and flush use their own
// defaults.
absl::Status ExtendToSize(File* file, absl::string_view fill, int64_t size,
                          const Options& /*options*/) {
  if (file == nullptr) return absl::InvalidArgumentError("file is null");
  // A negative size means the size could not be read.
  const int64_t current = file->Size();
  if (current < 0) {
    return absl::UnknownError(absl::StrCat("Getting the size of ", file->filename(), " failed (",
                                           file->GetCurrentErrorMessage(), ")"));
  }
  if (current >= size) return absl::OkStatus();
  // Writing starts at the current end, wherever the file offset was before.
  absl::Status status = file->Seek(current, Defaults());
  if (!status.ok()) return status;

  std::unique_ptr<OutputBuffer> out(OutputBuffer::OpenWithFile(file, OutputBufferOptions()));
  if (out == nullptr) {
    return absl::UnknownError(absl::StrCat("Wrapping ", file->filename(),
                                           " in an OutputBuffer failed (",
                                           file->GetCurrentErrorMessage(), ")"));
  }
  // The buffer gives up ownership, so destroying it leaves the file open; the caller closes it.
  out->RelinquishFileOwnership();
  // Failures then surface through write_failed() and Flush's status, which this function turns
  // into statuses.
  out->set_die_on_error(false);

  int64_t need = size - current;
  // An empty fill pads with zero bytes.
  const absl::string_view unit = fill.empty() ? absl::string_view("\0", 1) : fill;
  // The block's length is a multiple of the unit, so consecutive blocks continue the pattern.
  // Example: fill "abc" with need 2500 gives a 1026-byte block; two blocks write 2052 bytes and a
  // 448-byte tail follows.
  const std::string block = FillBlock(unit, std::min(need, kMinFillBlock));
  const int64_t block_size = static_cast<int64_t>(block.size());
  for (; need >= block_size; need -= block_size) {
    status = WriteAll(out.get(), file, block);
    if (!status.ok()) return status;
  }
  if (need > 0) {
    // The tail is a prefix of the block and may end partway through a unit.
    status = WriteAll(out.get(), file, absl::string_view(block).substr(0, need));
    if (!status.ok()) return status;
  }
  // Buffered bytes reach the file only when flushed, so a flush failure fails the whole call.
  status = out->Flush(FromMachine());
  if (!status.ok()) {
    return absl::UnknownError(
        absl::StrCat("Flushing ", file->filename(), " failed (", status.message(), ")"));
  }
  return absl::OkStatus();
}

absl::Status ExtendToSize(absl::string_view path, absl::string_view fill, int64_t size,
                          const Options& options) {
  File* file = nullptr;
  // Opened in append mode; if Open fails there is no file to close.
  absl::Status status = Open(path, "a", &file, options);
  if (!status.ok()) return status;
  status = ExtendToSize(file, fill, size, options);
  // Runs whether or not the extension succeeded, so a successfully opened file is always closed.
  const absl::Status closed = file->Close(options);
  // A failed close may have lost what was written, so it is reported when the rest succeeded.
  return status.ok() ? closed : status;
}

}  // namespace file

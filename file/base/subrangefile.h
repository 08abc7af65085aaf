// Sub-range files: a `File` that shows a window of another, already open `File` (the inner file)
// as a file of its own. Position 0 is the first byte of the window and the size is the window's
// length. A window is one byte range of the inner file, or an ordered list of ranges read as if
// they were joined end to end.
//
//   File* entry = SubRangeFile("/subrange/entry", bulk, offset, length, NOT_OWNED);
//   ... entry->PRead(...) ...
//   entry->Close(file::Defaults()).IgnoreError();   // `bulk` stays open
//
// Reads are always possible. Writes exist only on the read-write kind, only in place (never
// beyond the window, whose size never changes) and only for a window of one range. With `OWNED`
// the inner file is closed when the sub-range file is closed or destroyed; with `NOT_OWNED` it
// stays the caller's and must outlive the sub-range file.
//
// Ranges often come from file data. A list of ranges is checked (ValidateSubranges) before a
// window is made; a single range with a negative offset or length, or one whose end overflows, is
// logged and gives an empty window, so no negative position ever reaches the inner file.
//
// A name other than "/subrange/..." must not name an existing file (a fatal check).
//
// Thread-safety: a mutex guards the current position, so sequential reads and writes of one
// sub-range file are serialised; positional calls rely on the inner file's own thread-safety.
#ifndef FILE_BASE_SUBRANGEFILE_H_
#define FILE_BASE_SUBRANGEFILE_H_

#include <cstdint>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "file/base/file.h"
#include "file/base/ownership.h"

namespace subrangefile {

// One range of the inner file.
struct SubRange {
  int64_t offset;
  int64_t length;

  // OK when `ranges` is not empty and its ranges are non-negative, do not overflow and are
  // strictly increasing without overlap (adjacent ranges and empty ranges are fine); otherwise
  // INVALID_ARGUMENT naming the first offending range.
  static absl::Status ValidateSubranges(absl::Span<const SubRange> ranges);
};

}  // namespace subrangefile

// A new read-only window {start, length} of `file`, owned by the caller until its Close.
File* SubRangeFile(absl::string_view name, File* file, int64_t start, int64_t length,
                   Ownership own);
// The same as a read-write window.
File* ReadWriteSubRangeFile(absl::string_view name, File* file, int64_t start, int64_t length,
                            Ownership own);
// A new read-only window over the checked `ranges`. When they are refused, an `OWNED` `file` is
// closed before the error is returned.
absl::StatusOr<File*> SubRangeFile(absl::string_view name, File* file,
                                   std::vector<subrangefile::SubRange> ranges, Ownership own);

#endif  // FILE_BASE_SUBRANGEFILE_H_

// The storage backend of "file" URIs: local files through POSIX calls.
//
// A URI names the path `podvault::io::CleanPath(uri.Path())`: its decoded segments joined with
// '/' and cleaned lexically ("file:/d/m/../x.bin" opens "/d/x.bin"); the authority, query and
// fragment play no part. A failing call becomes a status through `IOError` (posix/error.h), whose
// context is the URI text (or the path, for the two read opens). A path holding a NUL byte names
// no file: every operation on it is InvalidArgument.
//
// Model files are mapped whole, read-only and private; the descriptor is closed right after
// mapping. The backend has no state and may be called from any number of threads.
#ifndef PODVAULT_FILE_BACKENDS_POSIX_BACKEND_H_
#define PODVAULT_FILE_BACKENDS_POSIX_BACKEND_H_

#include <sys/stat.h>

#include <memory>
#include <vector>

#include "absl/strings/string_view.h"
#include "podvault/file/backend.h"

namespace podvault {
namespace backends {

class PosixBackend : public Backend {
 public:
  static constexpr absl::string_view kDefaultName = "file";

  // fopen "r"; errors name the path.
  absl::StatusOr<std::unique_ptr<InputStream>> OpenForRead(const Uri& uri) const override;
  // open read-only plus `GetFileSize`; open errors name the path.
  absl::StatusOr<std::unique_ptr<RandomAccessFile>> OpenForRandomRead(
      const Uri& uri) const override;
  // fopen "w": creates or truncates.
  absl::StatusOr<std::unique_ptr<OutputStream>> OpenForWrite(const Uri& uri) const override;
  // fopen "a".
  absl::StatusOr<std::unique_ptr<OutputStream>> OpenForAppend(const Uri& uri) const override;
  // Maps the whole file read-only and private. An empty file cannot be mapped: InvalidArgument
  // "<uri>: Invalid argument"; a missing one is the NotFound of the descriptor open.
  absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> OpenForReadOnlyMemoryMap(
      const Uri& uri) const override;
  absl::StatusOr<int> OpenForReadOnlyFileDescriptor(const Uri& uri) const override;
  // NotFound "<uri> not found" when `access` fails, whatever the reason.
  absl::Status FileExists(const Uri& uri) const override;
  // The directory's entries, in the order the system lists them, as URIs with one more segment.
  absl::StatusOr<std::vector<Uri>> GetChildren(const Uri& uri) const override;
  // Follows symbolic links. The modification time has whole-second precision, in nanoseconds.
  absl::StatusOr<FileStatistics> Stat(const Uri& uri) const override;
  absl::Status DeleteFile(const Uri& uri) const override;
  // mkdir 0755, one level; errors read "<uri> <path>: <errno text>".
  absl::Status CreateDirectory(const Uri& uri) const override;
  absl::Status DeleteDirectory(const Uri& uri) const override;
  absl::StatusOr<uint64_t> GetFileSize(const Uri& uri) const override;
  absl::Status RenameFile(const Uri& from, const Uri& to) const override;
};

// The statistics of a `stat` result: size, whole-second modification time in nanoseconds, and
// the directory flag.
FileStatistics FileStatisticsFromStat(const struct stat& st);

}  // namespace backends
}  // namespace podvault

#endif  // PODVAULT_FILE_BACKENDS_POSIX_BACKEND_H_

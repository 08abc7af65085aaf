// The one door through which the translation engine touches model and dictionary files.
//
// Callers name a file by an absolute POSIX path, a "file:" URI or an "fd:" URI (a descriptor the
// host opened and keeps open) and get a status back; the storage behind the facade has the POSIX
// backend under "file" and the descriptor backend under "fd", and no transforms.
//
//   absl::StatusOr<std::vector<uint8_t>> bytes = FileUtils::GetInstance()->Read("/models/v.txt");
//
// Errors of the URI parser, the storage and the backends are passed on with code and message
// (a relative path is InvalidArgument "Absolute path required."). The facade keeps no state
// besides the storage: every call parses and opens again. It is created once and may be used
// from any thread.
#ifndef TRANSLATING_OFFLINE_PODVAULT_FILE_UTILS_H_
#define TRANSLATING_OFFLINE_PODVAULT_FILE_UTILS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/flags/declare.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "podvault/file/file_storage.h"
#include "podvault/file/streams.h"

ABSL_DECLARE_FLAG(uint64_t, unzip_max_total_bytes);
ABSL_DECLARE_FLAG(uint64_t, unzip_max_entries);

namespace translating {
namespace offline {
namespace podvault {

class FileUtils {
 public:
  // The process-wide facade, made on first use (concurrent first callers wait) and never
  // destroyed.
  static FileUtils* GetInstance();

  // A facade with its own storage.
  FileUtils();

  // Maps the whole file read-only; the mapping lives until the caller destroys the region. An
  // empty file or a directory cannot be mapped.
  absl::StatusOr<std::unique_ptr<::podvault::ReadOnlyMemoryRegion>> ReadMemoryMap(
      absl::string_view path_or_uri) const;

  // A copy of the whole file.
  absl::StatusOr<std::vector<uint8_t>> Read(absl::string_view path_or_uri) const;

  // OK when the file or directory exists; then sets `*is_directory` (when not null). The empty
  // text is NotFound "Empty path or uri"; otherwise the storage's error, `*is_directory`
  // untouched.
  absl::Status Exists(absl::string_view path_or_uri, bool* is_directory) const;

  // Extracts the archive `zip_file` (an absolute path or a "file:" URI) into the directory
  // `destination` (created when missing), entry by entry in archive order, and returns the entry
  // names, directories included. Nothing is ever written outside `destination`: entries with an
  // absolute name or ".." in the name, entries that would pass through a symbolic link, and a
  // destination that is itself a symbolic link are refused. An entry that fails to extract is
  // removed again; entries extracted before a failure stay.
  //
  // Archives are refused with ResourceExhausted, naming the archive and the reason, when they
  // hold more than --unzip_max_entries entries, when their declared uncompressed sizes add up to
  // more than --unzip_max_total_bytes or to more than the destination's file system can spare
  // (nine tenths of its free space), all before anything is written, and when an entry's data
  // runs past its declared size, which also removes every file and directory the archive wrote.
  absl::StatusOr<std::vector<std::string>> Unzip(absl::string_view zip_file,
                                                 absl::string_view destination) const;

 private:
  std::unique_ptr<::podvault::FileStorage> file_storage_;
};

}  // namespace podvault
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_PODVAULT_FILE_UTILS_H_

// The driver of one URI scheme in the model storage, and its statistics record.
//
// `FileStorage` (file_storage.h) hands every call for a URI of a scheme to the `Backend`
// registered for it. A backend implements the pure operations; `IsDirectory`, `FilesExist`,
// `GetMatchingPaths`, `RecursivelyCreateDirectory` and `DeleteRecursively` have default
// implementations here on top of the others. `NullBackend` answers everything with Unimplemented,
// as a base for backends that support only some operations.
//
// Every operation is const and keeps no state between calls; a backend may be called from any
// number of threads as far as its own operations allow. Streams and regions returned are owned by
// the caller.
#ifndef PODVAULT_FILE_BACKEND_H_
#define PODVAULT_FILE_BACKEND_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "podvault/file/streams.h"
#include "search/common/vorpex_uri/vorpex_uri.h"

namespace podvault {

struct FileStatistics {
  uint64_t size = 0;                 // bytes
  int64_t modification_time_ns = 0;  // since the Unix epoch
  bool is_directory = false;
};

class Backend {
 public:
  using Uri = search_common::vorpex_uri::Uri;

  virtual absl::StatusOr<std::unique_ptr<InputStream>> OpenForRead(const Uri& uri) const = 0;
  virtual absl::StatusOr<std::unique_ptr<RandomAccessFile>> OpenForRandomRead(
      const Uri& uri) const = 0;
  // Creates or truncates.
  virtual absl::StatusOr<std::unique_ptr<OutputStream>> OpenForWrite(const Uri& uri) const = 0;
  // Creates if needed; every write goes to the end.
  virtual absl::StatusOr<std::unique_ptr<OutputStream>> OpenForAppend(const Uri& uri) const = 0;
  // Maps the whole file read-only.
  virtual absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> OpenForReadOnlyMemoryMap(
      const Uri& uri) const = 0;
  // An open read-only descriptor that the caller owns and closes.
  virtual absl::StatusOr<int> OpenForReadOnlyFileDescriptor(const Uri& uri) const = 0;

  // OK when the file or directory exists.
  virtual absl::Status FileExists(const Uri& uri) const = 0;

  // True when every URI exists. With `statuses`, appends one status per URI in order and tries
  // them all; without, stops at the first failure.
  virtual bool FilesExist(const std::vector<Uri>& uris, std::vector<absl::Status>* statuses) const;

  // The entries of a directory (not "." or "..").
  virtual absl::StatusOr<std::vector<Uri>> GetChildren(const Uri& uri) const = 0;

  // Everything below `root`, breadth first, whose path with the root's path taken off the front
  // matches the shell pattern (`fnmatch` with FNM_PATHNAME: '*' never matches '/'). A directory
  // listing that fails fails the whole call.
  virtual absl::StatusOr<std::vector<Uri>> GetMatchingPaths(const Uri& root,
                                                            absl::string_view pattern) const;

  virtual absl::StatusOr<FileStatistics> Stat(const Uri& uri) const = 0;
  virtual absl::Status DeleteFile(const Uri& uri) const = 0;
  // One level: the parent must exist.
  virtual absl::Status CreateDirectory(const Uri& uri) const = 0;
  // Creates every missing directory down to `uri`; one made meanwhile by another writer
  // (AlreadyExists) counts as made.
  virtual absl::Status RecursivelyCreateDirectory(const Uri& uri) const;
  // Removes an empty directory.
  virtual absl::Status DeleteDirectory(const Uri& uri) const = 0;

  // Deletes a file, or a directory with everything below it. Every deletion is tried even after
  // a failure; the first error is returned and the counters (both required, set to 0 first) tell
  // how many files and directories are left.
  virtual absl::Status DeleteRecursively(const Uri& uri, int64_t* undeleted_files,
                                         int64_t* undeleted_dirs) const;

  virtual absl::StatusOr<uint64_t> GetFileSize(const Uri& uri) const = 0;
  virtual absl::Status RenameFile(const Uri& from, const Uri& to) const = 0;

  // OK for a directory; FailedPrecondition "Not a directory" for anything else that exists.
  virtual absl::Status IsDirectory(const Uri& uri) const;

  virtual ~Backend() = default;
};

// Answers every operation with Unimplemented "<operation> unimplemented" ("CreateDir" and
// "DeleteDir" for the directory operations); the defaults of `Backend` stay and fail through
// these answers.
class NullBackend : public Backend {
 public:
  absl::StatusOr<std::unique_ptr<InputStream>> OpenForRead(const Uri& uri) const override;
  absl::StatusOr<std::unique_ptr<RandomAccessFile>> OpenForRandomRead(
      const Uri& uri) const override;
  absl::StatusOr<std::unique_ptr<OutputStream>> OpenForWrite(const Uri& uri) const override;
  absl::StatusOr<std::unique_ptr<OutputStream>> OpenForAppend(const Uri& uri) const override;
  absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> OpenForReadOnlyMemoryMap(
      const Uri& uri) const override;
  absl::StatusOr<int> OpenForReadOnlyFileDescriptor(const Uri& uri) const override;
  absl::Status FileExists(const Uri& uri) const override;
  absl::StatusOr<std::vector<Uri>> GetChildren(const Uri& uri) const override;
  absl::StatusOr<FileStatistics> Stat(const Uri& uri) const override;
  absl::Status DeleteFile(const Uri& uri) const override;
  absl::Status CreateDirectory(const Uri& uri) const override;
  absl::Status DeleteDirectory(const Uri& uri) const override;
  absl::StatusOr<uint64_t> GetFileSize(const Uri& uri) const override;
  absl::Status RenameFile(const Uri& from, const Uri& to) const override;
};

}  // namespace podvault

#endif  // PODVAULT_FILE_BACKEND_H_

// The URI-addressed file storage of the model files.
//
// A `FileStorage` keeps backends (backend.h) by URI scheme and transforms (transform.h) by name.
// Every operation takes a `Uri`, picks the backend registered for its scheme (byte-exact; a
// missing one is Unimplemented "Backend scheme <scheme> not implemented") and forwards the call;
// the stream openers also wrap the backend's stream in the transforms that the URI's fragment
// names (lite_transform_fragments.h), the first named being the outermost.
//
//   std::unique_ptr<FileStorage> storage = FileStorage::Create();
//   CHECK_OK(storage->RegisterBackend("file", std::make_unique<backends::PosixBackend>()));
//   absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> region =
//       storage->OpenForReadOnlyMemoryMap(uri);
//
// Errors of backends and transforms are passed on with their code and message. Registration must
// be finished before the storage is shared; afterwards every operation only reads and may run on
// any thread at once.
#ifndef PODVAULT_FILE_FILE_STORAGE_H_
#define PODVAULT_FILE_FILE_STORAGE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "podvault/file/backend.h"
#include "podvault/file/registry.h"
#include "podvault/file/streams.h"
#include "podvault/file/transform.h"
#include "search/common/vorpex_uri/vorpex_uri.h"

namespace podvault {

class FileStorage {
 public:
  using Uri = search_common::vorpex_uri::Uri;

  // A new storage without backends or transforms.
  static std::unique_ptr<FileStorage> Create();

  // Register under a name not yet taken; a taken one is AlreadyExists
  // "Factory for <name> already registered" (the first registration stays). A factory is called
  // once, at once.
  absl::Status RegisterBackend(absl::string_view scheme, std::unique_ptr<Backend> backend);
  absl::Status RegisterBackend(absl::string_view scheme, const std::function<Backend*()>& factory);
  absl::Status RegisterTransform(absl::string_view name, std::unique_ptr<Transform> transform);
  absl::Status RegisterTransform(absl::string_view name,
                                 const std::function<Transform*()>& factory);

  // Registered names, in no particular order.
  std::vector<std::string> GetRegisteredBackendSchemes() const;
  std::vector<std::string> GetRegisteredTransformNames() const;

  // The backend of `uri`'s scheme.
  absl::StatusOr<const Backend*> GetBackendForFile(const Uri& uri) const;
  // The transforms `uri`'s fragment names, in fragment order; an unregistered one is
  // Unimplemented "Transform <name> not implemented".
  absl::StatusOr<std::vector<const Transform*>> GetTransformsForFile(const Uri& uri) const;

  // Stream openers; the result is owned by the caller.
  absl::StatusOr<std::unique_ptr<InputStream>> OpenForRead(const Uri& uri) const;
  absl::StatusOr<std::unique_ptr<RandomAccessFile>> OpenForRandomRead(const Uri& uri) const;
  absl::StatusOr<std::unique_ptr<OutputStream>> OpenForWrite(const Uri& uri) const;
  absl::StatusOr<std::unique_ptr<OutputStream>> OpenForAppend(const Uri& uri) const;
  // A URI that names transforms is Unimplemented
  // "OpenForReadOnlyMemoryMap does not support transforms".
  absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> OpenForReadOnlyMemoryMap(
      const Uri& uri) const;

  // Path operations, answered by the scheme's backend (backend.h gives each one's meaning).
  absl::Status FileExists(const Uri& uri) const;
  // URIs are grouped by scheme and each group asked of its backend. With `statuses`, one status
  // per URI in input order (a scheme without a backend gives each of its URIs the lookup error);
  // without, false as soon as a group fails or has no backend.
  bool FilesExist(const std::vector<Uri>& uris, std::vector<absl::Status>* statuses) const;
  absl::StatusOr<std::vector<Uri>> GetChildren(const Uri& uri) const;
  absl::StatusOr<std::vector<Uri>> GetMatchingPaths(const Uri& uri,
                                                    absl::string_view pattern) const;
  absl::Status DeleteFile(const Uri& uri) const;
  absl::Status CreateDirectory(const Uri& uri) const;
  absl::Status RecursivelyCreateDirectory(const Uri& uri) const;
  absl::Status DeleteDirectory(const Uri& uri) const;
  absl::Status IsDirectory(const Uri& uri) const;
  absl::Status DeleteRecursively(const Uri& uri, int64_t* undeleted_files,
                                 int64_t* undeleted_dirs) const;
  absl::StatusOr<FileStatistics> Stat(const Uri& uri) const;
  absl::StatusOr<uint64_t> GetFileSize(const Uri& uri) const;
  // Both URIs must belong to the same backend; otherwise Unimplemented
  // "Renaming <from> to <to> not implemented" and nothing is touched.
  absl::Status RenameFile(const Uri& from, const Uri& to) const;

  // The "file" URI of the running executable, symbolic links resolved. Stops the process when
  // the platform cannot tell it.
  Uri GetExecutablePath() const;

 private:
  FileStorage();

  std::unique_ptr<Registry<Backend>> backends_;
  std::unique_ptr<Registry<Transform>> transforms_;
};

// Reads `stream` to its end (OutOfRange); any other read error is returned.
absl::StatusOr<std::string> ReadInputStreamToString(std::unique_ptr<InputStream> stream);

// The whole content of `uri`, read through its transforms.
absl::StatusOr<std::string> ReadFileToString(const FileStorage& storage,
                                             const search_common::vorpex_uri::Uri& uri);

// Replaces the content of `uri` with `contents`; the status of the final `Close` says whether
// the write succeeded.
absl::Status WriteStringToFile(const FileStorage& storage,
                               const search_common::vorpex_uri::Uri& uri,
                               absl::string_view contents);

}  // namespace podvault

#endif  // PODVAULT_FILE_FILE_STORAGE_H_

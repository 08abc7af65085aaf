/*
 * Routes file operations to the backend registered for a URI's scheme and to the transforms the
 * URI names. Backends and transforms live in two registries owned by the storage. Each operation
 * first resolves the backend, failing with Unimplemented for an unknown scheme, and then forwards
 * the call unchanged. Stream opens also resolve the transforms and pass both to an opener through
 * an `OpenContext`, while a memory map rejects every transform. The free helpers at the end read
 * or write a whole file through these operations.
 */
#include "podvault/file/file_storage.h"

#include <limits.h>
#include <stdlib.h>

#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "podvault/file/lite_transform_fragments.h"
#include "podvault/file/open_context.h"
#include "podvault/file/path.h"
#include "search/common/vorpex_uri/vorpex_uri_builder.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace podvault {

using search_common::vorpex_uri::Uri;
using search_common::vorpex_uri::UriBuilder;

namespace {

// Resolves the backend and the transforms of `uri` and opens it with `opener`.
template <typename Stream>
absl::StatusOr<std::unique_ptr<Stream>> OpenWithTransforms(const FileStorage& storage,
                                                           const Uri& uri,
                                                           const Opener<Stream>& opener) {
  // The backend is resolved before the transforms, so a URI with both an unknown scheme and an
  // unknown transform reports the scheme.
  ASSIGN_OR_RETURN(const Backend* backend, storage.GetBackendForFile(uri));
  ASSIGN_OR_RETURN(const std::vector<const Transform*> transforms,
                   storage.GetTransformsForFile(uri));
  // `OpenContext` receives the address of the local `transforms` vector, which lives until `Open`
  // returns.
  return opener.Open(OpenContext(&storage, backend, &transforms, uri));
}

}  // namespace

FileStorage::FileStorage()
    : backends_(std::make_unique<Registry<Backend>>()),
      transforms_(std::make_unique<Registry<Transform>>()) {}

std::unique_ptr<FileStorage> FileStorage::Create() {
  return std::unique_ptr<FileStorage>(new FileStorage());
}

absl::Status FileStorage::RegisterBackend(absl::string_view scheme,
                                          std::unique_ptr<Backend> backend) {
  // A scheme registered twice fails; for "file" the message is "Factory for file already
  // registered".
  return backends_->Register(scheme, std::move(backend));
}

absl::Status FileStorage::RegisterBackend(absl::string_view scheme,
                                          const std::function<Backend*()>& factory) {
  return backends_->Register(scheme, factory);
}

absl::Status FileStorage::RegisterTransform(absl::string_view name,
                                            std::unique_ptr<Transform> transform) {
  return transforms_->Register(name, std::move(transform));
}

absl::Status FileStorage::RegisterTransform(absl::string_view name,
                                            const std::function<Transform*()>& factory) {
  return transforms_->Register(name, factory);
}

std::vector<std::string> FileStorage::GetRegisteredBackendSchemes() const {
  std::vector<std::string> schemes;
  backends_->GetRegisteredNames(&schemes);
  return schemes;
}

std::vector<std::string> FileStorage::GetRegisteredTransformNames() const {
  std::vector<std::string> names;
  transforms_->GetRegisteredNames(&names);
  return names;
}

absl::StatusOr<const Backend*> FileStorage::GetBackendForFile(const Uri& uri) const {
  const Backend* backend = backends_->Find(uri.scheme());
  if (backend == nullptr) {
    return absl::UnimplementedError(
        absl::StrCat("Backend scheme ", uri.scheme(), " not implemented"));
  }
  return backend;
}

absl::StatusOr<std::vector<const Transform*>> FileStorage::GetTransformsForFile(
    const Uri& uri) const {
  // Names are taken in the order `ParseTransformNames` gives. The first unregistered name ends the
  // lookup with Unimplemented, and no names give an empty list.
  ASSIGN_OR_RETURN(const std::vector<std::string> names, ParseTransformNames(uri));
  std::vector<const Transform*> transforms;
  for (const std::string& name : names) {
    const Transform* transform = transforms_->Find(name);
    if (transform == nullptr) {
      return absl::UnimplementedError(absl::StrCat("Transform ", name, " not implemented"));
    }
    transforms.push_back(transform);
  }
  return transforms;
}

absl::StatusOr<std::unique_ptr<InputStream>> FileStorage::OpenForRead(const Uri& uri) const {
  return OpenWithTransforms(*this, uri, ReadStreamOpener());
}

absl::StatusOr<std::unique_ptr<RandomAccessFile>> FileStorage::OpenForRandomRead(
    const Uri& uri) const {
  return OpenWithTransforms(*this, uri, RandomAccessFileOpener());
}

absl::StatusOr<std::unique_ptr<OutputStream>> FileStorage::OpenForWrite(const Uri& uri) const {
  return OpenWithTransforms(*this, uri, WriteStreamOpener());
}

absl::StatusOr<std::unique_ptr<OutputStream>> FileStorage::OpenForAppend(const Uri& uri) const {
  return OpenWithTransforms(*this, uri, AppendStreamOpener());
}

absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> FileStorage::OpenForReadOnlyMemoryMap(
    const Uri& uri) const {
  ASSIGN_OR_RETURN(const Backend* backend, GetBackendForFile(uri));
  ASSIGN_OR_RETURN(const std::vector<const Transform*> transforms, GetTransformsForFile(uri));
  // The transforms are still parsed, so a bad transform name fails as it would for a stream open,
  // and any valid one is Unimplemented.
  if (!transforms.empty()) {
    return absl::UnimplementedError("OpenForReadOnlyMemoryMap does not support transforms");
  }
  return backend->OpenForReadOnlyMemoryMap(uri);
}

absl::Status FileStorage::FileExists(const Uri& uri) const {
  ASSIGN_OR_RETURN(const Backend* backend, GetBackendForFile(uri));
  return backend->FileExists(uri);
}

bool FileStorage::FilesExist(const std::vector<Uri>& uris,
                             std::vector<absl::Status>* statuses) const {
  // URIs are grouped by scheme, so each backend gets one `FilesExist` call covering all of its
  // URIs.
  absl::flat_hash_map<std::string, std::vector<Uri>> uris_by_scheme;
  for (const Uri& uri : uris) uris_by_scheme[uri.scheme()].push_back(uri);

  bool all_exist = true;
  absl::flat_hash_map<std::string, absl::Status> status_by_uri;
  for (const auto& [scheme, group] : uris_by_scheme) {
    absl::StatusOr<const Backend*> backend = GetBackendForFile(group.front());
    if (!backend.ok()) {
      // Without `statuses` only the overall bool is wanted, so the first failing group ends the
      // call.
      if (statuses == nullptr) return false;
      all_exist = false;
      // An unknown scheme gives every URI in its group the Unimplemented status of the lookup.
      for (const Uri& uri : group) status_by_uri[uri.ToString()] = backend.status();
      continue;
    }
    std::vector<absl::Status> group_statuses;
    const bool group_exists =
        (*backend)->FilesExist(group, statuses == nullptr ? nullptr : &group_statuses);
    if (!group_exists) {
      if (statuses == nullptr) return false;
      all_exist = false;
    }
    if (statuses != nullptr) {
      // Statuses are keyed by URI text; a URI listed twice gets one entry, the last one written.
      for (size_t i = 0; i < group.size() && i < group_statuses.size(); ++i) {
        status_by_uri[group[i].ToString()] = group_statuses[i];
      }
    }
  }
  if (statuses != nullptr) {
    // Rebuilds the statuses in the caller's order, appending them to whatever `statuses` already
    // holds.
    for (const Uri& uri : uris) statuses->push_back(status_by_uri[uri.ToString()]);
  }
  return all_exist;
}

absl::StatusOr<std::vector<Uri>> FileStorage::GetChildren(const Uri& uri) const {
  ASSIGN_OR_RETURN(const Backend* backend, GetBackendForFile(uri));
  return backend->GetChildren(uri);
}

absl::StatusOr<std::vector<Uri>> FileStorage::GetMatchingPaths(const Uri& uri,
                                                               absl::string_view pattern) const {
  ASSIGN_OR_RETURN(const Backend* backend, GetBackendForFile(uri));
  return backend->GetMatchingPaths(uri, pattern);
}

absl::Status FileStorage::DeleteFile(const Uri& uri) const {
  ASSIGN_OR_RETURN(const Backend* backend, GetBackendForFile(uri));
  return backend->DeleteFile(uri);
}

absl::Status FileStorage::CreateDirectory(const Uri& uri) const {
  ASSIGN_OR_RETURN(const Backend* backend, GetBackendForFile(uri));
  return backend->CreateDirectory(uri);
}

absl::Status FileStorage::RecursivelyCreateDirectory(const Uri& uri) const {
  ASSIGN_OR_RETURN(const Backend* backend, GetBackendForFile(uri));
  return backend->RecursivelyCreateDirectory(uri);
}

absl::Status FileStorage::DeleteDirectory(const Uri& uri) const {
  ASSIGN_OR_RETURN(const Backend* backend, GetBackendForFile(uri));
  return backend->DeleteDirectory(uri);
}

absl::Status FileStorage::IsDirectory(const Uri& uri) const {
  ASSIGN_OR_RETURN(const Backend* backend, GetBackendForFile(uri));
  return backend->IsDirectory(uri);
}

absl::Status FileStorage::DeleteRecursively(const Uri& uri, int64_t* undeleted_files,
                                            int64_t* undeleted_dirs) const {
  ASSIGN_OR_RETURN(const Backend* backend, GetBackendForFile(uri));
  return backend->DeleteRecursively(uri, undeleted_files, undeleted_dirs);
}

absl::StatusOr<FileStatistics> FileStorage::Stat(const Uri& uri) const {
  ASSIGN_OR_RETURN(const Backend* backend, GetBackendForFile(uri));
  return backend->Stat(uri);
}

absl::StatusOr<uint64_t> FileStorage::GetFileSize(const Uri& uri) const {
  ASSIGN_OR_RETURN(const Backend* backend, GetBackendForFile(uri));
  return backend->GetFileSize(uri);
}

absl::Status FileStorage::RenameFile(const Uri& from, const Uri& to) const {
  ASSIGN_OR_RETURN(const Backend* from_backend, GetBackendForFile(from));
  ASSIGN_OR_RETURN(const Backend* to_backend, GetBackendForFile(to));
  // Backends are compared by pointer, so a rename between two different backends is Unimplemented
  // rather than a copy and delete.
  if (from_backend != to_backend) {
    return absl::UnimplementedError(
        absl::StrCat("Renaming ", from.ToString(), " to ", to.ToString(), " not implemented"));
  }
  return from_backend->RenameFile(from, to);
}

Uri FileStorage::GetExecutablePath() const {
  char resolved[PATH_MAX];
  // realpath resolves the /proc/self/exe link to the running program's absolute path; a failure
  // aborts the process.
  CHECK(realpath("/proc/self/exe", resolved) != nullptr) << "realpath of /proc/self/exe";
  UriBuilder builder;
  // A URI with only the scheme "file" set, onto which the absolute path is joined.
  absl::StatusOr<Uri> root = builder.set_scheme("file").Build();
  CHECK(root.ok()) << root.status();
  return io::UriJoinPath(*root, resolved);
}

absl::StatusOr<std::string> ReadInputStreamToString(std::unique_ptr<InputStream> stream) {
  constexpr size_t kChunkSize = 4096;
  char scratch[kChunkSize];
  std::string contents;
  while (true) {
    absl::string_view piece;
    // Each piece is kept before the status is checked, so the bytes that arrive with OutOfRange
    // are not lost. For example, 5000 bytes arrive as 4096, then 904 with OutOfRange.
    absl::Status status = stream->Read(kChunkSize, &piece, scratch);
    contents.append(piece.data(), piece.size());
    if (absl::IsOutOfRange(status)) return contents;
    // Any other error discards what was read.
    RETURN_IF_ERROR(status);
  }
}

absl::StatusOr<std::string> ReadFileToString(const FileStorage& storage, const Uri& uri) {
  // The size is taken before the open, so the buffer matches the file as it was at that moment.
  ASSIGN_OR_RETURN(const uint64_t size, storage.GetFileSize(uri));
  ASSIGN_OR_RETURN(std::unique_ptr<InputStream> stream, storage.OpenForRead(uri));

  std::string contents(size, '\0');
  absl::string_view read;
  // Reads straight into `contents`; for a size of 0 the request is empty and nothing is read.
  absl::Status status = stream->Read(contents.size(), &read, &contents[0]);
  ASSIGN_OR_RETURN(const std::vector<const Transform*> transforms,
                   storage.GetTransformsForFile(uri));

  if (!status.ok() && !absl::IsOutOfRange(status)) {
    return util::StatusBuilder(std::move(status));
  }
  // When `read` points into `contents`, the buffer is cut to the count read; otherwise the bytes
  // are copied from wherever `read` points.
  if (read.data() == contents.data()) {
    contents.resize(read.size());
  } else {
    contents.assign(read.data(), read.size());
  }
  // The end came first: a file that shrank since its size was taken, or a transform whose
  // content is shorter than the stored bytes. Without transforms a file that grew meanwhile is
  // read up to the size taken.
  if (absl::IsOutOfRange(status)) return contents;
  if (transforms.empty()) return contents;
  // With transforms, the stored size need not match the content length, so whatever follows is
  // read to the end and appended.
  ASSIGN_OR_RETURN(const std::string rest, ReadInputStreamToString(std::move(stream)));
  return contents + rest;
}

absl::Status WriteStringToFile(const FileStorage& storage, const Uri& uri,
                               absl::string_view contents) {
  ASSIGN_OR_RETURN(std::unique_ptr<OutputStream> stream, storage.OpenForWrite(uri));
  // If the append fails, the stream is destroyed without an explicit `Close`.
  RETURN_IF_ERROR(stream->Append(contents));
  return stream->Close();
}

}  // namespace podvault

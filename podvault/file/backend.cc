/*
 * Default Backend operations built only from the pure virtual primitives, plus a NullBackend whose
 * primitives all fail with Unimplemented. GetMatchingPaths and DeleteRecursively walk breadth
 * first with a deque and classify each child through IsDirectory, which calls FileExists and then
 * Stat. Both walks keep going past failures and remember only the first error through
 * KeepFirstError. RecursivelyCreateDirectory instead walks up the path until it finds an existing
 * entry, then creates directories downward.
 */
#include "podvault/file/backend.h"

#include <fnmatch.h>

#include <deque>
#include <string>
#include <utility>

#include "absl/log/check.h"
#include "absl/strings/match.h"
#include "search/common/vorpex_uri/vorpex_uri_builder.h"
#include "util/task/status_macros.h"

namespace podvault {

using search_common::vorpex_uri::Uri;
using search_common::vorpex_uri::UriBuilder;

namespace {

// Keeps the first error of a walk that goes on after failures.
void KeepFirstError(const absl::Status& status, absl::Status* first_error) {
  if (first_error->ok()) *first_error = status;
}

}  // namespace

absl::Status Backend::IsDirectory(const Uri& uri) const {
  // Checking existence first makes a missing path report FileExists's own error, so the
  // FailedPrecondition below is reached only for a path that exists.
  RETURN_IF_ERROR(FileExists(uri));
  ASSIGN_OR_RETURN(const FileStatistics stat, Stat(uri));
  if (!stat.is_directory) return absl::FailedPreconditionError("Not a directory");
  return absl::OkStatus();
}

bool Backend::FilesExist(const std::vector<Uri>& uris, std::vector<absl::Status>* statuses) const {
  bool all_exist = true;
  for (const Uri& uri : uris) {
    absl::Status status = FileExists(uri);
    if (!status.ok()) {
      all_exist = false;
      // Without statuses there is nothing to record, so the first failing URI ends the loop early;
      // an empty list yields true.
      if (statuses == nullptr) return false;
    }
    if (statuses != nullptr) statuses->push_back(std::move(status));
  }
  return all_exist;
}

absl::StatusOr<std::vector<Uri>> Backend::GetMatchingPaths(const Uri& root,
                                                           absl::string_view pattern) const {
  std::deque<Uri> queue = {root};
  std::vector<Uri> found;
  absl::Status first_error;
  while (!queue.empty()) {
    const Uri directory = std::move(queue.front());
    queue.pop_front();
    absl::StatusOr<std::vector<Uri>> children = GetChildren(directory);
    if (!children.ok()) {
      KeepFirstError(children.status(), &first_error);
      continue;
    }
    std::vector<absl::Status> child_is_directory;
    child_is_directory.reserve(children->size());
    for (const Uri& child : *children) child_is_directory.push_back(IsDirectory(child));
    for (size_t i = 0; i < children->size(); ++i) {
      // A child whose check is Cancelled is neither kept nor descended into. Any other failure,
      // "Not a directory" included, keeps the child as a candidate without queueing it.
      if (absl::IsCancelled(child_is_directory[i])) continue;
      found.push_back((*children)[i]);
      if (child_is_directory[i].ok()) queue.push_back((*children)[i]);
    }
  }
  // Listing failures do not stop the walk, but once it ends the first one fails the whole call.
  RETURN_IF_ERROR(first_error);

  const std::string root_path = root.Path();
  const std::string pattern_text(pattern);
  std::vector<Uri> matching;
  for (Uri& uri : found) {
    std::string path = uri.Path();
    if (!root_path.empty() && absl::StartsWith(path, root_path)) {
      path.erase(0, root_path.size());
    }
    if (fnmatch(pattern_text.c_str(), path.c_str(), FNM_PATHNAME) == 0) {
      matching.push_back(std::move(uri));
    }
  }
  return matching;
}

absl::Status Backend::RecursivelyCreateDirectory(const Uri& uri) const {
  if (uri.encoded_path().empty()) return absl::OkStatus();

  // Walk up until a directory that exists, remembering the missing ones.
  std::vector<Uri> missing;
  UriBuilder builder(uri);
  while (true) {
    ASSIGN_OR_RETURN(Uri current, builder.Build());
    absl::Status exists = FileExists(current);
    if (exists.ok()) break;
    // Only NotFound means missing; any other error from FileExists ends the call.
    if (!absl::IsNotFound(exists)) return util::StatusBuilder(std::move(exists));
    const bool at_top = current.encoded_path().empty();
    missing.push_back(std::move(current));
    // The empty path is the top: it is recorded as missing too, and the walk stops there.
    if (at_top) break;
    builder.RemoveLastPathSegment();
  }

  // missing holds the deepest path first, so reverse order creates each parent before its child.
  // For "/a/b/c" with "/a" present, "/a/b" is made, then "/a/b/c".
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    absl::Status created = CreateDirectory(*it);
    // Another writer may have made it between the walk and now.
    if (!created.ok() && !absl::IsAlreadyExists(created)) {
      return util::StatusBuilder(std::move(created));
    }
  }
  return absl::OkStatus();
}

absl::Status Backend::DeleteRecursively(const Uri& uri, int64_t* undeleted_files,
                                        int64_t* undeleted_dirs) const {
  CHECK(undeleted_files != nullptr);
  CHECK(undeleted_dirs != nullptr);
  *undeleted_files = 0;
  *undeleted_dirs = 0;

  absl::Status exists = FileExists(uri);
  if (!exists.ok()) {
    // A target that does not exist counts as one directory left, and its FileExists error is
    // returned.
    ++*undeleted_dirs;
    return util::StatusBuilder(std::move(exists));
  }
  // A FailedPrecondition from IsDirectory is taken to mean a file, and its DeleteFile status is
  // returned directly. Any other IsDirectory error falls through to the directory walk.
  if (absl::IsFailedPrecondition(IsDirectory(uri))) {  // a file
    RETURN_IF_ERROR(DeleteFile(uri));
    return absl::OkStatus();
  }

  absl::Status first_error;
  std::deque<Uri> queue = {uri};
  std::vector<Uri> visited;
  while (!queue.empty()) {
    // Each directory is recorded in visited when it is taken off the queue, so every directory
    // appears after its parent.
    visited.push_back(std::move(queue.front()));
    queue.pop_front();
    absl::StatusOr<std::vector<Uri>> children = GetChildren(visited.back());
    if (!children.ok()) {
      // A directory that cannot be listed counts as left, and nothing below it is visited.
      ++*undeleted_dirs;
      KeepFirstError(children.status(), &first_error);
      continue;
    }
    for (Uri& child : *children) {
      // Any child that IsDirectory does not report as OK, an error included, is deleted as a file.
      if (IsDirectory(child).ok()) {
        queue.push_back(std::move(child));
        continue;
      }
      absl::Status deleted = DeleteFile(child);
      if (!deleted.ok()) {
        ++*undeleted_files;
        KeepFirstError(deleted, &first_error);
      }
    }
  }

  // Deepest first, `uri` itself last.
  for (auto it = visited.rbegin(); it != visited.rend(); ++it) {
    // Reverse breadth-first order removes every directory after all the directories below it.
    absl::Status deleted = DeleteDirectory(*it);
    if (!deleted.ok()) {
      ++*undeleted_dirs;
      KeepFirstError(deleted, &first_error);
    }
  }
  return first_error;
}

absl::StatusOr<std::unique_ptr<InputStream>> NullBackend::OpenForRead(const Uri&) const {
  return absl::UnimplementedError("OpenForRead unimplemented");
}

absl::StatusOr<std::unique_ptr<RandomAccessFile>> NullBackend::OpenForRandomRead(const Uri&) const {
  return absl::UnimplementedError("OpenForRandomRead unimplemented");
}

absl::StatusOr<std::unique_ptr<OutputStream>> NullBackend::OpenForWrite(const Uri&) const {
  return absl::UnimplementedError("OpenForWrite unimplemented");
}

absl::StatusOr<std::unique_ptr<OutputStream>> NullBackend::OpenForAppend(const Uri&) const {
  return absl::UnimplementedError("OpenForAppend unimplemented");
}

absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> NullBackend::OpenForReadOnlyMemoryMap(
    const Uri&) const {
  return absl::UnimplementedError("OpenForReadOnlyMemoryMap unimplemented");
}

absl::StatusOr<int> NullBackend::OpenForReadOnlyFileDescriptor(const Uri&) const {
  return absl::UnimplementedError("OpenForReadOnlyFileDescriptor unimplemented");
}

// Because this fails with Unimplemented rather than NotFound, the inherited IsDirectory and
// DeleteRecursively return this error. RecursivelyCreateDirectory returns it for any non-empty
// path, and FilesExist reports false.
absl::Status NullBackend::FileExists(const Uri&) const {
  return absl::UnimplementedError("FileExists unimplemented");
}

absl::StatusOr<std::vector<Uri>> NullBackend::GetChildren(const Uri&) const {
  return absl::UnimplementedError("GetChildren unimplemented");
}

absl::StatusOr<FileStatistics> NullBackend::Stat(const Uri&) const {
  return absl::UnimplementedError("Stat unimplemented");
}

absl::Status NullBackend::DeleteFile(const Uri&) const {
  return absl::UnimplementedError("DeleteFile unimplemented");
}

absl::Status NullBackend::CreateDirectory(const Uri&) const {
  return absl::UnimplementedError("CreateDir unimplemented");
}

absl::Status NullBackend::DeleteDirectory(const Uri&) const {
  return absl::UnimplementedError("DeleteDir unimplemented");
}

absl::StatusOr<uint64_t> NullBackend::GetFileSize(const Uri&) const {
  return absl::UnimplementedError("GetFileSize unimplemented");
}

absl::Status NullBackend::RenameFile(const Uri&, const Uri&) const {
  return absl::UnimplementedError("RenameFile unimplemented");
}

}  // namespace podvault

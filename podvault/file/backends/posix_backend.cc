/*
 * Carries out file operations on local paths for URIs through plain POSIX calls. Each method first
 * turns the URI into a cleaned path with `TranslateName`, refusing a decoded NUL byte. It then
 * makes one system call and turns a failure into a status through `IOError`. On success the
 * stream, file or region objects get the open `FILE*`, descriptor or mapping. `GetChildren` builds
 * child URIs by adding each directory entry's name to the given URI.
 */
#include "podvault/file/backends/posix_backend.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "absl/strings/str_cat.h"
#include "podvault/file/backends/posix/error.h"
#include "podvault/file/backends/posix_streams.h"
#include "podvault/file/path.h"
#include "search/common/vorpex_uri/vorpex_uri_builder.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace podvault {
namespace backends {
namespace {

using search_common::vorpex_uri::Uri;
using search_common::vorpex_uri::UriBuilder;

// The path that `uri` names. A decoded NUL byte would cut the path short as a C string and so
// name another file than the URI says: refused.
absl::StatusOr<std::string> TranslateName(const Uri& uri) {
  // The decoded path, where an escaped %00 has become a real NUL byte.
  std::string path = uri.Path();
  if (path.find('\0') != std::string::npos) {
    return absl::InvalidArgumentError(absl::StrCat(uri.ToString(), ": path holds a NUL byte"));
  }
  // Every method opens or changes the cleaned path, not the raw decoded one.
  return io::CleanPath(path);
}

// The 'e' in the mode opens the file with close-on-exec. "w" creates or truncates the file, and
// "a" creates it or writes at its end.
absl::StatusOr<std::unique_ptr<OutputStream>> OpenOutputStream(const Uri& uri, const char* mode) {
  ASSIGN_OR_RETURN(const std::string path, TranslateName(uri));
  FILE* file = fopen(path.c_str(), mode);
  // Errors name the URI, while `OpenForRead` names the cleaned path.
  if (file == nullptr) return IOError(uri.ToString(), errno);
  return std::make_unique<PosixOutputStream>(uri, file);
}

}  // namespace

FileStatistics FileStatisticsFromStat(const struct stat& st) {
  FileStatistics statistics;
  // A negative `st_size` cannot come from a regular file; sizes are taken as they are.
  statistics.size = static_cast<uint64_t>(st.st_size);
  // Whole seconds only, computed in double precision.
  statistics.modification_time_ns =
      static_cast<int64_t>(static_cast<double>(st.st_mtim.tv_sec) * 1e9);
  statistics.is_directory = S_ISDIR(st.st_mode);
  return statistics;
}

absl::StatusOr<std::unique_ptr<InputStream>> PosixBackend::OpenForRead(const Uri& uri) const {
  ASSIGN_OR_RETURN(const std::string path, TranslateName(uri));
  // "re" opens the file for reading with close-on-exec.
  FILE* file = fopen(path.c_str(), "re");
  if (file == nullptr) return IOError(path, errno);
  return std::make_unique<PosixInputStream>(uri, file);
}

absl::StatusOr<std::unique_ptr<RandomAccessFile>> PosixBackend::OpenForRandomRead(
    const Uri& uri) const {
  ASSIGN_OR_RETURN(const std::string path, TranslateName(uri));
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return IOError(path, errno);
  // The size comes from a separate `stat` of the path, not from the open descriptor.
  absl::StatusOr<uint64_t> size = GetFileSize(uri);
  if (!size.ok()) {
    // Closed here so that a failed size lookup does not leave the descriptor open.
    close(fd);
    return util::StatusBuilder(std::move(size).status());
  }
  // The descriptor is handed to the returned object and is not closed here.
  return std::make_unique<PosixRandomAccessFile>(uri, fd, *size);
}

absl::StatusOr<std::unique_ptr<OutputStream>> PosixBackend::OpenForWrite(const Uri& uri) const {
  return OpenOutputStream(uri, "we");
}

absl::StatusOr<std::unique_ptr<OutputStream>> PosixBackend::OpenForAppend(const Uri& uri) const {
  return OpenOutputStream(uri, "ae");
}

absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> PosixBackend::OpenForReadOnlyMemoryMap(
    const Uri& uri) const {
  // The descriptor comes from `OpenForReadOnlyFileDescriptor`, so the same path check and open
  // flags apply.
  ASSIGN_OR_RETURN(const int fd, OpenForReadOnlyFileDescriptor(uri));
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // Saved before `close`, which may change errno.
    const int fstat_errno = errno;
    close(fd);
    return IOError("Failed to fstat", fstat_errno);
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  void* start = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // Saved at once, since the `close` below may change errno.
  const int mmap_errno = errno;
  // The mapping stays valid without the descriptor.
  close(fd);
  if (start == MAP_FAILED) return IOError(uri.ToString(), mmap_errno);
  return std::make_unique<PosixReadOnlyMemoryRegion>(start, size, absl::nullopt);
}

absl::StatusOr<int> PosixBackend::OpenForReadOnlyFileDescriptor(const Uri& uri) const {
  ASSIGN_OR_RETURN(const std::string path, TranslateName(uri));
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // On success the caller owns the descriptor and must close it.
  if (fd < 0) return IOError(uri.ToString(), errno);
  return fd;
}

absl::Status PosixBackend::FileExists(const Uri& uri) const {
  ASSIGN_OR_RETURN(const std::string path, TranslateName(uri));
  // Any failure of `access`, including a denied search permission, is reported as NotFound.
  if (access(path.c_str(), F_OK) != 0) {
    return absl::NotFoundError(absl::StrCat(uri.ToString(), " not found"));
  }
  return absl::OkStatus();
}

absl::StatusOr<std::vector<Uri>> PosixBackend::GetChildren(const Uri& uri) const {
  ASSIGN_OR_RETURN(const std::string path, TranslateName(uri));
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return IOError(uri.ToString(), errno);
  std::vector<Uri> children;
  absl::Status status;
  while (true) {
    // `readdir` returns null both at the end of the directory and on error, so errno is reset
    // before each call and checked after.
    errno = 0;
    const struct dirent* entry = readdir(dir);
    if (entry == nullptr) {
      // A listing cut short by an error is not a complete listing.
      if (errno != 0) status = IOError(uri.ToString(), errno);
      break;
    }
    const absl::string_view name = entry->d_name;
    // Only the self and parent entries are skipped. The children come in the order `readdir`
    // gives, unsorted.
    if (name == "." || name == "..") continue;
    // Each child is the given URI with the entry's name added as one escaped path segment.
    UriBuilder builder(uri);
    absl::StatusOr<Uri> child = builder.AddPathSegment(name).Build();
    if (!child.ok()) {
      status = child.status();
      break;
    }
    children.push_back(*std::move(child));
  }
  // Reached on every path out of the loop, so the directory is closed before any error returns.
  closedir(dir);
  RETURN_IF_ERROR(status);
  return children;
}

absl::StatusOr<FileStatistics> PosixBackend::Stat(const Uri& uri) const {
  ASSIGN_OR_RETURN(const std::string path, TranslateName(uri));
  struct stat st;
  // `stat` follows symbolic links, so the statistics describe the target.
  if (stat(path.c_str(), &st) != 0) return IOError(uri.ToString(), errno);
  return FileStatisticsFromStat(st);
}

absl::Status PosixBackend::DeleteFile(const Uri& uri) const {
  ASSIGN_OR_RETURN(const std::string path, TranslateName(uri));
  // `unlink` on a directory fails, with EISDIR or EPERM depending on the platform.
  if (unlink(path.c_str()) != 0) return IOError(uri.ToString(), errno);
  return absl::OkStatus();
}

absl::Status PosixBackend::CreateDirectory(const Uri& uri) const {
  ASSIGN_OR_RETURN(const std::string path, TranslateName(uri));
  // The mode is reduced by the process umask. A missing parent gives NotFound, and an existing
  // entry gives AlreadyExists.
  if (mkdir(path.c_str(), 0755) != 0) {
    // This context carries both the URI and the cleaned path.
    return IOError(absl::StrCat(uri.ToString(), " ", path), errno);
  }
  return absl::OkStatus();
}

absl::Status PosixBackend::DeleteDirectory(const Uri& uri) const {
  ASSIGN_OR_RETURN(const std::string path, TranslateName(uri));
  // Only an empty directory is removed; ENOTEMPTY gives FailedPrecondition.
  if (rmdir(path.c_str()) != 0) return IOError(uri.ToString(), errno);
  return absl::OkStatus();
}

absl::StatusOr<uint64_t> PosixBackend::GetFileSize(const Uri& uri) const {
  ASSIGN_OR_RETURN(const std::string path, TranslateName(uri));
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return IOError(uri.ToString(), errno);
  return static_cast<uint64_t>(st.st_size);
}

absl::Status PosixBackend::RenameFile(const Uri& from, const Uri& to) const {
  ASSIGN_OR_RETURN(const std::string from_path, TranslateName(from));
  // Both names are checked before anything is renamed, so a bad target leaves the source
  // untouched.
  ASSIGN_OR_RETURN(const std::string to_path, TranslateName(to));
  // `rename` replaces an existing target. Moving across file systems fails with EXDEV, which
  // becomes Unimplemented, and the error names only the source.
  if (rename(from_path.c_str(), to_path.c_str()) != 0) return IOError(from.ToString(), errno);
  return absl::OkStatus();
}

}  // namespace backends
}  // namespace podvault

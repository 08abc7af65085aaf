#include "translating/offline/podvault/zip_extractor.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "absl/cleanup/cleanup.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_split.h"
#include "podvault/file/backends/adapters/file_uri_adapter.h"
#include "podvault/file/backends/posix/error.h"
#include "podvault/file/backends/posix_streams.h"
#include "podvault/file/path.h"
#include "search/common/vorpex_uri/vorpex_uri_builder.h"
#include "util/task/status.h"
#include "util/task/status_macros.h"

namespace translating {
namespace offline {
namespace podvault {
namespace {

using ::podvault::backends::FileUriAdapter;
using ::podvault::backends::IOError;
using ::podvault::backends::PosixOutputStream;
using search_common::vorpex_uri::Uri;
using search_common::vorpex_uri::UriBuilder;

// Entry data is streamed through a buffer of this size, whatever the entry's size.
constexpr int kBufferSize = 16384;
// Entry names longer than this are cut.
constexpr size_t kMaxNameLength = 1024;

absl::Status IllegalPath(absl::string_view name, absl::string_view zip) {
  return absl::InternalError(absl::StrFormat(
      "Illegal zip path %s in zip file %s. Directory traversal is not allowed.", name, zip));
}

absl::Status ThroughSymbolicLink(absl::string_view name, absl::string_view zip) {
  return absl::InternalError(absl::StrFormat(
      "Illegal zip path %s in zip file %s. Symbolic links are not followed.", name, zip));
}

bool IsSymbolicLink(int directory_fd, const std::string& name) {
  struct stat st;
  return fstatat(directory_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The directories between the destination and one entry's file, entered one component at a
// time. Keeps each open so that the ones it made can be removed by descriptor, never by a path
// that a link could redirect.
class EntryDirectories {
 public:
  explicit EntryDirectories(int destination_fd) : fds_{destination_fd} {}
  ~EntryDirectories() {
    for (size_t i = 1; i < fds_.size(); ++i) close(fds_[i]);
  }
  EntryDirectories(const EntryDirectories&) = delete;
  EntryDirectories& operator=(const EntryDirectories&) = delete;

  int innermost() const { return fds_.back(); }

  // Enters directory `component` of the innermost one, making it when missing; refuses a link.
  absl::Status Enter(const std::string& component, absl::string_view name, absl::string_view zip,
                     const std::string& error_context) {
    const int parent = fds_.back();
    const bool made = mkdirat(parent, component.c_str(), 0755) == 0;
    if (!made && errno != EEXIST) return IOError(error_context, errno);
    const int fd =
        openat(parent, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int open_errno = errno;
      if (IsSymbolicLink(parent, component)) return ThroughSymbolicLink(name, zip);
      return IOError(error_context, open_errno);
    }
    fds_.push_back(fd);
    components_.push_back(component);
    made_.push_back(made);
    return absl::OkStatus();
  }

  // Removes the directories this object made, deepest first; one that is no longer empty stays.
  void RemoveMade() {
    for (size_t i = components_.size(); i-- > 0;) {
      if (made_[i]) unlinkat(fds_[i], components_[i].c_str(), AT_REMOVEDIR);
    }
  }

 private:
  std::vector<int> fds_;  // fds_[i] is the directory holding components_[i]
  std::vector<std::string> components_;
  std::vector<bool> made_;
};

}  // namespace

ZipExtractor::ZipExtractor(const ::podvault::FileStorage* storage, absl::string_view zip_argument,
                           Uri destination)
    : storage_(storage), zip_argument_(zip_argument), destination_(std::move(destination)) {}

ZipExtractor::~ZipExtractor() {
  if (destination_fd_ >= 0) close(destination_fd_);
}

absl::StatusOr<std::vector<std::string>> ZipExtractor::Extract(const std::string& zip_path) {
  unzFile archive = unzOpen(zip_path.c_str());
  if (archive == nullptr) {
    return absl::NotFoundError(absl::StrFormat("Could not open zip file %s.", zip_argument_));
  }
  absl::Cleanup close_archive = [archive] { unzClose(archive); };

  std::vector<std::string> names;
  while (true) {
    unz_file_info info;  // not used, but this minizip does not accept a null one
    char name_buffer[kMaxNameLength];
    if (unzGetCurrentFileInfo(archive, &info, name_buffer, sizeof(name_buffer), nullptr, 0, nullptr,
                              0) != UNZ_OK) {
      return absl::InternalError(
          absl::StrFormat("Could not read a file entry from the zip file %s.", zip_argument_));
    }
    // A longer name would arrive cut short: the entry would be written, or taken for a
    // directory and skipped, under another name.
    if (info.size_filename >= sizeof(name_buffer)) {
      return absl::InternalError(
          absl::StrFormat("Zip entry name longer than %d bytes in zip file %s.",
                          kMaxNameLength - 1, zip_argument_));
    }
    std::string name(name_buffer, strnlen(name_buffer, sizeof(name_buffer)));
    // Directories come into being only as parents of files.
    if (!name.empty() && name.back() != '/') {
      if (unzOpenCurrentFile(archive) != UNZ_OK) {
        return absl::InternalError(
            absl::StrFormat("Could not open entry %s in zip file %s.", name, zip_argument_));
      }
      RETURN_IF_ERROR(ExtractEntry(archive, name));
    }
    names.push_back(std::move(name));
    const int next = unzGoToNextFile(archive);
    if (next == UNZ_END_OF_LIST_OF_FILE) break;
    if (next != UNZ_OK) {
      return absl::InternalError(
          absl::StrFormat("Could not iterate entries of zip file %s.", zip_argument_));
    }
  }
  return names;
}

absl::Status ZipExtractor::OpenDestination() {
  if (destination_fd_ >= 0) return absl::OkStatus();
  if (!storage_->FileExists(destination_).ok()) {
    RETURN_IF_ERROR(storage_->RecursivelyCreateDirectory(destination_));
  }
  ASSIGN_OR_RETURN(std::string path, FileUriAdapter::ToPosixPath(destination_));
  if (path.find('\0') != std::string::npos) {
    return absl::InvalidArgumentError(
        absl::StrCat(destination_.ToString(), ": path holds a NUL byte"));
  }
  path = ::podvault::io::CleanPath(path);
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int open_errno = errno;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return absl::InternalError(
          absl::StrFormat("Destination %s of zip file %s is a symbolic link.",
                          destination_.ToString(), zip_argument_));
    }
    return IOError(destination_.ToString(), open_errno);
  }
  destination_fd_ = fd;
  return absl::OkStatus();
}

absl::Status ZipExtractor::ExtractEntry(unzFile archive, const std::string& name) {
  if (name.find("..") != std::string::npos || name[0] == '/') {
    return IllegalPath(name, zip_argument_);
  }
  const std::vector<std::string> pieces = absl::StrSplit(name, '/');
  UriBuilder target_builder(destination_);
  ASSIGN_OR_RETURN(const Uri target, target_builder.AddPathSegments(pieces).Build());
  std::vector<std::string> components;
  for (const std::string& piece : pieces) {
    if (!piece.empty() && piece != ".") components.push_back(piece);
  }
  if (components.empty()) return IllegalPath(name, zip_argument_);
  RETURN_IF_ERROR(OpenDestination());

  const std::string error_context = target.ToString();
  EntryDirectories directories(destination_fd_);
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    absl::Status entered = directories.Enter(components[i], name, zip_argument_, error_context);
    if (!entered.ok()) {
      directories.RemoveMade();
      return entered;
    }
  }

  const std::string& file_name = components.back();
  // O_NONBLOCK keeps a FIFO planted under the name from blocking the open; it is refused below.
  const int fd = openat(directories.innermost(), file_name.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int open_errno = errno;
    const bool link = IsSymbolicLink(directories.innermost(), file_name);
    directories.RemoveMade();
    if (link) return ThroughSymbolicLink(name, zip_argument_);
    return IOError(error_context, open_errno);
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    directories.RemoveMade();
    return absl::InternalError(
        absl::StrFormat("Illegal zip path %s in zip file %s. The target is not a regular file.",
                        name, zip_argument_));
  }

  absl::Status copied = CopyEntryData(archive, name, target, fd);
  if (!copied.ok()) {
    // A failed entry must not look complete.
    unlinkat(directories.innermost(), file_name.c_str(), 0);
    directories.RemoveMade();
  }
  return copied;
}

absl::Status ZipExtractor::CopyEntryData(unzFile archive, const std::string& name,
                                         const Uri& target, int fd) {
  FILE* file = fdopen(fd, "w");
  if (file == nullptr) {
    const int fdopen_errno = errno;
    close(fd);
    return IOError(target.ToString(), fdopen_errno);
  }
  PosixOutputStream stream(target, file);
  std::vector<char> buffer(kBufferSize);
  int count;
  while ((count = unzReadCurrentFile(archive, buffer.data(), kBufferSize)) > 0) {
    absl::Status appended = stream.Append(absl::string_view(buffer.data(), count));
    if (!appended.ok()) {
      stream.Close().IgnoreError();
      return util::Annotate(appended, absl::StrFormat("Could not extract entry  %s in zip file %s.",
                                                      name, zip_argument_));
    }
  }
  RETURN_IF_ERROR(stream.Close());
  // minizip checks the entry's CRC when it is closed.
  const bool intact = unzCloseCurrentFile(archive) == UNZ_OK;
  if (count < 0 || !intact) {
    return absl::InternalError(
        absl::StrFormat("Could not extract entry %s in zip file %s.", name, zip_argument_));
  }
  return absl::OkStatus();
}

}  // namespace podvault
}  // namespace offline
}  // namespace translating

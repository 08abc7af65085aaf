#include "translating/offline/podvault/zip_extractor.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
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

// Entry data is streamed through buffers of this size, whatever the entry's size.
constexpr int kBufferSize = 16384;
// Entry names longer than this are cut.
constexpr size_t kMaxNameLength = 1024;
// An archive may take at most this fraction of the free space it finds, so that unpacking a
// model never fills the disk the app and the system still write to.
constexpr uint64_t kFreeSpaceKeptDivisor = 10;
// Compression methods of the zip format that entries may use.
constexpr int kStored = 0;
constexpr int kDeflated = Z_DEFLATED;
// General-purpose flag bit of an encrypted entry.
constexpr unsigned long kEncryptedFlag = 1;

absl::Status IllegalPath(absl::string_view name, absl::string_view zip) {
  return absl::InternalError(absl::StrFormat(
      "Illegal zip path %s in zip file %s. Directory traversal is not allowed.", name, zip));
}

absl::Status ThroughSymbolicLink(absl::string_view name, absl::string_view zip) {
  return absl::InternalError(absl::StrFormat(
      "Illegal zip path %s in zip file %s. Symbolic links are not followed.", name, zip));
}

absl::Status ExtractFailed(absl::string_view name, absl::string_view zip) {
  return absl::InternalError(
      absl::StrFormat("Could not extract entry %s in zip file %s.", name, zip));
}

bool IsSymbolicLink(int directory_fd, const std::string& name) {
  struct stat st;
  return fstatat(directory_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

// The bytes an unprivileged writer may still use on the file system of `path`, or of its nearest
// existing ancestor when `path` is not made yet; no value when none can be examined.
std::optional<uint64_t> AvailableBytes(std::string path) {
  while (true) {
    struct statvfs st;
    if (statvfs(path.c_str(), &st) == 0) {
      const uint64_t blocks = st.f_bavail;
      const uint64_t block_size = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
      if (block_size != 0 && blocks > std::numeric_limits<uint64_t>::max() / block_size) {
        return std::numeric_limits<uint64_t>::max();
      }
      return blocks * block_size;
    }
    if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || path == "/") return std::nullopt;
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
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

  // The directories this object made, each as its components below the destination, outermost
  // first.
  std::vector<std::vector<std::string>> Made() const {
    std::vector<std::vector<std::string>> made;
    for (size_t i = 0; i < components_.size(); ++i) {
      if (made_[i]) made.emplace_back(components_.begin(), components_.begin() + i + 1);
    }
    return made;
  }

 private:
  std::vector<int> fds_;  // fds_[i] is the directory holding components_[i]
  std::vector<std::string> components_;
  std::vector<bool> made_;
};

// Opens the directory `components` (all but the last `skip_last` of them) below `root_fd` one
// component at a time without following a link; -1 when any step fails.
int OpenBelow(int root_fd, const std::vector<std::string>& components, size_t skip_last) {
  int fd = dup(root_fd);
  for (size_t i = 0; fd >= 0 && i + skip_last < components.size(); ++i) {
    const int next =
        openat(fd, components[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  return fd;
}

// The data of one entry, from its raw bytes as stored in the archive: stored data as it is,
// deflated data inflated here. minizip would inflate too, but it silently stops at the declared
// size, which would hide an entry whose data runs past it.
class EntryDataReader {
 public:
  EntryDataReader(unzFile archive, int method)
      : archive_(archive), method_(method), raw_(kBufferSize), out_(kBufferSize) {}
  ~EntryDataReader() {
    if (inflating_) inflateEnd(&stream_);
  }
  EntryDataReader(const EntryDataReader&) = delete;
  EntryDataReader& operator=(const EntryDataReader&) = delete;

  // Sets `*data` to the next piece of data, empty at the end. False when the raw bytes cannot be
  // read or are not a complete deflate stream.
  bool Next(absl::string_view* data) {
    *data = absl::string_view();
    if (method_ == kStored) {
      const int count = unzReadCurrentFile(archive_, raw_.data(), kBufferSize);
      if (count < 0) return false;
      *data = absl::string_view(raw_.data(), count);
      return true;
    }
    if (!inflating_) {
      if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) return false;
      inflating_ = true;
    }
    while (!stream_ended_) {
      if (stream_.avail_in == 0 && !raw_done_) {
        const int count = unzReadCurrentFile(archive_, raw_.data(), kBufferSize);
        if (count < 0) return false;
        raw_done_ = count == 0;
        // Some writers store an empty file as deflated with no bytes at all.
        if (raw_done_ && stream_.total_in == 0) return true;
        stream_.next_in = reinterpret_cast<Bytef*>(raw_.data());
        stream_.avail_in = static_cast<uInt>(count);
      }
      stream_.next_out = reinterpret_cast<Bytef*>(out_.data());
      stream_.avail_out = kBufferSize;
      const int result = inflate(&stream_, Z_NO_FLUSH);
      // Z_BUF_ERROR here means no progress with all raw bytes read: a cut stream.
      if (result == Z_STREAM_END) {
        stream_ended_ = true;
      } else if (result != Z_OK) {
        return false;
      }
      const size_t produced = kBufferSize - stream_.avail_out;
      if (produced > 0) {
        *data = absl::string_view(out_.data(), produced);
        return true;
      }
    }
    return true;
  }

 private:
  unzFile archive_;
  const int method_;
  std::vector<char> raw_;
  std::vector<char> out_;
  z_stream stream_ = {};
  bool inflating_ = false;
  bool raw_done_ = false;
  bool stream_ended_ = false;
};

}  // namespace

ZipExtractor::ZipExtractor(const ::podvault::FileStorage* storage, absl::string_view zip_argument,
                           Uri destination, ZipLimits limits)
    : storage_(storage),
      zip_argument_(zip_argument),
      destination_(std::move(destination)),
      limits_(limits) {}

ZipExtractor::~ZipExtractor() {
  if (destination_fd_ >= 0) close(destination_fd_);
}

absl::StatusOr<std::vector<std::string>> ZipExtractor::Extract(const std::string& zip_path) {
  unzFile archive = unzOpen(zip_path.c_str());
  if (archive == nullptr) {
    return absl::NotFoundError(absl::StrFormat("Could not open zip file %s.", zip_argument_));
  }
  absl::Cleanup close_archive = [archive] { unzClose(archive); };
  RETURN_IF_ERROR(CheckDeclaredSizes(archive));
  if (unzGoToFirstFile(archive) != UNZ_OK) {
    return absl::InternalError(
        absl::StrFormat("Could not iterate entries of zip file %s.", zip_argument_));
  }

  std::vector<std::string> names;
  while (true) {
    unz_file_info64 info;
    char name_buffer[kMaxNameLength];
    if (unzGetCurrentFileInfo64(archive, &info, name_buffer, sizeof(name_buffer), nullptr, 0,
                                nullptr, 0) != UNZ_OK) {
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
      absl::Status extracted = ExtractEntry(archive, info, name);
      if (!extracted.ok()) {
        if (refused_) RemoveWritten();
        return extracted;
      }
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

absl::Status ZipExtractor::CheckDeclaredSizes(unzFile archive) {
  const auto too_many_entries = [this] {
    return absl::ResourceExhaustedError(
        absl::StrFormat("Zip file %s holds more than %d entries.", zip_argument_,
                        limits_.max_entries));
  };
  unz_global_info64 global;
  if (unzGetGlobalInfo64(archive, &global) == UNZ_OK && global.number_entry > limits_.max_entries) {
    return too_many_entries();
  }
  // The count in the end record may lie; the entries are counted as they are walked.
  uint64_t entries = 0;
  uint64_t total_bytes = 0;
  while (true) {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
      return absl::InternalError(
          absl::StrFormat("Could not read a file entry from the zip file %s.", zip_argument_));
    }
    if (++entries > limits_.max_entries) return too_many_entries();
    total_bytes = SaturatingAdd(total_bytes, info.uncompressed_size);
    if (total_bytes > limits_.max_total_bytes) {
      return absl::ResourceExhaustedError(absl::StrFormat(
          "Zip file %s expands to more than the %d bytes allowed.", zip_argument_,
          limits_.max_total_bytes));
    }
    const int next = unzGoToNextFile(archive);
    if (next == UNZ_END_OF_LIST_OF_FILE) break;
    if (next != UNZ_OK) {
      return absl::InternalError(
          absl::StrFormat("Could not iterate entries of zip file %s.", zip_argument_));
    }
  }
  return CheckFreeSpace(total_bytes);
}

absl::Status ZipExtractor::CheckFreeSpace(uint64_t total_bytes) {
  ASSIGN_OR_RETURN(const std::string path, FileUriAdapter::ToPosixPath(destination_));
  const std::optional<uint64_t> available = AvailableBytes(::podvault::io::CleanPath(path));
  // A destination whose file system cannot be examined fails later, when it is opened.
  if (!available) return absl::OkStatus();
  const uint64_t spare = *available - *available / kFreeSpaceKeptDivisor;
  if (total_bytes > spare) {
    return absl::ResourceExhaustedError(absl::StrFormat(
        "Zip file %s expands to %d bytes, more than the %d bytes its destination can spare.",
        zip_argument_, total_bytes, spare));
  }
  return absl::OkStatus();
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

absl::Status ZipExtractor::ExtractEntry(unzFile archive, const unz_file_info64& info,
                                        const std::string& name) {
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
  if ((info.flag & kEncryptedFlag) != 0) {
    return absl::InternalError(absl::StrFormat(
        "Could not open entry %s in zip file %s. Encrypted entries are not supported.", name,
        zip_argument_));
  }
  int method = 0;
  int level = 0;
  if (unzOpenCurrentFile2(archive, &method, &level, /*raw=*/1) != UNZ_OK ||
      (method != kStored && method != kDeflated)) {
    return absl::InternalError(
        absl::StrFormat("Could not open entry %s in zip file %s.", name, zip_argument_));
  }
  absl::Cleanup close_entry = [archive] { unzCloseCurrentFile(archive); };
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

  absl::Status copied = CopyEntryData(archive, info, name, target, method, fd);
  if (!copied.ok()) {
    // A failed entry must not look complete.
    unlinkat(directories.innermost(), file_name.c_str(), 0);
    directories.RemoveMade();
    return copied;
  }
  for (std::vector<std::string>& made : directories.Made()) {
    made_directories_.push_back(std::move(made));
  }
  written_files_.push_back(std::move(components));
  return absl::OkStatus();
}

absl::Status ZipExtractor::CopyEntryData(unzFile archive, const unz_file_info64& info,
                                         const std::string& name, const Uri& target, int method,
                                         int fd) {
  FILE* file = fdopen(fd, "w");
  if (file == nullptr) {
    const int fdopen_errno = errno;
    close(fd);
    return IOError(target.ToString(), fdopen_errno);
  }
  PosixOutputStream stream(target, file);
  EntryDataReader reader(archive, method);
  uint64_t written = 0;
  uLong crc = crc32(0, nullptr, 0);
  absl::string_view data;
  bool readable;
  while ((readable = reader.Next(&data)) && !data.empty()) {
    if (data.size() > info.uncompressed_size - written) {
      stream.Close().IgnoreError();
      refused_ = true;
      return absl::ResourceExhaustedError(absl::StrFormat(
          "Entry %s in zip file %s holds more data than its declared %d bytes.", name,
          zip_argument_, info.uncompressed_size));
    }
    absl::Status appended = stream.Append(data);
    if (!appended.ok()) {
      stream.Close().IgnoreError();
      return util::Annotate(appended, absl::StrFormat("Could not extract entry  %s in zip file %s.",
                                                      name, zip_argument_));
    }
    written += data.size();
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  }
  RETURN_IF_ERROR(stream.Close());
  // The data is read raw, so minizip checks nothing: a cut entry or a wrong CRC is caught here.
  if (!readable || written != info.uncompressed_size || crc != info.crc) {
    return ExtractFailed(name, zip_argument_);
  }
  return absl::OkStatus();
}

void ZipExtractor::RemoveWritten() {
  if (destination_fd_ < 0) return;
  for (auto file = written_files_.rbegin(); file != written_files_.rend(); ++file) {
    const int parent = OpenBelow(destination_fd_, *file, 1);
    if (parent < 0) continue;
    unlinkat(parent, file->back().c_str(), 0);
    close(parent);
  }
  for (auto directory = made_directories_.rbegin(); directory != made_directories_.rend();
       ++directory) {
    const int parent = OpenBelow(destination_fd_, *directory, 1);
    if (parent < 0) continue;
    unlinkat(parent, directory->back().c_str(), AT_REMOVEDIR);
    close(parent);
  }
  written_files_.clear();
  made_directories_.clear();
}

}  // namespace podvault
}  // namespace offline
}  // namespace translating

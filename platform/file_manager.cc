/*
 * Wraps POSIX calls and std::filesystem in the file manager's static operations, and turns each
 * failure into an errno-coded error through Fail. Moves end in a rename, and atomic writes go
 * through a uniquely named temporary file beside the target. Replacement prefers a name exchange
 * and otherwise renames the old item aside. Reads and listings return an empty optional on
 * failure.
 */
#include "platform/file_manager.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>

#include "absl/strings/str_cat.h"
#include "platform/settings.h"

const char NVOFileErrorDomain[] = "com.vorpex.nuvio.FileErrorDomain";

namespace {

namespace fs = std::filesystem;

// Builds the error only when the caller asked for one, and returns false so that callers can
// return its result directly.
bool Fail(int error_number, absl::string_view what, const std::string& path, NVOErrorPtr* error) {
  if (error != nullptr) {
    *error = std::make_shared<NVOError>(
        NVOFileErrorDomain, error_number,
        absl::StrCat(what, " ", path, ": ", strerror(error_number)));
  }
  return false;
}

// A cleared error_code carries 0, which is not an errno, so EIO is reported instead.
bool Fail(const std::error_code& code, absl::string_view what, const std::string& path,
          NVOErrorPtr* error) {
  return Fail(code.value() != 0 ? code.value() : EIO, what, path, error);
}

// A bare name such as "model.bin" has an empty parent path, which becomes "." so the caller still
// gets a directory to check.
std::string ParentDirectory(const std::string& path) {
  std::string parent = fs::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

// A name beside `path` that no other writer of this process or another one picks.
std::string TemporarySibling(const std::string& path) {
  // The process id separates processes and the atomic counter separates calls within one process,
  // giving for example "out.tmp-1234-0" and then "out.tmp-1234-1".
  static std::atomic<uint64_t> counter{0};
  return absl::StrCat(path, ".tmp-", getpid(), "-", counter.fetch_add(1));
}

// write may accept fewer bytes than asked. The loop resumes after the written prefix and retries
// calls that a signal interrupted.
bool WriteAll(int fd, absl::string_view data) {
  while (!data.empty()) {
    ssize_t written = write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool WriteFile(absl::string_view data, const std::string& path, bool sync, NVOErrorPtr* error) {
  // O_TRUNC discards any old contents, and a newly created file can be read and written by its
  // owner only.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(errno, "cannot create", path, error);
  if (!WriteAll(fd, data) || (sync && fsync(fd) != 0)) {
    // errno is saved here because close can overwrite it.
    const int saved = errno;
    close(fd);
    return Fail(saved, "cannot write", path, error);
  }
  if (close(fd) != 0) return Fail(errno, "cannot close", path, error);
  return true;
}

}  // namespace

std::string NVOFileManager::applicationSupportDirectoryURL() {
  return NVOGetPlatformSettings().applicationSupportDirectory;
}

bool NVOFileManager::isFileReachableAtURL(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

bool NVOFileManager::removeItemIfExistsAtURL(const std::string& path, NVOErrorPtr* error) {
  std::error_code code;
  fs::remove_all(path, code);
  // The errc comparison also accepts a missing path when it is reported as an error.
  if (code && code != std::errc::no_such_file_or_directory) {
    return Fail(code, "cannot remove", path, error);
  }
  return true;
}

bool NVOFileManager::moveItemFromURL(const std::string& from, const std::string& to,
                                     NVOErrorPtr* error) {
  struct stat info;
  // lstat examines a link itself, so a dangling link at the destination still counts as existing
  // and stops the move.
  if (lstat(from.c_str(), &info) != 0) return Fail(errno, "cannot move", from, error);
  if (lstat(to.c_str(), &info) == 0) return Fail(EEXIST, "cannot move onto", to, error);
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  // EXDEV means the two paths are on different file systems; any other rename failure ends the
  // move.
  if (errno != EXDEV) return Fail(errno, "cannot move", from, error);

  // Another file system: copy beside the destination, then rename, so the move still ends in one
  // rename and a crash leaves at most a temporary copy.
  const std::string staging = TemporarySibling(to);
  std::error_code code;
  fs::copy(from, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks, code);
  if (code) {
    // The partial copy is cleared and EIO is reported, since the cleanup reuses the copy's error
    // code.
    fs::remove_all(staging, code);
    return Fail(EIO, "cannot copy", from, error);
  }
  if (rename(staging.c_str(), to.c_str()) != 0) {
    const int saved = errno;
    fs::remove_all(staging, code);
    return Fail(saved, "cannot move", staging, error);
  }
  // The source is removed only once the destination is complete, so a failure here leaves both
  // copies.
  fs::remove_all(from, code);
  if (code) return Fail(code, "moved but cannot remove", from, error);
  return true;
}

bool NVOFileManager::replaceItemAtURL(const std::string& original, const std::string& replacement,
                                      NVOErrorPtr* error) {
  struct stat info;
  if (lstat(replacement.c_str(), &info) != 0) return Fail(errno, "cannot move", replacement, error);
  if (lstat(original.c_str(), &info) != 0) {
    if (errno != ENOENT) return Fail(errno, "cannot replace", original, error);
    // With no old item there is nothing to exchange, so a plain move takes over, including its
    // check that the destination is free.
    return moveItemFromURL(replacement, original, error);
  }
  std::error_code code;
  // RENAME_EXCHANGE swaps both names in one call, so original never vanishes in between.
  if (renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, original.c_str(), RENAME_EXCHANGE) == 0) {
    fs::remove_all(replacement, code);  // the old item, now under the replacement's name
    return true;
  }
  // These codes mean the exchange is unsupported here or crosses file systems, so the fallback is
  // tried; any other code fails the call.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EXDEV) {
    return Fail(errno, "cannot replace", original, error);
  }
  const std::string aside = TemporarySibling(original);
  if (rename(original.c_str(), aside.c_str()) != 0) {
    return Fail(errno, "cannot move aside", original, error);
  }
  if (!moveItemFromURL(replacement, original, error)) {
    // The error reported stays the one the failed move stored.
    rename(aside.c_str(), original.c_str());
    return false;
  }
  fs::remove_all(aside, code);
  return true;
}

bool NVOFileManager::removeEmptyDirectoryAtURL(const std::string& path, NVOErrorPtr* error) {
  if (rmdir(path.c_str()) == 0) return true;
  // A directory that still has entries yields ENOTEMPTY or EEXIST, depending on the system; both
  // count as success, like a missing directory.
  if (errno == ENOENT || errno == ENOTEMPTY || errno == EEXIST) return true;
  return Fail(errno, "cannot remove directory", path, error);
}

bool NVOFileManager::createDirectoryAtURL(const std::string& path,
                                          bool withIntermediateDirectories, NVOErrorPtr* error) {
  if (withIntermediateDirectories) {
    const std::string parent = ParentDirectory(path);
    // The recursion stops at a parent that exists, or at one that is its own parent, such as "/",
    // which ParentDirectory returns unchanged.
    if (parent != path && !isFileReachableAtURL(parent) &&
        !createDirectoryAtURL(parent, true, error)) {
      return false;
    }
  }
  if (mkdir(path.c_str(), 0700) == 0) return true;
  const int saved = errno;
  struct stat info;
  // EEXIST counts as success only when a directory is there, for example one created meanwhile by
  // another caller; a file under that name is still an error.
  if (saved == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
  return Fail(saved, "cannot create directory", path, error);
}

bool NVOFileManager::writeData(absl::string_view data, const std::string& path, bool atomically,
                               NVOErrorPtr* error) {
  // The plain write truncates the file in place, so a reader may see partial contents.
  if (!atomically) return WriteFile(data, path, /*sync=*/false, error);
  const std::string staging = TemporarySibling(path);
  // The temporary file is flushed to disk before the rename, so the new name never points at
  // unwritten data.
  if (!WriteFile(data, staging, /*sync=*/true, error)) {
    unlink(staging.c_str());
    return false;
  }
  if (rename(staging.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    unlink(staging.c_str());
    return Fail(saved, "cannot replace", path, error);
  }
  return true;
}

std::optional<std::string> NVOFileManager::contentsAtPath(const std::string& path,
                                                          NVOErrorPtr* error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Fail(errno, "cannot open", path, error);
    return std::nullopt;
  }
  std::string contents;
  // Reads 16 KiB chunks until read returns 0 at end of file.
  char buffer[1 << 14];
  while (true) {
    ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      close(fd);
      Fail(saved, "cannot read", path, error);
      return std::nullopt;
    }
    if (got == 0) break;
    contents.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return contents;
}

std::optional<std::vector<NVODirectoryEntry>> NVOFileManager::contentsOfDirectoryAtURL(
    const std::string& path, NVOErrorPtr* error) {
  DIR* directory = opendir(path.c_str());
  if (directory == nullptr) {
    Fail(errno, "cannot list", path, error);
    return std::nullopt;
  }
  std::vector<NVODirectoryEntry> entries;
  while (struct dirent* entry = readdir(directory)) {
    const absl::string_view name = entry->d_name;
    // readdir lists "." and ".." like any other entry.
    if (name == "." || name == "..") continue;
    NVODirectoryEntry item;
    item.name = std::string(name);
    item.path = absl::StrCat(path, "/", name);
    struct stat info;
    // A failed lstat, for example on an entry removed since the listing, only marks it as not a
    // directory.
    item.isDirectory = lstat(item.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    entries.push_back(std::move(item));
  }
  closedir(directory);
  // readdir returns entries in no set order, so the list is sorted by name.
  std::sort(entries.begin(), entries.end(),
            [](const NVODirectoryEntry& a, const NVODirectoryEntry& b) { return a.name < b.name; });
  return entries;
}

/*
 * Simulates a podvault storage backend in memory. One map from absolute path to entry (directory
 * flag, contents) serves as the file system. Nearly every operation first logs "<operation>
 * <path>" and returns any status registered for that exact string by FailOn, before looking at the
 * map. Readers are handed objects holding their own copy of a file's contents taken at open time.
 * Writers buffer locally and reach the map only through Write when the stream is closed. The
 * methods are const yet change the map and the call log.
 */
#include "testing/podvault/in_memory_backend.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "search/common/vorpex_uri/vorpex_uri_builder.h"

namespace podvault_testing {
namespace {

using search_common::vorpex_uri::Uri;
using search_common::vorpex_uri::UriBuilder;

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "/a" gives "/" because the slash is at 0, and "/a/b" gives "/a". Paths are expected to be
  // absolute.
  return slash == 0 ? "/" : path.substr(0, slash);
}

class StringInputStream : public podvault::InputStream {
 public:
  explicit StringInputStream(std::string contents) : contents_(std::move(contents)) {}

  absl::Status Read(size_t n, absl::string_view* result, char* scratch) override {
    // Reads from the current position. With 5 bytes at position 3 and n = 4, count is 2; the 2
    // bytes are still returned, but with OutOfRange.
    const size_t count = std::min(n, contents_.size() - position_);
    memcpy(scratch, contents_.data() + position_, count);
    position_ += count;
    *result = absl::string_view(scratch, count);
    if (count < n) return absl::OutOfRangeError("Read fewer bytes than requested");
    return absl::OkStatus();
  }

  absl::Status Backup(size_t n) override {
    // The position cannot move before the start of the contents.
    if (n > position_) return absl::InvalidArgumentError("backup too far");
    position_ -= n;
    return absl::OkStatus();
  }

 private:
  std::string contents_;
  size_t position_ = 0;
};

class StringRandomAccessFile : public podvault::RandomAccessFile {
 public:
  explicit StringRandomAccessFile(std::string contents) : contents_(std::move(contents)) {}

  absl::Status Read(uint64_t offset, size_t n, absl::string_view* result,
                    char* scratch) const override {
    // Clamping the offset to the size makes a read past the end return 0 bytes with OutOfRange
    // instead of copying from outside the contents.
    const size_t start = std::min<uint64_t>(offset, contents_.size());
    const size_t count = std::min(n, contents_.size() - start);
    memcpy(scratch, contents_.data() + start, count);
    *result = absl::string_view(scratch, count);
    if (count < n) return absl::OutOfRangeError("Read fewer bytes than requested");
    return absl::OkStatus();
  }

  absl::StatusOr<uint64_t> size() const override { return contents_.size(); }

 private:
  std::string contents_;
};

// Collects the bytes and hands them to `commit` on `Close`.
class StringOutputStream : public podvault::OutputStream {
 public:
  explicit StringOutputStream(std::function<absl::Status(const std::string&)> commit)
      : commit_(std::move(commit)) {}

  absl::Status Append(absl::string_view data) override {
    absl::StrAppend(&buffer_, data);
    return absl::OkStatus();
  }
  // Flush and Sync do nothing, so the backend sees nothing before Close. Close returns the
  // commit's status, e.g. Write's NotFound when the parent is missing.
  absl::Status Close() override { return commit_(buffer_); }
  absl::Status Flush() override { return absl::OkStatus(); }
  absl::Status Sync() override { return absl::OkStatus(); }

 private:
  std::function<absl::Status(const std::string&)> commit_;
  std::string buffer_;
};

class StringMemoryRegion : public podvault::ReadOnlyMemoryRegion {
 public:
  explicit StringMemoryRegion(std::string contents) : contents_(std::move(contents)) {}
  const void* data() const override { return contents_.data(); }
  uint64_t length() const override { return contents_.size(); }
  absl::optional<int> fd() const override { return absl::nullopt; }

 private:
  std::string contents_;
};

}  // namespace

// The root exists from construction, so ParentOf results of top-level paths always find an entry.
InMemoryBackend::InMemoryBackend() { entries_["/"].is_directory = true; }

void InMemoryBackend::AddDirectory(const std::string& path) {
  // Creates every missing ancestor first, e.g. "/a/b" makes "/" and "/a" before "/a/b".
  if (path != "/") AddDirectory(ParentOf(path));
  entries_[path].is_directory = true;
}

void InMemoryBackend::AddFile(const std::string& path, const std::string& contents) {
  AddDirectory(ParentOf(path));
  // Replaces any existing entry at `path` completely, directory flag included.
  entries_[path] = Entry{false, contents};
}

std::string InMemoryBackend::Contents(const std::string& path) const {
  auto it = entries_.find(path);
  // A missing path and an empty file both give "".
  return it == entries_.end() ? "" : it->second.contents;
}

void InMemoryBackend::FailOn(const std::string& operation, const std::string& path,
                             absl::Status status) {
  // Matches only that exact operation and path, e.g. FailOn("Stat", "/a", ...) affects Stat of
  // "/a" and nothing else. A later call for the same pair replaces the status.
  failures_[absl::StrCat(operation, " ", path)] = std::move(status);
}

// The call is logged even when it then fails. A registered failure stays, so every matching call
// fails again.
absl::Status InMemoryBackend::Record(const std::string& operation, const std::string& path) const {
  std::string call = absl::StrCat(operation, " ", path);
  calls_.push_back(call);
  auto it = failures_.find(call);
  return it == failures_.end() ? absl::OkStatus() : it->second;
}

absl::StatusOr<const InMemoryBackend::Entry*> InMemoryBackend::FindFile(
    const std::string& path) const {
  auto it = entries_.find(path);
  if (it == entries_.end()) return absl::NotFoundError(absl::StrCat(path, " not found"));
  // Separates a missing path (NotFound) from a directory (FailedPrecondition) for callers that
  // need a file.
  if (it->second.is_directory) return absl::FailedPreconditionError(path + " is a directory");
  return &it->second;
}

absl::Status InMemoryBackend::Write(const std::string& path, const std::string& contents,
                                    bool append) const {
  auto parent = entries_.find(ParentOf(path));
  if (parent == entries_.end() || !parent->second.is_directory) {
    return absl::NotFoundError(absl::StrCat(ParentOf(path), " not found"));
  }
  // Creates the entry when it does not exist yet, so a new file starts empty before the append or
  // overwrite.
  Entry& entry = entries_[path];
  if (entry.is_directory) return absl::FailedPreconditionError(path + " is a directory");
  entry.contents = append ? entry.contents + contents : contents;
  return absl::OkStatus();
}

absl::StatusOr<std::unique_ptr<podvault::InputStream>> InMemoryBackend::OpenForRead(
    const Uri& uri) const {
  absl::Status failure = Record("OpenForRead", uri.Path());
  if (!failure.ok()) return failure;
  absl::StatusOr<const Entry*> entry = FindFile(uri.Path());
  if (!entry.ok()) return entry.status();
  // The stream copies the contents now; later writes to the path do not show in it.
  return std::make_unique<StringInputStream>((*entry)->contents);
}

absl::StatusOr<std::unique_ptr<podvault::RandomAccessFile>> InMemoryBackend::OpenForRandomRead(
    const Uri& uri) const {
  absl::Status failure = Record("OpenForRandomRead", uri.Path());
  if (!failure.ok()) return failure;
  absl::StatusOr<const Entry*> entry = FindFile(uri.Path());
  if (!entry.ok()) return entry.status();
  return std::make_unique<StringRandomAccessFile>((*entry)->contents);
}

absl::StatusOr<std::unique_ptr<podvault::OutputStream>> InMemoryBackend::OpenForWrite(
    const Uri& uri) const {
  const std::string path = uri.Path();
  absl::Status failure = Record("OpenForWrite", path);
  if (!failure.ok()) return failure;
  // Neither the path nor its parent is checked here, so those errors appear only at Close. The
  // commit captures `this`, so the backend must outlive the stream.
  return std::make_unique<StringOutputStream>(
      [this, path](const std::string& contents) { return Write(path, contents, false); });
}

absl::StatusOr<std::unique_ptr<podvault::OutputStream>> InMemoryBackend::OpenForAppend(
    const Uri& uri) const {
  const std::string path = uri.Path();
  absl::Status failure = Record("OpenForAppend", path);
  if (!failure.ok()) return failure;
  return std::make_unique<StringOutputStream>(
      [this, path](const std::string& contents) { return Write(path, contents, true); });
}

absl::StatusOr<std::unique_ptr<podvault::ReadOnlyMemoryRegion>>
InMemoryBackend::OpenForReadOnlyMemoryMap(const Uri& uri) const {
  absl::Status failure = Record("OpenForReadOnlyMemoryMap", uri.Path());
  if (!failure.ok()) return failure;
  absl::StatusOr<const Entry*> entry = FindFile(uri.Path());
  if (!entry.ok()) return entry.status();
  return std::make_unique<StringMemoryRegion>((*entry)->contents);
}

absl::StatusOr<int> InMemoryBackend::OpenForReadOnlyFileDescriptor(const Uri& uri) const {
  // Logs the call but ignores any registered failure; this always returns Unimplemented.
  Record("OpenForReadOnlyFileDescriptor", uri.Path()).IgnoreError();
  return absl::UnimplementedError("no descriptors in memory");
}

absl::Status InMemoryBackend::FileExists(const Uri& uri) const {
  absl::Status failure = Record("FileExists", uri.Path());
  if (!failure.ok()) return failure;
  // Succeeds for directories as well as files.
  if (entries_.count(uri.Path()) == 0) return absl::NotFoundError(uri.Path() + " not found");
  return absl::OkStatus();
}

absl::StatusOr<std::vector<Uri>> InMemoryBackend::GetChildren(const Uri& uri) const {
  const std::string path = uri.Path();
  absl::Status failure = Record("GetChildren", path);
  if (!failure.ok()) return failure;
  auto it = entries_.find(path);
  if (it == entries_.end()) return absl::NotFoundError(path + " not found");
  if (!it->second.is_directory) return absl::FailedPreconditionError(path + " not a directory");
  std::vector<Uri> children;
  for (const auto& [child_path, entry] : entries_) {
    // Lists direct children only. Root is skipped because ParentOf("/") is "/", which would
    // otherwise list root as its own child.
    if (child_path == "/" || ParentOf(child_path) != path) continue;
    UriBuilder builder(uri);
    absl::StatusOr<Uri> child =
        builder.AddPathSegment(child_path.substr(child_path.rfind('/') + 1)).Build();
    if (!child.ok()) return child.status();
    children.push_back(*std::move(child));
  }
  return children;
}

absl::StatusOr<podvault::FileStatistics> InMemoryBackend::Stat(const Uri& uri) const {
  absl::Status failure = Record("Stat", uri.Path());
  if (!failure.ok()) return failure;
  auto it = entries_.find(uri.Path());
  if (it == entries_.end()) return absl::NotFoundError(uri.Path() + " not found");
  podvault::FileStatistics stat;
  stat.size = it->second.contents.size();
  stat.is_directory = it->second.is_directory;
  return stat;
}

absl::Status InMemoryBackend::DeleteFile(const Uri& uri) const {
  absl::Status failure = Record("DeleteFile", uri.Path());
  if (!failure.ok()) return failure;
  absl::StatusOr<const Entry*> entry = FindFile(uri.Path());
  if (!entry.ok()) return entry.status();
  // Only files get this far; FindFile rejects directories and missing paths first.
  entries_.erase(uri.Path());
  return absl::OkStatus();
}

absl::Status InMemoryBackend::CreateDirectory(const Uri& uri) const {
  const std::string path = uri.Path();
  absl::Status failure = Record("CreateDirectory", path);
  if (!failure.ok()) return failure;
  // A path in raced_creations_ counts as existing even when absent. It is then created as a
  // directory and still reported as AlreadyExists.
  if (entries_.count(path) > 0 || raced_creations_.count(path) > 0) {
    entries_[path].is_directory = true;
    return absl::AlreadyExistsError(path + " exists");
  }
  // The parent only has to be present in the map.
  if (entries_.count(ParentOf(path)) == 0) {
    return absl::NotFoundError(ParentOf(path) + " not found");
  }
  entries_[path].is_directory = true;
  return absl::OkStatus();
}

absl::Status InMemoryBackend::DeleteDirectory(const Uri& uri) const {
  const std::string path = uri.Path();
  absl::Status failure = Record("DeleteDirectory", path);
  if (!failure.ok()) return failure;
  auto it = entries_.find(path);
  if (it == entries_.end()) return absl::NotFoundError(path + " not found");
  for (const auto& entry : entries_) {
    // Any entry whose parent is `path` blocks deletion, whether file or directory.
    if (entry.first != "/" && ParentOf(entry.first) == path) {
      return absl::FailedPreconditionError(path + " not empty");
    }
  }
  entries_.erase(it);
  return absl::OkStatus();
}

absl::StatusOr<uint64_t> InMemoryBackend::GetFileSize(const Uri& uri) const {
  absl::Status failure = Record("GetFileSize", uri.Path());
  if (!failure.ok()) return failure;
  absl::StatusOr<const Entry*> entry = FindFile(uri.Path());
  if (!entry.ok()) return entry.status();
  return (*entry)->contents.size();
}

absl::Status InMemoryBackend::RenameFile(const Uri& from, const Uri& to) const {
  // Only the source path is logged and matched, so a failure registered against the destination
  // never fires.
  absl::Status failure = Record("RenameFile", from.Path());
  if (!failure.ok()) return failure;
  absl::StatusOr<const Entry*> entry = FindFile(from.Path());
  if (!entry.ok()) return entry.status();
  // Copied before the erase because the erase would invalidate the pointer FindFile returned.
  Entry moved = **entry;
  entries_.erase(from.Path());
  // Overwrites any entry already at the destination; the destination's parent is not looked up.
  entries_[to.Path()] = std::move(moved);
  return absl::OkStatus();
}

}  // namespace podvault_testing

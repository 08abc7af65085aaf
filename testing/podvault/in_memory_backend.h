// A storage backend (podvault/file/backend.h) that keeps files and directories in memory, for
// tests of the storage and of the backend defaults.
//
// Files are keyed by the URI's decoded `Path()`; the root "/" always exists. Children are listed
// in name order. Tests can make operations fail on chosen paths and read the log of calls.
// Not thread-safe.
#ifndef TESTING_PODVAULT_IN_MEMORY_BACKEND_H_
#define TESTING_PODVAULT_IN_MEMORY_BACKEND_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "podvault/file/backend.h"

namespace podvault_testing {

class InMemoryBackend : public podvault::Backend {
 public:
  using Backend = podvault::Backend;
  using FileStatistics = podvault::FileStatistics;
  using InputStream = podvault::InputStream;
  using OutputStream = podvault::OutputStream;
  using RandomAccessFile = podvault::RandomAccessFile;
  using ReadOnlyMemoryRegion = podvault::ReadOnlyMemoryRegion;

  InMemoryBackend();

  // Adds a file (and its missing parent directories) or a directory (and its parents).
  void AddFile(const std::string& path, const std::string& contents);
  void AddDirectory(const std::string& path);
  bool Contains(const std::string& path) const { return entries_.count(path) > 0; }
  // The contents of a file, or "" for a missing one.
  std::string Contents(const std::string& path) const;

  // Makes operation `operation` (its name, e.g. "DeleteFile") on `path` fail with `status`.
  void FailOn(const std::string& operation, const std::string& path, absl::Status status);
  // Makes `CreateDirectory(path)` create it and then answer AlreadyExists, as if another writer
  // had been first.
  void RaceOnCreate(const std::string& path) { raced_creations_.insert(path); }

  // Every operation called so far, as "Operation path".
  const std::vector<std::string>& calls() const { return calls_; }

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

 private:
  struct Entry {
    bool is_directory = false;
    std::string contents;
  };

  // Logs the call and returns the failure set for it, or OK.
  absl::Status Record(const std::string& operation, const std::string& path) const;
  absl::StatusOr<const Entry*> FindFile(const std::string& path) const;
  absl::Status Write(const std::string& path, const std::string& contents, bool append) const;

  mutable std::map<std::string, Entry> entries_;
  absl::flat_hash_map<std::string, absl::Status> failures_;
  absl::flat_hash_set<std::string> raced_creations_;
  mutable std::vector<std::string> calls_;
};

}  // namespace podvault_testing

#endif  // TESTING_PODVAULT_IN_MEMORY_BACKEND_H_

// File-system calls on paths: stat, existence, size, readability and directory tests, matching,
// directory creation, delete, rename, snapshot, file-system stat, set-stat and whole-file copy.
// Each routes its path to the driver that serves it (`FileFactory::Find`, file_factory.h) and
// calls the driver's operation of the same meaning with the path as given. Unless a call says
// otherwise, a path that no driver serves gives INVALID_ARGUMENT "FileFactory not found for
// file: " and the path.
//
// `FileName` splits a path into its driver, mount, cell, directory and base name, and says
// whether the path names the top of its driver, mount or cell.
#ifndef FILE_BASE_FILESYSTEM_H_
#define FILE_BASE_FILESYSTEM_H_

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "file/base/filestat.h"
#include "file/base/options.h"
#include "file/base/stat.pb.h"

class BandwidthLimit;

namespace file {

// The status of `path`. `stat` may be null when only the outcome matters.
absl::Status Stat(absl::string_view path, tech::file::StatProto* stat, const Options& options);
absl::StatusOr<tech::file::StatProto> Stat(absl::string_view path, const Options& options);
absl::Status Stat(absl::string_view path, FileStat* stat, const Options& options);

// OK when `path` exists; the driver's NOT_FOUND (or other failure) otherwise.
absl::Status Exists(absl::string_view path, const Options& options);

// The length of `path`; FAILED_PRECONDITION for a directory. `*size` is -1 unless OK.
absl::Status GetSize(absl::string_view path, int64_t* size, const Options& options);
absl::StatusOr<int64_t> GetSize(absl::string_view path, const Options& options);

// OK when `path` can be opened for reading. A not-found failure is returned as it is; any other
// failure becomes FAILED_PRECONDITION "File is not readable: " and its message.
absl::Status Readable(absl::string_view path, const Options& options);

// OK when `path` is a directory (at once for a root directory, see FileName); FAILED_PRECONDITION
// "<path> exists, but is not a directory" for anything else that exists; the stat's failure
// otherwise.
absl::Status IsDirectory(absl::string_view path, const Options& options);

absl::Status Delete(absl::string_view path, const Options& options);
// Routed by `from`.
absl::Status Rename(absl::string_view from, absl::string_view to, const Options& options);

// Deletes the tree under `path` (file::RecursivelyDeleteWithFactory, file_factory.h). The counters
// (either may be null) receive how many directories and files were not deleted. A routing
// failure is returned as the lookup gave it.
absl::Status RecursivelyDelete(absl::string_view path, int* dirs_not_deleted,
                               int* files_not_deleted, const Options& options);
absl::Status RecursivelyDelete(absl::string_view path, const Options& options);
// Deletes every path matching `pattern` (file::bulk::Delete); a failed match is returned.
absl::Status DeleteMatching(absl::string_view pattern, const Options& options);

// Calls `callback` with each path matching the glob `pattern` and its stat (as the options' match
// and stat options ask) until it sets its stop flag. A pattern no driver serves gives
// INVALID_ARGUMENT "FileFactory not found for pattern: " and the pattern.
absl::Status ForEachMatch(absl::string_view pattern, const Options& options,
                          std::function<void(absl::string_view, FileStat*, bool*)> callback);
absl::Status ForEachMatch(
    absl::string_view pattern, const Options& options,
    std::function<void(absl::string_view, absl::StatusOr<tech::file::StatProto>, bool*)>
        callback);
// Appends the matching paths to `*out` (without stats) and sorts the appended ones in byte
// order; entries already in `*out` stay first, in their order. The match's failure is returned
// even when paths were appended.
absl::Status Match(absl::string_view pattern, std::vector<std::string>* out,
                   const Options& options);
absl::StatusOr<std::vector<std::string>> Match(absl::string_view pattern,
                                               const Options& options);
// Appends (path, stat) for every match and sorts the appended entries by path.
absl::Status MatchAndStat(absl::string_view pattern,
                          std::vector<std::pair<std::string, FileStat>>* out,
                          const Options& options);

// The space of the file system that holds `path`.
absl::Status FSStat(absl::string_view path, tech::file::FSStat* fsstat, const Options& options);
absl::StatusOr<tech::file::FSStat> FSStat(absl::string_view path, const Options& options);

// Changes the fields of `path` that `mask` selects to those of `stat`.
absl::Status SetStat(absl::string_view path, tech::file::StatMask mask,
                     const tech::file::StatProto& stat, const Options& options);

// A snapshot of `src` at `dst`. A routing failure is returned as the lookup gave it.
absl::Status Snapshot(absl::string_view src, absl::string_view dst, const Options& options);
// Snapshot of a file: FAILED_PRECONDITION "<src> is a directory" for a directory.
absl::Status SnapshotFile(absl::string_view src, absl::string_view dst, const Options& options);

// Creates the directory `path`. ALREADY_EXISTS "Current directory . already exists" for the empty
// path, and "Path <path> is a file factory root directory" for "." and root directories.
absl::Status CreateDir(absl::string_view path, const Options& options);
// Creates `path` and every missing directory above it (the driver is asked with `recursive` set
// in its create-dir options and may do it all at once). An existing directory is success; an
// existing file on the way fails with " exists, but is not a directory". The empty path, "."
// and root directories are OK at once.
absl::Status RecursivelyCreateDir(absl::string_view path, const Options& options);

// Copies the file `src` to `dst`, paced by `limit` (no limit when null). The options'
// `copy_options` choose between exclusive creation (the default: ALREADY_EXISTS "destination
// file <dst> already exists" when `dst` exists, which is then not opened), `overwrite`, and
// `append`, which resumes after the bytes `dst` already holds. A destination marked immutable
// in `open_file.stat` becomes immutable when it is closed.
absl::Status Copy(absl::string_view src, absl::string_view dst, BandwidthLimit* limit,
                  const Options& options);

// A path split by its driver's naming rules, for example "/vessick/cell/dir/name": mount
// "/vessick/", cell "cell", dirname "/dir", basename "name". Remote ("/remote/host/...") and
// zip ("/zip/...") paths are unwrapped first; a local path claimed by a registered prefix
// driver has that prefix as its mount.
class FileName {
 public:
  explicit FileName(absl::string_view path) { Parse(path); }

  // Replaces every member with the parts of `path` (canonicalised first).
  void Parse(absl::string_view path);

  // True when the path names the top of its driver, mount or cell (it has no base name and no
  // directory below that top).
  bool is_root_directory() const;
  // The path without its base name.
  std::string strip_basename() const;

  bool is_quob() const { return mount == "/quob/"; }
  bool is_namespace() const { return mount == "/namespace/"; }
  bool is_brimwell_proxy() const { return mount == "/bwpx/"; }

  // The registry name of the path's driver ("local-file" when no known name matches).
  std::string factory_name;
  // "/name/" of a named driver, or the registered prefix + "/" of a prefix driver; else empty.
  std::string mount;
  bool is_local = false;
  bool is_remote = false;
  bool is_prefix_factory = false;
  bool is_bwfs = false;
  bool is_bwfs2 = false;
  bool is_vessick = false;
  bool is_zip = false;
  std::string remote_host;
  // For cell-style mounts, the component after the mount.
  std::string cell;
  std::string dirname;
  std::string basename;

 private:
  FileName() = default;
};

}  // namespace file

#endif  // FILE_BASE_FILESYSTEM_H_

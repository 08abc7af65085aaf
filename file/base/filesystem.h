// File-system calls on paths: stat, existence, size, readability, delete and set-stat. Each routes
// its path to the driver that serves it (`FileFactory::Find`, file_factory.h) and calls the
// driver's operation of the same meaning with the path as given. A path that no driver serves
// gives INVALID_ARGUMENT "FileFactory not found for file: " and the path.
#ifndef FILE_BASE_FILESYSTEM_H_
#define FILE_BASE_FILESYSTEM_H_

#include <cstdint>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "file/base/filestat.h"
#include "file/base/options.h"
#include "file/base/stat.pb.h"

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

absl::Status Delete(absl::string_view path, const Options& options);

// Changes the fields of `path` that `mask` selects to those of `stat`.
absl::Status SetStat(absl::string_view path, tech::file::StatMask mask,
                     const tech::file::StatProto& stat, const Options& options);

}  // namespace file

#endif  // FILE_BASE_FILESYSTEM_H_

// Operations on many paths at once, with one status per path, in the order of the paths.
//
//   std::vector<absl::Status> statuses;
//   std::vector<FileStat> stats;
//   absl::Status s = file::bulk::Stat({"/memfile/a", "/memfile/b"}, &statuses, &stats,
//                                     file::Defaults());
//
// The paths are grouped by the driver that serves them (FileFactory::Find) and each group goes
// to that driver's bulk operation (FileFactory::BulkStat ...) in one call, so that a driver able
// to batch can do so. A path without a driver gets the status of the single-path call at its
// position. Each call returns the first failure in path order, else the first failure a driver
// call returned, else OK. A null `statuses` uses a private vector; `stats` and `files` are
// required.
//
// `BulkRunN` runs a function for every position on fibers; the default bulk operations of
// `FileFactory` use it to run their single-path operations concurrently. Every fiber carries the
// caller's file user name (file::GetCurrentThreadUserName).
#ifndef FILE_BASE_BULK_H_
#define FILE_BASE_BULK_H_

#include <functional>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "file/base/file.h"
#include "file/base/filestat.h"
#include "file/base/options.h"
#include "file/base/stat.pb.h"

namespace file {
namespace bulk {

absl::Status Stat(const std::vector<absl::string_view>& paths,
                  std::vector<absl::Status>* statuses, std::vector<FileStat>* stats,
                  const Options& options);
absl::Status Delete(const std::vector<absl::string_view>& paths,
                    std::vector<absl::Status>* statuses, const Options& options);
// The caller owns every file opened; `files` has null where an open failed.
absl::Status Open(const std::vector<absl::string_view>& paths, absl::string_view mode,
                  std::vector<absl::Status>* statuses, std::vector<File*>* files,
                  const Options& options);
// Sources and destinations must be equally many: otherwise every status, and the result, is
// INVALID_ARGUMENT.
absl::Status Rename(const std::vector<absl::string_view>& sources,
                    const std::vector<absl::string_view>& destinations,
                    std::vector<absl::Status>* statuses, const Options& options);
// Per path OK (exists) or NOT_FOUND. The result is the first failure other than NOT_FOUND, else
// the last NOT_FOUND, else OK.
absl::Status Exists(const std::vector<absl::string_view>& paths,
                    std::vector<absl::Status>* statuses, const Options& options);
absl::Status SetStat(const std::vector<absl::string_view>& paths, tech::file::StatMask mask,
                     const tech::file::StatProto& stat, std::vector<absl::Status>* statuses,
                     const Options& options);

// The same for any container of strings.
template <typename Container>
absl::Status Stat(const Container& paths, std::vector<absl::Status>* statuses,
                  std::vector<FileStat>* stats, const Options& options) {
  return Stat(std::vector<absl::string_view>(paths.begin(), paths.end()), statuses, stats,
              options);
}
template <typename Container>
absl::Status Delete(const Container& paths, std::vector<absl::Status>* statuses,
                    const Options& options) {
  return Delete(std::vector<absl::string_view>(paths.begin(), paths.end()), statuses, options);
}

// Stores fn(i) at every position i of `*statuses`, running the calls concurrently on fibers:
// up to 100 positions one fiber each (the caller runs position 0), beyond that 100 workers fed
// through a channel. When the caller's fiber is cancelled or its context's deadline passes while
// positions are still being fed, that position and every later one get CANCELLED or
// DEADLINE_EXCEEDED "BulkRunN". Returns the first failure in position order, else OK.
absl::Status BulkRunN(std::vector<absl::Status>* statuses, std::function<absl::Status(int)> fn);

}  // namespace bulk

// Sets the calling thread's file user name for the scope's lifetime.
class ScopedFileCurrentThreadUserNameOverride {
 public:
  explicit ScopedFileCurrentThreadUserNameOverride(absl::string_view user);
  ScopedFileCurrentThreadUserNameOverride(const ScopedFileCurrentThreadUserNameOverride&) = delete;
  ScopedFileCurrentThreadUserNameOverride& operator=(
      const ScopedFileCurrentThreadUserNameOverride&) = delete;
  ~ScopedFileCurrentThreadUserNameOverride();

 private:
  std::string saved_;
};

}  // namespace file

#endif  // FILE_BASE_BULK_H_

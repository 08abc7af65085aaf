// Opening files: `file::Open` cleans a path, finds its driver, refuses paths that climb out of
// their driver and opens the file through the driver.
//
//   File* f = nullptr;
//   RETURN_IF_ERROR(file::Open("/memfile/config", "r", &f, file::Defaults()));
//   file::FileCloser closer(f);  // closes it at the end of the scope (file_closer.h)
//
// Also here: the per-thread user name that remote drivers attach to their requests, and the data
// directory setting of the process.
#ifndef FILE_BASE_OPEN_H_
#define FILE_BASE_OPEN_H_

#include <string>

#include "absl/flags/declare.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "file/base/file.h"
#include "file/base/options.h"

// The data directory of the process; exported as the monitoring variable "datadir".
ABSL_DECLARE_FLAG(std::string, datadir);

namespace file {

// Opens `path` with `mode` through its driver; on OK `*file` holds the new file, which the caller
// owns until its Close; otherwise `*file` is null. Fails with the routing statuses of
// FileFactory::Find, with INVALID_ARGUMENT for a "/../" that leaves the path's driver or (with
// `prevent_parent_traversal`) any parent traversal, with INTERNAL when the driver's answer
// contradicts itself, or with the driver's status. The driver gets the path as given.
absl::Status Open(absl::string_view path, absl::string_view mode, File** file,
                  const Options& options);

// Open, stopping the process on failure. For paths that must exist, such as built-in files.
File* OpenOrDie(absl::string_view path, absl::string_view mode, const Options& options);

// The calling thread's user name for remote drivers; empty until set.
void SetCurrentThreadUserName(absl::string_view name);
std::string GetCurrentThreadUserName();

}  // namespace file

#endif  // FILE_BASE_OPEN_H_

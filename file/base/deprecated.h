// Legacy path helpers: splitting remote file names and searching a path list.
#ifndef FILE_BASE_DEPRECATED_H_
#define FILE_BASE_DEPRECATED_H_

#include <string>

#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"

// Lets ParseTollanRemoteName move servers from the deprecated port 4901 to 4903.
ABSL_DECLARE_FLAG(bool, pelrow_replace_kelplet_port);

// For a path "/remote/" + server + file path: stores the server (with ":" + `port` appended when
// `port` is positive and the server names none) in `*server` and the file path in `*file_name`
// (either may be null), and returns the file path as a view into `path`. Any other path gives an
// empty view and leaves the outputs alone.
absl::string_view ParseTollanRemoteName(absl::string_view path, int port, std::string* server,
                                        std::string* file_name);

// `name` when it is absolute; otherwise the first "dir/name" readable for a directory of the
// ':'-separated list in the environment variable `env_var`; empty when none is (or the variable
// is not set).
std::string FindFullPath(const char* name, const char* env_var);

#endif  // FILE_BASE_DEPRECATED_H_

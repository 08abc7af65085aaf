// Small pure functions on POSIX paths and URI texts for the model storage.
//
// `CleanPath` turns the decoded path of a "file" URI into the path that the POSIX backend opens;
// `UriJoinPath` appends a relative path to a URI. The others split URI texts into their directory
// and last name. Nothing here touches the file system; all functions are thread-safe.
#ifndef PODVAULT_FILE_PATH_H_
#define PODVAULT_FILE_PATH_H_

#include <string>

#include "absl/strings/string_view.h"
#include "search/common/vorpex_uri/vorpex_uri.h"

namespace podvault {
namespace io {

// True when `path` is non-empty and begins with '/'.
bool IsAbsolutePath(absl::string_view path);

// Lexical cleaning, without consulting the file system or following links: runs of '/' become
// one, "." components are dropped, ".." removes the component before it (at the root it is
// dropped; leading ".." of a relative path are kept), a trailing '/' is removed, and an empty
// result is ".". The path is read up to its first NUL byte.
std::string CleanPath(absl::string_view path);

// The directory part of a URI text: scheme "://" decoded authority, then the decoded path up to
// and including its last '/' ("file:/a/b" gives "file:///a/"). A text that does not parse as a
// URI is returned whole.
std::string Dirname(absl::string_view uri_text);

// The last name of a URI's decoded path ("file:///a/b.tar.gz" gives "b.tar.gz"); empty for a
// text that does not parse as a URI.
std::string Basename(absl::string_view uri_text);

// The text after the last '.' of `Basename(uri_text)`, or empty when it has no '.'.
std::string Extension(absl::string_view uri_text);

// `uri` with the pieces of `path` (split at every '/', empty pieces kept) added as path segments.
// `uri` must be hierarchical with a valid scheme; a build failure is a fatal error.
search_common::vorpex_uri::Uri UriJoinPath(const search_common::vorpex_uri::Uri& uri,
                                           absl::string_view path);

}  // namespace io
}  // namespace podvault

#endif  // PODVAULT_FILE_PATH_H_

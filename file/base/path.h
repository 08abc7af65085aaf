// Path-string helpers: take slash-separated path text apart and put it together without touching
// any file system. The separator is always '/'; there are no drive letters, backslashes or URL
// schemes, and all work is on bytes, so UTF-8 passes through unchanged.
//
// Functions returning `absl::string_view` return views into their argument: the result is valid
// only as long as the input text is. All functions are pure and thread-safe.
#ifndef FILE_BASE_PATH_H_
#define FILE_BASE_PATH_H_

#include <initializer_list>
#include <string>
#include <utility>

#include "absl/strings/string_view.h"

namespace file {
namespace internal {

// Joins `parts` with '/' between them. An empty part is skipped. A part beginning with '/'
// restarts the path when `absolute_part_restarts` is true; otherwise it is appended, dropping one
// leading slash when the text so far already ends with '/'. An empty list gives "".
std::string JoinPathImpl(bool absolute_part_restarts,
                         std::initializer_list<absl::string_view> parts);

// Splits the basename of `path` at its last '.' into (stem, extension), the dot in neither. With
// no '.', the stem is the whole basename and the extension is empty.
std::pair<absl::string_view, absl::string_view> SplitBasename(absl::string_view path);

}  // namespace internal

// Joins path parts with exactly one '/' at each seam: JoinPath("a/", "/b") is "a/b",
// JoinPath("a", "") is "a". An absolute later part does not restart the path.
template <typename... Parts>
std::string JoinPath(const Parts&... parts) {
  return internal::JoinPathImpl(false, {absl::string_view(parts)...});
}

// Splits at the last '/': ("", path) when there is none, ("/", rest) when it is the first byte,
// otherwise (before, after) with the slash in neither.
std::pair<absl::string_view, absl::string_view> SplitPath(absl::string_view path);

// The first and second halves of SplitPath.
absl::string_view Dirname(absl::string_view path);
absl::string_view Basename(absl::string_view path);

// The basename without its last extension ("dir/a.tar.gz" gives "a.tar"), and that extension
// without the dot ("gz"); only the basename is searched for a dot.
absl::string_view Stem(absl::string_view path);
absl::string_view Extension(absl::string_view path);

// True when `path` is not empty and begins with '/'.
bool IsAbsolutePath(absl::string_view path);

// "" stays ""; otherwise `path` with one trailing '/' unless it already ends with one.
std::string AddSlash(absl::string_view path);

// Drops every '/' that directly follows another '/'; nothing else changes.
std::string CollapseSlashes(absl::string_view path);

// Lexical normalisation: collapses slashes, drops "." components, resolves ".." against the
// preceding component (".." of the root is the root; leading ".." of a relative path are kept),
// removes a trailing slash, and gives "." for an empty result. The text is read as a C string:
// whatever follows an embedded NUL byte is dropped.
std::string CleanPath(absl::string_view path);

}  // namespace file

#endif  // FILE_BASE_PATH_H_

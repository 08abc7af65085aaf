/*
 * Pure string helpers for slash-separated paths, which never touch a file system: joining parts,
 * splitting into directory and base name, splitting a base name into stem and extension, adding or
 * collapsing slashes, and lexical clean-up of ".", ".." and repeated slashes. Returned string
 * views point into the caller's string and are only valid while it lives.
 */
#include "file/base/path.h"

#include <cstring>

namespace file {
namespace internal {

// Joins the non-empty parts with single slashes between them: ("a", "b") gives "a/b", and ("a/",
// "/b") gives "a/b". A part starting with '/' replaces everything before it when
// `absolute_part_restarts` is set, and is appended otherwise, so ("a", "/b") gives either "/b" or
// "a/b".
std::string JoinPathImpl(bool absolute_part_restarts,
                         std::initializer_list<absl::string_view> parts) {
  size_t capacity = 0;
  // Each part plus one separator bounds the result, so the appends below never reallocate.
  for (absl::string_view part : parts) capacity += part.size() + 1;
  std::string result;
  result.reserve(capacity);
  bool ends_with_slash = false;
  for (absl::string_view part : parts) {
    if (part.empty()) continue;
    if (part.front() == '/') {
      if (absolute_part_restarts) {
        result.assign(part.data(), part.size());
      } else if (ends_with_slash) {
        result.append(part.data() + 1, part.size() - 1);
      } else {
        result.append(part.data(), part.size());
      }
    } else {
      if (!result.empty() && !ends_with_slash) result.push_back('/');
      result.append(part.data(), part.size());
    }
    // Recomputed after each part so the next part neither doubles nor omits the separator.
    ends_with_slash = !result.empty() && result.back() == '/';
  }
  return result;
}

std::pair<absl::string_view, absl::string_view> SplitBasename(absl::string_view path) {
  absl::string_view base = Basename(path);
  size_t dot = base.rfind('.');
  // With no dot the extension is the empty view at the end of the base; otherwise the last dot
  // splits, so "a.tar.gz" gives "a.tar" and "gz", and ".rc" gives an empty stem.
  if (dot == absl::string_view::npos) return {base, base.substr(base.size())};
  return {base.substr(0, dot), base.substr(dot + 1)};
}

}  // namespace internal

// Splits at the last slash: "a/b/c" gives "a/b" and "c", "/a" keeps the root as "/", "a" has an
// empty directory, and "a/" has an empty base name.
std::pair<absl::string_view, absl::string_view> SplitPath(absl::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == absl::string_view::npos) return {path.substr(0, 0), path};
  if (slash == 0) return {path.substr(0, 1), path.substr(1)};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

absl::string_view Dirname(absl::string_view path) { return SplitPath(path).first; }
absl::string_view Basename(absl::string_view path) { return SplitPath(path).second; }
absl::string_view Stem(absl::string_view path) { return internal::SplitBasename(path).first; }
absl::string_view Extension(absl::string_view path) {
  return internal::SplitBasename(path).second;
}

bool IsAbsolutePath(absl::string_view path) { return !path.empty() && path.front() == '/'; }

// An empty path stays empty instead of becoming "/".
std::string AddSlash(absl::string_view path) {
  std::string result(path);
  if (!result.empty() && result.back() != '/') result.push_back('/');
  return result;
}

// Every run of slashes becomes one slash; nothing else changes.
std::string CollapseSlashes(absl::string_view path) {
  std::string result;
  result.reserve(path.size());
  for (char c : path) {
    if (c == '/' && !result.empty() && result.back() == '/') continue;
    result.push_back(c);
  }
  return result;
}

std::string CleanPath(absl::string_view unclean) {
  // Everything after an embedded NUL is dropped, as for a C string.
  size_t length = strnlen(unclean.data(), unclean.size());
  std::string path(unclean.data(), length);
  const char* src = path.data();
  const char* const end = src + path.size();
  char* dst = &path[0];

  // The root slash, if any, is never removed; `backtrack_limit` is the first byte that ".." may
  // remove, and it moves forward over leading ".." components of a relative path.
  const bool absolute = src < end && *src == '/';
  if (absolute) {
    *dst++ = *src++;
    while (src < end && *src == '/') ++src;
  }
  char* backtrack_limit = dst;

  while (src < end) {
    // Each component ends at the next slash or at the end of the string.
    const char* component_end = static_cast<const char*>(memchr(src, '/', end - src));
    if (component_end == nullptr) component_end = end;
    const size_t component_length = component_end - src;
    const bool has_slash_after = component_end < end;

    if (component_length == 1 && src[0] == '.') {
      // Dropped.
    } else if (component_length == 2 && src[0] == '.' && src[1] == '.') {
      // Written bytes past the limit always end in a separator, since only the final component is
      // written without one, so the step back lands on it: "a/b/../c" becomes "a/c".
      if (dst > backtrack_limit) {
        // Remove the last written component and the separator after it.
        --dst;  // the separator
        while (dst > backtrack_limit && dst[-1] != '/') --dst;
      } else if (!absolute) {
        *dst++ = '.';
        *dst++ = '.';
        if (has_slash_after) *dst++ = '/';
        // A kept ".." cannot be removed by a later "..": "../a/.." becomes "..".
        backtrack_limit = dst;
      }
    } else if (component_length > 0) {
      // Source and destination share one buffer with the destination never ahead of the source, so
      // the copy must allow overlap.
      memmove(dst, src, component_length);
      dst += component_length;
      if (has_slash_after) *dst++ = '/';
    }

    src = component_end;
    while (src < end && *src == '/') ++src;
  }

  path.resize(dst - path.data());
  // Removing everything, as for "a/..", leaves "."; a lone "/" keeps its slash because only longer
  // results lose a trailing one.
  if (path.empty()) return ".";
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace file

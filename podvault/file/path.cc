/*
 * Splits and joins URI paths. Dirname and Basename parse the URI, cut its path at the last '/',
 * and rebuild the directory part from the scheme, authority and path prefix. Extension is taken
 * from the basename, and local path checks pass through to the file library.
 */
#include "podvault/file/path.h"

#include <vector>

#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "file/base/path.h"
#include "search/common/vorpex_uri/vorpex_uri_builder.h"

namespace podvault {
namespace io {
namespace {

using search_common::vorpex_uri::Uri;
using search_common::vorpex_uri::UriBuilder;

struct SplitUri {
  std::string directory;
  std::string name;
};

// Text that does not parse as a URI is returned whole as the directory, with an empty name.
SplitUri SplitUriText(absl::string_view uri_text) {
  absl::StatusOr<Uri> uri = Uri::Parse(uri_text);
  if (!uri.ok()) return {std::string(uri_text), ""};
  const std::string path = uri->Path();
  const size_t last_slash = path.rfind('/');  // Path() always begins with '/'
  // For the path "/a/b.txt", last_slash is 2, so the directory ends in "/a/" and the name is
  // "b.txt". A path ending in '/' gives an empty name.
  return {absl::StrCat(uri->scheme(), "://", uri->authority(), path.substr(0, last_slash + 1)),
          path.substr(last_slash + 1)};
}

}  // namespace

bool IsAbsolutePath(absl::string_view path) { return file::IsAbsolutePath(path); }

std::string CleanPath(absl::string_view path) { return file::CleanPath(path); }

std::string Dirname(absl::string_view uri_text) { return SplitUriText(uri_text).directory; }

std::string Basename(absl::string_view uri_text) { return SplitUriText(uri_text).name; }

// Only the last dot of the basename counts: "x.tar.gz" gives "gz", and a name with no dot gives
// "".
std::string Extension(absl::string_view uri_text) {
  const std::string name = Basename(uri_text);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

// A leading '/' or a doubled '/' in path produces empty pieces, and these are passed to
// AddPathSegments as they are. A failed build stops the process through CHECK instead of returning
// an error.
Uri UriJoinPath(const Uri& uri, absl::string_view path) {
  std::vector<std::string> pieces = absl::StrSplit(path, '/');
  UriBuilder builder(uri);
  absl::StatusOr<Uri> joined = builder.AddPathSegments(pieces).Build();
  CHECK(joined.ok()) << "joining " << path << " to " << uri.ToString() << ": " << joined.status();
  return *std::move(joined);
}

}  // namespace io
}  // namespace podvault

/*
 * Checks that a URI is a hierarchical "file" URI with no host and returns its decoded path
 * unchanged. The string overload parses first and passes on any parse error.
 */
#include "podvault/file/backends/adapters/file_uri_adapter.h"

#include "absl/strings/str_cat.h"
#include "util/task/status_macros.h"

namespace podvault {
namespace backends {

using search_common::vorpex_uri::Uri;

absl::StatusOr<std::string> FileUriAdapter::ToPosixPath(const Uri& uri) {
  if (uri.scheme() != "file") {
    return absl::InvalidArgumentError(absl::StrCat("Scheme must be file: ", uri.scheme()));
  }
  if (!uri.authority().empty()) {
    return absl::InvalidArgumentError(absl::StrCat("Authority must be empty: ", uri.authority()));
  }
  if (uri.IsOpaque()) return absl::InvalidArgumentError("Must not be opaque");
  return uri.Path();
}

absl::StatusOr<std::string> FileUriAdapter::ToPosixPath(absl::string_view uri_string) {
  ASSIGN_OR_RETURN(const Uri uri, Uri::Parse(uri_string));
  return ToPosixPath(uri);
}

}  // namespace backends
}  // namespace podvault

#include "podvault/file/backends/adapters/ostrel_uri_adapter.h"

#include <vector>

#include "absl/strings/escaping.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/string_view.h"
#include "podvault/file/backends/ostrel_uri_builder.h"
#include "util/task/status_macros.h"

namespace podvault {
namespace backends {
namespace {

using search_common::vorpex_uri::Uri;

// A dot segment would climb out of the directory once the path is cleaned; a '/' would add a
// level the URI did not show; a NUL would cut the path short in the system call.
bool StaysInDirectory(absl::string_view segment) {
  return segment != "." && segment != ".." &&
         segment.find_first_of(absl::string_view("/\0", 2)) == absl::string_view::npos;
}

}  // namespace

OstrelUriAdapter::OstrelUriAdapter(const std::string& package, const std::string& files_directory)
    : package_(package), files_directory_(files_directory) {
  if (absl::EndsWith(files_directory_, "/")) files_directory_.pop_back();
}

absl::StatusOr<std::string> OstrelUriAdapter::ToPosixPath(const Uri& uri) const {
  RETURN_IF_ERROR(OstrelUriBuilder(package_, files_directory_).FromUri(uri).Build().status());
  if (!uri.authority().empty() && uri.authority() != package_) {
    return absl::InvalidArgumentError(
        absl::StrCat("Wrong package. Expected ", package_, " got ", uri.authority()));
  }
  // The builder has checked that there are at least three segments, the first being "files".
  const std::vector<std::string>& segments = uri.path_segments();
  for (size_t i = 1; i < segments.size(); ++i) {
    if (!StaysInDirectory(segments[i])) {
      return absl::InvalidArgumentError(
          absl::StrCat("Invalid path segment '", absl::CHexEscape(segments[i]), "'"));
    }
  }
  return absl::StrCat(files_directory_, "/",
                      absl::StrJoin(segments.begin() + 1, segments.end(), "/"));
}

}  // namespace backends
}  // namespace podvault

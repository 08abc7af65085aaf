/*
 * Builds "file" URIs from POSIX paths, from other "file" URIs and from appended segments, then
 * gives the segments and transform specs to UriBuilder in Build. Each setter changes
 * path_segments_ or transforms_ and returns *this, so calls chain. A failed check is kept in
 * status_ and comes out only from Build.
 */
#include "podvault/file/backends/file_uri_builder.h"

#include "absl/strings/str_split.h"
#include "podvault/file/lite_transform_fragments.h"
#include "search/common/vorpex_uri/vorpex_uri_builder.h"
#include "util/task/status_macros.h"

namespace podvault {
namespace backends {

using search_common::vorpex_uri::Uri;
using search_common::vorpex_uri::UriBuilder;

FileUriBuilder& FileUriBuilder::FromUri(const Uri& uri) {
  if (uri.scheme() != "file") {
    status_ = absl::InvalidArgumentError("Scheme must be file.");
    return *this;
  }
  path_segments_ = uri.path_segments();
  return *this;
}

FileUriBuilder& FileUriBuilder::FromPosixPath(absl::string_view path) {
  if (!path.empty() && path[0] != '/') {
    status_ = absl::InvalidArgumentError("Absolute path required.");
    return *this;
  }
  // Splitting "/a/b" gives "", "a" and "b". The leading empty piece makes the built path absolute,
  // and "" gives one empty segment, the root.
  path_segments_ = absl::StrSplit(path, '/');
  return *this;
}

FileUriBuilder& FileUriBuilder::AddPathSegment(absl::string_view segment) {
  path_segments_.emplace_back(segment);
  return *this;
}

FileUriBuilder& FileUriBuilder::AddPathSegments(const std::vector<std::string>& segments) {
  for (const std::string& segment : segments) AddPathSegment(segment);
  return *this;
}

FileUriBuilder& FileUriBuilder::AddRelativePath(absl::string_view path) {
  for (absl::string_view piece : absl::StrSplit(path, '/')) AddPathSegment(piece);
  return *this;
}

FileUriBuilder& FileUriBuilder::RemoveLastPathSegment() {
  if (path_segments_.empty()) return *this;
  path_segments_.pop_back();
  // One empty segment is kept so that the built URI stays "file:/".
  if (path_segments_.empty()) path_segments_.emplace_back();  // the root, "/"
  return *this;
}

FileUriBuilder& FileUriBuilder::WithTransform(absl::string_view spec) {
  transforms_.emplace_back(spec);
  return *this;
}

absl::StatusOr<Uri> FileUriBuilder::Build() const {
  // An error recorded by FromUri or FromPosixPath wins, even after later good calls.
  RETURN_IF_ERROR(status_);
  UriBuilder builder;
  builder.set_scheme("file")
      .AddPathSegments(path_segments_)
      .set_encoded_fragment(JoinTransformSpecs(transforms_));
  return builder.Build();
}

absl::StatusOr<Uri> FileUri::FromPosixPath(absl::string_view path) {
  return FileUriBuilder().FromPosixPath(path).Build();
}

absl::StatusOr<Uri> FileUri::ParseUriOrPath(absl::string_view text) {
  // A leading '/' selects the path route. Anything else, "" included, goes to Uri::Parse.
  if (!text.empty() && text[0] == '/') return FromPosixPath(text);
  return Uri::Parse(text);
}

}  // namespace backends
}  // namespace podvault

// Turns POSIX paths into the "file" URIs that the storage and the POSIX backend work with.
//
//   absl::StatusOr<Uri> uri = FileUri::FromPosixPath("/models/a b.bin");  // file:/models/a%20b.bin
//
// `FileUriBuilder` collects plain path segments and transform specs; escaping and validation are
// left to `UriBuilder`. Its own checks (an absolute path, a "file" URI to start from) do not fail
// at once: the error is remembered and reported by `Build`, so calls chain, and a builder that
// once failed never builds. A plain value for one thread at a time.
#ifndef PODVAULT_FILE_BACKENDS_FILE_URI_BUILDER_H_
#define PODVAULT_FILE_BACKENDS_FILE_URI_BUILDER_H_

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "search/common/vorpex_uri/vorpex_uri.h"

namespace podvault {
namespace backends {

class FileUriBuilder {
 public:
  using Uri = search_common::vorpex_uri::Uri;

  // Takes the decoded path segments of a "file" URI (not its authority, query or fragment).
  // Another scheme records InvalidArgument "Scheme must be file.".
  FileUriBuilder& FromUri(const Uri& uri);

  // Takes the pieces of `path` split at '/', empty pieces kept, uncleaned. A non-empty path not
  // beginning with '/' records InvalidArgument "Absolute path required."; the empty path is the
  // root.
  FileUriBuilder& FromPosixPath(absl::string_view path);

  // Appends one segment unchanged (a '/' in it is escaped when built, not split).
  FileUriBuilder& AddPathSegment(absl::string_view segment);
  FileUriBuilder& AddPathSegments(const std::vector<std::string>& segments);
  // Appends each piece of `path` split at '/'.
  FileUriBuilder& AddRelativePath(absl::string_view path);
  // Removes the last segment; removing the only one leaves the root.
  FileUriBuilder& RemoveLastPathSegment();
  // Names one more transform in the URI's fragment.
  FileUriBuilder& WithTransform(absl::string_view spec);

  // The recorded error, or the built URI: repeated slashes collapse, a trailing '/' stays, every
  // byte the path-segment encoder escapes is written as %XX.
  absl::StatusOr<Uri> Build() const;

 private:
  std::vector<std::string> path_segments_;
  std::vector<std::string> transforms_;
  absl::Status status_;
};

class FileUri {
 public:
  // `FileUriBuilder().FromPosixPath(path).Build()`.
  static absl::StatusOr<search_common::vorpex_uri::Uri> FromPosixPath(absl::string_view path);

  // A path for text beginning with '/', otherwise a URI (`Uri::Parse`; "" is "Empty URI").
  static absl::StatusOr<search_common::vorpex_uri::Uri> ParseUriOrPath(absl::string_view text);
};

}  // namespace backends
}  // namespace podvault

#endif  // PODVAULT_FILE_BACKENDS_FILE_URI_BUILDER_H_

/*
 * Implements OstrelBackend as a ForwardingBackend over its own PosixBackend member. RewriteUri
 * turns an own-package "ostrel" URI into a POSIX path with OstrelUriAdapter and then into a "file"
 * URI. ReverseRewriteUri goes back through FileUriAdapter and OstrelUriBuilder. Write, append,
 * directory creation and rename first call CreateParentDirectories, and OpenForRead is the only
 * operation that may pass a foreign package's URI to other_packages_.
 */
#include "podvault/file/backends/ostrel_backend.h"

#include <string>
#include <utility>
#include <vector>

#include "podvault/file/backends/adapters/file_uri_adapter.h"
#include "podvault/file/backends/adapters/ostrel_uri_adapter.h"
#include "podvault/file/backends/file_uri_builder.h"
#include "podvault/file/backends/ostrel_uri_builder.h"
#include "search/common/vorpex_uri/vorpex_uri_builder.h"
#include "util/task/status_macros.h"

namespace podvault {
namespace backends {

using search_common::vorpex_uri::Uri;
using search_common::vorpex_uri::UriBuilder;

// The base only keeps the address of `posix_backend_`, which is constructed right after it.
OstrelBackend::OstrelBackend(absl::string_view package, absl::string_view files_directory,
                             std::unique_ptr<Backend> other_packages)
    : ForwardingBackend(&posix_backend_),
      package_(package),
      files_directory_(files_directory),
      other_packages_(std::move(other_packages)) {}

bool OstrelBackend::IsRemoteAuthority(const Uri& uri) const {
  return !uri.authority().empty() && uri.authority() != package_;
}

absl::StatusOr<Uri> OstrelBackend::RewriteUri(const Uri& uri) const {
  // The authority is checked before the scheme, so a foreign URI reports Unavailable whatever its
  // scheme.
  if (IsRemoteAuthority(uri)) {
    return absl::UnavailableError("Operation across authorities is not allowed.");
  }
  if (uri.scheme() != "ostrel") return absl::InvalidArgumentError("Scheme must be 'ostrel'");
  ASSIGN_OR_RETURN(const std::string path,
                   OstrelUriAdapter(package_, files_directory_).ToPosixPath(uri));
  // Only the path goes into the file URI. The fragment, and with it the transforms, is dropped, as
  // RewritesBothWays checks.
  return FileUriBuilder().FromPosixPath(path).Build();
}

absl::StatusOr<Uri> OstrelBackend::ReverseRewriteUri(const Uri& uri) const {
  ASSIGN_OR_RETURN(const std::string path, FileUriAdapter::ToPosixPath(uri));
  return OstrelUriBuilder(package_, files_directory_).FromPosixPath(path).Build();
}

absl::Status OstrelBackend::CreateParentDirectories(const Uri& uri) const {
  ASSIGN_OR_RETURN(const Uri rewritten, RewriteUri(uri));
  const std::vector<std::string>& segments = rewritten.path_segments();
  // No segments, or a trailing empty segment, means the URI ends in '/' and names a directory,
  // which is created itself. Otherwise the last segment is a file name and its parent is created.
  if (segments.empty() || segments.back().empty()) {
    return delegate()->RecursivelyCreateDirectory(rewritten);
  }
  // For example, .../m/a/x/y/g gives .../m/a/x/y, which the rename test then expects to exist.
  ASSIGN_OR_RETURN(const Uri parent, UriBuilder(rewritten).RemoveLastPathSegment().Build());
  return delegate()->RecursivelyCreateDirectory(parent);
}

absl::StatusOr<std::unique_ptr<InputStream>> OstrelBackend::OpenForRead(const Uri& uri) const {
  // Without other_packages_, a foreign URI goes on to the base, whose RewriteUri returns
  // Unavailable.
  if (IsRemoteAuthority(uri) && other_packages_ != nullptr) {
    return other_packages_->OpenForRead(uri);
  }
  return ForwardingBackend::OpenForRead(uri);
}

absl::StatusOr<std::unique_ptr<OutputStream>> OstrelBackend::OpenForWrite(const Uri& uri) const {
  RETURN_IF_ERROR(CreateParentDirectories(uri));
  return ForwardingBackend::OpenForWrite(uri);
}

absl::StatusOr<std::unique_ptr<OutputStream>> OstrelBackend::OpenForAppend(const Uri& uri) const {
  RETURN_IF_ERROR(CreateParentDirectories(uri));
  return ForwardingBackend::OpenForAppend(uri);
}

absl::Status OstrelBackend::CreateDirectory(const Uri& uri) const {
  RETURN_IF_ERROR(CreateParentDirectories(uri));
  return ForwardingBackend::CreateDirectory(uri);
}

absl::Status OstrelBackend::RenameFile(const Uri& from, const Uri& to) const {
  // The target's parents are made before the base rewrites the source. A refused source can
  // therefore fail after directories were already created.
  RETURN_IF_ERROR(CreateParentDirectories(to));
  return ForwardingBackend::RenameFile(from, to);
}

}  // namespace backends
}  // namespace podvault

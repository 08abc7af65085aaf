/*
 * Implements each Backend operation by passing the caller's URI through the subclass's RewriteUri
 * and calling the same operation on delegate_ with the result. ASSIGN_OR_RETURN returns a failed
 * rewrite's status at once, so the delegate is never called for that URI. GetChildren is the only
 * operation that also maps its results back, through ReverseRewriteUri. Every other result,
 * streams and statistics included, is returned unchanged.
 */
#include "podvault/file/backends/forwarding_backend.h"

#include <utility>

#include "util/task/status_macros.h"

namespace podvault {
namespace backends {

using search_common::vorpex_uri::Uri;

absl::StatusOr<std::unique_ptr<InputStream>> ForwardingBackend::OpenForRead(const Uri& uri) const {
  ASSIGN_OR_RETURN(const Uri rewritten, RewriteUri(uri));
  return delegate_->OpenForRead(rewritten);
}

absl::StatusOr<std::unique_ptr<RandomAccessFile>> ForwardingBackend::OpenForRandomRead(
    const Uri& uri) const {
  ASSIGN_OR_RETURN(const Uri rewritten, RewriteUri(uri));
  return delegate_->OpenForRandomRead(rewritten);
}

absl::StatusOr<std::unique_ptr<OutputStream>> ForwardingBackend::OpenForWrite(
    const Uri& uri) const {
  ASSIGN_OR_RETURN(const Uri rewritten, RewriteUri(uri));
  return delegate_->OpenForWrite(rewritten);
}

absl::StatusOr<std::unique_ptr<OutputStream>> ForwardingBackend::OpenForAppend(
    const Uri& uri) const {
  ASSIGN_OR_RETURN(const Uri rewritten, RewriteUri(uri));
  return delegate_->OpenForAppend(rewritten);
}

absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> ForwardingBackend::OpenForReadOnlyMemoryMap(
    const Uri& uri) const {
  ASSIGN_OR_RETURN(const Uri rewritten, RewriteUri(uri));
  return delegate_->OpenForReadOnlyMemoryMap(rewritten);
}

absl::StatusOr<int> ForwardingBackend::OpenForReadOnlyFileDescriptor(const Uri& uri) const {
  ASSIGN_OR_RETURN(const Uri rewritten, RewriteUri(uri));
  return delegate_->OpenForReadOnlyFileDescriptor(rewritten);
}

absl::Status ForwardingBackend::FileExists(const Uri& uri) const {
  ASSIGN_OR_RETURN(const Uri rewritten, RewriteUri(uri));
  return delegate_->FileExists(rewritten);
}

absl::StatusOr<std::vector<Uri>> ForwardingBackend::GetChildren(const Uri& uri) const {
  ASSIGN_OR_RETURN(const Uri rewritten, RewriteUri(uri));
  // The delegate's listing is in the delegate's scheme, so each entry must be mapped back before
  // the caller sees it.
  ASSIGN_OR_RETURN(const std::vector<Uri> delegate_children, delegate_->GetChildren(rewritten));
  std::vector<Uri> children;
  // Reserves one slot per delegate child, the most that can be pushed.
  children.reserve(delegate_children.size());
  for (const Uri& child : delegate_children) {
    // The first child with no reverse mapping ends the call with its error and drops the children
    // already converted. In the test, a directory holding "bad" and "good" fails with Internal "no
    // alias".
    ASSIGN_OR_RETURN(Uri own, ReverseRewriteUri(child));
    children.push_back(std::move(own));
  }
  return children;
}

absl::StatusOr<FileStatistics> ForwardingBackend::Stat(const Uri& uri) const {
  ASSIGN_OR_RETURN(const Uri rewritten, RewriteUri(uri));
  return delegate_->Stat(rewritten);
}

absl::Status ForwardingBackend::DeleteFile(const Uri& uri) const {
  ASSIGN_OR_RETURN(const Uri rewritten, RewriteUri(uri));
  return delegate_->DeleteFile(rewritten);
}

absl::Status ForwardingBackend::CreateDirectory(const Uri& uri) const {
  ASSIGN_OR_RETURN(const Uri rewritten, RewriteUri(uri));
  return delegate_->CreateDirectory(rewritten);
}

absl::Status ForwardingBackend::DeleteDirectory(const Uri& uri) const {
  ASSIGN_OR_RETURN(const Uri rewritten, RewriteUri(uri));
  return delegate_->DeleteDirectory(rewritten);
}

absl::StatusOr<uint64_t> ForwardingBackend::GetFileSize(const Uri& uri) const {
  ASSIGN_OR_RETURN(const Uri rewritten, RewriteUri(uri));
  return delegate_->GetFileSize(rewritten);
}

absl::Status ForwardingBackend::RenameFile(const Uri& from, const Uri& to) const {
  ASSIGN_OR_RETURN(const Uri rewritten_from, RewriteUri(from));
  // Both URIs are rewritten before the delegate is asked. A refused target therefore leaves the
  // source untouched.
  ASSIGN_OR_RETURN(const Uri rewritten_to, RewriteUri(to));
  return delegate_->RenameFile(rewritten_from, rewritten_to);
}

}  // namespace backends
}  // namespace podvault

// A base for URI schemes that are another name for files that some other backend stores.
//
// A subclass says how its URIs map to the delegate's (`RewriteUri`) and back
// (`ReverseRewriteUri`); every operation is rewritten and forwarded, and the children a listing
// returns are rewritten back. The defaults of `Backend` (recursive creation, matching ...) run on
// this backend's own URIs, each step forwarded separately. A failed rewrite ends an operation
// before the delegate is asked. The delegate is not owned and must outlive this backend.
#ifndef PODVAULT_FILE_BACKENDS_FORWARDING_BACKEND_H_
#define PODVAULT_FILE_BACKENDS_FORWARDING_BACKEND_H_

#include <memory>
#include <vector>

#include "podvault/file/backend.h"

namespace podvault {
namespace backends {

class ForwardingBackend : public Backend {
 public:
  absl::StatusOr<std::unique_ptr<InputStream>> OpenForRead(const Uri& uri) const override;
  absl::StatusOr<std::unique_ptr<RandomAccessFile>> OpenForRandomRead(
      const Uri& uri) const override;
  absl::StatusOr<std::unique_ptr<OutputStream>> OpenForWrite(const Uri& uri) const override;
  absl::StatusOr<std::unique_ptr<OutputStream>> OpenForAppend(const Uri& uri) const override;
  absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> OpenForReadOnlyMemoryMap(
      const Uri& uri) const override;
  absl::StatusOr<int> OpenForReadOnlyFileDescriptor(const Uri& uri) const override;
  absl::Status FileExists(const Uri& uri) const override;
  // Fails as a whole when one child cannot be rewritten back.
  absl::StatusOr<std::vector<Uri>> GetChildren(const Uri& uri) const override;
  absl::StatusOr<FileStatistics> Stat(const Uri& uri) const override;
  absl::Status DeleteFile(const Uri& uri) const override;
  absl::Status CreateDirectory(const Uri& uri) const override;
  absl::Status DeleteDirectory(const Uri& uri) const override;
  absl::StatusOr<uint64_t> GetFileSize(const Uri& uri) const override;
  // The source is rewritten first, so a bad source is reported before a bad target.
  absl::Status RenameFile(const Uri& from, const Uri& to) const override;

  // The delegate's URI for `uri`.
  virtual absl::StatusOr<Uri> RewriteUri(const Uri& uri) const = 0;
  // This backend's URI for a URI of the delegate.
  virtual absl::StatusOr<Uri> ReverseRewriteUri(const Uri& uri) const = 0;

 protected:
  explicit ForwardingBackend(const Backend* delegate) : delegate_(delegate) {}

  const Backend* delegate() const { return delegate_; }

 private:
  const Backend* delegate_;
};

}  // namespace backends
}  // namespace podvault

#endif  // PODVAULT_FILE_BACKENDS_FORWARDING_BACKEND_H_

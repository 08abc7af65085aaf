// The storage backend of "ostrel" URIs (ostrel_uri_builder.h): files in an app's internal files
// directory, served by rewriting each URI into the "file" URI of the same file and forwarding the
// operation (forwarding_backend.h) to a POSIX backend of its own.
//
//   OstrelBackend backend("pkgA", "/data/files");
//   backend.OpenForWrite(*Uri::Parse("ostrel://pkgA/files/common/shared/m/x.bin"));
//       // creates /data/files/common/shared/m, then writes /data/files/common/shared/m/x.bin
//
// A URI with an empty authority is the app's own. A URI of another package is refused with
// Unavailable "Operation across authorities is not allowed.", except by `OpenForRead` when the
// backend was given one for other packages, which then reads it unchanged. Writing, appending,
// creating a directory and renaming first create the missing parent directories of the target.
// Nothing outside the files directory can be named (ostrel_uri_adapter.h).
//
// Keeps no mutable state; may be called from any number of threads.
#ifndef PODVAULT_FILE_BACKENDS_OSTREL_BACKEND_H_
#define PODVAULT_FILE_BACKENDS_OSTREL_BACKEND_H_

#include <memory>
#include <string>

#include "absl/strings/string_view.h"
#include "podvault/file/backend.h"
#include "podvault/file/backends/forwarding_backend.h"
#include "podvault/file/backends/posix_backend.h"

namespace podvault {
namespace backends {

class OstrelBackend : public ForwardingBackend {
 public:
  static constexpr absl::string_view kDefaultName = "ostrel";

  // `package` is the app's package name and `files_directory` its internal files directory (an
  // absolute POSIX path). `other_packages`, when set, reads other packages' URIs.
  OstrelBackend(absl::string_view package, absl::string_view files_directory,
                std::unique_ptr<Backend> other_packages = nullptr);
  OstrelBackend(const OstrelBackend&) = delete;
  OstrelBackend& operator=(const OstrelBackend&) = delete;

  // True when the URI's decoded authority is neither empty nor the app's package.
  bool IsRemoteAuthority(const Uri& uri) const;

  // The "file" URI of the same file, without the URI's transforms. Errors: Unavailable
  // "Operation across authorities is not allowed.", InvalidArgument "Scheme must be 'ostrel'",
  // then those of `OstrelUriAdapter::ToPosixPath` and `FileUriBuilder::Build`.
  absl::StatusOr<Uri> RewriteUri(const Uri& uri) const override;
  // The app's "ostrel" URI of a "file" URI under the files directory (the errors of
  // `FileUriAdapter::ToPosixPath` and `OstrelUriBuilder`).
  absl::StatusOr<Uri> ReverseRewriteUri(const Uri& uri) const override;

  // Creates, as far as missing, the directory that holds the file `uri` names (the directory
  // itself for a URI ending in '/').
  absl::Status CreateParentDirectories(const Uri& uri) const;

  absl::StatusOr<std::unique_ptr<InputStream>> OpenForRead(const Uri& uri) const override;
  absl::StatusOr<std::unique_ptr<OutputStream>> OpenForWrite(const Uri& uri) const override;
  absl::StatusOr<std::unique_ptr<OutputStream>> OpenForAppend(const Uri& uri) const override;
  absl::Status CreateDirectory(const Uri& uri) const override;
  // The target's parents are created first, so a bad target is reported before a bad source.
  absl::Status RenameFile(const Uri& from, const Uri& to) const override;

 private:
  // The delegate the base forwards to.
  PosixBackend posix_backend_;
  std::string package_;
  std::string files_directory_;
  // Declared last so that it is destroyed first.
  std::unique_ptr<Backend> other_packages_;
};

}  // namespace backends
}  // namespace podvault

#endif  // PODVAULT_FILE_BACKENDS_OSTREL_BACKEND_H_

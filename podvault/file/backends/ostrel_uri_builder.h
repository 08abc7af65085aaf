// Makes and checks "ostrel" URIs, the names of files in an app's internal files directory:
//
//   ostrel://<package>/files/<module>/<account>/<relative path>
//
// The authority is the app's package name (empty means the app's own); "files" is the only
// location; module "common" and account "shared" are the defaults, and a few names of each are
// reserved.
//
//   OstrelUriBuilder builder("pkgA", "/data/files");
//   builder.FromPosixPath("/data/files/common/shared/m/x.bin").Build();
//       // ostrel://pkgA/files/common/shared/m/x.bin
//
// `FromUri` and `FromPosixPath` do not fail at once: their error is remembered, cleared by the
// next successful one, and reported by `Build`, so calls chain. A plain value for one thread at a
// time.
#ifndef PODVAULT_FILE_BACKENDS_OSTREL_URI_BUILDER_H_
#define PODVAULT_FILE_BACKENDS_OSTREL_URI_BUILDER_H_

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "search/common/vorpex_uri/vorpex_uri.h"

namespace podvault {
namespace backends {

class OstrelUriBuilder {
 public:
  using Uri = search_common::vorpex_uri::Uri;

  // `files_directory` is the app's internal files directory as a POSIX path; one trailing '/'
  // is dropped.
  OstrelUriBuilder(absl::string_view package, absl::string_view files_directory);

  OstrelUriBuilder& SetLocation(absl::string_view location);
  OstrelUriBuilder& SetModule(absl::string_view module);
  OstrelUriBuilder& SetAccount(absl::string_view account);
  // Appends plain segments after the account (a '/' in one is escaped when built, not split).
  OstrelUriBuilder& AddRelativePathSegment(absl::string_view segment);
  OstrelUriBuilder& AddRelativePathSegments(const std::vector<std::string>& segments);
  OstrelUriBuilder& RemoveLastRelativePathSegment();
  // Names one more transform in the URI's fragment.
  OstrelUriBuilder& WithTransform(absl::string_view spec);

  // Takes the package from the decoded authority and location, module, account and relative
  // segments from the decoded path. Records InvalidArgument "Scheme must be ostrel." for another
  // scheme and "Path must have 4 or more components." for fewer than three path segments.
  OstrelUriBuilder& FromUri(const Uri& uri);

  // Takes module, account and relative segments (at least one) from a path under the files
  // directory; the location becomes "files". Records InvalidArgument "Path must begin with
  // internal files path." for a path elsewhere and "Missing module, account, or directory." for
  // fewer than three pieces after the files directory.
  OstrelUriBuilder& FromPosixPath(absl::string_view path);

  // The recorded error, or InvalidArgument "Expected 'files' location, got <location>",
  // "Module name <module> is reserved." or "Account ID <account> is reserved.", or the URI (with
  // the errors of `UriBuilder::Build`).
  absl::StatusOr<Uri> Build() const;

  // Module names ("shared", "default", ...) and account names ("common", "default", ...) that
  // no URI may use.
  static bool IsReservedModule(absl::string_view module);
  static bool IsReservedAccount(absl::string_view account);

 private:
  std::string files_directory_;
  std::string package_;
  std::string location_ = "files";
  std::string module_ = "common";
  std::string account_ = "shared";
  std::vector<std::string> relative_path_segments_;
  std::vector<std::string> transforms_;
  absl::Status status_;
};

}  // namespace backends
}  // namespace podvault

#endif  // PODVAULT_FILE_BACKENDS_OSTREL_URI_BUILDER_H_

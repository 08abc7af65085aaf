/*
 * Builds and checks "ostrel" URIs for files under an app's internal files directory, starting
 * either from setters, from a parsed URI or from a POSIX path below that directory. The setters
 * and the two From calls only fill fields. `FromUri` and `FromPosixPath` also record a status, and
 * each later successful one of them resets it to OK. `Build` reports that status first, then
 * checks the location and the reserved module and account names, and only then assembles the URI.
 * The transform specs become the fragment.
 */
#include "podvault/file/backends/ostrel_uri_builder.h"

#include "absl/container/flat_hash_set.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "podvault/file/lite_transform_fragments.h"
#include "search/common/vorpex_uri/vorpex_uri_builder.h"
#include "util/task/status_macros.h"

namespace podvault {
namespace backends {
namespace {

using search_common::vorpex_uri::Uri;
using search_common::vorpex_uri::UriBuilder;

// The only location `Build` accepts; `FromPosixPath` always sets it.
constexpr absl::string_view kFilesLocation = "files";

absl::string_view WithoutTrailingSlash(absl::string_view directory) {
  // Drops at most one '/': "/data/files/" gives "/data/files", "/" gives "" and "//" gives "/".
  absl::ConsumeSuffix(&directory, "/");
  return directory;
}

}  // namespace

OstrelUriBuilder::OstrelUriBuilder(absl::string_view package, absl::string_view files_directory)
    : files_directory_(WithoutTrailingSlash(files_directory)), package_(package) {}

OstrelUriBuilder& OstrelUriBuilder::SetLocation(absl::string_view location) {
  location_ = std::string(location);
  return *this;
}

OstrelUriBuilder& OstrelUriBuilder::SetModule(absl::string_view module) {
  module_ = std::string(module);
  return *this;
}

OstrelUriBuilder& OstrelUriBuilder::SetAccount(absl::string_view account) {
  account_ = std::string(account);
  return *this;
}

OstrelUriBuilder& OstrelUriBuilder::AddRelativePathSegment(absl::string_view segment) {
  relative_path_segments_.emplace_back(segment);
  return *this;
}

OstrelUriBuilder& OstrelUriBuilder::AddRelativePathSegments(
    const std::vector<std::string>& segments) {
  for (const std::string& segment : segments) AddRelativePathSegment(segment);
  return *this;
}

OstrelUriBuilder& OstrelUriBuilder::RemoveLastRelativePathSegment() {
  if (!relative_path_segments_.empty()) relative_path_segments_.pop_back();
  return *this;
}

OstrelUriBuilder& OstrelUriBuilder::WithTransform(absl::string_view spec) {
  transforms_.emplace_back(spec);
  return *this;
}

OstrelUriBuilder& OstrelUriBuilder::FromUri(const Uri& uri) {
  // The comparison is exact, so an upper-case scheme such as "OSTREL" is refused.
  if (uri.scheme() != "ostrel") {
    status_ = absl::InvalidArgumentError("Scheme must be ostrel.");
    return *this;
  }
  // The package is replaced here, before the path check, so a failing path still leaves the new
  // package behind. An empty authority gives an empty package.
  package_ = uri.authority();
  const std::vector<std::string>& segments = uri.path_segments();
  // The package and the three fixed segments make the four components.
  if (segments.size() < 3) {
    status_ = absl::InvalidArgumentError("Path must have 4 or more components.");
    return *this;
  }
  location_ = segments[0];
  module_ = segments[1];
  account_ = segments[2];
  // Transforms are left as they were; neither From call touches them.
  relative_path_segments_.assign(segments.begin() + 3, segments.end());
  status_ = absl::OkStatus();
  return *this;
}

OstrelUriBuilder& OstrelUriBuilder::FromPosixPath(absl::string_view path) {
  // Both prefixes are needed, so "/data/filesX/a" and "/data/files" itself are refused. With an
  // empty files directory only the leading '/' is required, as in "/m/a/x".
  if (!absl::ConsumePrefix(&path, files_directory_) || !absl::ConsumePrefix(&path, "/")) {
    status_ = absl::InvalidArgumentError("Path must begin with internal files path.");
    return *this;
  }
  // Empty pieces are kept: "common/shared/" splits into three pieces, the last empty, and is
  // accepted. "" splits into one empty piece and is refused.
  std::vector<std::string> pieces = absl::StrSplit(path, '/');
  if (pieces.size() < 3) {
    status_ = absl::InvalidArgumentError("Missing module, account, or directory.");
    return *this;
  }
  // The package is not changed here; it stays as given to the constructor or set by an earlier
  // `FromUri`.
  location_ = std::string(kFilesLocation);
  module_ = std::move(pieces[0]);
  account_ = std::move(pieces[1]);
  relative_path_segments_.assign(std::make_move_iterator(pieces.begin() + 2),
                                 std::make_move_iterator(pieces.end()));
  status_ = absl::OkStatus();
  return *this;
}

absl::StatusOr<Uri> OstrelUriBuilder::Build() const {
  // A recorded error wins over every check below, even if a setter later fixed the fields.
  RETURN_IF_ERROR(status_);
  if (location_ != kFilesLocation) {
    return absl::InvalidArgumentError(
        absl::StrCat("Expected '", kFilesLocation, "' location, got ", location_));
  }
  // The defaults pass these checks: "common" is reserved only as an account and "shared" only as a
  // module.
  if (IsReservedModule(module_)) {
    return absl::InvalidArgumentError(absl::StrCat("Module name ", module_, " is reserved."));
  }
  if (IsReservedAccount(account_)) {
    return absl::InvalidArgumentError(absl::StrCat("Account ID ", account_, " is reserved."));
  }
  UriBuilder builder;
  builder.set_scheme("ostrel")
      .SetAuthority(package_)
      .AddPathSegment(location_)
      .AddPathSegment(module_)
      .AddPathSegment(account_)
      .AddPathSegments(relative_path_segments_)
      .set_encoded_fragment(JoinTransformSpecs(transforms_));
  return builder.Build();
}

bool OstrelUriBuilder::IsReservedModule(absl::string_view module) {
  // The set is allocated once and never freed, and it holds views of string literals. Lookups are
  // exact and case-sensitive.
  static const auto* const kReserved = new absl::flat_hash_set<absl::string_view>(
      {"default", "unused", "special", "reserved", "shared", "virtual"});
  return kReserved->contains(module);
}

bool OstrelUriBuilder::IsReservedAccount(absl::string_view account) {
  static const auto* const kReserved = new absl::flat_hash_set<absl::string_view>(
      {"common", "default", "unused", "special", "reserved", "virtual"});
  return kReserved->contains(account);
}

}  // namespace backends
}  // namespace podvault

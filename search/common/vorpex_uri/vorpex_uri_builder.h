// Makes `Uri` values (vorpex_uri.h) piece by piece, or from an existing `Uri` with changes.
//
//   UriBuilder builder(directory_uri);
//   builder.AddPathSegment("a b/c");            // one segment, escaped as "a%20b%2Fc"
//   absl::StatusOr<Uri> child = builder.Build();
//
// Plain text given to `AddPathSegment`, `SetQueryParam`, `SetAuthority` and `SetFragment` is
// escaped with the component's encoder (uri_encoders.h); text given to the `set_encoded_` setters
// is taken as already escaped. Nothing is validated until `Build`, which runs the same checks as
// `Uri::Parse`. A builder never carries an opaque part. It is a plain value for one thread at a
// time; every setter returns the builder so that calls chain.
#ifndef SEARCH_COMMON_VORPEX_URI_VORPEX_URI_BUILDER_H_
#define SEARCH_COMMON_VORPEX_URI_VORPEX_URI_BUILDER_H_

#include <map>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "search/common/vorpex_uri/vorpex_uri.h"

namespace search_common {
namespace vorpex_uri {

class UriBuilder {
 public:
  UriBuilder() = default;

  // Starts from the scheme and the escaped authority, path, query and fragment of `uri`; its
  // opaque part is not carried over ("fd:3" builds "fd:").
  explicit UriBuilder(const Uri& uri);

  UriBuilder& set_scheme(absl::string_view scheme);
  UriBuilder& set_encoded_authority(absl::string_view encoded_authority);
  UriBuilder& set_encoded_path(absl::string_view encoded_path);
  UriBuilder& set_encoded_query(absl::string_view encoded_query);
  UriBuilder& set_encoded_fragment(absl::string_view encoded_fragment);

  // Escape `plain` and store it as the authority or the fragment.
  UriBuilder& SetAuthority(absl::string_view plain);
  UriBuilder& SetFragment(absl::string_view plain);

  // Appends `plain` as one path segment (a '/' in it is escaped, not split). An empty last
  // segment (the trailing '/' of "file:/a/") is replaced rather than kept.
  UriBuilder& AddPathSegment(absl::string_view plain);
  UriBuilder& AddPathSegments(const std::vector<std::string>& plain_segments);

  // Removes the last path segment, if any.
  UriBuilder& RemoveLastPathSegment();

  // Appends `plain` to the last path segment; does nothing without segments.
  UriBuilder& AppendToLastPathSegment(absl::string_view plain);

  // Sets or removes one query parameter (plain text); parameters are written sorted by name.
  UriBuilder& SetQueryParam(absl::string_view name, absl::string_view value);
  UriBuilder& RemoveQueryParam(absl::string_view name);

  // Folds pending segments and parameters into the escaped path and query, then validates like
  // `Uri::Parse`: "Empty scheme" or "Invalid scheme" (InvalidArgument), or the decoding errors of
  // text given to the `set_encoded_` setters. The builder keeps its state after a failure.
  absl::StatusOr<Uri> Build();

  // The pairs of `params`, escaped with the fragment encoder, as "name=value" joined by '&'.
  static std::string EncodeKeyValueParams(const std::map<std::string, std::string>& params);

 private:
  // Moves the path into segment form; an escaped path that does not decode is left as it is.
  void SwitchToPathVector();
  // Moves the query into map form; a query that does not parse is left as it is.
  void SwitchToQueryMap();

  std::string scheme_;
  std::string encoded_authority_;
  std::string encoded_path_;
  std::string encoded_query_;
  std::string encoded_fragment_;
  // Used instead of `encoded_path_` / `encoded_query_` while those are empty.
  std::vector<std::string> path_segments_;
  std::map<std::string, std::string> query_params_;
};

}  // namespace vorpex_uri
}  // namespace search_common

#endif  // SEARCH_COMMON_VORPEX_URI_VORPEX_URI_BUILDER_H_

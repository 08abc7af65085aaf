/*
 * Parses, validates, prints and compares `Uri` values. `Parse` splits text into escaped views of
 * the scheme, authority, path, query, opaque part and fragment, and the private constructor stores
 * them. `Initialize` then checks the structure and the scheme and decodes each component into the
 * decoded fields. `UriBuilder::Build` uses the same constructor and `Initialize`, so both kinds of
 * `Uri` pass the same checks. `ParsePathSegments` and `ParseKeyValueParams` also let `UriBuilder`
 * turn an escaped path or query into its editable form. `ToString` and equality read only the
 * escaped fields.
 */
#include "search/common/vorpex_uri/vorpex_uri.h"

#include <utility>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "search/common/vorpex_uri/percent_encoder.h"
#include "util/task/status_macros.h"

namespace search_common {
namespace vorpex_uri {
namespace {

bool IsSchemeFirstChar(char c) { return absl::ascii_isalpha(static_cast<unsigned char>(c)); }

bool IsSchemeChar(char c) {
  return absl::ascii_isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// A scheme is an ASCII letter followed by any mix of letters, digits, '+', '-' and '.': "svn+ssh"
// passes, while "1x" and "a_b" fail.
absl::Status ValidateScheme(absl::string_view scheme) {
  if (scheme.empty()) return absl::InvalidArgumentError("Empty scheme");
  if (!IsSchemeFirstChar(scheme[0])) return absl::InvalidArgumentError("Invalid scheme");
  for (char c : scheme.substr(1)) {
    if (!IsSchemeChar(c)) return absl::InvalidArgumentError("Invalid scheme");
  }
  return absl::OkStatus();
}

}  // namespace

Uri::Uri(absl::string_view scheme, absl::string_view encoded_authority,
         absl::string_view encoded_path, absl::string_view encoded_query,
         absl::string_view encoded_opaque_part, absl::string_view encoded_fragment)
    : scheme_(scheme),
      encoded_authority_(encoded_authority),
      encoded_path_(encoded_path),
      encoded_query_(encoded_query),
      encoded_opaque_part_(encoded_opaque_part),
      encoded_fragment_(encoded_fragment) {}

absl::StatusOr<Uri> Uri::Parse(absl::string_view text) {
  if (text.empty()) return absl::InvalidArgumentError("Empty URI");
  // The first ':' ends the scheme, so a ':' later in the text is never taken for it; the scheme's
  // characters are checked later, in `Initialize`.
  const size_t colon = text.find(':');
  if (colon == absl::string_view::npos || colon == 0) {
    return absl::InvalidArgumentError("Invalid URI (invalid scheme)");
  }
  const absl::string_view scheme = text.substr(0, colon);
  absl::string_view rest = text.substr(colon + 1);

  absl::string_view authority, path, query, opaque_part, fragment;
  // Anything after the colon that does not start with '/' is opaque: "fd:3" gives the opaque part
  // "3", and "fd:" gives an empty opaque part with every component empty.
  if (rest.empty() || rest[0] != '/') {
    // Opaque: '?' means nothing here, and an empty fragment is accepted.
    const size_t hash = rest.find('#');
    opaque_part = rest.substr(0, hash);
    if (hash != absl::string_view::npos) fragment = rest.substr(hash + 1);
  } else {
    if (rest.size() >= 2 && rest[1] == '/') {
      rest.remove_prefix(2);
      const size_t slash = rest.find('/');
      if (slash == absl::string_view::npos) {
        return absl::InvalidArgumentError("Invalid URI (missing absolute path)");
      }
      authority = rest.substr(0, slash);
      rest.remove_prefix(slash);
    }
    const size_t hash = rest.find('#');
    size_t question = rest.find('?');
    // A '?' after the '#' belongs to the fragment: in "a:/p#f?x" the path is "/p", there is no
    // query, and the fragment is "f?x".
    if (question != absl::string_view::npos && hash != absl::string_view::npos && question > hash) {
      question = absl::string_view::npos;  // part of the fragment
    }
    // The path ends at the query if there is one, else at the fragment, else at the end, since
    // `substr` with npos takes the rest; here it always begins with '/'.
    const size_t path_end = question != absl::string_view::npos ? question : hash;
    path = rest.substr(0, path_end);
    if (question != absl::string_view::npos) {
      const size_t query_end = hash == absl::string_view::npos ? rest.size() : hash;
      // The query lies strictly between '?' and the '#' or the end: for "/p?a=1#f", question is 2
      // and hash is 6, and the length 6-2-1 gives "a=1".
      query = rest.substr(question + 1, query_end - question - 1);
      if (query.empty()) return absl::InvalidArgumentError("Invalid URI (empty query)");
    }
    if (hash != absl::string_view::npos) {
      fragment = rest.substr(hash + 1);
      if (fragment.empty()) return absl::InvalidArgumentError("Invalid URI (empty fragment)");
    }
  }

  Uri uri(scheme, authority, path, query, opaque_part, fragment);
  RETURN_IF_ERROR(uri.Initialize());
  return uri;
}

absl::Status Uri::Initialize() {
  // An opaque part is allowed only when authority, path and query are all empty, the same
  // condition `ToString` uses to print the opaque part in their place.
  if (!encoded_opaque_part_.empty() && !IsOpaque()) {
    return absl::InvalidArgumentError(
        "If path, authority, or query are present, opaque part must be empty.");
  }
  if (!encoded_opaque_part_.empty() && encoded_opaque_part_[0] == '/') {
    return absl::InvalidArgumentError("Encoded opaque part cannot begin with '/'.");
  }
  // Checks run in this order and the first failure is returned; nothing is decoded until the
  // structure and the scheme are accepted.
  RETURN_IF_ERROR(ValidateScheme(scheme_));
  ASSIGN_OR_RETURN(authority_, PercentEncoder::Decode(encoded_authority_));
  ASSIGN_OR_RETURN(fragment_, PercentEncoder::Decode(encoded_fragment_));
  ASSIGN_OR_RETURN(opaque_part_, PercentEncoder::Decode(encoded_opaque_part_));
  ASSIGN_OR_RETURN(path_segments_, ParsePathSegments(encoded_path_));
  ASSIGN_OR_RETURN(query_params_, ParseKeyValueParams(encoded_query_));
  return absl::OkStatus();
}

absl::StatusOr<std::map<std::string, std::string>> Uri::ParseKeyValueParams(
    absl::string_view encoded_query) {
  std::map<std::string, std::string> params;
  // "a=1&&b=" yields {a: "1", b: ""}, while "a" and "a=1=2" split into one and three parts and
  // fail. Splitting comes before decoding, so an escaped "%26" or "%3D" stays inside its name or
  // value.
  for (absl::string_view piece : absl::StrSplit(encoded_query, '&', absl::SkipEmpty())) {
    std::vector<absl::string_view> parts = absl::StrSplit(piece, '=');
    if (parts.size() != 2) return absl::InvalidArgumentError("Invalid name,value string.");
    ASSIGN_OR_RETURN(std::string name, PercentEncoder::Decode(parts[0]));
    ASSIGN_OR_RETURN(params[std::move(name)], PercentEncoder::Decode(parts[1]));
  }
  return params;
}

absl::StatusOr<std::vector<std::string>> Uri::ParsePathSegments(absl::string_view encoded_path) {
  std::vector<std::string> segments;
  std::vector<absl::string_view> pieces = absl::StrSplit(encoded_path, '/');
  // Splitting "" gives one empty piece, so the empty path has no segments; "/" gives two empty
  // pieces and so one empty segment.
  if (pieces.size() <= 1) return segments;
  // The first piece is the empty text before the leading '/'.
  for (size_t i = 1; i < pieces.size(); ++i) {
    // Each segment is decoded on its own after the split, so "%2F" becomes a '/' inside the
    // segment rather than a separator.
    ASSIGN_OR_RETURN(std::string segment, PercentEncoder::Decode(pieces[i]));
    segments.push_back(std::move(segment));
  }
  return segments;
}

// Because the segments are decoded, a '/' that was escaped inside a segment can no longer be told
// apart from a separator in this result.
std::string Uri::Path() const { return absl::StrCat("/", absl::StrJoin(path_segments_, "/")); }

absl::optional<std::string> Uri::GetQueryParam(const std::string& name) const {
  auto it = query_params_.find(name);
  if (it == query_params_.end()) return absl::nullopt;
  return it->second;
}

bool Uri::IsOpaque() const {
  return encoded_authority_.empty() && encoded_path_.empty() && encoded_query_.empty();
}

std::string Uri::ToString() const {
  std::string text = absl::StrCat(scheme_, ":");
  if (IsOpaque()) {
    absl::StrAppend(&text, encoded_opaque_part_);
  } else {
    // An empty authority is printed too when the path begins with "//", which would otherwise
    // read back as an authority.
    if (!encoded_authority_.empty() || absl::StartsWith(encoded_path_, "//")) {
      absl::StrAppend(&text, "//", encoded_authority_);
    }
    absl::StrAppend(&text, encoded_path_);
    if (!encoded_query_.empty()) absl::StrAppend(&text, "?", encoded_query_);
  }
  // The fragment is printed for opaque and hierarchical URIs alike, and an empty one is left out,
  // so "fd:3#" prints "fd:3" and compares equal to it.
  if (!encoded_fragment_.empty()) absl::StrAppend(&text, "#", encoded_fragment_);
  return text;
}

bool operator==(const Uri& a, const Uri& b) {
  // Decoded fields are not compared; `Initialize` derives them from the escaped ones.
  return a.scheme() == b.scheme() && a.encoded_authority() == b.encoded_authority() &&
         a.encoded_path() == b.encoded_path() && a.encoded_query() == b.encoded_query() &&
         a.encoded_opaque_part() == b.encoded_opaque_part() &&
         a.encoded_fragment() == b.encoded_fragment();
}

bool operator!=(const Uri& a, const Uri& b) { return !(a == b); }

void PrintTo(const Uri& uri, std::ostream* os) { *os << uri.ToString(); }

}  // namespace vorpex_uri
}  // namespace search_common

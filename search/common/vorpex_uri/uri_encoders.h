// The escaping of each URI component: which bytes a `Uri` (vorpex_uri.h) and a `UriBuilder`
// (vorpex_uri_builder.h) write as "%XX" in the authority, a path segment, the query and the
// fragment. Every byte not listed as kept (control bytes, space, DEL and 0x80-0xFF included) is
// escaped.
#ifndef SEARCH_COMMON_VORPEX_URI_URI_ENCODERS_H_
#define SEARCH_COMMON_VORPEX_URI_URI_ENCODERS_H_

#include "search/common/vorpex_uri/percent_encoder.h"

namespace search_common {
namespace vorpex_uri {

// Keeps ASCII letters, digits and '.'.
inline constexpr PercentEncoder kAuthorityEncoder(true, ".");

// Keeps ASCII letters, digits and - . _ ~ : @ (so '/' inside a segment is escaped).
inline constexpr PercentEncoder kPathSegmentEncoder(true, "-._~:@");

// Keeps ASCII letters and digits only.
inline constexpr PercentEncoder kQueryEncoder(true, "");

// Keeps ASCII letters, digits and - . _ ~ ! $ & ' ( ) * + , ; = : @ / ?
inline constexpr PercentEncoder kFragmentEncoder(true, "-._~!$&'()*+,;=:@/?");

}  // namespace vorpex_uri
}  // namespace search_common

#endif  // SEARCH_COMMON_VORPEX_URI_URI_ENCODERS_H_

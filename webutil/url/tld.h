// Top-level domains: the set of labels of the root zone (lower case, ASCII form) compiled into the
// library from the public suffix list, and the top-level domain of a host name.
//
//   webutil_url::IsTLD("com")                        // true
//   webutil_url::ExtractTLD("x.Example.COM.")        // "com"
//   webutil_url::ExtractTLD("1.2.3.4")               // ""
//
// The set is built once, on first use, and never freed; all functions are thread-safe. Host names
// are outside text: nothing here fails other than by an empty answer.
#ifndef WEBUTIL_URL_TLD_H_
#define WEBUTIL_URL_TLD_H_

#include <string>

#include "absl/strings/string_view.h"

namespace webutil_url {

// True when `label` is a known top-level domain: exact and case-sensitive (callers lower-case
// first).
bool IsTLD(absl::string_view label);

// The top-level domain of `host` in ASCII form, or "" when the host has none that is known (also
// for numeric addresses and for hosts that do not convert to ASCII). A port and one trailing dot
// are ignored; Unicode labels count by their ASCII form.
std::string ExtractTLD(absl::string_view host);

}  // namespace webutil_url

#endif  // WEBUTIL_URL_TLD_H_

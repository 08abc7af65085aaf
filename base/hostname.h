// The machine's host name, read once and kept for the life of the process. A name in the
// production domain loses its domain suffix.
#ifndef BASE_HOSTNAME_H_
#define BASE_HOSTNAME_H_

#include <string>

#include "absl/strings/string_view.h"

namespace base {

absl::string_view Hostname();

namespace hostname_internal {
// The production-domain suffix that `TrimProdHostname` removes (16 characters, leading dot).
inline constexpr char kProdDomainSuffix[] = ".prod.nvo.local.";
// Cuts `*name` at its first dot when everything from that dot on is the production suffix.
void TrimProdHostname(std::string* name);
}  // namespace hostname_internal

}  // namespace base

// The same text as `base::Hostname()`, NUL-terminated.
const char* Hostname();

#endif  // BASE_HOSTNAME_H_

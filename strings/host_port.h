// Text forms of network endpoints: "host:port" with bracketed IPv6 literals, lists of endpoints,
// and IPv4 ranges written with '*' wildcards, as "low-high" or with a prefix length.
//
//   absl::string_view host;
//   uint16_t port;
//   if (NUVIOx_strings::ParseHostOptionalPort("[::1]:8080", 443, &host, &port)) ...  // "::1", 8080
//
// Every parser answers false (or 0) on malformed text and leaves its outputs unspecified then,
// except where a function says otherwise. Thread-safe: no shared state.
#ifndef STRINGS_HOST_PORT_H_
#define STRINGS_HOST_PORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace NUVIOx_strings {

// An endpoint of a list; `host` is owned by the pair (strdup, freed by HostPortPairVectorClear).
struct HostPortPair {
  char* host;
  uint16_t port;
};

// Reads a host with an optional ":port". A host holding ':' must be bracketed when it carries a
// port ("[::1]:80"); a bracketed host must hold ':'. Without a port the default is used, which must
// lie in 0 to 65535. On success `*host` views into `text`.
bool ParseHostOptionalPort(absl::string_view text, int default_port, absl::string_view* host,
                           uint16_t* port);
// The same, copying the host into `*host` on success only.
bool ParseHostOptionalPortString(absl::string_view text, int default_port, std::string* host,
                                 uint16_t* port);

// The host as it is written before a port: an IPv6 literal is bracketed.
std::string HostOnlyString(absl::string_view host);
// host ":" port, with the host as HostOnlyString writes it.
std::string HostPortString(absl::string_view host, uint16_t port);

// Reads endpoints separated by spaces, tabs, newlines or ','; each must carry its port. Returns
// their number, 0 on the first bad entry (after freeing and clearing what was appended). `pairs`
// may be null to count only.
int ParseHostPortList(const char* text, std::vector<HostPortPair>* pairs);
// Frees every host and empties the vector; null is ignored.
void HostPortPairVectorClear(std::vector<HostPortPair>* pairs);

// Reads a dotted quad into a host-order address (first part in the top byte). A part "*" takes
// `wildcard`; parts above 255 are lowered to 255; one trailing '.' is accepted.
bool ParseIpQuarduple(absl::string_view text, uint32_t wildcard, uint32_t* address);
// Reads "low-high", "address/prefix" (prefix 8 to 32) or a quad with wildcards into an inclusive
// range.
bool ParseIpRange(absl::string_view text, uint32_t* low, uint32_t* high);

}  // namespace NUVIOx_strings

#endif  // STRINGS_HOST_PORT_H_

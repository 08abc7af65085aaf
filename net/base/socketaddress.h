// Socket addresses: `net_base::SocketAddress`, an IP address (see ipaddress.h) plus a port, with
// its text and packed forms, ordering, hashing and conversion to and from the platform's socket
// address structures.
//
//   net_base::SocketAddress peer(net_base::StringToIPAddressOrDie("::1"), 80);
//   peer.ToString();                       // "[::1]:80"
//   sockaddr_storage storage;
//   socklen_t length;
//   net_base::SocketAddressToFamily(AF_INET6, peer, &storage, &length);   // length 28
//
// Packed form: the packed address (4 or 16 bytes, scope dropped), then the port as 2 bytes,
// big-endian.
//
// Misuse is logged and answered with a neutral value; only `generic_address()` of the empty
// socket address stops the process. Values are immutable and thread-safe.
#ifndef NET_BASE_SOCKETADDRESS_H_
#define NET_BASE_SOCKETADDRESS_H_

#include <sys/socket.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "net/base/ipaddress.h"

namespace net_base {

class SocketAddress {
 public:
  // The empty socket address.
  SocketAddress() : port_(0) {}
  SocketAddress(const IPAddress& host, uint16_t port) : host_(host), port_(port) {}
  // From a `sockaddr_in` or `sockaddr_in6` (read by its family field; the caller provides a
  // structure of that family's size). An AF_INET6 scope id that cannot be stored is logged and
  // dropped; AF_UNSPEC gives the empty socket address, and other families log an error and give
  // the empty socket address too.
  explicit SocketAddress(const sockaddr& address);

  const IPAddress& host() const { return host_; }
  // The port in host order; logs an error on the empty socket address.
  uint16_t port() const;

  // "a.b.c.d:port" or "[ipv6]:port"; the empty socket address logs an error and gives "".
  std::string ToString() const;
  // As `ToString`, with "%scope" inside the brackets when the scope id is non-zero.
  std::string ToStringWithScopeId() const;
  // The packed form; "" for the empty socket address.
  std::string ToPackedString() const;

  // The address as a `sockaddr_storage` of its own family. Fatal on the empty socket address.
  sockaddr_storage generic_address() const;

  friend bool operator==(const SocketAddress& a, const SocketAddress& b) {
    return a.host_ == b.host_ && a.port_ == b.port_;
  }
  friend bool operator!=(const SocketAddress& a, const SocketAddress& b) { return !(a == b); }

 private:
  IPAddress host_;
  uint16_t port_;
};

// Empty first; then by address, then by port.
bool operator<(const SocketAddress& a, const SocketAddress& b);
// Stable within a process only: never store it.
uint32_t HashSocketAddress(const SocketAddress& address);
template <typename H>
H AbslHashValue(H state, const SocketAddress& address) {
  return H::combine(std::move(state), HashSocketAddress(address));
}
// `ToString()`, or "<uninitialized SocketAddress>".
std::ostream& operator<<(std::ostream& out, const SocketAddress& address);

// 6 or 18 bytes: the packed address, then the big-endian port. Other lengths are refused.
bool PackedStringToSocketAddress(absl::string_view bytes, SocketAddress* out);

// "a.b.c.d:port" or "[ipv6]:port": the port is required, and the text is bracketed exactly when
// the address is IPv6. False (and `*out` unchanged) on any other text.
bool StringToSocketAddress(absl::string_view text, SocketAddress* out);
// The same with the port optional ("[::1]", "1.2.3.4" take `default_port`); a bare IPv6 literal
// is still refused.
bool StringToSocketAddressWithDefaultPort(absl::string_view text, uint16_t default_port,
                                          SocketAddress* out);
// As `StringToSocketAddress`, with an optional "%scope" on an IPv6 host (a number or an interface
// name). InvalidArgument for a bad or missing port, or when brackets and family disagree; the
// host's parse error as it is.
absl::StatusOr<SocketAddress> StringToSocketAddressWithOptionalScope(absl::string_view text);

// Flags: "" is the empty socket address; other text is read by
// `StringToSocketAddressWithOptionalScope`, and a bad text leaves the flag empty and fails.
bool AbslParseFlag(absl::string_view text, SocketAddress* address, std::string* error);
// "" for the empty socket address, `ToStringWithScopeId()` otherwise.
std::string AbslUnparseFlag(const SocketAddress& address);

// Fills `*out` (zeroed first) and `*length` with `address` converted to `family` (AF_UNSPEC: its
// own). IPv4 converts to AF_INET6 as its mapped address; IPv6 converts to AF_INET only when it is
// ::. Any other combination, the empty address included, logs a warning, sets the family field to
// 255 and `*length` to 0, and returns false.
bool SocketAddressToFamily(int family, const SocketAddress& address, sockaddr_storage* out,
                           socklen_t* length);
// As `SocketAddressToFamily`, but 0.0.0.0 converted to AF_INET6 becomes :: (what binding to every
// address of an IPv6 socket needs) rather than ::ffff:0.0.0.0.
bool SocketAddressToFamilyForBind(int family, const SocketAddress& address, sockaddr_storage* out,
                                  socklen_t* length);

}  // namespace net_base

namespace __gnu_cxx {
template <>
struct hash<net_base::SocketAddress> {
  size_t operator()(const net_base::SocketAddress& address) const {
    return net_base::HashSocketAddress(address);
  }
};
}  // namespace __gnu_cxx

namespace std {
template <>
struct hash<net_base::SocketAddress> {
  size_t operator()(const net_base::SocketAddress& address) const {
    return net_base::HashSocketAddress(address);
  }
};
}  // namespace std

#endif  // NET_BASE_SOCKETADDRESS_H_

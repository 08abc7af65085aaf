/*
 * Implements SocketAddress, an IP address plus a host-order port, with conversions to and from
 * platform sockaddr structures, text, a packed byte form and flag text. The empty socket address
 * is one whose host has family AF_UNSPEC. Most members check for it first, log, and return a
 * neutral value, while generic_address stops the process. Both text parsers that return bool share
 * one routine that splits off the port and checks that brackets appear exactly for IPv6.
 * Conversion to sockaddr goes through SocketAddressToFamily, which the bind variant and
 * generic_address both call.
 */
#include "net/base/socketaddress.h"

#include <arpa/inet.h>

#include <cstring>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "strings/host_port.h"

namespace net_base {
namespace {

// Passed to HashMix when the port is folded into the host's hash.
constexpr uint32_t kGoldenRatio = 0x9e3779b9u;

// The family field value that marks a failed conversion.
constexpr int kInvalidFamily = 255;

}  // namespace

// memcpy reads the full size of the family's own structure, so the referenced storage must be at
// least that large. Copying avoids reading a sockaddr through a different struct type.
SocketAddress::SocketAddress(const sockaddr& address) : port_(0) {
  switch (address.sa_family) {
    case AF_INET: {
      sockaddr_in ipv4;
      std::memcpy(&ipv4, &address, sizeof(ipv4));
      host_ = IPAddress(ipv4.sin_addr);
      // The structure holds the port in network order, and port_ keeps it in host order.
      port_ = ntohs(ipv4.sin_port);
      break;
    }
    case AF_INET6: {
      sockaddr_in6 ipv6;
      std::memcpy(&ipv6, &address, sizeof(ipv6));
      absl::StatusOr<IPAddress> host = MakeIPAddressWithScopeId(ipv6.sin6_addr, ipv6.sin6_scope_id);
      if (host.ok()) {
        host_ = *host;
      } else {
        LOG(WARNING) << host.status() << "; possibly uninitialized sockaddr?";
        // Falls back to scope 0, so the address and port survive when the scope is rejected.
        host_ = IPAddress(ipv6.sin6_addr, 0);
      }
      port_ = ntohs(ipv6.sin6_port);
      break;
    }
    // AF_UNSPEC leaves host_ default, giving the empty socket address; unknown families log an
    // error and give the same result.
    case AF_UNSPEC:
      break;
    default:
      LOG(ERROR) << "Unknown address family " << address.sa_family;
  }
}

// The empty address still returns port_ after logging.
uint16_t SocketAddress::port() const {
  if (host_.address_family() == AF_UNSPEC) {
    LOG(ERROR) << "Trying to take port() of an empty SocketAddress";
  }
  return port_;
}

// IPv6 is bracketed so the port's colon stands apart from the address's own colons, as in
// [::1]:443; the scope id is not printed.
std::string SocketAddress::ToString() const {
  if (host_.address_family() == AF_UNSPEC) {
    LOG(ERROR) << "Calling ToString() on an empty SocketAddress";
    return "";
  }
  if (host_.address_family() == AF_INET6) return absl::StrCat("[", host_.ToString(), "]:", port_);
  return absl::StrCat(host_.ToString(), ":", port_);
}

std::string SocketAddress::ToStringWithScopeId() const {
  if (host_.address_family() == AF_UNSPEC) {
    LOG(ERROR) << "Calling ToStringWithScopeId() on an empty SocketAddress";
    return "";
  }
  if (host_.address_family() == AF_INET6) {
    return absl::StrCat("[", IPAddressToStringWithScopeId(host_), "]:", port_);
  }
  return absl::StrCat(host_.ToString(), ":", port_);
}

// The port is appended high byte first, so port 80 adds 0x00 then 0x50. An empty packed host means
// the empty address, and no port bytes are added.
std::string SocketAddress::ToPackedString() const {
  std::string packed = host_.ToPackedString();
  if (packed.empty()) return packed;
  packed.push_back(static_cast<char>(port_ >> 8));
  packed.push_back(static_cast<char>(port_ & 0xff));
  return packed;
}

// Asks for the address's own family, a conversion that fails for the empty address; the CHECK
// makes that failure fatal.
sockaddr_storage SocketAddress::generic_address() const {
  sockaddr_storage ret;
  socklen_t size;
  CHECK(SocketAddressToFamily(AF_UNSPEC, *this, &ret, &size))
      << "Called generic_address() on " << *this;
  return ret;
}

// The empty address sorts before every other and is not less than itself. Otherwise host order
// decides, and the port only breaks ties.
bool operator<(const SocketAddress& a, const SocketAddress& b) {
  const bool a_empty = a.host().address_family() == AF_UNSPEC;
  const bool b_empty = b.host().address_family() == AF_UNSPEC;
  if (a_empty || b_empty) return a_empty && !b_empty;
  if (a.host() != b.host()) return a.host() < b.host();
  return a.port() < b.port();
}

// The empty address skips the port, so it hashes exactly as its host does and never calls port(),
// which would log.
uint32_t HashSocketAddress(const SocketAddress& address) {
  const uint32_t host_hash = HashIPAddress(address.host());
  if (address.host().address_family() == AF_UNSPEC) return host_hash;
  return ipaddress_internal::HashMix(host_hash, address.port(), kGoldenRatio);
}

std::ostream& operator<<(std::ostream& out, const SocketAddress& address) {
  if (address.host().address_family() == AF_UNSPEC) return out << "<uninitialized SocketAddress>";
  return out << address.ToString();
}

// The last two bytes are the port and the rest must parse as a packed address, so 6 bytes give
// IPv4 and 18 give IPv6. A null out only validates.
bool PackedStringToSocketAddress(absl::string_view bytes, SocketAddress* out) {
  if (bytes.size() < 2) return false;
  IPAddress host;
  if (!PackedStringToIPAddress(bytes.substr(0, bytes.size() - 2), &host)) return false;
  // Bytes are cast to uint8_t before shifting, so a high byte such as 0xab is not sign-extended
  // through char.
  const uint16_t port = static_cast<uint16_t>(static_cast<uint8_t>(bytes[bytes.size() - 2]) << 8 |
                                              static_cast<uint8_t>(bytes[bytes.size() - 1]));
  if (out != nullptr) *out = SocketAddress(host, port);
  return true;
}

// Zeroing first leaves fields such as sin6_flowinfo and the padding at zero whatever the outcome.
bool SocketAddressToFamily(int family, const SocketAddress& address, sockaddr_storage* out,
                           socklen_t* length) {
  std::memset(out, 0, sizeof(*out));
  const IPAddress& host = address.host();
  const int source = host.address_family();
  if (family == AF_UNSPEC) family = source;
  if (family == AF_INET6 && (source == AF_INET || source == AF_INET6)) {
    sockaddr_in6* ipv6 = reinterpret_cast<sockaddr_in6*>(out);
    ipv6->sin6_family = AF_INET6;
    ipv6->sin6_port = htons(address.port());
    ipv6->sin6_addr = DualstackIPAddress(host).ipv6_address();
    ipv6->sin6_scope_id = host.scope_id();
    *length = sizeof(sockaddr_in6);
    return true;
  }
  if (family == AF_INET && (source == AF_INET || host == IPAddress::Any6())) {
    sockaddr_in* ipv4 = reinterpret_cast<sockaddr_in*>(out);
    ipv4->sin_family = AF_INET;
    ipv4->sin_port = htons(address.port());
    ipv4->sin_addr = source == AF_INET ? host.ipv4_address() : IPAddress::Any4().ipv4_address();
    *length = sizeof(sockaddr_in);
    return true;
  }
  LOG(WARNING) << "Can't convert address family " << source << " to " << family;
  // On failure the structure is left with kInvalidFamily and length 0 rather than a zeroed
  // AF_UNSPEC family.
  out->ss_family = kInvalidFamily;
  *length = 0;
  return false;
}

bool SocketAddressToFamilyForBind(int family, const SocketAddress& address, sockaddr_storage* out,
                                  socklen_t* length) {
  if (family == AF_INET6 && address.host() == IPAddress::Any4()) {
    return SocketAddressToFamily(family, SocketAddress(IPAddress::Any6(), address.port()), out, length);
  }
  return SocketAddressToFamily(family, address, out, length);
}

namespace {

// Splits `text` into host and port and reads the host; the text must be bracketed exactly when
// the address is IPv6.
bool ParseSocketAddress(absl::string_view text, int default_port, SocketAddress* out) {
  absl::string_view host;
  uint16_t port = 0;
  // A default_port of -1 makes a port mandatory in the text; any other value is used when the text
  // has none.
  if (!NUVIOx_strings::ParseHostOptionalPort(text, default_port, &host, &port)) return false;
  IPAddress address;
  if (!StringToIPAddress(host, &address)) return false;
  // Bracketing is judged by the first character of the whole text, not by the host part.
  const bool bracketed = !text.empty() && text.front() == '[';
  if (bracketed != (address.address_family() == AF_INET6)) return false;
  *out = SocketAddress(address, port);
  return true;
}

}  // namespace

// Passing -1 as the default port makes the port required.
bool StringToSocketAddress(absl::string_view text, SocketAddress* out) {
  return ParseSocketAddress(text, -1, out);
}

bool StringToSocketAddressWithDefaultPort(absl::string_view text, uint16_t default_port,
                                          SocketAddress* out) {
  return ParseSocketAddress(text, default_port, out);
}

// The same split with the port required, but the host may carry %scope. Failures come back as
// statuses, and the host parser's own status is passed through unchanged.
absl::StatusOr<SocketAddress> StringToSocketAddressWithOptionalScope(absl::string_view text) {
  absl::string_view host;
  uint16_t port = 0;
  if (!NUVIOx_strings::ParseHostOptionalPort(text, -1, &host, &port)) {
    return absl::InvalidArgumentError("bad port in socket string literal");
  }
  absl::StatusOr<IPAddress> address = StringToIPAddressWithOptionalScope(host);
  if (!address.ok()) return address.status();
  const bool bracketed = !text.empty() && text.front() == '[';
  if (bracketed != (address->address_family() == AF_INET6)) {
    return absl::InvalidArgumentError(
        "bad IP string literal: braces can only be used for IPv6 addresses");
  }
  return SocketAddress(*address, port);
}

// A bad text clears the flag to the empty address and also reports the status message.
bool AbslParseFlag(absl::string_view text, SocketAddress* address, std::string* error) {
  if (text.empty()) {
    *address = SocketAddress();
    return true;
  }
  absl::StatusOr<SocketAddress> parsed = StringToSocketAddressWithOptionalScope(text);
  if (!parsed.ok()) {
    *address = SocketAddress();
    *error = std::string(parsed.status().message());
    return false;
  }
  *address = *parsed;
  return true;
}

// Uses the scoped form, so the text parses back to the same address through AbslParseFlag.
std::string AbslUnparseFlag(const SocketAddress& address) {
  if (address.host().address_family() == AF_UNSPEC) return std::string();
  return address.ToStringWithScopeId();
}

}  // namespace net_base

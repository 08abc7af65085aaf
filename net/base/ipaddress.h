// IPv4 and IPv6 addresses: the value type `net_base::IPAddress`, its text, packed, URI and
// reverse-DNS forms, the numeric parsers, classification of special addresses, coercion between
// the families, ordering, hashing and command-line flag glue.
//
//   net_base::IPAddress ip;
//   if (net_base::StringToIPAddress("fe80::1", &ip)) LOG(INFO) << ip;   // fe80::1
//   absl::StatusOr<net_base::IPAddress> zoned =
//       net_base::StringToIPAddressWithOptionalScope("fe80::1%lo");     // scope = index of "lo"
//
// Scope ids. A link-local IPv6 address may carry a scope (zone) id, which is stored inside the 16
// address bytes: only addresses whose first group is fe80 or ff02 and whose second group is 0
// ("compact-scope capable") can hold one, in bytes 4 to 7 (big-endian). So fe80::1 with scope 5 is
// stored as fe80:0:0:5::1, and, conversely, the text fe80:0:0:5::1 parses as fe80::1 (the
// constructor overwrites bytes 4 to 7). Printing, packing and arithmetic use the scope-free
// address (`ipv6_address()`); equality, ordering and hashing see the scope.
//
// Misuse (accessors of the wrong family, printing the empty address) is logged at error severity
// and answered with a neutral value. Only the accessors named below stop the process when called on
// the empty address. Parsers never stop the process: text holding a NUL byte or any other malformed
// input is refused with false or an InvalidArgument status.
//
// Values are immutable once built and safe to share between threads; every function here is
// thread-safe.
#ifndef NET_BASE_IPADDRESS_H_
#define NET_BASE_IPADDRESS_H_

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <backward/hash_fun.h>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "absl/numeric/int128.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"

namespace net_base {

// One IPv4 or IPv6 address, or the empty address (family AF_UNSPEC, the default).
class IPAddress {
 public:
  // The empty address.
  IPAddress() : address_{}, address_family_(AF_UNSPEC) {}

  explicit IPAddress(const in_addr& address);

  // An IPv6 address. `scope_id` is stored only when the address uses scopes (link-local unicast
  // fe80::/10 or link-local-scope multicast) and can store one compactly (fe80:0::/32, ff02:0::/32);
  // it is ignored silently for addresses that do not use scopes, and dropped with the warning
  // "Discarding scope_id; cannot be compactly stored." for scope-using ones that cannot store it.
  // For a compact-scope capable address bytes 4 to 7 are always overwritten, also with scope 0.
  explicit IPAddress(const in6_addr& address, uint32_t scope_id = 0);

  static IPAddress Any4();       // 0.0.0.0
  static IPAddress Loopback4();  // 127.0.0.1
  static IPAddress Any6();       // ::
  static IPAddress Loopback6();  // ::1

  // AF_UNSPEC, AF_INET or AF_INET6.
  int address_family() const { return address_family_; }

  // The IPv4 address. On an IPv6 address logs an error and returns the coerced IPv4 address
  // (`GetCoercedIPv4Address`). Fatal on the empty address.
  in_addr ipv4_address() const;

  // The IPv6 address without its scope. On an IPv4 address logs an error and returns the mapped
  // address ::ffff:a.b.c.d. Fatal on the empty address.
  in6_addr ipv6_address() const;

  // The scope id of a compact-scope capable IPv6 address; 0 for every other address.
  uint32_t scope_id() const;

  // The text form, without the scope: dotted decimal for IPv4; for IPv6 lower-case groups without
  // leading zeros, the first longest run of two or more zero groups written as "::", and the forms
  // ::a.b.c.d and ::ffff:a.b.c.d for compatible and mapped IPv4 addresses. The empty address logs
  // an error and gives "".
  std::string ToString() const;

  // Writes the text form and a NUL into `buf`, which holds at least kMaxTextSize bytes, and returns
  // the position of the NUL. Allocates nothing.
  static constexpr size_t kMaxTextSize = 46;
  char* ToCharBuf(char* buf) const;

  // The packed form: 4 bytes for IPv4, the 16 scope-free bytes for IPv6 (a scope is dropped).
  // The empty address logs an error and gives "".
  std::string ToPackedString() const;

  friend bool operator==(const IPAddress& a, const IPAddress& b);
  friend bool operator<(const IPAddress& a, const IPAddress& b);
  // Stable within a process only: never store it.
  friend uint32_t HashIPAddress(const IPAddress& ip);

 private:
  // The 16 address bytes as stored, scope included (only the first 4 mean anything for IPv4).
  const uint8_t* bytes() const { return address_.s6_addr; }
  // True for an IPv6 address of fe80:0::/32 or ff02:0::/32.
  bool IsCompactScopeCapable() const;
  // The stored bytes with bytes 4 to 7 cleared when the address is compact-scope capable.
  in6_addr ScopeFreeAddress() const;

  in6_addr address_;
  uint16_t address_family_;
};

bool operator==(const IPAddress& a, const IPAddress& b);
// Empty first, then IPv4, then IPv6; within IPv6 by scope-free address, then by scope id.
bool operator<(const IPAddress& a, const IPAddress& b);
uint32_t HashIPAddress(const IPAddress& ip);
bool operator!=(const IPAddress& a, const IPAddress& b);
bool operator>(const IPAddress& a, const IPAddress& b);
bool operator<=(const IPAddress& a, const IPAddress& b);
bool operator>=(const IPAddress& a, const IPAddress& b);

// The text form; "<uninitialized IPAddress>" for the empty address.
std::ostream& operator<<(std::ostream& out, const IPAddress& ip);
template <typename Sink>
void AbslStringify(Sink& sink, const IPAddress& ip);

// Abseil hashing; consistent with equality.
template <typename H>
H AbslHashValue(H state, const IPAddress& ip) {
  return H::combine(std::move(state), HashIPAddress(ip));
}

IPAddress HostUInt32ToIPAddress(uint32_t address);
// An IPv6 address from its host-order value (built with scope 0).
IPAddress UInt128ToIPAddress(absl::uint128 address);

// The network addresses of two /64 prefixes of the operator's own internal network whose
// addresses count as loopback: fd6e:766f:0:1::/64 (`ula_ipv6_loopback_range`, loopback for
// `IsLoopbackIPAddress` and `IsMachineLoopbackIPAddress`) and fd6e:766f:0:2::/64
// (`ula_ipv6_machine_range`, loopback only for `IsMachineLoopbackIPAddress`). Only their upper
// 64 bits take part in the tests.
const IPAddress& ula_ipv6_loopback_range();
const IPAddress& ula_ipv6_machine_range();

// ----- Classification and embedded IPv4 addresses. Outputs may be null; they are written only
// when the function returns true.

// 0.0.0.0 or ::. The empty address logs an error and is false.
bool IsAnyIPAddress(const IPAddress& ip);
// IPv4 224.0.0.0/4.
bool IsV4MulticastIPAddress(const IPAddress& ip);
// Only 127.0.0.1 and ::1 (and ::ffff:127.0.0.1).
bool IsCanonicalLoopbackIPAddress(const IPAddress& ip);
// 127.0.0.0/8, ::1, `ula_ipv6_loopback_range` and their IPv4-mapped forms.
bool IsLoopbackIPAddress(const IPAddress& ip);
// As `IsLoopbackIPAddress`, and also `ula_ipv6_machine_range`.
bool IsMachineLoopbackIPAddress(const IPAddress& ip);

// ::a.b.c.d with a.b.c.d above 0.0.0.1.
bool GetCompatIPv4Address(const IPAddress& ip, IPAddress* ipv4);
// ::ffff:a.b.c.d.
bool GetMappedIPv4Address(const IPAddress& ip, IPAddress* ipv4);
// 2002:aabb:ccdd::/48 gives a.b.c.d (bytes 2 to 5).
bool Get6to4IPv4Address(const IPAddress& ip, IPAddress* ipv4);
// An ISATAP interface identifier (::0:5efe:a.b.c.d with the u/g bits free) outside Teredo.
bool GetIsatapIPv4Address(const IPAddress& ip, IPAddress* ipv4);
// 2001:0::/32: the server (bytes 4 to 7), flags (bytes 8-9), port and client (both inverted).
bool GetTeredoInfo(const IPAddress& ip, IPAddress* server, uint16_t* flags, uint16_t* port,
                   IPAddress* client);
// The first of the compatible, mapped, 6to4 and Teredo client addresses that matches.
bool GetEmbeddedIPv4ClientAddress(const IPAddress& ip, IPAddress* ipv4);

// The embedded IPv4 address of an IPv4-mapped address; any other address unchanged.
IPAddress NormalizeIPAddress(const IPAddress& ip);
// IPv6 unchanged; IPv4 a.b.c.d becomes ::ffff:a.b.c.d. Fatal on the empty address.
IPAddress DualstackIPAddress(const IPAddress& ip);

// A stable IPv4 stand-in for any address: IPv4 unchanged; :: gives 0.0.0.0, ::1 127.0.0.1 and
// ::ffff:a.b.c.d a.b.c.d; any other IPv6 address a hash of its embedded IPv4 client address (or
// else its /64 prefix) in 224.0.0.0/3, never 255.255.255.255. Fatal on the empty address.
IPAddress GetCoercedIPv4Address(const IPAddress& ip);

// "unspecified", "IPv4", "IPv6" or "unknown".
std::string AddressFamilyToString(int family);

// A uniformly chosen element; the empty address (and an error log) for an empty list.
IPAddress ChooseRandomIPAddress(absl::Span<const IPAddress> addresses);
// A uniformly chosen entry of `host->h_addr_list`, read by `host->h_addrtype`.
IPAddress ChooseRandomAddress(const hostent* host);

// ----- Parsing. The bool parsers write `*out` (which may be null) only on success.

// The numeric IPv4 or IPv6 text. A null C string, and text holding a NUL byte, are refused.
// Allocates nothing for texts of up to 46 bytes.
bool StringToIPAddress(const char* text, IPAddress* out);
bool StringToIPAddress(absl::string_view text, IPAddress* out);
// Fatal on text that does not parse; for constants in code only, never for outside text.
IPAddress StringToIPAddressOrDie(const char* text);
IPAddress StringToIPAddressOrDie(absl::string_view text);

// An address with an optional "%zone" suffix (an interface name or number), resolved numerically
// by the platform resolver (never a DNS query). Errors: InvalidArgument "bad IP string literal"
// when text without "%" does not parse, "missing zone_id" for a trailing "%", the scope errors of
// `MakeIPAddressWithScopeId`, and the resolver's errors (for example NotFound "EAI_NONAME: ...").
absl::StatusOr<IPAddress> StringToIPAddressWithOptionalScope(absl::string_view text);

// An IPv6 address with a scope id. A non-zero scope fails with InvalidArgument "address does not
// use scope_ids" (not link-local), "address cannot use compact scope_ids" (not fe80:0::/32 or
// ff02:0::/32) or "address cannot safely compact scope_id" (bytes 4 to 7 already set).
absl::StatusOr<IPAddress> MakeIPAddressWithScopeId(const in6_addr& address, uint32_t scope_id);
// As above with the index of the named interface; InvalidArgument "bad interface: " + name when
// there is no such interface.
absl::StatusOr<IPAddress> MakeIPAddressWithScopeId(const in6_addr& address,
                                                   absl::string_view interface_name);

// 4 bytes give IPv4, 16 bytes IPv6; other lengths are refused.
bool PackedStringToIPAddress(absl::string_view bytes, IPAddress* out);
// Exactly 32 hexadecimal digits (either case), most significant first.
bool ColonlessHexToIPv6Address(absl::string_view text, IPAddress* out);
// A reverse-DNS name ("4.3.2.1.in-addr.arpa" or the 32-nibble ".ip6.arpa" form), with or without
// one trailing ".".
bool PTRStringToIPAddress(absl::string_view text, IPAddress* out);

// ----- Other printed forms.

// The text form, then "%" and the decimal scope id when it is non-zero.
std::string IPAddressToStringWithScopeId(const IPAddress& ip);
// As above with the interface name in place of the number when the interface exists.
std::string IPAddressToStringWithInterfaceName(const IPAddress& ip);
// "[" text "]" for IPv6, the text otherwise; no scope.
std::string IPAddressToURIString(const IPAddress& ip);
// "d.c.b.a.in-addr.arpa" or the 32 nibbles of the scope-free address, least significant first,
// then "ip6.arpa". The empty address logs an error and gives "unspecified.arpa".
std::string IPAddressToPTRString(const IPAddress& ip);

// ----- Flags. An empty text is the empty address; the list form splits at "," and keeps empty
// pieces as empty addresses. A bad text (or piece) makes the parse fail; the list keeps the pieces
// before it.
using IPAddressList = std::vector<IPAddress>;
bool AbslParseFlag(absl::string_view text, IPAddress* ip, std::string* error);
std::string AbslUnparseFlag(const IPAddress& ip);
bool AbslParseFlag(absl::string_view text, IPAddressList* list, std::string* error);
std::string AbslUnparseFlag(const IPAddressList& list);

namespace ipaddress_internal {

// Bob Jenkins' 32-bit mix of three words; the hashes of addresses, ranges and socket addresses
// are built from it.
uint32_t HashMix(uint32_t a, uint32_t b, uint32_t c);

// Link-local unicast (fe80::/10) or link-local-scope multicast: the addresses that may carry a
// scope id.
bool UsesScopeId(const in6_addr& address);
// fe80:0::/32 or ff02:0::/32: the addresses that can store a scope id in bytes 4 to 7.
bool IsCompactScopeCapable(const in6_addr& address);

}  // namespace ipaddress_internal

template <typename Sink>
void AbslStringify(Sink& sink, const IPAddress& ip) {
  if (ip.address_family() == AF_UNSPEC) {
    sink.Append("<uninitialized IPAddress>");
  } else {
    char buf[IPAddress::kMaxTextSize];
    sink.Append(absl::string_view(buf, ip.ToCharBuf(buf) - buf));
  }
}

}  // namespace net_base

namespace __gnu_cxx {
template <>
struct hash<net_base::IPAddress> {
  size_t operator()(const net_base::IPAddress& ip) const { return net_base::HashIPAddress(ip); }
};
}  // namespace __gnu_cxx

namespace std {
template <>
struct hash<net_base::IPAddress> {
  size_t operator()(const net_base::IPAddress& ip) const { return net_base::HashIPAddress(ip); }
};
}  // namespace std

#endif  // NET_BASE_IPADDRESS_H_

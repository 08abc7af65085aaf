// CIDR blocks: `net_base::IPRange`, an address plus a prefix length, with its text and packed
// forms, prefix arithmetic (indexing, adding to addresses, random choice), covering an address
// interval by ranges, range subtraction, netmask conversions and the 6to4 mapping.
//
//   net_base::IPRange range;
//   if (net_base::StringToIPRange("10.0.0.0/8", &range)) {
//     net_base::IsWithinSubnet(range, net_base::StringToIPAddressOrDie("10.1.2.3"));  // true
//   }
//
// Invariant: the stored address is the network address (no bits set after the prefix) and the
// length is at most 32 or 128. An IPv6 range may carry a compact scope id (see ipaddress.h), which
// every arithmetic step carries over to the addresses it produces. The empty range has the empty
// address and length -1.
//
// Packed form: one byte holding the length (plus 200 for IPv4: 0-128 is IPv6, 200-232 IPv4), then
// the first ceil(length / 8) bytes of the network address without trailing zero bytes; 10.0.0.0/8
// packs to 208, 10 and ::/0 to the single byte 0.
//
// Misuse is logged and answered with a neutral value; parsers refuse bad text and bytes with false
// and never stop the process. Values are immutable and thread-safe.
#ifndef NET_BASE_IPRANGE_H_
#define NET_BASE_IPRANGE_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "absl/numeric/int128.h"
#include "absl/strings/string_view.h"
#include "net/base/ipaddress.h"

namespace net_base {

class IPRange {
 public:
  // The empty range.
  IPRange() : length_(-1) {}
  // The single-address range (/32 or /128) of `host`; the empty range for the empty address.
  explicit IPRange(const IPAddress& host);
  // `address` truncated to `length` (see `ipaddress_internal::TruncateIPAndLength`): a length
  // beyond the family's is clamped, a negative one gives the empty range.
  IPRange(const IPAddress& address, int length);

  // The network address; `host()` is the same.
  const IPAddress& network_address() const { return address_; }
  const IPAddress& host() const { return address_; }
  int length() const { return length_; }
  // The address with every bit after the prefix set, keeping the scope. The empty range logs an
  // error and gives the empty address.
  IPAddress broadcast_address() const;

  // "address/length", without the scope.
  std::string ToString() const;
  // The packed form; "" (and an error log) for the empty range.
  std::string ToPackedString() const;

  friend bool operator==(const IPRange& a, const IPRange& b) {
    return a.length_ == b.length_ && a.address_ == b.address_;
  }
  friend bool operator!=(const IPRange& a, const IPRange& b) { return !(a == b); }

 private:
  IPAddress address_;
  int16_t length_;
};

// Empty first; equal addresses order by length, others by address.
bool operator<(const IPRange& a, const IPRange& b);
// Stable within a process only: never store it.
uint32_t HashIPRange(const IPRange& range);
template <typename H>
H AbslHashValue(H state, const IPRange& range) {
  return H::combine(std::move(state), HashIPRange(range));
}
// The text form; "<uninitialized IPRange>" for the empty range.
std::ostream& operator<<(std::ostream& out, const IPRange& range);

// 32 for IPv4 and 128 for IPv6; -1 (with an error log) for any other family.
int IPAddressLength(const IPAddress& ip);

// "address", "address/length" or, for IPv4, "address/dotted.netmask". The length may have leading
// zeros. `StringToIPRange` refuses an address with bits set after the prefix;
// `StringToIPRangeAndTruncate` clears them. `*out` (which may be null) is written only on success.
bool StringToIPRange(absl::string_view text, IPRange* out);
bool StringToIPRangeAndTruncate(absl::string_view text, IPRange* out);

// The packed form back to a range; refuses empty input, bad length bytes (logging the value),
// more address bytes than the family has, and addresses with bits set after the prefix.
bool PackedStringToIPRange(absl::string_view bytes, IPRange* out);

// True when `ip` lies within `range` (same family, same network after truncation, scope included).
bool IsWithinSubnet(const IPRange& range, const IPAddress& ip);

// The n-th address of the range counting from the network address; the empty address (and an error
// log) when n is beyond it.
IPAddress NthAddressInRange(const IPRange& range, absl::uint128 n);
// True when the range holds at least n + 1 addresses.
bool IsRangeIndexValid(const IPRange& range, absl::uint128 n);
// The index of `ip` within `range`; all ones (and an error log) when it lies outside.
absl::uint128 IndexInRange(const IPRange& range, const IPAddress& ip);
// Writes `ip` + n (modulo the address space, keeping the scope) and returns true when it did not
// wrap. For IPv4, |n| must be below 2^32: otherwise false and nothing is written.
bool IPAddressPlusN(const IPAddress& ip, absl::int128 n, IPAddress* out);
// A uniformly chosen address of the range; the empty address for the empty range.
IPAddress ChooseRandomIPAddress(const IPRange& range);

// The fewest prefix-aligned ranges covering [first, last], ascending. False (with `*out` empty)
// for different or empty families and for first > last.
bool IPAddressIntervalToSubnets(const IPAddress& first, const IPAddress& last,
                                std::vector<IPRange>* out);
// The ranges making up `outer` minus `inner`, most specific first. False when `inner` is not a
// proper sub-range of `outer`.
bool SubtractIPRange(const IPRange& outer, const IPRange& inner, std::vector<IPRange>* out);

// The length of a contiguous netmask (ones from the top, then zeros); false for any other pattern
// and the empty address.
bool NetMaskToMaskLength(const IPAddress& mask, int* length);
// The netmask of `length` leading ones for AF_INET (0-32) or AF_INET6 (0-128).
bool MaskLengthToIPAddress(int family, int length, IPAddress* out);
// 2002:aabb:ccdd::/(L+16) for the IPv4 range a.b.c.d/L; false for other ranges.
bool Get6to4IPv6Range(const IPRange& ipv4_range, IPRange* out);

// Flags: an empty text is the empty range; other text parses strictly.
bool AbslParseFlag(absl::string_view text, IPRange* range, std::string* error);
std::string AbslUnparseFlag(const IPRange& range);

namespace ipaddress_internal {

// `ip` with every bit after `*length` cleared, keeping the scope (length 0 gives 0.0.0.0 or ::).
// A length beyond the family's is clamped and the address returned unchanged; the empty address
// and a negative length (logged) give the empty address and length -1.
IPAddress TruncateIPAndLength(const IPAddress& ip, int* length);

}  // namespace ipaddress_internal
}  // namespace net_base

namespace __gnu_cxx {
template <>
struct hash<net_base::IPRange> {
  size_t operator()(const net_base::IPRange& range) const { return net_base::HashIPRange(range); }
};
}  // namespace __gnu_cxx

namespace std {
template <>
struct hash<net_base::IPRange> {
  size_t operator()(const net_base::IPRange& range) const { return net_base::HashIPRange(range); }
};
}  // namespace std

#endif  // NET_BASE_IPRANGE_H_

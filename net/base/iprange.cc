/*
 * Implements the CIDR range type declared alongside it. Addresses are turned into host-order
 * integers (uint32_t for IPv4, absl::uint128 for IPv6), the prefix work is done with masks, shifts
 * and additions, and the result is turned back into an address. The two-argument constructor and
 * every parser go through ipaddress_internal::TruncateIPAndLength, which clears the bits after the
 * prefix and clamps the length. The integer form does not hold the IPv6 scope id, so the IPv6
 * paths pass it back in through FromUInt128.
 */
#include "net/base/iprange.h"

#include <cstring>

#include "absl/log/log.h"
#include "absl/random/random.h"
#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"

namespace net_base {
namespace {

// Fixed third argument to HashMix when a range's length is folded into its address hash.
constexpr uint32_t kGoldenRatio = 0x9e3779b9u;

// Host-order integer of an IPv4 address, so that comparisons, masks and additions work
// numerically.
uint32_t ToUInt32(const IPAddress& ip) { return ntohl(ip.ipv4_address().s_addr); }

// Packs the 16 network-order bytes into a host-order value: bytes 0-7 form the high half and bytes
// 8-15 the low half, each most significant first. The scope id is not part of the result.
absl::uint128 ToUInt128(const IPAddress& ip) {
  const in6_addr address = ip.ipv6_address();
  uint64_t high = 0, low = 0;
  for (int i = 0; i < 8; ++i) {
    high = high << 8 | address.s6_addr[i];
    low = low << 8 | address.s6_addr[8 + i];
  }
  return absl::MakeUint128(high, low);
}

// The IPv6 address of a host-order value with `scope_id`.
IPAddress FromUInt128(absl::uint128 value, uint32_t scope_id) {
  return IPAddress(UInt128ToIPAddress(value).ipv6_address(), scope_id);
}

// Ones in the `host_bits` lowest bits (host_bits in 0..32 or 0..128).
uint32_t HostMask32(int host_bits) {
  // The full width gets its own branch because shifting a 32-bit value by 32 is undefined. For
  // example, host_bits 8 gives 0xFF and host_bits 32 gives all ones.
  return host_bits >= 32 ? ~uint32_t{0} : (uint32_t{1} << host_bits) - 1;
}
absl::uint128 HostMask128(int host_bits) {
  // Same split for 128 bits. HostMask128(0) is 0, so a /128 range's broadcast address equals its
  // network address.
  return host_bits >= 128 ? ~absl::uint128(0) : (absl::uint128(1) << host_bits) - 1;
}

bool IsAllDigits(absl::string_view text) {
  for (char c : text) {
    if (!absl::ascii_isdigit(static_cast<unsigned char>(c))) return false;
  }
  return !text.empty();
}

// The prefix length written after the "/" of a range text, or -1.
int ParsePrefixLength(absl::string_view suffix, const IPAddress& ip) {
  // Both ends of the suffix must be digits. The netmask path relies on this check, because the
  // IsAllDigits test only guards the numeric path.
  if (suffix.empty() || !absl::ascii_isdigit(static_cast<unsigned char>(suffix.front())) ||
      !absl::ascii_isdigit(static_cast<unsigned char>(suffix.back()))) {
    return -1;
  }
  int32_t length;
  // Plain decimal: "24" and "024" both give 24. A value above 32 for IPv4 or 128 for IPv6 gives
  // -1.
  if (IsAllDigits(suffix) && absl::SimpleAtoi(suffix, &length)) {
    return length <= IPAddressLength(ip) ? length : -1;
  }
  IPAddress mask;
  int mask_length;
  if (ip.address_family() == AF_INET && StringToIPAddress(suffix, &mask) &&
      mask.address_family() == AF_INET && NetMaskToMaskLength(mask, &mask_length)) {
    return mask_length;
  }
  return -1;
}

bool ParseRange(absl::string_view text, bool truncate, IPRange* out) {
  const size_t slash = text.find('/');
  IPAddress ip;
  if (!StringToIPAddress(text.substr(0, slash), &ip)) return false;
  int length = IPAddressLength(ip);
  if (slash != absl::string_view::npos) {
    length = ParsePrefixLength(text.substr(slash + 1), ip);
    if (length < 0) return false;
  }
  const IPAddress network = ipaddress_internal::TruncateIPAndLength(ip, &length);
  if (!truncate && network != ip) return false;
  if (out != nullptr) *out = IPRange(network, length);
  return true;
}

// `network` with the last bit of its `length`-bit prefix inverted, keeping the scope.
IPAddress FlipLastPrefixBit(const IPAddress& network, int length) {
  switch (network.address_family()) {
    case AF_INET:
      return HostUInt32ToIPAddress(ToUInt32(network) ^ (uint32_t{1} << (32 - length)));
    case AF_INET6:
      return FromUInt128(ToUInt128(network) ^ (absl::uint128(1) << (128 - length)),
                         network.scope_id());
    default:
      LOG(FATAL) << "Unknown address family " << network.address_family();
  }
  return IPAddress();
}

}  // namespace

// For IPv4 the truncation clamps 128 to 32, so this one constructor serves both families.
IPRange::IPRange(const IPAddress& host) : IPRange(host, 128) {}

IPRange::IPRange(const IPAddress& address, int length) : length_(-1) {
  int truncated_length = length;
  // TruncateIPAndLength rewrites the length through the pointer (clamped, or -1 for bad input)
  // before it is narrowed to int16_t.
  address_ = ipaddress_internal::TruncateIPAndLength(address, &truncated_length);
  length_ = static_cast<int16_t>(truncated_length);
}

IPAddress IPRange::broadcast_address() const {
  switch (address_.address_family()) {
    case AF_INET:
      return HostUInt32ToIPAddress(ToUInt32(address_) | HostMask32(32 - length_));
    case AF_INET6:
      return FromUInt128(ToUInt128(address_) | HostMask128(128 - length_), address_.scope_id());
    default:
      LOG(ERROR) << "Unknown address family " << address_.address_family();
      return IPAddress();
  }
}

std::string IPRange::ToString() const { return absl::StrCat(address_.ToString(), "/", length_); }

std::string IPRange::ToPackedString() const {
  const int family = address_.address_family();
  if (family != AF_INET && family != AF_INET6) {
    LOG(ERROR) << "Uninitialized address in IPRange.";
    return "";
  }
  // The length byte comes first, offset by 200 for IPv4 so that the two families' byte ranges
  // cannot overlap.
  std::string packed(1, static_cast<char>(family == AF_INET ? length_ + 200 : length_));
  std::string address = address_.ToPackedString();
  address.resize((length_ + 7) / 8);
  while (!address.empty() && address.back() == '\0') address.pop_back();
  return packed + address;
}

bool operator<(const IPRange& a, const IPRange& b) {
  const bool a_empty = a.network_address().address_family() == AF_UNSPEC;
  const bool b_empty = b.network_address().address_family() == AF_UNSPEC;
  // Empty sorts before non-empty. Two empty ranges are false both ways, so they compare equal.
  if (a_empty || b_empty) return a_empty && !b_empty;
  if (a.network_address() == b.network_address()) return a.length() < b.length();
  return a.network_address() < b.network_address();
}

uint32_t HashIPRange(const IPRange& range) {
  const uint32_t address_hash = HashIPAddress(range.network_address());
  // The empty range hashes only its address; its length -1 is not mixed in.
  if (range.network_address().address_family() == AF_UNSPEC) return address_hash;
  return ipaddress_internal::HashMix(address_hash, static_cast<uint32_t>(range.length()),
                                     kGoldenRatio);
}

std::ostream& operator<<(std::ostream& out, const IPRange& range) {
  if (range.network_address().address_family() == AF_UNSPEC) {
    return out << "<uninitialized IPRange>";
  }
  return out << range.ToString();
}

int IPAddressLength(const IPAddress& ip) {
  switch (ip.address_family()) {
    case AF_INET:
      return 32;
    case AF_INET6:
      return 128;
    default:
      LOG(ERROR) << "IPAddressLength() of object with invalid address family: "
                 << ip.address_family();
      return -1;
  }
}

bool StringToIPRange(absl::string_view text, IPRange* out) { return ParseRange(text, false, out); }

bool StringToIPRangeAndTruncate(absl::string_view text, IPRange* out) {
  return ParseRange(text, true, out);
}

bool PackedStringToIPRange(absl::string_view bytes, IPRange* out) {
  if (bytes.empty()) return false;
  const int first = static_cast<uint8_t>(bytes[0]);
  int length;
  size_t address_size;
  // Length bytes 0-128 mean IPv6 with 16 address bytes, and 200-232 mean IPv4 with 4 bytes. For
  // example, 208 is IPv4 with length 8.
  if (first <= 128) {
    length = first;
    address_size = 16;
  } else if (first >= 200 && first <= 232) {
    length = first - 200;
    address_size = 4;
  } else {
    LOG(ERROR) << "Invalid netmask " << first << " passed to PackedStringToIPRange. Valid ranges are: 0-"
               << 128 << " and " << 200 << "-" << 232 << ".";
    return false;
  }
  const absl::string_view address_bytes = bytes.substr(1);
  // Packing trims trailing zero bytes, so shorter input is accepted and zero-padded to the family
  // size.
  if (address_bytes.size() > address_size) return false;
  std::string padded(address_bytes);
  padded.resize(address_size, '\0');
  IPAddress ip;
  if (!PackedStringToIPAddress(padded, &ip)) return false;
  const IPAddress network = ipaddress_internal::TruncateIPAndLength(ip, &length);
  if (network != ip) return false;
  if (out != nullptr) *out = IPRange(network, length);
  return true;
}

bool IsWithinSubnet(const IPRange& range, const IPAddress& ip) {
  const IPAddress& network = range.network_address();
  if (network.address_family() == AF_UNSPEC || network.address_family() != ip.address_family()) {
    return false;
  }
  int length = range.length();
  // Membership means `ip` truncated to the range's length equals the network address, scope
  // included.
  return ipaddress_internal::TruncateIPAndLength(ip, &length) == network;
}

bool IsRangeIndexValid(const IPRange& range, absl::uint128 n) {
  const IPAddress& network = range.network_address();
  // An IPv6 /0 holds 2^128 addresses, so every index fits. It is handled first because n >> 128
  // would shift by the type's full width.
  if (network.address_family() == AF_INET6 && range.length() == 0) return true;
  const int host_bits = IPAddressLength(network) - range.length();
  // A /32 or /128 accepts only index 0. Otherwise n must fit in host_bits bits, so a /24 accepts
  // 0-255.
  if (host_bits <= 0) return n == 0;
  return (n >> host_bits) == 0;
}

IPAddress NthAddressInRange(const IPRange& range, absl::uint128 n) {
  if (!IsRangeIndexValid(range, n)) {
    LOG(ERROR) << range << " does not contain index " << n;
    return IPAddress();
  }
  const IPAddress& network = range.network_address();
  switch (network.address_family()) {
    case AF_INET6:
      return FromUInt128(ToUInt128(network) + n, network.scope_id());
    case AF_INET:
      // IsRangeIndexValid has already ensured that n fits in the host bits, so the narrowing keeps
      // its value.
      return HostUInt32ToIPAddress(ToUInt32(network) + static_cast<uint32_t>(n));
    default:
      LOG(ERROR) << "NthAddressInRange of IPRange with invalid address family: "
                 << network.address_family();
      return IPAddress();
  }
}

absl::uint128 IndexInRange(const IPRange& range, const IPAddress& ip) {
  const IPAddress& network = range.network_address();
  const int family = network.address_family();
  if (family != AF_INET && family != AF_INET6) {
    LOG(ERROR) << "IPRange with invalid address family: " << family;
    return ~absl::uint128(0);
  }
  if (!IsWithinSubnet(range, ip)) {
    LOG(ERROR) << ip << " is not within " << range;
    return ~absl::uint128(0);
  }
  if (family == AF_INET) return ToUInt32(ip) - ToUInt32(network);
  return ToUInt128(ip) - ToUInt128(network);
}

bool IPAddressPlusN(const IPAddress& ip, absl::int128 n, IPAddress* out) {
  if (n == 0) {
    if (out != nullptr) *out = ip;
    return true;
  }
  switch (ip.address_family()) {
    case AF_INET6: {
      const absl::uint128 value = ToUInt128(ip);
      const absl::uint128 sum = value + static_cast<absl::uint128>(n);
      if (out != nullptr) *out = FromUInt128(sum, ip.scope_id());
      // A wrap shows as the sum moving the wrong way: the all-ones address plus 1 gives ::, which
      // is below the start. The function then returns false after `*out` has already been written.
      return n > 0 ? sum > value : sum < value;
    }
    case AF_INET: {
      const absl::int128 limit = absl::int128(1) << 32;
      // Bounding |n| keeps the 32-bit truncation lossless. A negative n becomes its
      // two's-complement uint32, so adding it subtracts modulo 2^32.
      if (n >= limit || n <= -limit) return false;
      const uint32_t value = ToUInt32(ip);
      const uint32_t sum = value + static_cast<uint32_t>(static_cast<absl::uint128>(n));
      if (out != nullptr) *out = HostUInt32ToIPAddress(sum);
      return n > 0 ? sum > value : sum < value;
    }
    default:
      LOG(ERROR) << "Invalid address family " << ip.address_family();
      return false;
  }
}

IPAddress ChooseRandomIPAddress(const IPRange& range) {
  const IPAddress& network = range.network_address();
  const int length = range.length();
  if (network.address_family() != AF_INET && network.address_family() != AF_INET6) {
    LOG(ERROR) << "Cannot choose from uninitialized range";
    return IPAddress();
  }
  absl::BitGen random;
  absl::uint128 index = 0;
  // The index is bounded by the range size: a /24 draws from [0, 256), and a /0 takes a full
  // uint32 draw.
  if (network.address_family() == AF_INET) {
    index = length == 0 ? absl::Uniform<uint32_t>(random)
                        : absl::Uniform<uint64_t>(random, 0, uint64_t{1} << (32 - length));
  } else if (length == 0) {
    // IPv6 builds the index from 64-bit halves. At /0 both halves are free. Below /64 the high
    // half is bounded by 2^(64-length), so a /48 draws it from [0, 65536). At /64 only a free low
    // half is drawn, and above /64 only a bounded low half.
    index = absl::MakeUint128(absl::Uniform<uint64_t>(random), absl::Uniform<uint64_t>(random));
  } else if (length < 64) {
    index = absl::MakeUint128(absl::Uniform<uint64_t>(random, 0, uint64_t{1} << (64 - length)),
                              absl::Uniform<uint64_t>(random));
  } else if (length == 64) {
    index = absl::Uniform<uint64_t>(random);
  } else {
    index = absl::Uniform<uint64_t>(random, 0, uint64_t{1} << (128 - length));
  }
  return NthAddressInRange(range, index);
}

bool IPAddressIntervalToSubnets(const IPAddress& first, const IPAddress& last,
                                std::vector<IPRange>* out) {
  // Clearing first means a false return leaves `*out` empty.
  out->clear();
  const int family = first.address_family();
  if (family == AF_UNSPEC || family != last.address_family()) return false;
  IPAddress current = first;
  // Greedy: each step emits the largest aligned block that starts at `current` and does not pass
  // `last`.
  while (!(last < current)) {
    int length = IPAddressLength(current);
    while (length > 0) {
      int shorter = length - 1;
      if (ipaddress_internal::TruncateIPAndLength(current, &shorter) != current) break;
      if (last < IPRange(current, length - 1).broadcast_address()) break;
      --length;
    }
    const IPRange range(current, length);
    out->push_back(range);
    // A failed step means the next address wrapped, which ends the loop when `last` is the
    // family's highest address.
    if (!IPAddressPlusN(range.broadcast_address(), 1, &current)) break;
  }
  return !out->empty();
}

bool SubtractIPRange(const IPRange& outer, const IPRange& inner, std::vector<IPRange>* out) {
  out->clear();
  // `inner` must be strictly longer and of the same family, so equal ranges give false.
  if (inner.length() <= outer.length() ||
      inner.network_address().address_family() != outer.network_address().address_family()) {
    return false;
  }
  int outer_length = outer.length();
  if (ipaddress_internal::TruncateIPAndLength(inner.network_address(), &outer_length) !=
      outer.network_address()) {
    return false;
  }
  for (int length = inner.length(); length > outer.length(); --length) {
    const IPRange network(inner.network_address(), length);
    out->emplace_back(FlipLastPrefixBit(network.network_address(), length), length);
  }
  return true;
}

bool NetMaskToMaskLength(const IPAddress& mask, int* length) {
  switch (mask.address_family()) {
    case AF_INET: {
      const uint32_t inverse = ~ToUInt32(mask);
      if ((inverse & (inverse + 1)) != 0) return false;
      *length = 32 - __builtin_popcount(inverse);
      return true;
    }
    case AF_INET6: {
      const absl::uint128 inverse = ~ToUInt128(mask);
      // Same test on 128 bits, with the popcount split across the two 64-bit halves.
      if ((inverse & (inverse + 1)) != 0) return false;
      *length = 128 - __builtin_popcountll(absl::Uint128High64(inverse)) -
                __builtin_popcountll(absl::Uint128Low64(inverse));
      return true;
    }
    default:
      return false;
  }
}

bool MaskLengthToIPAddress(int family, int length, IPAddress* out) {
  if (family == AF_INET && length >= 0 && length <= 32) {
    *out = HostUInt32ToIPAddress(~HostMask32(32 - length));
    return true;
  }
  if (family == AF_INET6 && length >= 0 && length <= 128) {
    *out = UInt128ToIPAddress(~HostMask128(128 - length));
    return true;
  }
  return false;
}

bool Get6to4IPv6Range(const IPRange& ipv4_range, IPRange* out) {
  if (ipv4_range.network_address().address_family() != AF_INET) return false;
  const absl::uint128 value = (absl::uint128(0x2002) << 112) |
                              (absl::uint128(ToUInt32(ipv4_range.network_address())) << 80);
  *out = IPRange(UInt128ToIPAddress(value), ipv4_range.length() + 16);
  return true;
}

bool AbslParseFlag(absl::string_view text, IPRange* range, std::string* /*error*/) {
  // Empty text becomes the empty range, which AbslUnparseFlag turns back into empty text.
  if (text.empty()) {
    *range = IPRange();
    return true;
  }
  return StringToIPRange(text, range);
}

std::string AbslUnparseFlag(const IPRange& range) {
  return range.network_address().address_family() == AF_UNSPEC ? "" : range.ToString();
}

namespace ipaddress_internal {

IPAddress TruncateIPAndLength(const IPAddress& ip, int* length) {
  const int family = ip.address_family();
  if (family != AF_INET && family != AF_INET6) {
    *length = -1;
    return IPAddress();
  }
  const int full = family == AF_INET ? 32 : 128;
  // Clamping first, together with the length-0 case below, leaves the masks only 1 to width-1
  // prefix bits.
  if (*length >= full) {
    *length = full;
    return ip;
  }
  if (*length < 0) {
    LOG(ERROR) << "Invalid truncation: " << ip << "/" << *length;
    *length = -1;
    return IPAddress();
  }
  if (*length == 0) return family == AF_INET ? IPAddress::Any4() : IPAddress::Any6();
  if (family == AF_INET) return HostUInt32ToIPAddress(ToUInt32(ip) & ~HostMask32(32 - *length));
  return FromUInt128(ToUInt128(ip) & ~HostMask128(128 - *length), ip.scope_id());
}

}  // namespace ipaddress_internal
}  // namespace net_base

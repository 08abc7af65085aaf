// The address value: construction, text form, classification, coercion, ordering, hashing and
// random choice. Parsing and the other external forms are in ipaddress_forms.cc.
#include "net/base/ipaddress.h"

#include <arpa/inet.h>

#include <cstring>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/random/random.h"
#include "platform/string_hash.h"
#include "util/hash/jenkins_mix.h"

namespace net_base {
namespace {

// Reads four bytes most significant first, so the result does not depend on host byte order; for
// example, bytes 7f 00 00 01 give 0x7f000001.
uint32_t ReadBigEndian32(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         uint32_t{bytes[3]};
}

// This is the inverse of ReadBigEndian32. The constructor uses it to store a scope id in bytes 4
// to 7, where scope_id() reads it back.
void WriteBigEndian32(uint32_t value, uint8_t* bytes) {
  bytes[0] = static_cast<uint8_t>(value >> 24);
  bytes[1] = static_cast<uint8_t>(value >> 16);
  bytes[2] = static_cast<uint8_t>(value >> 8);
  bytes[3] = static_cast<uint8_t>(value);
}

// Joins two big-endian 32-bit reads into the upper 64 bits. Upper64 uses it to compare /64
// prefixes.
uint64_t ReadBigEndian64(const uint8_t* bytes) {
  return (uint64_t{ReadBigEndian32(bytes)} << 32) | ReadBigEndian32(bytes + 4);
}

// A zero length gives true.
bool AllZero(const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// Copies the four bytes as they are, with no byte swap, so the in_addr stays in network order.
in_addr InAddrFromBytes(const uint8_t* bytes) {
  in_addr address;
  std::memcpy(&address, bytes, 4);
  return address;
}

IPAddress IPv4FromBytes(const uint8_t* bytes) { return IPAddress(InAddrFromBytes(bytes)); }

// "00" to "99", for the octets of the IPv4 text.
constexpr char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
constexpr char kHexDigits[] = "0123456789abcdef";

// Writes the octet in decimal without leading zeros, one to three characters, and returns the
// position after the last one. For example, 203 writes '2', then reduces to 3 and writes
// kTwoDigits[6] and kTwoDigits[7], "03", giving "203".
char* AppendOctet(uint8_t octet, char* out) {
  if (octet >= 100) {
    *out++ = static_cast<char>('0' + octet / 100);
    octet %= 100;
    *out++ = kTwoDigits[2 * octet];
    *out++ = kTwoDigits[2 * octet + 1];
  } else if (octet >= 10) {
    *out++ = kTwoDigits[2 * octet];
    *out++ = kTwoDigits[2 * octet + 1];
  } else {
    *out++ = static_cast<char>('0' + octet);
  }
  return out;
}

// Writes at most 15 characters and no NUL; ToCharBuf adds the terminator.
char* AppendDottedQuad(const uint8_t* bytes, char* out) {
  for (int i = 0; i < 4; ++i) {
    if (i > 0) *out++ = '.';
    out = AppendOctet(bytes[i], out);
  }
  return out;
}

// Writes the group in hex without leading zeros, e.g. 0x0a0f gives "a0f". The shift == 0 test
// makes a zero group still write "0".
char* AppendGroup(uint16_t group, char* out) {
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const int nibble = (group >> shift) & 0xf;
    if (nibble != 0 || started || shift == 0) {
      *out++ = kHexDigits[nibble];
      started = true;
    }
  }
  return out;
}

// The text of an address whose first 64 bits are zero.
char* AppendLowIPv6(const uint8_t* bytes, const uint16_t* groups, char* out) {
  *out++ = ':';
  *out++ = ':';
  // The IPv4-mapped form: groups 0 to 4 are zero and group 5 is ffff, giving "::ffff:a.b.c.d".
  if (groups[4] == 0 && groups[5] == 0xffff) {
    std::memcpy(out, "ffff:", 5);
    return AppendDottedQuad(bytes + 12, out + 5);
  }
  if (groups[4] == 0 && groups[5] == 0 && groups[6] != 0) {
    return AppendDottedQuad(bytes + 12, out);
  }
  // The "::" already written covers the leading zero groups, so they are skipped. For the all-zero
  // address, first reaches 8, nothing more is written, and the result is "::".
  int first = 4;
  while (first < 8 && groups[first] == 0) ++first;
  for (int i = first; i < 8; ++i) {
    if (i > first) *out++ = ':';
    out = AppendGroup(groups[i], out);
  }
  return out;
}

char* AppendIPv6(const in6_addr& address, char* out) {
  const uint8_t* bytes = address.s6_addr;
  uint16_t groups[8];
  // Groups are built most significant byte first, matching the text order.
  for (int i = 0; i < 8; ++i) groups[i] = static_cast<uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
  // With the first 64 bits zero, the compressed run always starts at group 0, and only here are
  // the embedded IPv4 forms chosen.
  if (AllZero(bytes, 8)) return AppendLowIPv6(bytes, groups, out);

  // The first longest run of two or more zero groups.
  int best_start = -1, best_length = 1;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int end = i;
    while (end < 8 && groups[end] == 0) ++end;
    // best_length starts at 1, so a single zero group is never compressed. The strict > keeps the
    // first of equally long runs, so 1:0:0:2:0:0:3:4 prints as "1::2:0:0:3:4".
    if (end - i > best_length) {
      best_start = i;
      best_length = end - i;
    }
    i = end;
  }
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      *out++ = ':';
      *out++ = ':';
      // Skips the rest of the run. The loop's ++i then lands on best_start + best_length, and a
      // trailing run ends the text with "::".
      i += best_length - 1;
      continue;
    }
    // No colon goes before the first group or right after "::". When there is no run, best_start +
    // best_length is 0, which i > 0 already excludes.
    if (i > 0 && i != best_start + best_length) *out++ = ':';
    out = AppendGroup(groups[i], out);
  }
  return out;
}

enum class LoopbackMode { kCanonical, kStandard, kMachine };

// bytes is in network order, so bytes[0] is the first octet of the dotted form.
bool IsIPv4Loopback(const uint8_t* bytes, LoopbackMode mode) {
  if (mode == LoopbackMode::kCanonical) return ReadBigEndian32(bytes) == 0x7f000001;
  return bytes[0] == 127;
}

// Goes through ipv6_address(), so the prefix is read without any scope bytes. The caller must pass
// an IPv6 address.
uint64_t Upper64(const IPAddress& ip) { return ReadBigEndian64(ip.ipv6_address().s6_addr); }

// The IPv6 branch recurses at most once: the mapped address it passes on is AF_INET, which ends
// the recursion.
bool IsLoopbackInMode(const IPAddress& ip, LoopbackMode mode) {
  switch (ip.address_family()) {
    case AF_UNSPEC:
      LOG(ERROR) << "Calling IsLoopbackIPAddress() on an empty IPAddress";
      return false;
    case AF_INET: {
      const in_addr address = ip.ipv4_address();
      return IsIPv4Loopback(reinterpret_cast<const uint8_t*>(&address), mode);
    }
    case AF_INET6: {
      if (ip == IPAddress::Loopback6()) return true;
      const uint64_t upper = Upper64(ip);
      // Only the /64 prefixes are compared, so every address inside the range matches.
      if (mode != LoopbackMode::kCanonical && upper == Upper64(ula_ipv6_loopback_range())) {
        return true;
      }
      if (mode == LoopbackMode::kMachine && upper == Upper64(ula_ipv6_machine_range())) return true;
      IPAddress ipv4;
      return GetMappedIPv4Address(ip, &ipv4) && IsLoopbackInMode(ipv4, mode);
    }
    default:
      LOG(ERROR) << "Calling IsLoopbackIPAddress() on an IPAddress with unknown address family "
                 << ip.address_family();
      return false;
  }
}

// The scope-free bytes of an IPv6 address, or null for any other family.
const uint8_t* IPv6Bytes(const IPAddress& ip, in6_addr* storage) {
  // storage is filled with the scope-free copy, so a stored scope never affects classification.
  // The returned pointer points into storage and is valid only while storage lives.
  if (ip.address_family() != AF_INET6) return nullptr;
  *storage = ip.ipv6_address();
  return storage->s6_addr;
}

// Lets every classifier accept a null output.
void SetOutput(const IPAddress& value, IPAddress* out) {
  if (out != nullptr) *out = value;
}

}  // namespace

// address_ is zeroed first, so bytes 4 to 15 of an IPv4 value are always zero.
IPAddress::IPAddress(const in_addr& address) : address_{}, address_family_(AF_INET) {
  std::memcpy(address_.s6_addr, &address, sizeof(address));
}

IPAddress::IPAddress(const in6_addr& address, uint32_t scope_id)
    : address_(address), address_family_(AF_INET6) {
  // Addresses that do not use scopes keep all 16 bytes as given, and the scope is ignored.
  if (!ipaddress_internal::UsesScopeId(address)) return;
  if (ipaddress_internal::IsCompactScopeCapable(address)) {
    // This overwrites bytes 4 to 7 even when scope_id is 0, so fe80:0:0:5::1 built with scope 0
    // becomes fe80::1.
    WriteBigEndian32(scope_id, address_.s6_addr + 4);
  } else if (scope_id != 0) {
    LOG(WARNING) << "Discarding scope_id; cannot be compactly stored.";
  }
}

// The host-order constants are converted to network order by HostUInt32ToIPAddress.
IPAddress IPAddress::Any4() { return HostUInt32ToIPAddress(INADDR_ANY); }
IPAddress IPAddress::Loopback4() { return HostUInt32ToIPAddress(INADDR_LOOPBACK); }
IPAddress IPAddress::Any6() { return IPAddress(in6addr_any); }
IPAddress IPAddress::Loopback6() { return IPAddress(in6addr_loopback); }

bool IPAddress::IsCompactScopeCapable() const {
  return address_family_ == AF_INET6 && ipaddress_internal::IsCompactScopeCapable(address_);
}

// Clears bytes 4 to 7 only for fe80:0::/32 and ff02:0::/32; other IPv6 addresses come back
// unchanged.
in6_addr IPAddress::ScopeFreeAddress() const {
  in6_addr address = address_;
  if (IsCompactScopeCapable()) std::memset(address.s6_addr + 4, 0, 4);
  return address;
}

in_addr IPAddress::ipv4_address() const {
  if (address_family_ == AF_INET6) {
    LOG(ERROR) << "Trying to call ipv4_address() on the IPv6 address " << ToString()
               << " -- returning IPv4-coerced address as a last measure.";
    // GetCoercedIPv4Address always returns an AF_INET value, so this call does not log again or
    // recurse.
    return GetCoercedIPv4Address(*this).ipv4_address();
  }
  // Only the empty address (or an unknown family) reaches this failing check.
  CHECK_EQ(AF_INET, address_family_);
  return InAddrFromBytes(bytes());
}

in6_addr IPAddress::ipv6_address() const {
  if (address_family_ == AF_INET) {
    LOG(ERROR) << "Trying to call ipv6_address() on the IPv4 address " << ToString()
               << " -- returning IPv6 mapped address as a last measure.";
    // DualstackIPAddress returns an AF_INET6 value, so the nested call takes the scope-free path.
    return DualstackIPAddress(*this).ipv6_address();
  }
  CHECK_EQ(AF_INET6, address_family_);
  return ScopeFreeAddress();
}

uint32_t IPAddress::scope_id() const {
  // Reads the bytes the constructor wrote with WriteBigEndian32.
  return IsCompactScopeCapable() ? ReadBigEndian32(bytes() + 4) : 0;
}

char* IPAddress::ToCharBuf(char* buf) const {
  // For the empty address, end stays at buf, so only a NUL is written and the text is "".
  char* end = buf;
  switch (address_family_) {
    case AF_INET:
      end = AppendDottedQuad(bytes(), buf);
      break;
    case AF_INET6:
      // Uses the scope-free copy, so fe80::1 with scope 5 prints as "fe80::1", not
      // "fe80:0:0:5::1".
      end = AppendIPv6(ScopeFreeAddress(), buf);
      break;
    case AF_UNSPEC:
      LOG(ERROR) << "Calling ToCharBuf() on an empty IPAddress";
      break;
    default:
      LOG(FATAL) << "Unknown address family " << address_family_;
  }
  *end = '\0';
  return end;
}

std::string IPAddress::ToString() const {
  // kMaxTextSize covers the longest text plus its NUL.
  char buf[kMaxTextSize];
  return std::string(buf, ToCharBuf(buf) - buf);
}

bool operator==(const IPAddress& a, const IPAddress& b) {
  if (a.address_family_ != b.address_family_) return false;
  switch (a.address_family_) {
    case AF_INET:
      // IPv4 compares only the four meaningful bytes.
      return std::memcmp(a.bytes(), b.bytes(), 4) == 0;
    case AF_INET6:
      // Compares the stored bytes, so the scope counts: fe80::1 with scope 1 differs from fe80::1
      // with scope 2. Two empty addresses are equal.
      return std::memcmp(a.bytes(), b.bytes(), 16) == 0;
    default:
      return true;
  }
}

bool operator<(const IPAddress& a, const IPAddress& b) {
  // Different families order by their numeric AF_ value.
  if (a.address_family_ != b.address_family_) return a.address_family_ < b.address_family_;
  switch (a.address_family_) {
    case AF_UNSPEC:
      return false;
    case AF_INET:
      return std::memcmp(a.bytes(), b.bytes(), 4) < 0;
    case AF_INET6: {
      // Comparing scope-free bytes first keeps one address's scopes together: fe80::1 with scope 9
      // sorts before fe80::2 with scope 1.
      const in6_addr a6 = a.ScopeFreeAddress(), b6 = b.ScopeFreeAddress();
      const int order = std::memcmp(a6.s6_addr, b6.s6_addr, 16);
      if (order != 0) return order < 0;
      return a.scope_id() < b.scope_id();
    }
    default:
      LOG(FATAL) << "Unknown address family " << a.address_family_;
  }
  return false;
}

uint32_t HashIPAddress(const IPAddress& ip) {
  using ipaddress_internal::HashMix;
  switch (ip.address_family_) {
    case AF_UNSPEC:
      return 0;
    case AF_INET:
      // IPv4 mixes the family in as the third word, so its hash differs from that of IPv6 bytes
      // with the same first word.
      return HashMix(ReadBigEndian32(ip.bytes()), 0x9e3779b9u, AF_INET);
    case AF_INET6: {
      const in6_addr address = ip.ScopeFreeAddress();
      const uint8_t* bytes = address.s6_addr;
      uint32_t hash = HashMix(ReadBigEndian32(bytes), ReadBigEndian32(bytes + 4), 0x9e3779b9u);
      hash = HashMix(ReadBigEndian32(bytes + 8), ReadBigEndian32(bytes + 12), hash);
      const uint32_t scope_id = ip.scope_id();
      // The scope is mixed in only when non-zero. Equal addresses have equal stored bytes and
      // scopes, so the hash agrees with ==.
      if (scope_id != 0) hash = HashMix(scope_id, 0x9e3779b9u, hash);
      return hash;
    }
    default:
      LOG(FATAL) << "Unknown address family " << ip.address_family_;
  }
  return 0;
}

// The other comparisons are all derived from == and <.
bool operator!=(const IPAddress& a, const IPAddress& b) { return !(a == b); }
bool operator>(const IPAddress& a, const IPAddress& b) { return b < a; }
bool operator<=(const IPAddress& a, const IPAddress& b) { return !(b < a); }
bool operator>=(const IPAddress& a, const IPAddress& b) { return !(a < b); }

std::ostream& operator<<(std::ostream& out, const IPAddress& ip) {
  switch (ip.address_family()) {
    case AF_UNSPEC:
      return out << "<uninitialized IPAddress>";
    case AF_INET:
    case AF_INET6:
      return out << ip.ToString();
    default:
      return out << "<corrupt IPAddress with family=" << ip.address_family() << ">";
  }
}

// Takes a host-order value: 0x7f000001 gives 127.0.0.1.
IPAddress HostUInt32ToIPAddress(uint32_t address) {
  in_addr network;
  network.s_addr = htonl(address);
  return IPAddress(network);
}

IPAddress UInt128ToIPAddress(absl::uint128 address) {
  in6_addr network;
  const uint64_t high = absl::Uint128High64(address), low = absl::Uint128Low64(address);
  // Byte i takes bits 63-8i down to 56-8i of its half, most significant first.
  for (int i = 0; i < 8; ++i) {
    network.s6_addr[i] = static_cast<uint8_t>(high >> (56 - 8 * i));
    network.s6_addr[8 + i] = static_cast<uint8_t>(low >> (56 - 8 * i));
  }
  // Built with scope 0, so a value in fe80:0::/32 has bytes 4 to 7 cleared: fe80:0:0:5::1 gives
  // fe80::1.
  return IPAddress(network, 0);
}

const IPAddress& ula_ipv6_loopback_range() {
  // A function-local static is initialised once and thread-safely; the heap object is never
  // destroyed, so it outlives other statics.
  static const IPAddress* const range =
      new IPAddress(UInt128ToIPAddress(absl::MakeUint128(0xfd6e766f00000001, 0)));
  return *range;
}

const IPAddress& ula_ipv6_machine_range() {
  static const IPAddress* const range =
      new IPAddress(UInt128ToIPAddress(absl::MakeUint128(0xfd6e766f00000002, 0)));
  return *range;
}

bool IsAnyIPAddress(const IPAddress& ip) {
  switch (ip.address_family()) {
    case AF_UNSPEC:
      LOG(ERROR) << "Calling IsAnyIPAddress() on an empty IPAddress";
      return false;
    case AF_INET:
      // Equality with Any4 also requires family AF_INET, so the empty address would not match even
      // without the case above.
      return ip == IPAddress::Any4();
    case AF_INET6:
      return ip == IPAddress::Any6();
    default:
      LOG(ERROR) << "Calling IsAnyIPAddress() on an IPAddress with unknown address family "
                 << ip.address_family();
      return false;
  }
}

bool IsV4MulticastIPAddress(const IPAddress& ip) {
  if (ip.address_family() != AF_INET) return false;
  const in_addr address = ip.ipv4_address();
  const uint8_t first = reinterpret_cast<const uint8_t*>(&address)[0];
  return first >= 224 && first <= 239;
}

bool IsCanonicalLoopbackIPAddress(const IPAddress& ip) {
  return IsLoopbackInMode(ip, LoopbackMode::kCanonical);
}
bool IsLoopbackIPAddress(const IPAddress& ip) {
  return IsLoopbackInMode(ip, LoopbackMode::kStandard);
}
bool IsMachineLoopbackIPAddress(const IPAddress& ip) {
  return IsLoopbackInMode(ip, LoopbackMode::kMachine);
}

bool GetCompatIPv4Address(const IPAddress& ip, IPAddress* ipv4) {
  in6_addr storage;
  const uint8_t* bytes = IPv6Bytes(ip, &storage);
  // Requires 12 zero bytes and a last word above 1, so :: and ::1 are not compatible addresses.
  if (bytes == nullptr || !AllZero(bytes, 12) || ReadBigEndian32(bytes + 12) <= 1) return false;
  SetOutput(IPv4FromBytes(bytes + 12), ipv4);
  return true;
}

bool GetMappedIPv4Address(const IPAddress& ip, IPAddress* ipv4) {
  in6_addr storage;
  const uint8_t* bytes = IPv6Bytes(ip, &storage);
  // Ten zero bytes, then ff ff, then the IPv4 address.
  if (bytes == nullptr || !AllZero(bytes, 10) || bytes[10] != 0xff || bytes[11] != 0xff) {
    return false;
  }
  SetOutput(IPv4FromBytes(bytes + 12), ipv4);
  return true;
}

bool Get6to4IPv4Address(const IPAddress& ip, IPAddress* ipv4) {
  in6_addr storage;
  const uint8_t* bytes = IPv6Bytes(ip, &storage);
  // 2002::/16 carries the IPv4 address in bytes 2 to 5.
  if (bytes == nullptr || bytes[0] != 0x20 || bytes[1] != 0x02) return false;
  SetOutput(IPv4FromBytes(bytes + 2), ipv4);
  return true;
}

namespace {
bool IsTeredo(const uint8_t* bytes) {
  // True for the Teredo prefix 2001:0::/32.
  return bytes[0] == 0x20 && bytes[1] == 0x01 && bytes[2] == 0 && bytes[3] == 0;
}
}  // namespace

bool GetIsatapIPv4Address(const IPAddress& ip, IPAddress* ipv4) {
  in6_addr storage;
  const uint8_t* bytes = IPv6Bytes(ip, &storage);
  // Teredo addresses are excluded before the interface identifier test. bytes[8] up to 3 leaves
  // the u/g bits free, and bytes 9 to 11 must be 00 5e fe.
  if (bytes == nullptr || IsTeredo(bytes) || bytes[8] > 3 || bytes[9] != 0 || bytes[10] != 0x5e ||
      bytes[11] != 0xfe) {
    return false;
  }
  SetOutput(IPv4FromBytes(bytes + 12), ipv4);
  return true;
}

bool GetTeredoInfo(const IPAddress& ip, IPAddress* server, uint16_t* flags, uint16_t* port,
                   IPAddress* client) {
  in6_addr storage;
  const uint8_t* bytes = IPv6Bytes(ip, &storage);
  if (bytes == nullptr || !IsTeredo(bytes)) return false;
  SetOutput(IPv4FromBytes(bytes + 4), server);
  if (flags != nullptr) *flags = static_cast<uint16_t>((bytes[8] << 8) | bytes[9]);
  // The port is stored inverted: stored bytes fe fe give ~0xfefe = 0x0101, port 257.
  if (port != nullptr) *port = static_cast<uint16_t>(~((bytes[10] << 8) | bytes[11]));
  // The client is stored inverted: stored 0x3fffffff gives 0xc0000000, that is 192.0.0.0.
  if (client != nullptr) *client = HostUInt32ToIPAddress(~ReadBigEndian32(bytes + 12));
  return true;
}

bool GetEmbeddedIPv4ClientAddress(const IPAddress& ip, IPAddress* ipv4) {
  // Short-circuit order matters: the first match writes ipv4 and stops the chain. ISATAP is not
  // part of it.
  return GetCompatIPv4Address(ip, ipv4) || GetMappedIPv4Address(ip, ipv4) ||
         Get6to4IPv4Address(ip, ipv4) || GetTeredoInfo(ip, nullptr, nullptr, nullptr, ipv4);
}

IPAddress NormalizeIPAddress(const IPAddress& ip) {
  IPAddress ipv4;
  return GetMappedIPv4Address(ip, &ipv4) ? ipv4 : ip;
}

IPAddress DualstackIPAddress(const IPAddress& ip) {
  if (ip.address_family() == AF_INET6) return ip;
  // Fails the check for the empty address.
  CHECK_EQ(AF_INET, ip.address_family());
  const in_addr address = ip.ipv4_address();
  in6_addr mapped{};
  mapped.s6_addr[10] = 0xff;
  mapped.s6_addr[11] = 0xff;
  std::memcpy(mapped.s6_addr + 12, &address, 4);
  return IPAddress(mapped);
}

IPAddress GetCoercedIPv4Address(const IPAddress& ip) {
  if (ip.address_family() == AF_INET) return ip;
  CHECK_EQ(AF_INET6, ip.address_family());
  if (ip == IPAddress::Any6()) return IPAddress::Any4();
  if (ip == IPAddress::Loopback6()) return IPAddress::Loopback4();
  IPAddress embedded;
  // Mapped addresses return their IPv4 address directly, not a hash.
  if (GetMappedIPv4Address(ip, &embedded)) return embedded;

  uint32_t hash;
  // Compatible, 6to4 and Teredo client addresses hash their four IPv4 bytes. Any other address
  // hashes only its first 8 bytes, so all addresses of one /64 give the same result.
  if (GetEmbeddedIPv4ClientAddress(ip, &embedded)) {
    const in_addr address = embedded.ipv4_address();
    hash = NUVIOx_Hash32StringWithSeed(reinterpret_cast<const char*>(&address), 4, 314159265);
  } else {
    const in6_addr address = ip.ipv6_address();
    hash = NUVIOx_Hash32StringWithSeed(reinterpret_cast<const char*>(address.s6_addr), 8,
                                       314159265);
  }
  if (hash == 0xffffffffu) hash &= ~1u;
  uint8_t octets[4] = {static_cast<uint8_t>(hash), static_cast<uint8_t>(hash >> 8),
                       static_cast<uint8_t>(hash >> 16), static_cast<uint8_t>(hash >> 24)};
  octets[0] |= 0xe0;
  if (ReadBigEndian32(octets) == 0xffffffffu) return HostUInt32ToIPAddress(0xfffffffeu);
  return IPv4FromBytes(octets);
}

std::string AddressFamilyToString(int family) {
  switch (family) {
    case AF_UNSPEC:
      return "unspecified";
    case AF_INET:
      return "IPv4";
    case AF_INET6:
      return "IPv6";
    default:
      return "unknown";
  }
}

IPAddress ChooseRandomIPAddress(absl::Span<const IPAddress> addresses) {
  if (addresses.empty()) {
    LOG(ERROR) << "Cannot choose from an empty list";
    return IPAddress();
  }
  if (addresses.size() == 1) return addresses[0];
  absl::BitGen random;
  // IntervalClosed makes the bounds inclusive, so each index from 0 to size - 1 can be drawn.
  return addresses[absl::Uniform<uint64_t>(absl::IntervalClosed, random, 0,
                                           addresses.size() - 1)];
}

IPAddress ChooseRandomAddress(const hostent* host) {
  size_t count = 0;
  while (host->h_addr_list[count] != nullptr) ++count;
  if (count == 0) {
    LOG(ERROR) << "Cannot choose from an empty list";
    return IPAddress();
  }
  size_t index = 0;
  if (count > 1) {
    absl::BitGen random;
    // The default interval is half-open, [0, count), so index stays inside the list.
    index = absl::Uniform<size_t>(random, 0, count);
  }
  const char* entry = host->h_addr_list[index];
  switch (host->h_addrtype) {
    case AF_INET6: {
      in6_addr address;
      std::memcpy(&address, entry, sizeof(address));
      // Copies 16 bytes from the entry and builds the address with scope 0.
      return IPAddress(address, 0);
    }
    case AF_INET:
      return IPv4FromBytes(reinterpret_cast<const uint8_t*>(entry));
    default:
      LOG(ERROR) << "Unknown address family " << host->h_addrtype;
      return IPAddress();
  }
}

namespace ipaddress_internal {

bool UsesScopeId(const in6_addr& address) {
  const uint8_t* bytes = address.s6_addr;
  // A first byte of fe and a second byte with top bits 10 cover fe80 to febf, which is fe80::/10.
  if (bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80) return true;
  // Multicast with a scope nibble of 2 whose flags nibble is not 3: ff02 and ff12 match, ff32 does
  // not.
  return bytes[0] == 0xff && (bytes[1] & 0x0f) == 2 && (bytes[1] >> 4) != 3;
}

bool IsCompactScopeCapable(const in6_addr& address) {
  const uint8_t* bytes = address.s6_addr;
  const bool first_group =
      (bytes[0] == 0xfe && bytes[1] == 0x80) || (bytes[0] == 0xff && bytes[1] == 0x02);
  // The first group must be exactly fe80 or ff02 and the second group zero, so fe80:1:: cannot
  // store a scope.
  return first_group && bytes[2] == 0 && bytes[3] == 0;
}

uint32_t HashMix(uint32_t a, uint32_t b, uint32_t c) {
  // JenkinsMix scrambles a, b and c in place, and the third word is returned as the hash.
  util_hash::JenkinsMix(a, b, c);
  return c;
}

}  // namespace ipaddress_internal
}  // namespace net_base

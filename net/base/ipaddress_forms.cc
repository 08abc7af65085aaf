// Reading addresses from text and bytes, and the printed forms other than the plain text.
#include <arpa/inet.h>
#include <errno.h>
#include <net/if.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "net/base/ipaddress.h"
#include "util/task/status.h"

namespace net_base {
namespace {

// A NUL-terminated copy of a text for the platform parsers: on the stack for short texts (every
// valid numeric address fits), on the heap beyond.
class TerminatedText {
 public:
  // A text shorter than the inline buffer stays on the stack. A longer one gets a heap buffer of
  // size plus one. Either way there is room for the terminator.
  explicit TerminatedText(absl::string_view text) {
    char* buf = inline_;
    if (text.size() >= sizeof(inline_)) {
      heap_.reset(new char[text.size() + 1]);
      buf = heap_.get();
    }
    // The copy is skipped for an empty view, whose data pointer may be null. The result is then a
    // lone terminator.
    if (!text.empty()) std::memcpy(buf, text.data(), text.size());
    buf[text.size()] = '\0';
    text_ = buf;
  }
  // Copying is deleted because text_ may point into inline_, and a copy would keep aiming at the
  // source object's buffer.
  TerminatedText(const TerminatedText&) = delete;
  TerminatedText& operator=(const TerminatedText&) = delete;

  const char* c_str() const { return text_; }

 private:
  char inline_[IPAddress::kMaxTextSize + 1];
  std::unique_ptr<char[]> heap_;
  const char* text_;
};

bool HasNul(absl::string_view text) { return text.find('\0') != absl::string_view::npos; }

// Maps one hex digit of either case to 0 to 15, and any other char to -1, so callers test with <
// 0.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Maps a getaddrinfo error code to a canonical status whose message keeps the code's name and its
// gai_strerror text. EAI_SYSTEM instead takes its code from errno, and unlisted codes become
// Unknown.
absl::Status GetAddrInfoErrorToStatus(int code) {
  const std::string text = gai_strerror(code);
  switch (code) {
    case EAI_AGAIN:
      return absl::UnavailableError(absl::StrCat("EAI_AGAIN: ", text));
    case EAI_BADFLAGS:
      return absl::InvalidArgumentError(absl::StrCat("EAI_BADFLAGS: ", text));
    case EAI_FAIL:
      return absl::NotFoundError(absl::StrCat("EAI_FAIL: ", text));
    case EAI_FAMILY:
      return absl::InvalidArgumentError(absl::StrCat("EAI_FAMILY: ", text));
    case EAI_MEMORY:
      return absl::ResourceExhaustedError(absl::StrCat("EAI_MEMORY: ", text));
    case EAI_NONAME:
      return absl::NotFoundError(absl::StrCat("EAI_NONAME: ", text));
    case EAI_SERVICE:
      return absl::InvalidArgumentError(absl::StrCat("EAI_SERVICE: ", text));
    case EAI_SOCKTYPE:
      return absl::InvalidArgumentError(absl::StrCat("EAI_SOCKTYPE: ", text));
    case EAI_SYSTEM:
      return util::ErrnoToCanonicalStatus(errno, "getaddrinfo EAI_SYSTEM");
    default:
      return absl::UnknownError(absl::StrCat("getaddrinfo returned ", code, " (", text, ")"));
  }
}

// Resolves an address with a zone numerically; never sends a query.
absl::StatusOr<IPAddress> ResolveZonedAddress(const char* text) {
  // AI_NUMERICHOST makes a host name fail instead of being looked up. AF_INET6 makes an IPv4 text
  // with a zone fail as well. Only the first result is read below.
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* results = nullptr;
  const int code = getaddrinfo(text, nullptr, &hints, &results);
  if (code != 0) return GetAddrInfoErrorToStatus(code);
  // The result list is released on every return from here on.
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> owner(results, freeaddrinfo);
  // The length check keeps the memcpy below from reading past a shorter address record.
  if (results == nullptr || results->ai_addr == nullptr ||
      results->ai_addrlen < sizeof(sockaddr_in6)) {
    return absl::InternalError("getaddrinfo returned nonsensical response");
  }
  sockaddr_in6 address;
  std::memcpy(&address, results->ai_addr, sizeof(address));
  // The resolved scope goes through the same checks as a caller-given scope_id, so a zone on an
  // address that cannot hold one is refused.
  return MakeIPAddressWithScopeId(address.sin6_addr, address.sin6_scope_id);
}

}  // namespace

bool StringToIPAddress(const char* text, IPAddress* out) {
  if (text == nullptr) return false;
  in_addr ipv4;
  if (inet_pton(AF_INET, text, &ipv4) == 1) {
    if (out != nullptr) *out = IPAddress(ipv4);
    return true;
  }
  in6_addr ipv6;
  if (inet_pton(AF_INET6, text, &ipv6) == 1) {
    if (out != nullptr) *out = IPAddress(ipv6, 0);
    return true;
  }
  return false;
}

bool StringToIPAddress(absl::string_view text, IPAddress* out) {
  // inet_pton would stop at a NUL and accept what precedes it.
  if (HasNul(text)) return false;
  // The temporary copy lives to the end of the full expression, so its pointer stays valid for the
  // whole call.
  return StringToIPAddress(TerminatedText(text).c_str(), out);
}

IPAddress StringToIPAddressOrDie(const char* text) {
  IPAddress ip;
  CHECK(StringToIPAddress(text, &ip)) << "Invalid IP " << (text == nullptr ? "(null)" : text);
  return ip;
}

IPAddress StringToIPAddressOrDie(absl::string_view text) {
  IPAddress ip;
  CHECK(StringToIPAddress(text, &ip)) << "Invalid IP " << text;
  return ip;
}

absl::StatusOr<IPAddress> StringToIPAddressWithOptionalScope(absl::string_view text) {
  if (HasNul(text)) return absl::InvalidArgumentError("bad IP string literal");
  // The last percent sign splits address from zone. With no percent sign the text must be a plain
  // address. Otherwise the whole text, numeric like %7 or named like %lo, goes to the resolver.
  const size_t percent = text.rfind('%');
  if (percent == absl::string_view::npos) {
    IPAddress ip;
    if (!StringToIPAddress(text, &ip)) return absl::InvalidArgumentError("bad IP string literal");
    return ip;
  }
  if (percent + 1 == text.size()) return absl::InvalidArgumentError("missing zone_id");
  return ResolveZonedAddress(TerminatedText(text).c_str());
}

absl::StatusOr<IPAddress> MakeIPAddressWithScopeId(const in6_addr& address, uint32_t scope_id) {
  // Scope 0 means no scope and is accepted for any IPv6 address. Otherwise three checks run in
  // order: the address must use scopes, it must hold one compactly, and bytes 4 to 7 must be zero.
  if (scope_id == 0) return IPAddress(address, 0);
  if (!ipaddress_internal::UsesScopeId(address)) {
    return absl::InvalidArgumentError("address does not use scope_ids");
  }
  if (!ipaddress_internal::IsCompactScopeCapable(address)) {
    return absl::InvalidArgumentError("address cannot use compact scope_ids");
  }
  const uint8_t* bytes = address.s6_addr;
  // The constructor overwrites bytes 4 to 7 of such an address, so fe80:0:0:5::1 with a scope
  // would become fe80::1. It is refused instead.
  if (bytes[4] != 0 || bytes[5] != 0 || bytes[6] != 0 || bytes[7] != 0) {
    return absl::InvalidArgumentError("address cannot safely compact scope_id");
  }
  return IPAddress(address, scope_id);
}

absl::StatusOr<IPAddress> MakeIPAddressWithScopeId(const in6_addr& address,
                                                   absl::string_view interface_name) {
  // A NUL would cut the name short and name another interface.
  unsigned int index = 0;
  if (!HasNul(interface_name)) {
    char name[IF_NAMESIZE] = {};
    // The buffer is zero-filled, so the copied name, at most 15 bytes, stays terminated.
    // if_nametoindex gives 0 for an unknown name, which leads to the same error as the NUL case.
    std::memcpy(name, interface_name.data(), std::min<size_t>(interface_name.size(), 15));
    index = if_nametoindex(name);
  }
  if (index == 0) return absl::InvalidArgumentError(absl::StrCat("bad interface: ", interface_name));
  return MakeIPAddressWithScopeId(address, index);
}

// The bytes are taken as they stand, in network order. Only lengths 4 and 16 are accepted, and 16
// bytes get scope 0.
bool PackedStringToIPAddress(absl::string_view bytes, IPAddress* out) {
  if (bytes.size() == 4) {
    in_addr ipv4;
    std::memcpy(&ipv4, bytes.data(), 4);
    if (out != nullptr) *out = IPAddress(ipv4);
    return true;
  }
  if (bytes.size() == 16) {
    in6_addr ipv6;
    std::memcpy(&ipv6, bytes.data(), 16);
    if (out != nullptr) *out = IPAddress(ipv6, 0);
    return true;
  }
  return false;
}

bool ColonlessHexToIPv6Address(absl::string_view text, IPAddress* out) {
  // The text must be exactly 32 hex digits, two per byte with the high nibble first, so
  // "20010db8..." gives 2001:db8:.... A non-hex char fails before out is touched.
  if (text.size() != 32) return false;
  in6_addr ipv6;
  for (int i = 0; i < 16; ++i) {
    const int high = HexValue(text[2 * i]), low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    ipv6.s6_addr[i] = static_cast<uint8_t>(high << 4 | low);
  }
  if (out != nullptr) *out = IPAddress(ipv6, 0);
  return true;
}

bool PTRStringToIPAddress(absl::string_view text, IPAddress* out) {
  // One trailing root dot is dropped. A second dot would remain and match neither suffix.
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  constexpr absl::string_view kIPv4Suffix = ".in-addr.arpa";
  constexpr absl::string_view kIPv6Suffix = ".ip6.arpa";
  if (text.size() >= kIPv4Suffix.size() &&
      text.substr(text.size() - kIPv4Suffix.size()) == kIPv4Suffix) {
    const absl::string_view reversed = text.substr(0, text.size() - kIPv4Suffix.size());
    if (HasNul(reversed)) return false;
    in_addr ipv4;
    if (inet_pton(AF_INET, TerminatedText(reversed).c_str(), &ipv4) != 1) return false;
    uint8_t* octets = reinterpret_cast<uint8_t*>(&ipv4);
    std::swap(octets[0], octets[3]);
    std::swap(octets[1], octets[2]);
    if (out != nullptr) *out = IPAddress(ipv4);
    return true;
  }
  // 32 nibbles and the 31 dots between them make 63 chars before the suffix. The nibbles run
  // lowest first, so the char at even index i lands at hex[31 - i/2]: index 0 goes last and index
  // 62 goes first.
  constexpr size_t kNibbleText = 63;
  if (text.size() != kNibbleText + kIPv6Suffix.size() ||
      text.substr(kNibbleText) != kIPv6Suffix) {
    return false;
  }
  char hex[32];
  for (size_t i = 0; i < kNibbleText; ++i) {
    if (i % 2 == 1) {
      if (text[i] != '.') return false;
    } else {
      hex[31 - i / 2] = text[i];
    }
  }
  return ColonlessHexToIPv6Address(absl::string_view(hex, sizeof(hex)), out);
}

std::string IPAddress::ToPackedString() const {
  switch (address_family_) {
    case AF_INET:
      return std::string(reinterpret_cast<const char*>(bytes()), 4);
    case AF_INET6: {
      // The scope is only logged and left out. ScopeFreeAddress supplies the 16 bytes without it.
      if (scope_id() != 0) VLOG(2) << "ToPackedString() dropping scope ID";
      const in6_addr address = ScopeFreeAddress();
      return std::string(reinterpret_cast<const char*>(address.s6_addr), 16);
    }
    case AF_UNSPEC:
      LOG(ERROR) << "Calling ToPackedString() on an empty IPAddress";
      return "";
    default:
      LOG(FATAL) << "Unknown address family " << address_family_;
  }
  return "";
}

std::string IPAddressToStringWithScopeId(const IPAddress& ip) {
  std::string text = ip.ToString();
  const uint32_t scope_id = ip.scope_id();
  if (scope_id != 0) absl::StrAppend(&text, "%", scope_id);
  return text;
}

std::string IPAddressToStringWithInterfaceName(const IPAddress& ip) {
  std::string text = ip.ToString();
  const uint32_t scope_id = ip.scope_id();
  if (scope_id == 0) return text;
  char name[IF_NAMESIZE] = {};
  // An index with no interface falls back to its number, so the scope is always written.
  if (if_indextoname(scope_id, name) != nullptr) {
    absl::StrAppend(&text, "%", name);
  } else {
    absl::StrAppend(&text, "%", scope_id);
  }
  return text;
}

std::string IPAddressToURIString(const IPAddress& ip) {
  // IPv6 is bracketed so its colons are not taken for a host and port separator. Any scope is left
  // out.
  if (ip.address_family() == AF_INET6) return absl::StrCat("[", ip.ToString(), "]");
  return ip.ToString();
}

std::string IPAddressToPTRString(const IPAddress& ip) {
  // 73 bytes fit the IPv6 name: 32 nibbles, each followed by a dot, make 64 chars, plus "ip6.arpa"
  // and its terminator. The IPv4 name needs at most 28 chars plus one.
  char buf[73];
  switch (ip.address_family()) {
    case AF_INET: {
      const in_addr address = ip.ipv4_address();
      const uint8_t* octets = reinterpret_cast<const uint8_t*>(&address);
      std::snprintf(buf, sizeof(buf), "%d.%d.%d.%d.in-addr.arpa", octets[3], octets[2], octets[1],
                    octets[0]);
      return buf;
    }
    case AF_INET6: {
      const in6_addr address = ip.ipv6_address();
      char* out = buf;
      // Bytes go last to first, and within each byte the low nibble comes before the high one, so
      // an address ending in 01 starts "1.0.".
      for (int i = 15; i >= 0; --i) {
        static constexpr char kHex[] = "0123456789abcdef";
        *out++ = kHex[address.s6_addr[i] & 0xf];
        *out++ = '.';
        *out++ = kHex[address.s6_addr[i] >> 4];
        *out++ = '.';
      }
      std::memcpy(out, "ip6.arpa", 9);
      return buf;
    }
    case AF_UNSPEC:
      LOG(ERROR) << "Calling IPAddressToPTRString() on an empty IPAddress";
      return "unspecified.arpa";
    default:
      LOG(FATAL) << "Unknown address family " << ip.address_family();
  }
  return "";
}

bool AbslParseFlag(absl::string_view text, IPAddress* ip, std::string* /*error*/) {
  // Empty text gives an empty address, which AbslUnparseFlag prints back as nothing. The error
  // string is never written.
  if (text.empty()) {
    *ip = IPAddress();
    return true;
  }
  return StringToIPAddress(text, ip);
}

std::string AbslUnparseFlag(const IPAddress& ip) {
  return ip.address_family() == AF_UNSPEC ? "" : ip.ToString();
}

bool AbslParseFlag(absl::string_view text, IPAddressList* list, std::string* /*error*/) {
  // The list is cleared first, so a failed parse leaves the entries read before the bad piece.
  // Empty text gives an empty list, and an empty piece between commas gives an empty address.
  list->clear();
  if (text.empty()) return true;
  for (absl::string_view piece : absl::StrSplit(text, ',')) {
    IPAddress ip;
    if (!piece.empty() && !StringToIPAddress(piece, &ip)) return false;
    list->push_back(ip);
  }
  return true;
}

std::string AbslUnparseFlag(const IPAddressList& list) {
  return absl::StrJoin(list, ",", [](std::string* out, const IPAddress& ip) {
    out->append(AbslUnparseFlag(ip));
  });
}

}  // namespace net_base

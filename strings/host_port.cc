/*
 * Parses and prints network endpoints and IPv4 ranges. ParseHostOptionalPort splits text into host
 * and port, either as "[literal]:port" or as text with exactly one ':'.
 * ParseHostOptionalPortString and ParseHostPortList build on it; the list gives each host a strdup
 * copy that HostPortPairVectorClear must free. HostOnlyString and HostPortString bracket any host
 * holding ':' so the printed form parses back. ParseIpRange calls ParseIpQuarduple with wildcard 0
 * for the low end and 255 for the high end.
 */
#include "strings/host_port.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "strings/util.h"

namespace NUVIOx_strings {
namespace {

// Decimal digits only, at most 65535, checked digit by digit so that no length overflows.
bool ParsePort(absl::string_view text, uint16_t* port) {
  // An empty port is refused here, so text ending in ':' never yields port 0.
  if (text.empty()) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Checking after every digit keeps value at most 655359, well inside uint32; "65536" fails on
    // its last digit (6553 * 10 + 6).
    if (value > 65535) return false;
  }
  *port = static_cast<uint16_t>(value);
  return true;
}

// A decimal int32 that must not be negative, lowered to 255 when larger.
bool ParseCappedOctet(absl::string_view text, uint32_t* value) {
  int32_t parsed = 0;
  // Values outside int32 fail the call; a parsed negative such as "-4" is refused by the sign
  // test.
  if (!absl::numbers_internal::safe_strto32_base(text, &parsed, 10) || parsed < 0) return false;
  *value = parsed > 255 ? 255u : static_cast<uint32_t>(parsed);
  return true;
}

}  // namespace

bool ParseHostOptionalPort(absl::string_view text, int default_port, absl::string_view* host,
                           uint16_t* port) {
  absl::string_view host_text;
  absl::string_view port_text;
  bool has_port = false;
  if (!text.empty() && text.front() == '[') {
    // The last ']' closes the literal: for "[::1]:80" close is 4 and rest is ":80".
    const size_t close = text.rfind(']');
    if (close == absl::string_view::npos) return false;
    const absl::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      // Anything after ']' must be ':' plus at least one character, so "[::1]80" and "[::1]:"
      // fail.
      if (rest.front() != ':' || rest.size() < 2) return false;
      port_text = rest.substr(1);
      has_port = true;
    }
    // Length close - 1 drops both brackets: "[::1]" gives "::1".
    host_text = text.substr(1, close - 1);
    // Only IPv6 literals are bracketed.
    if (host_text.find(':') == absl::string_view::npos) return false;
  } else {
    const size_t colon = text.find(':');
    // Zero colons, or two or more, make the whole text the host: "::1" becomes host "::1" with the
    // default port.
    if (colon == absl::string_view::npos || text.find(':', colon + 1) != absl::string_view::npos) {
      host_text = text;  // no port, or a bare IPv6 literal
    } else {
      host_text = text.substr(0, colon);
      port_text = text.substr(colon + 1);
      // "h:" is refused rather than read as port 0.
      if (port_text.empty()) return false;
      has_port = true;
    }
  }
  uint16_t value = 0;
  if (has_port) {
    if (!ParsePort(port_text, &value)) return false;
  } else {
    // The default is checked only when no port was written, so -1 makes a port mandatory.
    if (default_port < 0 || default_port > 65535) return false;
    value = static_cast<uint16_t>(default_port);
  }
  *host = host_text;
  *port = value;
  return true;
}

bool ParseHostOptionalPortString(absl::string_view text, int default_port, std::string* host,
                                 uint16_t* port) {
  absl::string_view view;
  if (!ParseHostOptionalPort(text, default_port, &view, port)) return false;
  // The copy is made only on success, so a failed call leaves *host as it was.
  host->assign(view.data(), view.size());
  return true;
}

std::string HostOnlyString(absl::string_view host) {
  // "::1" becomes "[::1]"; "[::1]", "h" and "" come back unchanged.
  if (!host.empty() && host.front() != '[' && host.find(':') != absl::string_view::npos) {
    return absl::StrCat("[", host, "]");
  }
  return std::string(host);
}

std::string HostPortString(absl::string_view host, uint16_t port) {
  // StrCat prints the port in decimal: ("::1", 80) gives "[::1]:80".
  return absl::StrCat(HostOnlyString(host), ":", port);
}

int ParseHostPortList(const char* text, std::vector<HostPortPair>* pairs) {
  if (text == nullptr) return 0;
  // qstrsep takes a char**, so the cursor runs over a writable copy of text; the loop ends only
  // once cursor becomes null.
  std::string copy(text);
  char* cursor = &copy[0];
  int count = 0;
  while (cursor != nullptr) {
    const char* piece = qstrsep(&cursor, " \t\n,");
    // Empty pieces, as between ",," or after a trailing newline, are skipped and not counted.
    if (piece == nullptr || *piece == '\0') continue;
    std::string host;
    uint16_t port = 0;
    // Default -1 means each entry must carry its port: "a:1,b" fails on "b".
    if (!ParseHostOptionalPortString(piece, -1, &host, &port)) {
      // This frees and empties the whole vector, including any pairs it held before the call.
      HostPortPairVectorClear(pairs);
      return 0;
    }
    ++count;
    // count grows even when pairs is null; each stored host is a strdup copy owned by the pair.
    if (pairs != nullptr) pairs->push_back({strdup(host.c_str()), port});
  }
  return count;
}

void HostPortPairVectorClear(std::vector<HostPortPair>* pairs) {
  if (pairs == nullptr) return;
  for (HostPortPair& pair : *pairs) free(pair.host);
  pairs->clear();
}

bool ParseIpQuarduple(absl::string_view text, uint32_t wildcard, uint32_t* address) {
  // One '.' at the very end is accepted.
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  uint32_t result = 0;
  for (int part = 0; part < 4; ++part) {
    const size_t dot = text.find('.');
    // Parts one to three must be followed by '.', the fourth by none: "1.2.3" fails at the third
    // part, "1.2.3.4.5" at the fourth.
    if ((part < 3) == (dot == absl::string_view::npos)) return false;
    const absl::string_view piece = text.substr(0, dot);
    // Refuses empty parts such as in "1..3.4".
    if (piece.empty()) return false;
    uint32_t value = 0;
    if (piece == "*") {
      value = wildcard;
    } else if (!ParseCappedOctet(piece, &value)) {
      return false;
    }
    // Each part shifts the earlier ones up a byte: "10.*.3.4" with wildcard 255 gives 0x0AFF0304.
    result = (result << 8) | (value & 0xFF);
    text = part < 3 ? text.substr(dot + 1) : absl::string_view();
  }
  *address = result;
  return true;
}

bool ParseIpRange(absl::string_view text, uint32_t* low, uint32_t* high) {
  // A '-' is tried before a '/'; neither means one quad read twice.
  const size_t dash = text.find('-');
  if (dash != absl::string_view::npos) {
    // Wildcards give 0 on the low side and 255 on the high side; a reversed range fails.
    return ParseIpQuarduple(text.substr(0, dash), 0, low) &&
           ParseIpQuarduple(text.substr(dash + 1), 255, high) && *high >= *low;
  }
  const size_t slash = text.find('/');
  if (slash != absl::string_view::npos) {
    uint32_t address = 0;
    uint32_t prefix = 0;
    if (!ParseIpQuarduple(text.substr(0, slash), 0, &address) ||
        !ParseCappedOctet(text.substr(slash + 1), &prefix) || prefix < 8 || prefix > 32) {
      return false;
    }
    const uint32_t mask = prefix == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefix);
    *low = address & mask;
    *high = address | ~mask;
    return true;
  }
  // "10.1.*.*" gives 0x0A010000 to 0x0A01FFFF; a quad without '*' gives low equal to high.
  return ParseIpQuarduple(text, 0, low) && ParseIpQuarduple(text, 255, high);
}

}  // namespace NUVIOx_strings

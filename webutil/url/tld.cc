/*
 * Answers whether a label is a known top-level domain, and finds the top-level domain of a host.
 * The compiled-in list is interned into a table on the first IsTLD call and only read afterwards.
 * ExtractTLD strips a port from anything but an IPv6 address, converts to ASCII with ToASCII,
 * drops one trailing dot, and checks the last label with IsTLD.
 */
#include "webutil/url/tld.h"

#include "absl/base/call_once.h"
#include "absl/log/check.h"
#include "net/base/ipaddress.h"
#include "webutil/url/idna.h"
#include "webutil/url/intern_table.h"

namespace webutil_url {
namespace {

constexpr const char* kTopLevelDomains[] = {
#include "webutil/url/tld_list.inc"
};

// Filled once under `tlds_once` and only read afterwards, so it needs no lock of its own.
NUVIOx_strings::InternTable* known_tlds = nullptr;
absl::once_flag tlds_once;

void InitTLDs() {
  // Reached only through call_once, so a second run would abort here rather than replace the
  // table.
  CHECK(known_tlds == nullptr);
  known_tlds = new NUVIOx_strings::InternTable(/*thread_safe=*/false);
  for (const char* label : kTopLevelDomains) known_tlds->InternStringPiece(label);
}

// `host` without a port: cut at the first ':' outside square brackets.
absl::string_view WithoutPort(absl::string_view host) {
  bool in_brackets = false;
  for (size_t i = 0; i < host.size(); ++i) {
    if (host[i] == '[') in_brackets = true;
    if (host[i] == ']') in_brackets = false;
    // Brackets hide an IPv6 literal's colons, so "[::1]:80" becomes "[::1]", while
    // "example.com:8080" becomes "example.com".
    if (host[i] == ':' && !in_brackets) return host.substr(0, i);
  }
  return host;
}

}  // namespace

bool IsTLD(absl::string_view label) {
  absl::call_once(tlds_once, InitTLDs);
  // FindStringPiece signals a miss with a null-data view, which is empty, so emptiness stands for
  // absence.
  return !known_tlds->FindStringPiece(label).empty();
}

std::string ExtractTLD(absl::string_view host) {
  net_base::IPAddress address;
  const bool is_ipv6 =
      net_base::StringToIPAddress(host, &address) && address.address_family() == AF_INET6;
  // A bare IPv6 address such as "::1" would be cut at its first colon down to "", so it keeps its
  // whole text.
  if (!is_ipv6) host = WithoutPort(host);
  std::string ascii;
  if (!ToASCII(host, &ascii)) return "";
  absl::string_view name = ascii;
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  const size_t dot = name.rfind('.');
  // Example "x.Example.COM.": the ASCII form loses its trailing dot and the text after the last
  // dot, "com", is checked. A host without a dot, such as "com", is its own candidate.
  const absl::string_view candidate = dot == absl::string_view::npos ? name : name.substr(dot + 1);
  if (!IsTLD(candidate)) return "";
  return std::string(candidate);
}

}  // namespace webutil_url

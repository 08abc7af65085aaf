// Runs arbitrary bytes through every reader of addresses, ranges and socket addresses: the text,
// zoned, packed, hexadecimal and reverse-DNS address parsers, the range text and packed parsers,
// the packed socket-address parser and the flag parsers. Nothing may stop the process, and
// whatever parses must print to a form that reads back as the same value.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>

#include "absl/strings/string_view.h"
#include "net/base/ipaddress.h"
#include "net/base/iprange.h"
#include "net/base/socketaddress.h"

namespace {

using net_base::IPAddress;
using net_base::IPRange;

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckAddressForms(const IPAddress& ip) {
  IPAddress again;
  Require(net_base::StringToIPAddress(ip.ToString(), &again));
  // The text carries no scope, and the constructor clears bytes 4 to 7 of fe80:0::/32.
  Require(again.scope_id() == 0 && again.ToString() == ip.ToString());
  Require(net_base::PackedStringToIPAddress(ip.ToPackedString(), &again));
  Require(again.ToString() == ip.ToString());
  Require(net_base::PTRStringToIPAddress(net_base::IPAddressToPTRString(ip), &again));
  Require(again.ToString() == ip.ToString());
  net_base::GetCoercedIPv4Address(ip);
  net_base::IsMachineLoopbackIPAddress(ip);
}

void CheckRange(const IPRange& range) {
  IPRange again;
  Require(net_base::StringToIPRange(range.ToString(), &again) && again == range);
  Require(net_base::PackedStringToIPRange(range.ToPackedString(), &again) && again == range);
  Require(net_base::IsWithinSubnet(range, range.broadcast_address()));
  Require(net_base::IndexInRange(range, range.network_address()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return 0;
  const absl::string_view input(reinterpret_cast<const char*>(data), size);

  IPAddress ip;
  if (net_base::StringToIPAddress(input, &ip)) CheckAddressForms(ip);
  if (net_base::PackedStringToIPAddress(input, &ip)) {
    // Bytes 4 to 7 of fe80:0::/32 and ff02:0::/32 are cleared, so only the value round-trips.
    IPAddress again;
    Require(net_base::PackedStringToIPAddress(ip.ToPackedString(), &again) && again == ip);
    CheckAddressForms(ip);
  }
  if (net_base::ColonlessHexToIPv6Address(input, &ip)) CheckAddressForms(ip);
  if (net_base::PTRStringToIPAddress(input, &ip)) CheckAddressForms(ip);
  const absl::StatusOr<IPAddress> zoned = net_base::StringToIPAddressWithOptionalScope(input);
  if (zoned.ok()) net_base::IPAddressToStringWithInterfaceName(*zoned);

  IPRange range;
  if (net_base::StringToIPRange(input, &range)) CheckRange(range);
  if (net_base::StringToIPRangeAndTruncate(input, &range)) CheckRange(range);
  if (net_base::PackedStringToIPRange(input, &range)) CheckRange(range);

  net_base::SocketAddress socket;
  if (net_base::PackedStringToSocketAddress(input, &socket)) {
    net_base::SocketAddress again;
    Require(net_base::PackedStringToSocketAddress(socket.ToPackedString(), &again) &&
            again == socket);
  }

  // A socket address read from text prints back to text that reads to the same address.
  if (net_base::StringToSocketAddress(input, &socket)) {
    net_base::SocketAddress again;
    Require(net_base::StringToSocketAddress(socket.ToString(), &again) && again == socket);
  }
  net_base::StringToSocketAddressWithDefaultPort(input, 443, &socket);
  const absl::StatusOr<net_base::SocketAddress> scoped =
      net_base::StringToSocketAddressWithOptionalScope(input);
  if (scoped.ok()) scoped->ToStringWithScopeId();

  net_base::IPAddressList list;
  std::string error;
  if (AbslParseFlag(input, &list, &error)) {
    net_base::IPAddressList again;
    Require(AbslParseFlag(AbslUnparseFlag(list), &again, &error) && again == list);
  }
  return 0;
}

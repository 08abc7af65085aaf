// Reads arbitrary text as an endpoint, an endpoint list, a dotted quad and an IPv4 range. A parsed
// endpoint must view into the input and print back to text that parses to the same endpoint.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "strings/host_port.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  absl::string_view host;
  uint16_t port = 0;
  if (NUVIOx_strings::ParseHostOptionalPort(text, 80, &host, &port)) {
    const char* end = text.data() + size;
    const bool inside = host.data() >= text.data() && host.data() + host.size() <= end;
    if (!host.empty() && !inside) std::abort();
    absl::string_view again;
    uint16_t again_port = 0;
    const std::string printed = NUVIOx_strings::HostPortString(host, port);
    if (host.find_first_of("[]") == absl::string_view::npos &&
        (!NUVIOx_strings::ParseHostOptionalPort(printed, -1, &again, &again_port) ||
         again != host || again_port != port)) {
      std::abort();
    }
  }
  std::vector<NUVIOx_strings::HostPortPair> pairs;
  const int count = NUVIOx_strings::ParseHostPortList(text.c_str(), &pairs);
  if (count != static_cast<int>(pairs.size())) std::abort();
  NUVIOx_strings::HostPortPairVectorClear(&pairs);
  uint32_t low = 0, high = 0;
  if (NUVIOx_strings::ParseIpRange(text, &low, &high) && high < low) std::abort();
  NUVIOx_strings::ParseIpQuarduple(text, 255, &low);
  return 0;
}

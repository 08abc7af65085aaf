// Nanoseconds per address parse and per text conversion, for IPv4 and IPv6.
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "net/base/ipaddress.h"

namespace net_base {
namespace {

// Builds each list once, on first call, and keeps it for the life of the process. Argument 1 of
// each benchmark below selects the IPv6 list, and argument 0 the IPv4 one.
const std::vector<std::string>& Texts(bool ipv6) {
  static const auto* const v4 =
      new std::vector<std::string>{"1.2.3.4", "192.168.100.200", "10.0.0.1", "255.255.255.255"};
  static const auto* const v6 = new std::vector<std::string>{
      "2001:db8::1", "fe80::1:2:3:4", "::ffff:192.168.1.1", "2001:db8:85a3:8d3:1319:8a2e:370:7348"};
  return ipv6 ? *v6 : *v4;
}

void BM_StringToIPAddress(benchmark::State& state) {
  const std::vector<std::string>& texts = Texts(state.range(0) != 0);
  size_t i = 0;
  IPAddress ip;
  for (auto _ : state) {
    // The index wraps with i++ % size, so the four forms are parsed in turn and no single easy
    // text sets the mean. DoNotOptimize keeps the unused result alive.
    benchmark::DoNotOptimize(StringToIPAddress(texts[i++ % texts.size()], &ip));
  }
}
BENCHMARK(BM_StringToIPAddress)->ArgName("ipv6")->Arg(0)->Arg(1);

void BM_ToString(benchmark::State& state) {
  std::vector<IPAddress> addresses;
  for (const std::string& text : Texts(state.range(0) != 0)) {
    addresses.push_back(StringToIPAddressOrDie(text));
  }
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(addresses[i++ % addresses.size()].ToString());
}
BENCHMARK(BM_ToString)->ArgName("ipv6")->Arg(0)->Arg(1);

void BM_ToCharBuf(benchmark::State& state) {
  // Index 3 is the longest text in both lists, so this times the longest write into the fixed
  // buffer.
  const IPAddress ip = StringToIPAddressOrDie(Texts(state.range(0) != 0)[3]);
  char buf[IPAddress::kMaxTextSize];
  for (auto _ : state) benchmark::DoNotOptimize(ip.ToCharBuf(buf));
}
BENCHMARK(BM_ToCharBuf)->ArgName("ipv6")->Arg(0)->Arg(1);

}  // namespace
}  // namespace net_base

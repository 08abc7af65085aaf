/*
 * Table-driven gtest checks for endpoint parsing, endpoint printing, endpoint lists and IPv4 quads
 * and ranges. Each row gives an input, whether it should parse and, when it should, the outputs
 * expected; outputs are compared only for rows that succeed.
 */
#include "strings/host_port.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace NUVIOx_strings {
namespace {

TEST(ParseHostOptionalPortTest, Table) {
  struct Case {
    const char* text;
    int default_port;
    bool ok;
    const char* host;
    uint16_t port;
  };
  // "::1" unbracketed is taken whole as the host; ":80" and "" succeed with an empty host; "h"
  // with -1 fails because a port is then required; the 20-digit port is refused digit by digit.
  const Case cases[] = {
      {"example:80", 443, true, "example", 80}, {"example", 443, true, "example", 443},
      {"[::1]:8080", 443, true, "::1", 8080},   {"[::1]", 443, true, "::1", 443},
      {"::1", 443, true, "::1", 443},           {"h:0", 443, true, "h", 0},
      {":80", 443, true, "", 80},               {"", 443, true, "", 443},
      {"h:65535", -1, true, "h", 65535},        {"h:", 443, false, "", 0},
      {"h:65536", 443, false, "", 0},           {"h:99999999999999999999", 443, false, "", 0},
      {"[h]:80", 443, false, "", 0},            {"h:8x", 443, false, "", 0},
      {"h", -1, false, "", 0},                  {"h", 65536, false, "", 0},
      {"[::1", 443, false, "", 0},              {"[::1]80", 443, false, "", 0},
      {"[::1]:", 443, false, "", 0},            {"h:-1", 443, false, "", 0},
  };
  for (const Case& c : cases) {
    absl::string_view host;
    // Starting at 7 exposes a success that leaves port unwritten.
    uint16_t port = 7;
    EXPECT_EQ(ParseHostOptionalPort(c.text, c.default_port, &host, &port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
  // "unchanged" shows the string variant leaves the host alone when parsing fails.
  std::string copied = "unchanged";
  uint16_t port = 0;
  EXPECT_FALSE(ParseHostOptionalPortString("h:", 1, &copied, &port));
  EXPECT_EQ(copied, "unchanged");
  EXPECT_TRUE(ParseHostOptionalPortString("[fe80::1]:9", 1, &copied, &port));
  EXPECT_EQ(copied, "fe80::1");
}

TEST(HostPortStringTest, BracketsIpv6Literals) {
  EXPECT_EQ(HostPortString("::1", 80), "[::1]:80");
  EXPECT_EQ(HostPortString("h", 80), "h:80");
  // An already bracketed host gets no second pair of brackets; an empty host stays empty.
  EXPECT_EQ(HostOnlyString("[::1]"), "[::1]");
  EXPECT_EQ(HostOnlyString(""), "");
}

TEST(ParseHostPortListTest, CountsOrClearsEverything) {
  std::vector<HostPortPair> pairs;
  // Mixes all separators; the trailing newline leaves an empty piece that is skipped.
  EXPECT_EQ(ParseHostPortList("a:1, b:2\t[::1]:3\n", &pairs), 3);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_STREQ(pairs[2].host, "::1");
  EXPECT_EQ(pairs[2].port, 3);
  HostPortPairVectorClear(&pairs);
  EXPECT_TRUE(pairs.empty());
  // "b" lacks a port, so the whole call fails and the vector ends empty.
  EXPECT_EQ(ParseHostPortList("a:1,b", &pairs), 0);
  EXPECT_TRUE(pairs.empty());
  // A null vector counts only; the empty piece between the commas is not counted.
  EXPECT_EQ(ParseHostPortList("a:1,,b:2", nullptr), 2);
  EXPECT_EQ(ParseHostPortList(nullptr, &pairs), 0);
  HostPortPairVectorClear(nullptr);
}

TEST(ParseIpTest, QuadsAndRanges) {
  uint32_t address = 0;
  EXPECT_TRUE(ParseIpQuarduple("10.*.3.4", 255, &address));
  EXPECT_EQ(address, 0x0AFF0304u);
  EXPECT_TRUE(ParseIpQuarduple("300.1.1.1", 0, &address));
  // 300 is lowered to 255, the top byte 0xFF.
  EXPECT_EQ(address, 0xFF010101u);
  EXPECT_TRUE(ParseIpQuarduple("1.2.3.4.", 0, &address));
  EXPECT_EQ(address, 0x01020304u);
  // Too few parts, too many, two trailing dots, an empty part, a negative, letters and empty text.
  for (const char* bad : {"1.2.3", "1.2.3.4.5", "1.2.3.4..", "1..3.4", "1.2.3.-4", "a.b.c.d", ""}) {
    EXPECT_FALSE(ParseIpQuarduple(bad, 0, &address)) << bad;
  }

  struct Range {
    const char* text;
    bool ok;
    uint32_t low, high;
  };
  // /7 lies below the minimum prefix, /-1 is negative, and the last row has its ends reversed.
  const Range ranges[] = {
      {"10.0.0.0/8", true, 0x0A000000u, 0x0AFFFFFFu},
      {"10.1.2.3/32", true, 0x0A010203u, 0x0A010203u},
      {"10.0.0.0/7", false, 0, 0},
      {"10.0.0.0/-1", false, 0, 0},
      {"10.1.*.*", true, 0x0A010000u, 0x0A01FFFFu},
      {"10.0.0.1-10.0.0.9", true, 0x0A000001u, 0x0A000009u},
      {"10.0.0.9-10.0.0.1", false, 0, 0},
  };
  for (const Range& r : ranges) {
    uint32_t low = 0, high = 0;
    EXPECT_EQ(ParseIpRange(r.text, &low, &high), r.ok) << r.text;
    if (r.ok) {
      EXPECT_EQ(low, r.low) << r.text;
      EXPECT_EQ(high, r.high) << r.text;
    }
  }
}

}  // namespace
}  // namespace NUVIOx_strings

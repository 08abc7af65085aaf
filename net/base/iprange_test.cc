/*
 * Tests the IPRange helpers: strict and truncating text parsing, the empty range, broadcast
 * addresses and membership, the packed byte form, prefix truncation, indexing, address arithmetic,
 * random choice, splitting intervals into subnets, subtraction, netmasks, the 6to4 mapping,
 * ordering, hashing and flags. Small helpers build addresses and ranges from text so that table
 * rows stay short. Tests that expect logged errors open a ScopedLogCollector just before the calls
 * that log, so the expected list holds only those messages, in call order.
 */
#include "net/base/iprange.h"

#include <arpa/inet.h>

#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/hash/hash_testing.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

namespace net_base {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

IPAddress Ip(absl::string_view text) { return StringToIPAddressOrDie(text); }

// Uses the strict parser, so text with bits set past the prefix records a failure; the range is
// then returned as default-constructed, which is the empty range.
IPRange Range(absl::string_view text) {
  IPRange range;
  EXPECT_TRUE(StringToIPRange(text, &range)) << text;
  return range;
}

// Renders each range with ToString so gMock matchers can compare the result, in order, against
// plain strings.
std::vector<std::string> Texts(const std::vector<IPRange>& ranges) {
  std::vector<std::string> texts;
  for (const IPRange& range : ranges) texts.push_back(range.ToString());
  return texts;
}

// Two lower-case hex digits per byte, so a 3-byte packed form compares as 6 readable characters.
std::string Hex(const std::string& bytes) {
  std::string hex;
  for (unsigned char c : bytes) absl::StrAppend(&hex, absl::Hex(c, absl::kZeroPad2));
  return hex;
}

TEST(IPRangeTest, TextTable) {
  struct Case {
    const char* in;
    const char* strict;    // "" when the strict parse fails
    const char* truncate;  // "" when the truncating parse fails
  };
  // Rows that fail both parsers cover too-long lengths, signs, whitespace, an overflowing number,
  // a second slash, an IPv6 netmask, a missing address and empty text; "/032" shows that leading
  // zeros are still read as decimal 32.
  for (const Case& c : std::vector<Case>{
           {"10.1.2.3/8", "", "10.0.0.0/8"},
           {"10.0.0.0/8", "10.0.0.0/8", "10.0.0.0/8"},
           {"10.0.0.0/255.0.0.0", "10.0.0.0/8", "10.0.0.0/8"},
           {"10.1.0.0/255.255.0.0", "10.1.0.0/16", "10.1.0.0/16"},
           {"10.0.0.0/0.0.0.0", "", "0.0.0.0/0"},
           {"10.0.0.0/255.0.255.0", "", ""},
           {"1.2.3.4", "1.2.3.4/32", "1.2.3.4/32"},
           {"1.2.3.4/032", "1.2.3.4/32", "1.2.3.4/32"},
           {"1.2.3.4/33", "", ""},
           {"::1/129", "", ""},
           {"::1", "::1/128", "::1/128"},
           {"2001:db8::/32", "2001:db8::/32", "2001:db8::/32"},
           {"2001:db8::1/64", "", "2001:db8::/64"},
           {"::/0", "::/0", "::/0"},
           {"1.2.3.4/", "", ""},
           {"1.2.3.4/+8", "", ""},
           {"1.2.3.4/8 ", "", ""},
           {"1.2.3.4/ 8", "", ""},
           {"1.2.3.4/-1", "", ""},
           {"1.2.3.4/99999999999", "", ""},
           {"1.2.3.4/32/32", "", ""},
           {"::/ffff::", "", ""},
           {"/8", "", ""},
           {"", "", ""},
       }) {
    IPRange range;
    // A failed parse is printed as "", so one column holds both the result text and the failures.
    EXPECT_EQ(StringToIPRange(c.in, &range) ? range.ToString() : "", c.strict) << c.in;
    EXPECT_EQ(StringToIPRangeAndTruncate(c.in, &range) ? range.ToString() : "", c.truncate)
        << c.in;
  }
  // The explicit size keeps a trailing NUL inside the view, and the parser must refuse it rather
  // than stop there; no output is passed because only the refusal is checked.
  EXPECT_FALSE(StringToIPRange(absl::string_view("10.0.0.0/8\0", 11), nullptr));
  // A failed parse must leave the output exactly as it was before the call.
  IPRange untouched = Range("1.0.0.0/8");
  EXPECT_FALSE(StringToIPRange("10.1.2.3/8", &untouched));
  EXPECT_EQ(untouched, Range("1.0.0.0/8"));
}

// A default IPRange has length -1 and the empty address, and a range built from the empty address
// equals it.
TEST(IPRangeTest, EmptyRange) {
  const IPRange empty;
  EXPECT_EQ(empty.length(), -1);
  EXPECT_EQ(empty.network_address(), IPAddress());
  std::ostringstream text;
  text << empty << " " << Range("10.0.0.0/8");
  EXPECT_EQ(text.str(), "<uninitialized IPRange> 10.0.0.0/8");
  EXPECT_EQ(IPRange(IPAddress()), empty);
  // Each of the three calls below logs one error and returns a neutral value: an empty packed
  // string or the empty address.
  testing_util::ScopedLogCollector log;
  EXPECT_EQ(empty.ToPackedString(), "");
  EXPECT_EQ(empty.broadcast_address(), IPAddress());
  EXPECT_EQ(ChooseRandomIPAddress(empty), IPAddress());
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Uninitialized address in IPRange.", "Unknown address family 0",
                          "Cannot choose from uninitialized range"));
}

// The broadcast address is the network address with every bit past the prefix set: /0 gives all
// ones, a full-length prefix gives the address itself, and 2001:db8::/120 sets the last 8 bits,
// giving ::ff.
TEST(IPRangeTest, BroadcastAndContainment) {
  EXPECT_EQ(Range("10.0.0.0/8").broadcast_address(), Ip("10.255.255.255"));
  EXPECT_EQ(Range("0.0.0.0/0").broadcast_address(), Ip("255.255.255.255"));
  EXPECT_EQ(Range("::/0").broadcast_address(), Ip("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"));
  EXPECT_EQ(Range("1.2.3.4/32").broadcast_address(), Ip("1.2.3.4"));
  EXPECT_EQ(Range("2001:db8::/120").broadcast_address(), Ip("2001:db8::ff"));

  // The scope id carries over to the broadcast address, which ToString prints without it.
  // Membership also needs a matching scope, so the unscoped fe80::9 is outside even though its
  // bits match.
  const IPRange scoped(IPAddress(Ip("fe80::").ipv6_address(), 5), 64);
  EXPECT_EQ(scoped.broadcast_address().scope_id(), 5u);
  EXPECT_EQ(scoped.broadcast_address().ToString(), "fe80::ffff:ffff:ffff:ffff");
  EXPECT_TRUE(IsWithinSubnet(scoped, IPAddress(Ip("fe80::9").ipv6_address(), 5)));
  EXPECT_FALSE(IsWithinSubnet(scoped, Ip("fe80::9")));

  EXPECT_TRUE(IsWithinSubnet(Range("10.0.0.0/8"), Ip("10.200.0.1")));
  EXPECT_FALSE(IsWithinSubnet(Range("10.0.0.0/8"), Ip("11.0.0.1")));
  // Families never mix, and the empty range does not even contain the empty address.
  EXPECT_FALSE(IsWithinSubnet(Range("::/0"), Ip("1.2.3.4")));
  EXPECT_FALSE(IsWithinSubnet(IPRange(), IPAddress()));
}

// Each row must also parse back to an equal range. The leading byte holds the prefix length, with
// IPv4 lengths in 200-232 and IPv6 lengths in 0-128, as the logged message below states. After it
// come only the address bytes the prefix reaches, so /0 is one byte long.
TEST(IPRangeTest, PackedForm) {
  struct Case {
    const char* range;
    const char* packed;
  };
  for (const Case& c : std::vector<Case>{{"192.168.0.0/16", "d8c0a8"},
                                         {"10.0.0.0/8", "d00a"},
                                         {"10.0.0.0/16", "d80a"},
                                         {"0.0.0.0/0", "c8"},
                                         {"::/0", "00"},
                                         {"1.2.3.4/32", "e801020304"},
                                         {"2001:db8::/32", "2020010db8"},
                                         {"2001:db8::1/128", "8020010db8000000000000000000000001"}}) {
    const IPRange range = Range(c.range);
    EXPECT_EQ(Hex(range.ToPackedString()), c.packed) << c.range;
    IPRange back;
    ASSERT_TRUE(PackedStringToIPRange(range.ToPackedString(), &back)) << c.range;
    EXPECT_EQ(back, range);
  }

  testing_util::ScopedLogCollector log;
  // A length byte outside both ranges is refused with the logged message. The calls below are
  // refused too: empty input, 17 address bytes, 5 address bytes after a length byte, and a set bit
  // past the prefix.
  EXPECT_FALSE(PackedStringToIPRange("\x96\x0a", nullptr));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Invalid netmask 150 passed to PackedStringToIPRange. Valid ranges are: "
                          "0-128 and 200-232."));
  EXPECT_FALSE(PackedStringToIPRange("", nullptr));
  EXPECT_FALSE(PackedStringToIPRange(std::string(1, '\x18') + std::string(17, '\x01'), nullptr));
  EXPECT_FALSE(PackedStringToIPRange(std::string("\xd0\x0a\x00\x00\x00\x00", 6), nullptr));
  EXPECT_FALSE(PackedStringToIPRange("\xd0\x0a\x01", nullptr));  // bits after the prefix
  // Zero bytes past the prefix are accepted, and the result equals the range from the shortest
  // encoding.
  IPRange range;
  ASSERT_TRUE(PackedStringToIPRange(std::string("\xd0\x0a\x00", 3), &range));  // padding zeros
  EXPECT_EQ(range, Range("10.0.0.0/8"));
}

TEST(IPRangeTest, Truncation) {
  int length = 12;
  EXPECT_EQ(ipaddress_internal::TruncateIPAndLength(Ip("10.255.1.1"), &length), Ip("10.240.0.0"));
  length = 40;
  EXPECT_EQ(ipaddress_internal::TruncateIPAndLength(Ip("10.255.1.1"), &length), Ip("10.255.1.1"));
  EXPECT_EQ(length, 32);
  length = 0;
  EXPECT_EQ(ipaddress_internal::TruncateIPAndLength(Ip("10.255.1.1"), &length), Ip("0.0.0.0"));
  // The empty address gives the empty address and length -1; a negative length on a real address
  // logs an error and gives the same result.
  length = 8;
  EXPECT_EQ(ipaddress_internal::TruncateIPAndLength(IPAddress(), &length), IPAddress());
  EXPECT_EQ(length, -1);
  testing_util::ScopedLogCollector log;
  length = -3;
  EXPECT_EQ(ipaddress_internal::TruncateIPAndLength(Ip("1.2.3.4"), &length), IPAddress());
  EXPECT_EQ(length, -1);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre("Invalid truncation: 1.2.3.4/-3"));
  // The IPRange constructor truncates as well, so a host address with /24 becomes its network.
  EXPECT_EQ(IPRange(Ip("1.2.3.4"), 24).ToString(), "1.2.3.0/24");
}

// A /30 holds indices 0 to 3, and a /32 only index 0. ::/0 accepts the largest uint128, while an
// IPv4 /0 stops at 2^32 - 1.
TEST(IPRangeTest, Indexing) {
  const IPRange small = Range("10.0.0.0/30");
  EXPECT_TRUE(IsRangeIndexValid(small, 3));
  EXPECT_FALSE(IsRangeIndexValid(small, 4));
  EXPECT_TRUE(IsRangeIndexValid(Range("::/0"), ~absl::uint128(0)));
  EXPECT_TRUE(IsRangeIndexValid(Range("0.0.0.0/0"), 0xffffffff));
  EXPECT_FALSE(IsRangeIndexValid(Range("0.0.0.0/0"), absl::uint128(1) << 32));
  EXPECT_FALSE(IsRangeIndexValid(Range("1.2.3.4/32"), 1));

  // Index n is the network address plus n, and IndexInRange reverses it; the range's scope id is
  // copied onto the produced address.
  EXPECT_EQ(NthAddressInRange(small, 3), Ip("10.0.0.3"));
  EXPECT_EQ(NthAddressInRange(Range("2001:db8::/64"), absl::MakeUint128(0, 0x1234)),
            Ip("2001:db8::1234"));
  const IPRange scoped(IPAddress(Ip("fe80::").ipv6_address(), 9), 64);
  EXPECT_EQ(NthAddressInRange(scoped, 1).scope_id(), 9u);

  EXPECT_EQ(IndexInRange(small, Ip("10.0.0.2")), 2);
  // ::1:0:0:0:0 is 2^64, so its index has high word 1 and low word 0.
  EXPECT_EQ(IndexInRange(Range("::/0"), Ip("::1:0:0:0:0")), absl::MakeUint128(1, 0));

  // Out-of-range calls log one error each and return the empty address or an index with every bit
  // set.
  testing_util::ScopedLogCollector log;
  EXPECT_EQ(NthAddressInRange(small, 4), IPAddress());
  EXPECT_EQ(IndexInRange(small, Ip("10.0.0.4")), ~absl::uint128(0));
  EXPECT_EQ(IndexInRange(small, Ip("::1")), ~absl::uint128(0));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("10.0.0.0/30 does not contain index 4", "10.0.0.4 is not within 10.0.0.0/30",
                          "::1 is not within 10.0.0.0/30"));
}

TEST(IPRangeTest, AddressPlusN) {
  IPAddress out = Ip("9.9.9.9");
  EXPECT_FALSE(IPAddressPlusN(Ip("255.255.255.255"), 1, &out));
  EXPECT_EQ(out, Ip("0.0.0.0"));
  out = Ip("9.9.9.9");
  EXPECT_FALSE(IPAddressPlusN(Ip("1.2.3.4"), absl::int128(1) << 32, &out));
  EXPECT_EQ(out, Ip("9.9.9.9"));
  EXPECT_FALSE(IPAddressPlusN(Ip("1.2.3.4"), -(absl::int128(1) << 32), &out));
  EXPECT_EQ(out, Ip("9.9.9.9"));
  EXPECT_TRUE(IPAddressPlusN(Ip("1.2.3.4"), 0xffffffff - 0x01020304, &out));
  EXPECT_EQ(out, Ip("255.255.255.255"));
  EXPECT_TRUE(IPAddressPlusN(Ip("1.2.3.4"), -0x01020304, &out));
  EXPECT_EQ(out, Ip("0.0.0.0"));
  EXPECT_FALSE(IPAddressPlusN(Ip("0.0.0.0"), -1, &out));
  EXPECT_EQ(out, Ip("255.255.255.255"));
  EXPECT_TRUE(IPAddressPlusN(Ip("1.2.3.4"), 0, &out));
  EXPECT_EQ(out, Ip("1.2.3.4"));

  // In IPv6 the carry crosses 16-bit groups: ::ffff + 1 is ::1:0. A scoped address keeps its
  // scope, and the empty address is refused.
  EXPECT_TRUE(IPAddressPlusN(Ip("::ffff"), 1, &out));
  EXPECT_EQ(out, Ip("::1:0"));
  EXPECT_FALSE(IPAddressPlusN(Ip("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), 1, &out));
  EXPECT_EQ(out, Ip("::"));
  EXPECT_FALSE(IPAddressPlusN(Ip("::"), -1, &out));
  EXPECT_TRUE(IPAddressPlusN(IPAddress(Ip("fe80::1").ipv6_address(), 4), 1, &out));
  EXPECT_EQ(out, IPAddress(Ip("fe80::2").ipv6_address(), 4));
  EXPECT_FALSE(IPAddressPlusN(IPAddress(), 1, &out));
}

// Fifty draws per range must all fall inside it. The last check demands a single distinct value
// exactly when the prefix covers the whole address, so a wide range that returned one address 50
// times would fail.
TEST(IPRangeTest, RandomAddressesStayInRange) {
  for (const char* text : {"10.0.0.0/8", "1.2.3.4/32", "0.0.0.0/0", "2001:db8::/32",
                           "2001:db8::/64", "2001:db8::/100", "2001:db8::1/128", "::/0"}) {
    const IPRange range = Range(text);
    std::set<IPAddress> seen;
    for (int i = 0; i < 50; ++i) {
      const IPAddress ip = ChooseRandomIPAddress(range);
      EXPECT_TRUE(IsWithinSubnet(range, ip)) << ip << " outside " << text;
      seen.insert(ip);
    }
    EXPECT_EQ(seen.size() == 1, range.length() == IPAddressLength(range.network_address())) << text;
  }
}

TEST(IPRangeTest, IntervalToSubnets) {
  std::vector<IPRange> out;
  ASSERT_TRUE(IPAddressIntervalToSubnets(Ip("10.0.0.1"), Ip("10.0.0.6"), &out));
  EXPECT_THAT(Texts(out), ElementsAre("10.0.0.1/32", "10.0.0.2/31", "10.0.0.4/31", "10.0.0.6/32"));
  ASSERT_TRUE(IPAddressIntervalToSubnets(Ip("0.0.0.0"), Ip("255.255.255.255"), &out));
  EXPECT_THAT(Texts(out), ElementsAre("0.0.0.0/0"));
  ASSERT_TRUE(IPAddressIntervalToSubnets(Ip("255.255.255.254"), Ip("255.255.255.255"), &out));
  EXPECT_THAT(Texts(out), ElementsAre("255.255.255.254/31"));
  ASSERT_TRUE(IPAddressIntervalToSubnets(Ip("::"), Ip("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
                                         &out));
  EXPECT_THAT(Texts(out), ElementsAre("::/0"));
  // Across an IPv6 byte boundary, ff stands alone, the 256 addresses 100-1ff form a /120, and 200
  // stands alone.
  ASSERT_TRUE(IPAddressIntervalToSubnets(Ip("2001:db8::ff"), Ip("2001:db8::200"), &out));
  EXPECT_THAT(Texts(out), ElementsAre("2001:db8::ff/128", "2001:db8::100/120", "2001:db8::200/128"));
  ASSERT_TRUE(IPAddressIntervalToSubnets(Ip("1.2.3.4"), Ip("1.2.3.4"), &out));
  EXPECT_THAT(Texts(out), ElementsAre("1.2.3.4/32"));

  // The leftover entry shows that a failed call clears out rather than appending; reversed ends,
  // mixed families and empty addresses all fail.
  out.push_back(Range("1.0.0.0/8"));
  EXPECT_FALSE(IPAddressIntervalToSubnets(Ip("10.0.0.6"), Ip("10.0.0.1"), &out));
  EXPECT_THAT(out, IsEmpty());
  EXPECT_FALSE(IPAddressIntervalToSubnets(Ip("10.0.0.1"), Ip("::1"), &out));
  EXPECT_FALSE(IPAddressIntervalToSubnets(IPAddress(), IPAddress(), &out));
}

TEST(IPRangeTest, Subtract) {
  std::vector<IPRange> out;
  ASSERT_TRUE(SubtractIPRange(Range("10.0.0.0/8"), Range("10.1.0.0/16"), &out));
  EXPECT_THAT(Texts(out), ElementsAre("10.0.0.0/16", "10.2.0.0/15", "10.4.0.0/14", "10.8.0.0/13",
                                      "10.16.0.0/12", "10.32.0.0/11", "10.64.0.0/10",
                                      "10.128.0.0/9"));
  ASSERT_TRUE(SubtractIPRange(Range("::/0"), Range("8000::/1"), &out));
  EXPECT_THAT(Texts(out), ElementsAre("::/1"));
  // Equal ranges leave nothing, so the call returns false with out cleared. Disjoint ranges, a
  // second range wider than the first, mixed families and empty ranges are refused as well.
  EXPECT_FALSE(SubtractIPRange(Range("10.0.0.0/8"), Range("10.0.0.0/8"), &out));
  EXPECT_THAT(out, IsEmpty());
  EXPECT_FALSE(SubtractIPRange(Range("10.0.0.0/8"), Range("11.0.0.0/16"), &out));
  EXPECT_FALSE(SubtractIPRange(Range("10.0.0.0/16"), Range("10.0.0.0/8"), &out));
  EXPECT_FALSE(SubtractIPRange(Range("::/0"), Range("10.0.0.0/8"), &out));
  EXPECT_FALSE(SubtractIPRange(IPRange(), IPRange(), &out));
}

TEST(IPRangeTest, Netmasks) {
  struct Case {
    const char* mask;
    int length;  // -1 when refused
  };
  for (const Case& c : std::vector<Case>{{"255.255.255.255", 32},
                                         {"255.255.255.0", 24},
                                         {"128.0.0.0", 1},
                                         {"0.0.0.0", 0},
                                         {"255.0.255.0", -1},
                                         {"0.0.0.1", -1},
                                         {"ffff:ffff::", 32},
                                         {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 128},
                                         {"::", 0},
                                         {"ffff:0:ffff::", -1}}) {
    int length = -1;
    EXPECT_EQ(NetMaskToMaskLength(Ip(c.mask), &length), c.length >= 0) << c.mask;
    if (c.length >= 0) {
      EXPECT_EQ(length, c.length) << c.mask;
      IPAddress mask;
      ASSERT_TRUE(MaskLengthToIPAddress(Ip(c.mask).address_family(), c.length, &mask));
      EXPECT_EQ(mask, Ip(c.mask));
    }
  }
  // The empty address is not a mask, lengths outside 0 to the family width are refused, and
  // AF_UNSPEC has no width.
  int length;
  EXPECT_FALSE(NetMaskToMaskLength(IPAddress(), &length));
  IPAddress mask;
  EXPECT_FALSE(MaskLengthToIPAddress(AF_INET, 33, &mask));
  EXPECT_FALSE(MaskLengthToIPAddress(AF_INET, -1, &mask));
  EXPECT_FALSE(MaskLengthToIPAddress(AF_INET6, 129, &mask));
  EXPECT_FALSE(MaskLengthToIPAddress(AF_UNSPEC, 0, &mask));
}

// The 6to4 prefix 2002::/16 is followed by the IPv4 bits, so an IPv4 /24 becomes /40 (16 + 24) and
// /0 becomes /16; IPv6 and empty inputs are refused.
TEST(IPRangeTest, SixToFour) {
  IPRange out;
  ASSERT_TRUE(Get6to4IPv6Range(Range("192.0.2.0/24"), &out));
  EXPECT_EQ(out.ToString(), "2002:c000:200::/40");
  ASSERT_TRUE(Get6to4IPv6Range(Range("0.0.0.0/0"), &out));
  EXPECT_EQ(out.ToString(), "2002::/16");
  EXPECT_FALSE(Get6to4IPv6Range(Range("::/0"), &out));
  EXPECT_FALSE(Get6to4IPv6Range(IPRange(), &out));
}

TEST(IPRangeTest, OrderingAndHashing) {
  const std::vector<IPRange> sorted = {IPRange(),          Range("1.0.0.0/8"),
                                       Range("1.0.0.0/16"), Range("1.0.0.1/32"),
                                       Range("2.0.0.0/8"),  Range("::/0"),
                                       Range("::/1"),       Range("::1/128")};
  for (size_t i = 0; i < sorted.size(); ++i) {
    for (size_t j = 0; j < sorted.size(); ++j) {
      EXPECT_EQ(sorted[i] < sorted[j], i < j) << sorted[i] << " vs " << sorted[j];
    }
  }
  // The empty range hashes to 0 under the legacy hasher, and the unordered set keeps all eight
  // ranges.
  EXPECT_TRUE(absl::VerifyTypeImplementsAbslHashCorrectly(sorted));
  EXPECT_EQ(__gnu_cxx::hash<IPRange>()(IPRange()), 0u);
  EXPECT_EQ(std::unordered_set<IPRange>(sorted.begin(), sorted.end()).size(), sorted.size());
}

TEST(IPRangeTest, Flags) {
  std::string error;
  IPRange range = Range("1.0.0.0/8");
  EXPECT_TRUE(AbslParseFlag("", &range, &error));
  EXPECT_EQ(range, IPRange());
  EXPECT_TRUE(AbslParseFlag("10.0.0.0/8", &range, &error));
  EXPECT_EQ(range, Range("10.0.0.0/8"));
  EXPECT_FALSE(AbslParseFlag("10.1.0.0/8", &range, &error));
  EXPECT_EQ(AbslUnparseFlag(range), "10.0.0.0/8");
  EXPECT_EQ(AbslUnparseFlag(IPRange()), "");
  // IPAddressLength is the family's bit width, the prefix length at which a range holds a single
  // address.
  EXPECT_EQ(IPAddressLength(Ip("1.2.3.4")), 32);
  EXPECT_EQ(IPAddressLength(Ip("::")), 128);
}

}  // namespace
}  // namespace net_base

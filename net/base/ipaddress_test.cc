/*
 * Checks the address type and its free functions against fixed inputs. The areas covered are text
 * and packed parsing and printing, reverse-DNS names, compact scope IDs and their errors, zone and
 * interface-name resolution, classification, embedded IPv4 extraction, ordering and hashing,
 * random choice and the flag hooks. Tests that resolve zones or interface names rely on a loopback
 * interface named lo. Log collectors capture the error and warning lines that refused or empty
 * inputs produce, and the tests match those texts exactly and in order. Death tests cover the
 * paths that stop the process.
 */
#include "net/base/ipaddress.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/flags/flag.h"
#include "absl/flags/marshalling.h"
#include "absl/hash/hash_testing.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

namespace net_base {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Parses with inet_pton directly, bypassing the class's parsers, so tests can hand the constructor
// raw bytes such as fe80:0:0:5::1 and see what it keeps.
in6_addr V6(const char* text) {
  in6_addr address;
  EXPECT_EQ(inet_pton(AF_INET6, text, &address), 1) << text;
  return address;
}

IPAddress Ip(absl::string_view text) { return StringToIPAddressOrDie(text); }

// Renders each byte as two zero-padded hex digits, so packed forms compare as readable text.
std::string Bytes(const std::string& packed) {
  std::string hex;
  for (unsigned char c : packed) absl::StrAppend(&hex, absl::Hex(c, absl::kZeroPad2));
  return hex;
}

TEST(IPAddressTest, TextFormsTable) {
  struct Case {
    const char* in;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {"1.2.3.4", "1.2.3.4"},
           {"0.0.0.0", "0.0.0.0"},
           {"255.255.255.255", "255.255.255.255"},
           {"10.100.9.200", "10.100.9.200"},
           {"::", "::"},
           {"::1", "::1"},
           {"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
           {"::ffff:0.0.0.0", "::ffff:0.0.0.0"},
           {"::1.2.3.4", "::1.2.3.4"},
           {"::0.0.1.2", "::102"},
           {"::1:0:0:0", "::1:0:0:0"},
           {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
           {"1:0:0:2:0:0:3:4", "1::2:0:0:3:4"},
           {"1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7"},
           {"1:2:3:4:5:6:0:0", "1:2:3:4:5:6::"},
           {"0:0:1:2:3:4:5:6", "::1:2:3:4:5:6"},
           {"ABCD:EF01::0012", "abcd:ef01::12"},
           {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
       }) {
    IPAddress ip;
    ASSERT_TRUE(StringToIPAddress(c.in, &ip)) << c.in;
    EXPECT_EQ(ip.ToString(), c.want) << c.in;
    char buf[IPAddress::kMaxTextSize];
    // ToCharBuf must write the same text as ToString and return a pointer to the terminator it
    // wrote, not one past it.
    char* end = ip.ToCharBuf(buf);
    EXPECT_EQ(std::string(buf, end), c.want);
    EXPECT_EQ(*end, '\0');
  }
}

TEST(IPAddressTest, ParserRefusals) {
  for (const char* text :
       {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4 ", " 1.2.3.4", "::1::2", "1:2:3:4:5:6:7:8:9",
        "fe80::1%1", "[::1]", "1.2.3.4/8", "x"}) {
    // Each text goes through the string_view overload. Zones, brackets, prefixes and surrounding
    // spaces are all refused by the plain parser.
    EXPECT_FALSE(StringToIPAddress(absl::string_view(text), nullptr)) << text;
  }
  EXPECT_FALSE(StringToIPAddress(static_cast<const char*>(nullptr), nullptr));
  // inet_pton would stop at the NUL.
  IPAddress ip = Ip("9.9.9.9");
  // The view is 9 bytes long with a NUL after 1.2.3.4. A parser that stopped at the NUL would
  // accept it and overwrite ip.
  EXPECT_FALSE(StringToIPAddress(absl::string_view("1.2.3.4\0x", 9), &ip));
  EXPECT_EQ(ip, Ip("9.9.9.9")) << "output written on failure";
  // Texts longer than the stack buffer still parse through the heap copy.
  EXPECT_TRUE(StringToIPAddress(std::string("0000:0000:0000:0000:0000:0000:0000:0000:1"), nullptr) ==
              false);
  EXPECT_TRUE(StringToIPAddress(std::string("0000:0000:0000:0000:0000:ffff:123.123.123.123"),
                                &ip));
  EXPECT_EQ(ip.ToString(), "::ffff:123.123.123.123");
}

TEST(IPAddressTest, OrDieStopsOnBadText) {
  EXPECT_EQ(StringToIPAddressOrDie("1.2.3.4").ToString(), "1.2.3.4");
  // The death message comes from the CHECK stream and carries the refused text.
  EXPECT_DEATH(StringToIPAddressOrDie("1.2.3"), "Invalid IP 1.2.3");
}

TEST(IPAddressTest, CompactScope) {
  const IPAddress plain(V6("fe80::1"));
  // The scope is kept beside the address: ToString and the packed bytes omit it, while equality
  // and ordering count it, with plain below scoped.
  const IPAddress scoped(V6("fe80::1"), 5);
  EXPECT_EQ(scoped.scope_id(), 5u);
  EXPECT_EQ(scoped.ToString(), "fe80::1");
  EXPECT_EQ(IPAddressToStringWithScopeId(scoped), "fe80::1%5");
  EXPECT_EQ(IPAddressToStringWithScopeId(plain), "fe80::1");
  EXPECT_NE(scoped, plain);
  EXPECT_LT(plain, scoped);
  EXPECT_FALSE(scoped < plain);
  EXPECT_EQ(Bytes(scoped.ToPackedString()), "fe800000000000000000000000000001");
  // ipv6_address() returns the scope-free bytes, so rebuilding from them drops the scope.
  EXPECT_EQ(IPAddress(scoped.ipv6_address()), plain);

  // The constructor always rewrites bytes 4 to 7 of a compact-capable address.
  EXPECT_EQ(IPAddress(V6("fe80:0:0:5::1"), 0), plain);
  EXPECT_EQ(Ip("fe80:0:0:5::1"), plain);
  // ff02::1 takes a compact scope as well as fe80::1 does.
  EXPECT_EQ(IPAddress(V6("ff02::1"), 7).scope_id(), 7u);
}

TEST(IPAddressTest, ScopeDiscardedWhereItCannotBeStored) {
  testing_util::ScopedLogCollector log;
  // fe81::1 uses scopes but cannot hold one compactly, so the constructor drops the scope with
  // exactly one warning.
  const IPAddress fe81(V6("fe81::1"), 5);
  EXPECT_EQ(fe81.scope_id(), 0u);
  EXPECT_EQ(fe81.ToString(), "fe81::1");
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              ElementsAre("Discarding scope_id; cannot be compactly stored."));

  testing_util::ScopedLogCollector quiet;
  // Addresses that do not use scopes drop them silently, and their text is unchanged.
  EXPECT_EQ(IPAddress(V6("2001:db8::1"), 5).scope_id(), 0u);
  EXPECT_EQ(IPAddress(V6("2001:db8:1:2::1"), 5).ToString(), "2001:db8:1:2::1");
  EXPECT_THAT(quiet.texts(), IsEmpty());
}

TEST(IPAddressTest, MakeIPAddressWithScopeIdErrors) {
  struct Case {
    const char* address;
    const char* error;
  };
  // The rows follow the order of the checks. ff32 and 2001:db8 fail the first, fe81 and ff12 the
  // second, and nonzero bytes 4 to 7 the third.
  for (const Case& c : std::vector<Case>{
           {"2001:db8::1", "address does not use scope_ids"},
           {"ff32::1", "address does not use scope_ids"},
           {"fe81::1", "address cannot use compact scope_ids"},
           {"ff12::1", "address cannot use compact scope_ids"},
           {"fe80:0:0:5::1", "address cannot safely compact scope_id"},
       }) {
    const absl::StatusOr<IPAddress> ip = MakeIPAddressWithScopeId(V6(c.address), 5);
    EXPECT_EQ(ip.status(), absl::InvalidArgumentError(c.error)) << c.address;
  }
  EXPECT_EQ(MakeIPAddressWithScopeId(V6("fe80::1"), 5)->scope_id(), 5u);
  EXPECT_EQ(*MakeIPAddressWithScopeId(V6("2001:db8::1"), 0), Ip("2001:db8::1"));

  // Needs a loopback interface named lo on the test host.
  const unsigned int lo = if_nametoindex("lo");
  ASSERT_NE(lo, 0u);
  EXPECT_EQ(MakeIPAddressWithScopeId(V6("fe80::1"), "lo")->scope_id(), lo);
  EXPECT_EQ(MakeIPAddressWithScopeId(V6("fe80::1"), "no-such-if0").status(),
            absl::InvalidArgumentError("bad interface: no-such-if0"));
  // The 4-byte name holds a NUL after "lo", so it must not resolve to lo.
  EXPECT_EQ(MakeIPAddressWithScopeId(V6("fe80::1"), absl::string_view("lo\0x", 4)).status().code(),
            absl::StatusCode::kInvalidArgument);
}

TEST(IPAddressTest, OptionalScope) {
  const unsigned int lo = if_nametoindex("lo");
  // The zone name is resolved to lo's index, and the interface-name printer maps that index back
  // to lo.
  absl::StatusOr<IPAddress> ip = StringToIPAddressWithOptionalScope("fe80::1%lo");
  ASSERT_TRUE(ip.ok()) << ip.status();
  EXPECT_EQ(ip->scope_id(), lo);
  EXPECT_EQ(IPAddressToStringWithInterfaceName(*ip), "fe80::1%lo");

  ip = StringToIPAddressWithOptionalScope("fe80::1%7");
  ASSERT_TRUE(ip.ok()) << ip.status();
  EXPECT_EQ(ip->scope_id(), 7u);

  EXPECT_EQ(*StringToIPAddressWithOptionalScope("1.2.3.4"), Ip("1.2.3.4"));
  EXPECT_EQ(StringToIPAddressWithOptionalScope("fe80::1%").status(),
            absl::InvalidArgumentError("missing zone_id"));
  EXPECT_EQ(StringToIPAddressWithOptionalScope("1.2.3").status(),
            absl::InvalidArgumentError("bad IP string literal"));
  // The NUL check runs before the percent split, so this reports a bad literal, not a zone error.
  EXPECT_EQ(StringToIPAddressWithOptionalScope(absl::string_view("::1\0%lo", 7)).status(),
            absl::InvalidArgumentError("bad IP string literal"));
  // The resolver is limited to IPv6, so an IPv4 text with a zone fails.
  EXPECT_FALSE(StringToIPAddressWithOptionalScope("1.2.3.4%lo").ok());
  EXPECT_FALSE(StringToIPAddressWithOptionalScope("fe80::1%no-such-if0").ok());
  // The resolver itself refuses a zone on an address that does not use one.
  EXPECT_FALSE(StringToIPAddressWithOptionalScope("2001:db8::1%lo").ok());
}

TEST(IPAddressTest, InterfaceNameFallsBackToNumber) {
  // 0x7ffffff0 is 2147483632 and names no interface here, so the number is printed.
  EXPECT_EQ(IPAddressToStringWithInterfaceName(IPAddress(V6("fe80::1"), 0x7ffffff0)),
            "fe80::1%2147483632");
  EXPECT_EQ(IPAddressToStringWithInterfaceName(Ip("1.2.3.4")), "1.2.3.4");
}

TEST(IPAddressTest, EmptyAddress) {
  const IPAddress empty;
  EXPECT_EQ(empty.address_family(), AF_UNSPEC);
  testing_util::ScopedLogCollector log;
  EXPECT_EQ(empty.ToString(), "");
  EXPECT_EQ(empty.ToPackedString(), "");
  EXPECT_EQ(IPAddressToPTRString(empty), "unspecified.arpa");
  EXPECT_FALSE(IsAnyIPAddress(empty));
  EXPECT_FALSE(IsLoopbackIPAddress(empty));
  // ToString logs under ToCharBuf's name because it prints through ToCharBuf. The order of the
  // texts follows the order of the calls above.
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Calling ToCharBuf() on an empty IPAddress",
                          "Calling ToPackedString() on an empty IPAddress",
                          "Calling IPAddressToPTRString() on an empty IPAddress",
                          "Calling IsAnyIPAddress() on an empty IPAddress",
                          "Calling IsLoopbackIPAddress() on an empty IPAddress"));
  std::ostringstream text;
  // An empty address streams as a placeholder, not an empty string.
  text << empty << " " << Ip("::1");
  EXPECT_EQ(text.str(), "<uninitialized IPAddress> ::1");
  EXPECT_EQ(empty, IPAddress());
  EXPECT_FALSE(empty < IPAddress());
  // Empty sorts below every address, and every IPv4 address sorts below every IPv6 one.
  EXPECT_LT(empty, Ip("0.0.0.0"));
  EXPECT_LT(Ip("255.255.255.255"), Ip("::"));
  // The accessors CHECK the family, so an empty address stops the process instead of being
  // coerced.
  EXPECT_DEATH(empty.ipv4_address(), "AF_INET == address_family_");
  EXPECT_DEATH(empty.ipv6_address(), "AF_INET6 == address_family_");
  EXPECT_DEATH(DualstackIPAddress(empty), "AF_INET == ip.address_family()");
}

TEST(IPAddressTest, WrongFamilyAccessorsLogAndCoerce) {
  testing_util::ScopedLogCollector log;
  // Wrong-family accessors do not fail. IPv4 yields its mapped IPv6 form, IPv6 yields its coerced
  // IPv4 form, and each logs one error.
  const in6_addr mapped = Ip("1.2.3.4").ipv6_address();
  EXPECT_EQ(IPAddress(mapped).ToString(), "::ffff:1.2.3.4");
  const in_addr coerced = Ip("::1").ipv4_address();
  EXPECT_EQ(IPAddress(coerced).ToString(), "127.0.0.1");
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Trying to call ipv6_address() on the IPv4 address 1.2.3.4 -- returning "
                          "IPv6 mapped address as a last measure.",
                          "Trying to call ipv4_address() on the IPv6 address ::1 -- returning "
                          "IPv4-coerced address as a last measure."));
}

TEST(IPAddressTest, Loopback) {
  struct Case {
    const char* address;
    bool canonical, standard, machine;
  };
  // The columns are canonical, standard and machine loopback. Each later column accepts at least
  // what the earlier ones do.
  for (const Case& c : std::vector<Case>{
           {"127.0.0.1", true, true, true},
           {"127.1.2.3", false, true, true},
           {"128.0.0.1", false, false, false},
           {"::1", true, true, true},
           {"::ffff:127.0.0.1", true, true, true},
           {"::ffff:127.0.0.2", false, true, true},
           {"::2", false, false, false},
           {"fd6e:766f:0:1::5", false, true, true},
           {"fd6e:766f:0:2::5", false, false, true},
           {"fd6e:766f:0:3::5", false, false, false},
       }) {
    const IPAddress ip = Ip(c.address);
    EXPECT_EQ(IsCanonicalLoopbackIPAddress(ip), c.canonical) << c.address;
    EXPECT_EQ(IsLoopbackIPAddress(ip), c.standard) << c.address;
    EXPECT_EQ(IsMachineLoopbackIPAddress(ip), c.machine) << c.address;
  }
  EXPECT_EQ(ula_ipv6_loopback_range().ToString(), "fd6e:766f:0:1::");
  EXPECT_EQ(ula_ipv6_machine_range().ToString(), "fd6e:766f:0:2::");
}

TEST(IPAddressTest, Classification) {
  EXPECT_TRUE(IsAnyIPAddress(Ip("0.0.0.0")));
  EXPECT_TRUE(IsAnyIPAddress(Ip("::")));
  // A mapped zero address is not the IPv6 any address.
  EXPECT_FALSE(IsAnyIPAddress(Ip("::ffff:0.0.0.0")));
  EXPECT_TRUE(IsV4MulticastIPAddress(Ip("224.0.0.1")));
  EXPECT_TRUE(IsV4MulticastIPAddress(Ip("239.255.255.255")));
  // Multicast here is IPv4 224 to 239 only; ff02::1 does not count.
  EXPECT_FALSE(IsV4MulticastIPAddress(Ip("240.0.0.1")));
  EXPECT_FALSE(IsV4MulticastIPAddress(Ip("ff02::1")));
  EXPECT_EQ(AddressFamilyToString(AF_UNSPEC), "unspecified");
  EXPECT_EQ(AddressFamilyToString(AF_INET), "IPv4");
  EXPECT_EQ(AddressFamilyToString(AF_INET6), "IPv6");
  EXPECT_EQ(AddressFamilyToString(99), "unknown");
}

TEST(IPAddressTest, EmbeddedIPv4Addresses) {
  IPAddress out = Ip("9.9.9.9");
  // ::1 and :: are excluded from compat extraction. On every false return out keeps 9.9.9.9.
  EXPECT_FALSE(GetCompatIPv4Address(Ip("::1"), &out));
  EXPECT_FALSE(GetCompatIPv4Address(Ip("::"), &out));
  EXPECT_FALSE(GetCompatIPv4Address(Ip("1.2.3.4"), &out));
  EXPECT_EQ(out, Ip("9.9.9.9"));
  EXPECT_TRUE(GetCompatIPv4Address(Ip("::2"), &out));
  EXPECT_EQ(out, Ip("0.0.0.2"));
  EXPECT_TRUE(GetMappedIPv4Address(Ip("::ffff:1.2.3.4"), &out));
  EXPECT_EQ(out, Ip("1.2.3.4"));
  // The 32 bits after 2002: hold the address, so c000:0204 gives 192.0.2.4.
  EXPECT_TRUE(Get6to4IPv4Address(Ip("2002:c000:0204::1"), &out));
  EXPECT_EQ(out, Ip("192.0.2.4"));
  EXPECT_TRUE(GetIsatapIPv4Address(Ip("fe80::200:5efe:10.1.2.3"), &out));
  EXPECT_EQ(out, Ip("10.1.2.3"));
  // ISATAP needs 0:5efe or 200:5efe before the address, so 400:5efe is refused, and the 2001:0:1:2
  // prefix is refused too.
  EXPECT_FALSE(GetIsatapIPv4Address(Ip("fe80::400:5efe:10.1.2.3"), nullptr));
  EXPECT_FALSE(GetIsatapIPv4Address(Ip("2001:0:1:2::5efe:10.1.2.3"), nullptr));

  // RFC 4380's example: server 65.54.227.120, flags 0x8000, port 40000, client 192.0.2.45.
  IPAddress server, client;
  uint16_t flags = 0, port = 0;
  // Port and client are stored with every bit inverted: 63bf inverted is 9c40, or 40000, and
  // 3fff:fdd2 inverted is c000:022d, or 192.0.2.45.
  ASSERT_TRUE(GetTeredoInfo(Ip("2001:0:4136:e378:8000:63bf:3fff:fdd2"), &server, &flags, &port,
                            &client));
  EXPECT_EQ(server, Ip("65.54.227.120"));
  EXPECT_EQ(flags, 0x8000);
  EXPECT_EQ(port, 40000);
  EXPECT_EQ(client, Ip("192.0.2.45"));
  // Every output pointer may be null.
  EXPECT_TRUE(GetTeredoInfo(Ip("2001:0:4136:e378:8000:63bf:3fff:fdd2"), nullptr, nullptr, nullptr,
                            nullptr));
  EXPECT_TRUE(GetEmbeddedIPv4ClientAddress(Ip("2001:0:4136:e378:8000:63bf:3fff:fdd2"), &out));
  EXPECT_EQ(out, Ip("192.0.2.45"));
  EXPECT_FALSE(GetEmbeddedIPv4ClientAddress(Ip("2001:db8::1"), nullptr));

  // Only mapped addresses normalize to IPv4. Compat ones stay IPv6, and DualstackIPAddress maps
  // IPv4 to ::ffff: and leaves IPv6 as it is.
  EXPECT_EQ(NormalizeIPAddress(Ip("::ffff:1.2.3.4")), Ip("1.2.3.4"));
  EXPECT_EQ(NormalizeIPAddress(Ip("::1.2.3.4")), Ip("::1.2.3.4"));
  EXPECT_EQ(DualstackIPAddress(Ip("1.2.3.4")), Ip("::ffff:1.2.3.4"));
  EXPECT_EQ(DualstackIPAddress(Ip("::1")), Ip("::1"));
}

TEST(IPAddressTest, CoercedIPv4Address) {
  EXPECT_EQ(GetCoercedIPv4Address(Ip("::")), Ip("0.0.0.0"));
  EXPECT_EQ(GetCoercedIPv4Address(Ip("::1")), Ip("127.0.0.1"));
  EXPECT_EQ(GetCoercedIPv4Address(Ip("::ffff:10.2.3.4")), Ip("10.2.3.4"));
  EXPECT_EQ(GetCoercedIPv4Address(Ip("1.2.3.4")), Ip("1.2.3.4"));
  // Each coerced value is read in host order. 2000 distinct /64 prefixes must land at or above
  // 0xe0000000, never on 0xffffffff, and mostly on distinct values.
  std::set<uint32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const IPAddress ip = Ip(absl::StrCat("2001:db8:", absl::Hex(i), "::1"));
    const IPAddress coerced = GetCoercedIPv4Address(ip);
    const uint32_t value = ntohl(coerced.ipv4_address().s_addr);
    EXPECT_GE(value, 0xe0000000u) << ip;
    EXPECT_NE(value, 0xffffffffu) << ip;
    seen.insert(value);
    // Stable, and decided by the /64 prefix alone.
    EXPECT_EQ(GetCoercedIPv4Address(Ip(absl::StrCat("2001:db8:", absl::Hex(i), "::2"))), coerced);
  }
  EXPECT_GT(seen.size(), 1900u);
  // Addresses with the same embedded client coerce alike.
  EXPECT_EQ(GetCoercedIPv4Address(Ip("::1.2.3.4")), GetCoercedIPv4Address(Ip("2002:102:304::9")));
}

TEST(IPAddressTest, OrderingAndHashing) {
  // The list is in strictly ascending order. fe80::1 with scope 1 sorts below scope 0x80000000, so
  // scopes compare as unsigned numbers, and both sort below fe80::2.
  std::vector<IPAddress> sorted = {IPAddress(),          Ip("1.2.3.4"),
                                   Ip("1.2.3.5"),        Ip("200.0.0.0"),
                                   Ip("::"),             Ip("::1"),
                                   Ip("fe80::1"),        IPAddress(V6("fe80::1"), 1),
                                   IPAddress(V6("fe80::1"), 0x80000000), Ip("fe80::2"),
                                   Ip("ffff::")};
  for (size_t i = 0; i < sorted.size(); ++i) {
    for (size_t j = 0; j < sorted.size(); ++j) {
      EXPECT_EQ(sorted[i] < sorted[j], i < j) << sorted[i] << " vs " << sorted[j];
      EXPECT_EQ(sorted[i] == sorted[j], i == j) << sorted[i] << " vs " << sorted[j];
    }
  }
  EXPECT_TRUE(absl::VerifyTypeImplementsAbslHashCorrectly(sorted));
  // The empty address hashes to 0, and the two hash entry points agree.
  EXPECT_EQ(__gnu_cxx::hash<IPAddress>()(IPAddress()), 0u);
  EXPECT_EQ(__gnu_cxx::hash<IPAddress>()(Ip("::1")), std::hash<IPAddress>()(Ip("::1")));
  std::unordered_set<IPAddress> set(sorted.begin(), sorted.end());
  EXPECT_EQ(set.size(), sorted.size());
}

TEST(IPAddressTest, Constructors) {
  EXPECT_EQ(IPAddress::Any4().ToString(), "0.0.0.0");
  EXPECT_EQ(IPAddress::Loopback4().ToString(), "127.0.0.1");
  EXPECT_EQ(IPAddress::Any6().ToString(), "::");
  EXPECT_EQ(IPAddress::Loopback6().ToString(), "::1");
  // The argument is a host-order value, so 0x01020304 becomes 1.2.3.4.
  EXPECT_EQ(HostUInt32ToIPAddress(0x01020304), Ip("1.2.3.4"));
  EXPECT_EQ(UInt128ToIPAddress(absl::MakeUint128(0x20010db800000000, 1)), Ip("2001:db8::1"));
  // The 5 in bytes 4 to 7 is cleared by the constructor, giving fe80::1.
  EXPECT_EQ(UInt128ToIPAddress(absl::MakeUint128(0xfe80000000000005, 1)), Ip("fe80::1"));
}

TEST(IPAddressTest, PackedForm) {
  IPAddress ip;
  ASSERT_TRUE(PackedStringToIPAddress(std::string("\x01\x02\x03\x04", 4), &ip));
  EXPECT_EQ(ip, Ip("1.2.3.4"));
  EXPECT_EQ(Bytes(Ip("2001:db8::1").ToPackedString()), "20010db8000000000000000000000001");
  ASSERT_TRUE(PackedStringToIPAddress(Ip("2001:db8::1").ToPackedString(), &ip));
  EXPECT_EQ(ip, Ip("2001:db8::1"));
  // Lengths next to 4 and 16, and zero, are all refused.
  for (size_t length : {0, 3, 5, 15, 17}) {
    EXPECT_FALSE(PackedStringToIPAddress(std::string(length, '\x01'), &ip)) << length;
  }
}

TEST(IPAddressTest, ColonlessHex) {
  IPAddress ip;
  // Uppercase digits are accepted.
  ASSERT_TRUE(ColonlessHexToIPv6Address("20010DB8000000000000000000000001", &ip));
  EXPECT_EQ(ip, Ip("2001:db8::1"));
  // A non-hex char, 30 digits, a 0x prefix and a leading space are each refused.
  EXPECT_FALSE(ColonlessHexToIPv6Address("20010db800000000000000000000000g", nullptr));
  EXPECT_FALSE(ColonlessHexToIPv6Address("20010db80000000000000000000001", nullptr));
  EXPECT_FALSE(ColonlessHexToIPv6Address("0x010db8000000000000000000000001", nullptr));
  EXPECT_FALSE(ColonlessHexToIPv6Address(" 2010db8000000000000000000000001", nullptr));
}

TEST(IPAddressTest, PTRNames) {
  EXPECT_EQ(IPAddressToPTRString(Ip("1.2.3.4")), "4.3.2.1.in-addr.arpa");
  // The scope does not appear in the reverse name.
  const std::string v6 = IPAddressToPTRString(IPAddress(V6("fe80::1"), 3));
  EXPECT_EQ(v6, "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.e.f.ip6.arpa");

  IPAddress ip;
  ASSERT_TRUE(PTRStringToIPAddress("4.3.2.1.in-addr.arpa.", &ip));
  EXPECT_EQ(ip, Ip("1.2.3.4"));
  ASSERT_TRUE(PTRStringToIPAddress("4.3.2.1.in-addr.arpa", &ip));
  ASSERT_TRUE(PTRStringToIPAddress(v6, &ip));
  EXPECT_EQ(ip, Ip("fe80::1"));
  ASSERT_TRUE(PTRStringToIPAddress(v6 + ".", &ip));
  // The bad names cover a nibble count off by one, a wrong separator, a bad nibble, a double root
  // dot, three octets, an uppercase suffix, an embedded NUL and bare suffixes.
  for (const std::string& bad : std::vector<std::string>{
           v6.substr(2),                                     // 31 nibbles
           "0." + v6,                                        // 33 nibbles
           std::string(v6).replace(1, 1, "-"),               // separator
           std::string(v6).replace(0, 1, "g"),               // nibble
           "4.3.2.1.in-addr.arpa..", "3.2.1.in-addr.arpa", "4.3.2.1.IN-ADDR.ARPA",
           std::string("4.3.2.1\0.in-addr.arpa", 21), "in-addr.arpa", ".ip6.arpa", ""}) {
    EXPECT_FALSE(PTRStringToIPAddress(bad, nullptr)) << bad;
  }
}

TEST(IPAddressTest, URIForm) {
  EXPECT_EQ(IPAddressToURIString(Ip("1.2.3.4")), "1.2.3.4");
  EXPECT_EQ(IPAddressToURIString(IPAddress(V6("fe80::1"), 4)), "[fe80::1]");
}

TEST(IPAddressTest, RandomChoice) {
  testing_util::ScopedLogCollector log;
  // An empty span gives an empty address and one logged error.
  EXPECT_EQ(ChooseRandomIPAddress(absl::Span<const IPAddress>()), IPAddress());
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre("Cannot choose from an empty list"));
  const IPAddress one = Ip("1.2.3.4");
  EXPECT_EQ(ChooseRandomIPAddress(absl::MakeConstSpan(&one, 1)), one);
  const std::vector<IPAddress> many = {Ip("1.1.1.1"), Ip("::2"), Ip("3.3.3.3")};
  std::set<IPAddress> chosen;
  // 300 draws from three entries are expected to hit each of them.
  for (int i = 0; i < 300; ++i) chosen.insert(ChooseRandomIPAddress(many));
  EXPECT_EQ(chosen, std::set<IPAddress>(many.begin(), many.end()));
}

TEST(IPAddressTest, RandomChoiceFromHostent) {
  in_addr a, b;
  inet_pton(AF_INET, "1.2.3.4", &a);
  inet_pton(AF_INET, "5.6.7.8", &b);
  // h_addr_list ends with a null pointer, and each entry points at raw address bytes of h_length.
  char* list[] = {reinterpret_cast<char*>(&a), reinterpret_cast<char*>(&b), nullptr};
  hostent host{};
  host.h_addrtype = AF_INET;
  host.h_length = 4;
  host.h_addr_list = list;
  std::set<IPAddress> chosen;
  for (int i = 0; i < 200; ++i) chosen.insert(ChooseRandomAddress(&host));
  EXPECT_EQ(chosen, (std::set<IPAddress>{Ip("1.2.3.4"), Ip("5.6.7.8")}));

  // The bytes go through the constructor, so bytes 4 to 7 are cleared and fe80::1 comes back.
  in6_addr v6 = V6("fe80:0:0:5::1");
  char* list6[] = {reinterpret_cast<char*>(&v6), nullptr};
  host.h_addrtype = AF_INET6;
  host.h_addr_list = list6;
  EXPECT_EQ(ChooseRandomAddress(&host), Ip("fe80::1"));

  testing_util::ScopedLogCollector log;
  // An unknown family and an empty list each give an empty address and log one error, in that
  // order.
  host.h_addrtype = 77;
  EXPECT_EQ(ChooseRandomAddress(&host), IPAddress());
  char* none[] = {nullptr};
  host.h_addr_list = none;
  EXPECT_EQ(ChooseRandomAddress(&host), IPAddress());
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Unknown address family 77", "Cannot choose from an empty list"));
}

TEST(IPAddressTest, Flags) {
  // The sentinel shows that no parse below ever writes the error string.
  std::string error = "untouched";
  IPAddress ip = Ip("1.1.1.1");
  EXPECT_TRUE(AbslParseFlag("", &ip, &error));
  EXPECT_EQ(ip, IPAddress());
  EXPECT_TRUE(AbslParseFlag("::1", &ip, &error));
  EXPECT_EQ(ip, Ip("::1"));
  EXPECT_FALSE(AbslParseFlag("::1::", &ip, &error));
  EXPECT_EQ(ip, Ip("::1"));
  EXPECT_EQ(AbslUnparseFlag(IPAddress()), "");
  EXPECT_EQ(AbslUnparseFlag(Ip("::1")), "::1");

  IPAddressList list = {Ip("9.9.9.9")};
  // The empty piece becomes an empty address, and unparsing restores the same text.
  EXPECT_TRUE(AbslParseFlag("1.2.3.4,,::1", &list, &error));
  EXPECT_THAT(list, ElementsAre(Ip("1.2.3.4"), IPAddress(), Ip("::1")));
  EXPECT_EQ(AbslUnparseFlag(list), "1.2.3.4,,::1");
  EXPECT_TRUE(AbslParseFlag("", &list, &error));
  EXPECT_THAT(list, IsEmpty());
  // The parse stops at "bad", and the list keeps the entry read before it.
  EXPECT_FALSE(AbslParseFlag("1.2.3.4,bad,::1", &list, &error));
  EXPECT_THAT(list, ElementsAre(Ip("1.2.3.4")));
  EXPECT_EQ(error, "untouched");
}

}  // namespace
}  // namespace net_base

// The flags are defined at global scope, so the test below refers to them as FLAGS_test_ip_flag
// and FLAGS_test_ip_list_flag.
ABSL_FLAG(net_base::IPAddress, test_ip_flag, net_base::IPAddress(), "an address flag");
ABSL_FLAG(net_base::IPAddressList, test_ip_list_flag, {}, "an address list flag");

namespace net_base {
namespace {

// Abseil finds AbslParseFlag and AbslUnparseFlag for these types by argument-dependent lookup in
// net_base, so absl::ParseFlag and absl::UnparseFlag reach them.
TEST(IPAddressTest, FlagTypesWorkWithAbseil) {
  std::string error;
  absl::SetFlag(&FLAGS_test_ip_flag, StringToIPAddressOrDie("1.2.3.4"));
  EXPECT_EQ(absl::GetFlag(FLAGS_test_ip_flag).ToString(), "1.2.3.4");
  EXPECT_EQ(absl::UnparseFlag(absl::GetFlag(FLAGS_test_ip_flag)), "1.2.3.4");
  IPAddressList list;
  EXPECT_TRUE(absl::ParseFlag("::1,,1.2.3.4", &list, &error));
  EXPECT_EQ(list.size(), 3u);
}

}  // namespace
}  // namespace net_base

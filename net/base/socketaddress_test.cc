/*
 * Tests SocketAddress: text output with and without scope ids, parsing with required, default and
 * scoped ports, flags, construction from raw sockaddr structures, conversion between families, the
 * packed form, the empty address's logged fallbacks, and ordering and hashing. FromSockaddrIn6
 * goes through the sockaddr constructor, the path that takes a scope id from a raw structure. Log
 * expectations use a ScopedLogCollector opened just before the calls expected to log.
 */
#include "net/base/socketaddress.h"

#include <arpa/inet.h>

#include <cstring>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/hash/hash_testing.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

namespace net_base {
namespace {

using ::testing::ElementsAre;

IPAddress Ip(absl::string_view text) { return StringToIPAddressOrDie(text); }

// Value-initialisation zeroes flowinfo and padding; the port is stored in network order, which the
// constructor converts back.
SocketAddress FromSockaddrIn6(const char* address, uint32_t scope_id, uint16_t port) {
  sockaddr_in6 raw{};
  raw.sin6_family = AF_INET6;
  inet_pton(AF_INET6, address, &raw.sin6_addr);
  raw.sin6_scope_id = scope_id;
  raw.sin6_port = htons(port);
  return SocketAddress(*reinterpret_cast<const sockaddr*>(&raw));
}

// The scope id appears only in ToStringWithScopeId, inside the brackets; IPv4 prints the same
// either way.
TEST(SocketAddressTest, TextForms) {
  EXPECT_EQ(SocketAddress(Ip("1.2.3.4"), 80).ToString(), "1.2.3.4:80");
  EXPECT_EQ(SocketAddress(Ip("::1"), 443).ToString(), "[::1]:443");
  const SocketAddress scoped = FromSockaddrIn6("fe80::1", 3, 80);
  EXPECT_EQ(scoped.ToString(), "[fe80::1]:80");
  EXPECT_EQ(scoped.ToStringWithScopeId(), "[fe80::1%3]:80");
  EXPECT_EQ(SocketAddress(Ip("1.2.3.4"), 80).ToStringWithScopeId(), "1.2.3.4:80");
  std::ostringstream text;
  text << SocketAddress() << " " << scoped;
  EXPECT_EQ(text.str(), "<uninitialized SocketAddress> [fe80::1]:80");
}

// StringToSocketAddress needs a port, and the default-port variant supplies 443 when there is
// none. Neither accepts a bare IPv6 literal, brackets around IPv4, an empty or over-65535 port, a
// host name or empty text.
TEST(SocketAddressTest, FromText) {
  struct Case {
    const char* text;
    bool ok;             // StringToSocketAddress
    bool ok_default;     // ...WithDefaultPort, default 443
    const char* printed;  // ToString of the default-port parse
  };
  const Case cases[] = {
      {"1.2.3.4:80", true, true, "1.2.3.4:80"},
      {"[::1]:80", true, true, "[::1]:80"},
      {"[1.2.3.4]:80", false, false, ""},
      {"::1", false, false, ""},
      {"1.2.3.4", false, true, "1.2.3.4:443"},
      {"[::1]", false, true, "[::1]:443"},
      {"1.2.3.4:", false, false, ""},
      {"1.2.3.4:65536", false, false, ""},
      {"host:80", false, false, ""},
      {"", false, false, ""},
  };
  for (const Case& c : cases) {
    SocketAddress address;
    EXPECT_EQ(StringToSocketAddress(c.text, &address), c.ok) << c.text;
    SocketAddress with_default;
    EXPECT_EQ(StringToSocketAddressWithDefaultPort(c.text, 443, &with_default), c.ok_default)
        << c.text;
    if (c.ok_default) {
      EXPECT_EQ(with_default.ToString(), c.printed) << c.text;
    }
  }
}

TEST(SocketAddressTest, FromTextWithOptionalScope) {
  // Scope 3 survives the parse and prints back identically.
  absl::StatusOr<SocketAddress> scoped = StringToSocketAddressWithOptionalScope("[fe80::1%3]:80");
  ASSERT_TRUE(scoped.ok()) << scoped.status();
  EXPECT_EQ(scoped->ToStringWithScopeId(), "[fe80::1%3]:80");
  EXPECT_EQ(scoped->port(), 80);
  EXPECT_EQ(StringToSocketAddressWithOptionalScope("1.2.3.4").status().message(),
            "bad port in socket string literal");
  // Brackets hold only texts with ':', so a bracketed IPv4 address fails at the split.
  EXPECT_EQ(StringToSocketAddressWithOptionalScope("[1.2.3.4]:80").status().message(),
            "bad port in socket string literal");
  EXPECT_FALSE(StringToSocketAddressWithOptionalScope("[no.such]:80").ok());
}

// Empty text clears the flag, a scoped address round-trips through unparse, and a text without a
// port fails and leaves the earlier value gone.
TEST(SocketAddressTest, Flags) {
  SocketAddress address(StringToIPAddressOrDie("1.2.3.4"), 80);
  std::string error;
  EXPECT_TRUE(AbslParseFlag("", &address, &error));
  EXPECT_EQ(AbslUnparseFlag(address), "");
  EXPECT_TRUE(AbslParseFlag("[fe80::1%3]:80", &address, &error));
  EXPECT_EQ(AbslUnparseFlag(address), "[fe80::1%3]:80");
  EXPECT_FALSE(AbslParseFlag("1.2.3.4", &address, &error));
  EXPECT_EQ(AbslUnparseFlag(address), "") << "a bad text leaves the flag empty";
}

// Fills raw structures by hand to exercise the sockaddr constructor, then converts back to
// AF_INET6 to confirm that the scope id reaches sin6_scope_id.
TEST(SocketAddressTest, FromSockaddr) {
  sockaddr_in raw4{};
  raw4.sin_family = AF_INET;
  raw4.sin_port = htons(8080);
  inet_pton(AF_INET, "10.1.2.3", &raw4.sin_addr);
  const SocketAddress ipv4(*reinterpret_cast<const sockaddr*>(&raw4));
  EXPECT_EQ(ipv4, SocketAddress(Ip("10.1.2.3"), 8080));

  sockaddr_storage storage;
  socklen_t length = 0;
  ASSERT_TRUE(SocketAddressToFamily(AF_INET6, FromSockaddrIn6("fe80::1", 3, 80), &storage, &length));
  EXPECT_EQ(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_scope_id, 3u);

  testing_util::ScopedLogCollector log;
  // A scope the address cannot store is dropped with a warning.
  EXPECT_EQ(FromSockaddrIn6("2001:db8::1", 3, 80), SocketAddress(Ip("2001:db8::1"), 80));
  // AF_UNSPEC and an unknown family both give the empty address. Each log list below holds one
  // entry, so AF_UNSPEC logs nothing and the unknown family logs its number.
  sockaddr unspec{};
  unspec.sa_family = AF_UNSPEC;
  EXPECT_EQ(SocketAddress(unspec), SocketAddress());
  sockaddr unix_family{};
  unix_family.sa_family = AF_UNIX;
  EXPECT_EQ(SocketAddress(unix_family), SocketAddress());
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              ElementsAre("INVALID_ARGUMENT: address does not use scope_ids; possibly "
                          "uninitialized sockaddr?"));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre("Unknown address family 1"));
}

// IPv4 converted to AF_INET6 gives a 28-byte sockaddr_in6 holding ::ffff:1.2.3.4. AF_UNSPEC keeps
// IPv4 in a 16-byte sockaddr_in, and :: narrows to 0.0.0.0.
TEST(SocketAddressTest, ConvertToFamily) {
  sockaddr_storage storage;
  socklen_t length = 0;
  ASSERT_TRUE(SocketAddressToFamily(AF_INET6, SocketAddress(Ip("1.2.3.4"), 80), &storage, &length));
  EXPECT_EQ(length, 28u);
  EXPECT_EQ(SocketAddress(*reinterpret_cast<const sockaddr*>(&storage)),
            SocketAddress(Ip("::ffff:1.2.3.4"), 80));

  ASSERT_TRUE(SocketAddressToFamily(AF_UNSPEC, SocketAddress(Ip("1.2.3.4"), 80), &storage, &length));
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(SocketAddress(*reinterpret_cast<const sockaddr*>(&storage)),
            SocketAddress(Ip("1.2.3.4"), 80));

  ASSERT_TRUE(SocketAddressToFamily(AF_INET, SocketAddress(Ip("::"), 53), &storage, &length));
  EXPECT_EQ(SocketAddress(*reinterpret_cast<const sockaddr*>(&storage)),
            SocketAddress(Ip("0.0.0.0"), 53));

  ASSERT_TRUE(SocketAddressToFamily(AF_INET6, SocketAddress(Ip("0.0.0.0"), 53), &storage, &length));
  EXPECT_EQ(SocketAddress(*reinterpret_cast<const sockaddr*>(&storage)).host(),
            Ip("::ffff:0.0.0.0"));
  ASSERT_TRUE(
      SocketAddressToFamilyForBind(AF_INET6, SocketAddress(Ip("0.0.0.0"), 53), &storage, &length));
  EXPECT_EQ(SocketAddress(*reinterpret_cast<const sockaddr*>(&storage)),
            SocketAddress(Ip("::"), 53));

  // length is preset to 99 so the check proves that failure writes 0. A scoped link-local address
  // cannot become IPv4, and the empty address fails even for AF_UNSPEC; the warnings print
  // families as numbers.
  testing_util::ScopedLogCollector log;
  length = 99;
  EXPECT_FALSE(SocketAddressToFamily(AF_INET, FromSockaddrIn6("fe80::1", 3, 80), &storage, &length));
  EXPECT_EQ(storage.ss_family, 255);
  EXPECT_EQ(length, 0u);
  EXPECT_FALSE(SocketAddressToFamily(AF_UNSPEC, SocketAddress(), &storage, &length));
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              ElementsAre("Can't convert address family 10 to 2", "Can't convert address family 0 to 0"));
}

// EXPECT_DEATH runs the call in a child process and matches its fatal message as a regex, hence
// the escaped parentheses.
TEST(SocketAddressTest, GenericAddress) {
  const sockaddr_storage storage = SocketAddress(Ip("::1"), 9).generic_address();
  EXPECT_EQ(storage.ss_family, AF_INET6);
  EXPECT_DEATH(SocketAddress().generic_address(), "Called generic_address\\(\\) on");
}

// Six bytes are four address bytes plus port 80, big-endian, and they pack back identically. The
// packed form drops the scope, so a scoped address reads back unscoped. Lengths other than 6 and
// 18 are refused, including 2, whose address part would be empty.
TEST(SocketAddressTest, PackedForm) {
  SocketAddress out;
  ASSERT_TRUE(PackedStringToSocketAddress(std::string("\x01\x02\x03\x04\x00\x50", 6), &out));
  EXPECT_EQ(out, SocketAddress(Ip("1.2.3.4"), 80));
  EXPECT_EQ(out.ToPackedString(), std::string("\x01\x02\x03\x04\x00\x50", 6));
  const SocketAddress v6 = FromSockaddrIn6("fe80::1", 3, 0xabcd);
  ASSERT_TRUE(PackedStringToSocketAddress(v6.ToPackedString(), &out));
  EXPECT_EQ(out, SocketAddress(Ip("fe80::1"), 0xabcd));
  for (size_t length : {0, 1, 2, 5, 7, 17, 19}) {
    EXPECT_FALSE(PackedStringToSocketAddress(std::string(length, '\x01'), &out)) << length;
  }
}

// The empty address logs once per call and still answers with port 0 and empty strings.
TEST(SocketAddressTest, EmptySocketAddress) {
  testing_util::ScopedLogCollector log;
  const SocketAddress empty;
  EXPECT_EQ(empty.port(), 0);
  EXPECT_EQ(empty.ToString(), "");
  EXPECT_EQ(empty.ToStringWithScopeId(), "");
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Trying to take port() of an empty SocketAddress",
                          "Calling ToString() on an empty SocketAddress",
                          "Calling ToStringWithScopeId() on an empty SocketAddress"));
}

// Expected order: empty first, then by host with IPv4 before IPv6, and the port only as a
// tie-break. The unscoped fe80::1 at port 80 precedes the scoped one at port 1, so the scope takes
// part in host comparison.
TEST(SocketAddressTest, OrderingAndHashing) {
  const std::vector<SocketAddress> sorted = {
      SocketAddress(),
      SocketAddress(Ip("1.2.3.4"), 1),
      SocketAddress(Ip("1.2.3.4"), 80),
      SocketAddress(Ip("1.2.3.5"), 0),
      SocketAddress(Ip("::1"), 0),
      SocketAddress(Ip("fe80::1"), 80),
      FromSockaddrIn6("fe80::1", 3, 1),
  };
  for (size_t i = 0; i < sorted.size(); ++i) {
    for (size_t j = 0; j < sorted.size(); ++j) {
      EXPECT_EQ(sorted[i] < sorted[j], i < j) << sorted[i] << " vs " << sorted[j];
    }
  }
  // Checks that AbslHashValue agrees with ==, that the set keeps all seven addresses, and that the
  // empty address hashes to 0 under the legacy hasher.
  EXPECT_TRUE(absl::VerifyTypeImplementsAbslHashCorrectly(sorted));
  EXPECT_EQ(std::unordered_set<SocketAddress>(sorted.begin(), sorted.end()).size(), sorted.size());
  EXPECT_EQ(__gnu_cxx::hash<SocketAddress>()(SocketAddress()), 0u);
}

}  // namespace
}  // namespace net_base

/*
 * Tests the top-level-domain set and ExtractTLD together with the IDNA helpers ToASCII and ToUTF8
 * and the Punycode shape checks. Outputs are preset to "old" so each failing conversion is seen to
 * leave its output untouched.
 */
#include <string>

#include "gtest/gtest.h"
#include "webutil/url/idna.h"
#include "webutil/url/tld.h"

namespace webutil_url {
namespace {

TEST(TldTest, KnownDomains) {
  EXPECT_TRUE(IsTLD("com"));
  EXPECT_TRUE(IsTLD("uk"));
  EXPECT_TRUE(IsTLD("xn--mgbai9azgqp6j"));
  EXPECT_TRUE(IsTLD("xn--mgbpl2fh"));
  // IsTLD is exact and case-sensitive, and callers lower-case first.
  EXPECT_FALSE(IsTLD("COM")) << "the set is lower case";
  EXPECT_FALSE(IsTLD(""));
  // The set holds single labels only.
  EXPECT_FALSE(IsTLD("co.uk"));
  EXPECT_FALSE(IsTLD("notatld"));
}

TEST(TldTest, ExtractTLD) {
  struct Case {
    const char* host;
    const char* tld;
  };
  // Numeric addresses, with or without brackets and port, yield "". A Unicode last label is
  // answered in its ASCII form.
  const Case cases[] = {
      {"x.Example.COM.", "com"},
      {"example.com:8080", "com"},
      {"com", "com"},
      {"localhost", ""},
      {"1.2.3.4", ""},
      {"::1", ""},
      {"[::1]:80", ""},
      {"example.invalidtld", ""},
      {"", ""},
      {"a..com", ""},
      // The Unicode form of Sudan's code ("xn--mgbpl2fh").
      {"example.\xD8\xB3\xD9\x88\xD8\xAF\xD8\xA7\xD9\x86", "xn--mgbpl2fh"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractTLD(c.host), c.tld) << c.host;
}

TEST(IdnaTest, ToASCII) {
  std::string out = "old";
  EXPECT_TRUE(ToASCII("b\xC3\xBC" "cher.example", &out));
  EXPECT_EQ(out, "xn--bcher-kva.example");
  EXPECT_TRUE(ToASCII("Stra\xC3\x9F" "e.de", &out));
  EXPECT_EQ(out, "strasse.de") << "transitional processing maps sharp s";
  out = "old";
  EXPECT_FALSE(ToASCII("a\xFF.com", &out));
  EXPECT_EQ(out, "old");
}

TEST(IdnaTest, ToUTF8) {
  std::string out = "old";
  EXPECT_TRUE(ToUTF8("xn--bcher-kva.example", &out));
  EXPECT_EQ(out, "b\xC3\xBC" "cher.example");
  out = "old";
  // Empty text, a leading dot, an empty label and a malformed Punycode label each make ToUTF8 fail
  // and leave out as "old".
  for (const char* bad : {"", ".com", "a..com", "xn--zz"}) {
    EXPECT_FALSE(ToUTF8(bad, &out)) << bad;
    EXPECT_EQ(out, "old") << bad;
  }
}

TEST(IdnaTest, PunycodeShape) {
  // As the cases pin it down: two letters, then "--", then at least one more character. A digit in
  // the first two places, a single hyphen, or nothing after "--" fails.
  EXPECT_TRUE(IsPunycodeLabel("ab--c", 5));
  EXPECT_TRUE(IsPunycodeLabel("xn--abc", 7));
  EXPECT_FALSE(IsPunycodeLabel("xn--", 4));
  EXPECT_FALSE(IsPunycodeLabel("x1--abc", 7));
  EXPECT_FALSE(IsPunycodeLabel("xn-abc", 6));
  const std::string host = "x.xn--abc.com";
  EXPECT_TRUE(IsPunycodeHost(host.data(), static_cast<int>(host.size())));
  // An empty host, a lone dot, and a label that is just "xn--" do not count as Punycode hosts.
  for (const std::string plain : {"www.example.com", "", "xn--", ".", "a.xn--.b"}) {
    EXPECT_FALSE(IsPunycodeHost(plain.data(), static_cast<int>(plain.size()))) << plain;
  }
  const std::string first = "xn--abc.com";
  // A Punycode label first in the host counts as well.
  EXPECT_TRUE(IsPunycodeHost(first.data(), static_cast<int>(first.size())));
}

}  // namespace
}  // namespace webutil_url

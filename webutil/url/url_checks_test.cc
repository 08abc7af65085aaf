/*
 * Table tests of the HtmlUtils URL, host-name and country-code checks, and of the link scanner
 * over script text. Small helpers wrap string views into the pointer-pair calls. Link turns a scan
 * result into the link text or "(none)", and on failure checks the reset outputs. Flag changes
 * happen under a FlagSaver, which restores them when the test ends.
 */
#include <cstring>
#include <string>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "gtest/gtest.h"
#include "webutil/html/html_utils.h"

namespace {

bool Url(absl::string_view text, bool popular = false) {
  return HtmlUtils::IsValidUrl(text.data(), text.data() + text.size(), popular);
}

bool AbsoluteUrl(absl::string_view text) {
  return HtmlUtils::IsValidAbsoluteUrl(text.data(), text.data() + text.size(), false);
}

bool DnsName(absl::string_view name, bool popular = false, bool allow_8bit = false) {
  return HtmlUtils::IsValidDNSName(name.data(), static_cast<int>(name.size()), popular,
                                   allow_8bit);
}

TEST(UrlChecksTest, Urls) {
  struct Case {
    absl::string_view url;
    bool popular;
    bool valid;
  };
  // "a.uk" with the popular requirement fails because the uk cell is lower case. "a.co.uk" has two
  // dots and skips that check.
  const Case cases[] = {
      {"[::1]/x", false, true},
      {"[1:2]", false, false},
      {"[::1", false, false},
      {"//a.de", false, true},
      {"a.de", true, true},
      {"a.uk", true, false},
      {"a.co.uk", true, true},
      {"1.2.3.4", false, true},
      {"foo.nato", false, true},
      {"foo.nsa", false, true},
      {"foo.notatld", false, false},
      {"http://www.example.com/path?q", false, true},
      {"  http://a.com:8080/x  ", false, true},
      {"http://a b.com", false, false},
      {"a.c", false, false},
      {"ostrel-app://host", false, true},
      {"ostrel-app://x", false, false},  // fewer than 4 bytes after the scheme
      {"ios-app://", false, false},
      {"a..com", false, false},
      {"a.xx", false, false},
      {".a.com", false, false},
      {"", false, false},
  };
  // Streaming the URL names the failing case in the test output.
  for (const Case& c : cases) EXPECT_EQ(Url(c.url, c.popular), c.valid) << c.url;
}

TEST(UrlChecksTest, SchemesAndSettings) {
  EXPECT_FALSE(AbsoluteUrl("a.de"));
  EXPECT_TRUE(AbsoluteUrl("HTTP://a.de"));
  EXPECT_TRUE(Url("http://a.uk", true)) << "a scheme lifts the popular-code requirement";

  // Restores both flags at the end, so later tests run with the defaults.
  absl::FlagSaver saver;
  // "intranet" has no dot, so the DNS check fails and only the WINS fallback could accept it.
  EXPECT_FALSE(Url("intranet/x"));
  absl::SetFlag(&FLAGS_allow_wins_names_in_url, true);
  EXPECT_TRUE(Url("intranet/x"));
  // "1234" also fails the DNS check, and the WINS check refuses all-digit names.
  EXPECT_FALSE(Url("1234/x")) << "all digits is no WINS name";
  absl::SetFlag(&FLAGS_validate_tld, false);
  // With validation off, no top-level-domain lookup happens, so any last label of three or more
  // letters passes.
  EXPECT_TRUE(DnsName("foo.notatld"));
}

TEST(UrlChecksTest, HostNames) {
  EXPECT_TRUE(DnsName("xn--bcher-kva.example.com"));
  // allow_8bit lets bytes at or above 0x80 through IsLegalHostname. Without it the same name
  // fails.
  EXPECT_TRUE(DnsName("b\xC3\xBC" "cher.com", false, true));
  EXPECT_FALSE(DnsName("b\xC3\xBC" "cher.com", false, false));
  EXPECT_TRUE(DnsName("a.xn--mgbpl2fh"));
  EXPECT_TRUE(HtmlUtils::IsValidWINSName("host-1", 6));
  EXPECT_FALSE(HtmlUtils::IsValidWINSName("123", 3));
  EXPECT_FALSE(HtmlUtils::IsLegalHostname("a/b", 3, false));
  EXPECT_TRUE(HtmlUtils::IsValidTLD("COM", false));
}

TEST(UrlChecksTest, CountryCodes) {
  // A lower-case cell is a valid country code that is not popular.
  EXPECT_EQ(HtmlUtils::LookupCCTLD("Uk"), 'k');
  EXPECT_EQ(HtmlUtils::LookupCCTLD("de"), 'E');
  // Labels shorter than two characters, or starting with a digit, give 0.
  EXPECT_EQ(HtmlUtils::LookupCCTLD("x"), 0);
  EXPECT_EQ(HtmlUtils::LookupCCTLD("1a"), 0);
  EXPECT_TRUE(HtmlUtils::IsPopularSinglePartCCTLD("de"));
  EXPECT_FALSE(HtmlUtils::IsValidCCTLD("xx"));
  // Covers all 676 two-letter pairs, so any edit to valid_cctlds_ shows up in the two counts.
  int valid = 0, popular = 0;
  for (char first = 'a'; first <= 'z'; ++first) {
    for (char second = 'a'; second <= 'z'; ++second) {
      const char label[] = {first, second};
      valid += HtmlUtils::IsValidCCTLD(absl::string_view(label, 2));
      popular += HtmlUtils::IsPopularSinglePartCCTLD(absl::string_view(label, 2));
    }
  }
  EXPECT_EQ(valid, 253);
  EXPECT_EQ(popular, 13);
}

std::string Link(absl::string_view text) {
  const char* link = nullptr;
  // Starting at -1 proves that a failed scan sets the length to 0 itself.
  int length = -1;
  const char* next = nullptr;
  const char* end = text.data() + text.size();
  if (!HtmlUtils::ParseLinkFromText(text.data(), end, &link, &length, &next)) {
    EXPECT_EQ(link, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(next, end);
    return "(none)";
  }
  EXPECT_GE(link, text.data());
  EXPECT_LE(link + length, end);
  return std::string(link, length);
}

TEST(ParseLinkFromTextTest, Table) {
  struct Case {
    absl::string_view text, want;
  };
  // Arguments of tracking calls yield nothing. In an escaped pair inside a string, the inner link
  // is found from its backslash-quote start.
  const Case cases[] = {
      {"x = \"/img/a.png\";", "/img/a.png"},
      {"_trackEvent(\"/img/a.png\")", "(none)"},
      {"_trackPageview('/a')", "(none)"},
      {"f(\"a\", '/x')", "/x"},
      {"s = \"<a href=\\\"http://a.com/\\\">\"", "http://a.com/"},
      {"s = \\\"http://a.com/\\\"", "http://a.com/"},
      {"'./rel'", "./rel"},
      {"\"", "(none)"},
      {"", "(none)"},
      {"'unterminated http://a.com", "(none)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Link(c.text), c.want) << c.text;
}

TEST(ParseLinkFromTextTest, ResumesAfterTheLink) {
  const absl::string_view text = "a='/x' b='/y'";
  const char* link;
  int length;
  const char* next;
  ASSERT_TRUE(HtmlUtils::ParseLinkFromText(text.data(), text.data() + text.size(), &link,
                                           &length, &next));
  // next points just past the closing quote, so the second call starts at " b='/y'".
  EXPECT_EQ(std::string(link, length), "/x");
  ASSERT_TRUE(
      HtmlUtils::ParseLinkFromText(next, text.data() + text.size(), &link, &length, &next));
  EXPECT_EQ(std::string(link, length), "/y");
}

}  // namespace

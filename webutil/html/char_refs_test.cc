/*
 * Tests the newer decoders. A table runs each input through both the text rules and the attribute
 * rules, one test steps through UnescapeDataChar, and one tests lookups by bare name.
 */
#include "webutil/html/char_refs.h"

#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "gtest/gtest.h"

namespace webutil {
namespace html {
namespace {

TEST(UnescapeDataTest, Table) {
  struct Case {
    absl::string_view in, data, attribute;
  };
  // The text and attribute columns differ only where a legacy name without ';' is followed by '='
  // or a letter or digit, as in "&amp=", "&ampx", "&copy=2" and "&notit;".
  const std::vector<Case> cases = {
      {"&notit;", "\xC2\xACit;", "&notit;"},
      {"&notin;", "\xE2\x88\x89", "\xE2\x88\x89"},
      {"&amp", "&", "&"},
      {"&amp=", "&=", "&amp="},
      {"&ampx", "&x", "&ampx"},
      {"&amp;x", "&x", "&x"},
      {"&amp ", "& ", "& "},
      {"&amp-", "&-", "&-"},
      {"?a=1&copy=2", "?a=1\xC2\xA9=2", "?a=1&copy=2"},
      {"&hearts;", "\xE2\x99\xA5", "\xE2\x99\xA5"},
      {"&hearts", "&hearts", "&hearts"},
      {"&NotEqualTilde;", "\xE2\x89\x82\xCC\xB8", "\xE2\x89\x82\xCC\xB8"},
      {"&", "&", "&"},
      {"&;", "&;", "&;"},
      {"&&amp;&", "&&&", "&&&"},
      {"&#65;&#x41&#X61;", "AAa", "AAa"},
      {"&#0;&#x0;&#;&#x;&#9", "&#0;&#x0;&#;&#x;&#9", "&#0;&#x0;&#;&#x;&#9"},
      {"&#99999999999;", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"&#xD800;", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"&#x110000;", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"&#128;", "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"x &lt y", "x < y", "x < y"},
      {"", "", ""},
      {absl::string_view("&amp\0;", 6), absl::string_view("&\0;", 3),
       absl::string_view("&\0;", 3)},
      {"&\xFF\xFE;", "&\xFF\xFE;", "&\xFF\xFE;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnescapeData(c.in), c.data) << "in: " << c.in;
    EXPECT_EQ(UnescapeAttribute(c.in), c.attribute) << "in: " << c.in;
  }
}

TEST(UnescapeDataCharTest, OneStepAtATime) {
  // Covers, in turn, a plain byte, a whole reference, a '&' that starts no reference, and a '&' at
  // the very end.
  absl::string_view text = "a&lt;&zz&";
  std::string out;
  EXPECT_FALSE(UnescapeDataChar(&text, &out));
  EXPECT_EQ(out, "a");
  EXPECT_EQ(text, "&lt;&zz&");
  EXPECT_TRUE(UnescapeDataChar(&text, &out));
  EXPECT_EQ(out, "a<");
  EXPECT_EQ(text, "&zz&");
  EXPECT_FALSE(UnescapeDataChar(&text, &out));
  EXPECT_EQ(out, "a<&");
  EXPECT_EQ(text, "zz&") << "a failed reference uses only the '&'";
  // This skips "zz", so the final '&' is decoded with nothing after it and is appended as text.
  text.remove_prefix(2);
  EXPECT_FALSE(UnescapeDataChar(&text, &out));
  EXPECT_EQ(out, "a<&&");
  EXPECT_EQ(text, "");
  // An empty view appends nothing and returns false.
  EXPECT_FALSE(UnescapeDataChar(&text, &out));
  EXPECT_EQ(out, "a<&&");
}

TEST(LookupCharNameTest, Table) {
  struct Case {
    absl::string_view name;
    bool found;
    absl::string_view text;
  };
  // "AMP" succeeds because "AMP;" is a key. A name with a NUL byte fails because the trie rejects
  // byte 0.
  const std::vector<Case> cases = {
      {"hearts", true, "\xE2\x99\xA5"},
      {"hearts;", false, ""},
      {"amp", true, "&"},
      {"AMP", true, "&"},
      {"fjlig", true, "fj"},
      {"am", false, ""},
      {"", false, ""},
      {"nosuchname", false, ""},
      {absl::string_view("amp\0", 4), false, ""},
  };
  for (const Case& c : cases) {
    // The preset value shows that a failed lookup leaves `*text` alone.
    absl::string_view text = "unchanged";
    EXPECT_EQ(LookupCharName(c.name, &text), c.found) << c.name;
    EXPECT_EQ(text, c.found ? c.text : "unchanged") << c.name;
  }
}

}  // namespace
}  // namespace html
}  // namespace webutil

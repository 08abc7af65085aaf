/*
 * Tests the older decoder against the entity table and against edge cases. The first test splits a
 * space-separated list of every entity name. It checks each lookup against a standard
 * named-reference table from test data, while four names instead get code points listed in the
 * test. The remaining tests drive ReadEntity, UnescapeChar and UnescapeString through tables of
 * inputs with expected code points, consumed lengths and outputs, including a source that views
 * its own destination.
 */
#include "webutil/html/html_unescape.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "gtest/gtest.h"
#include "util/utf8/internal/rune.h"
#include "webutil/html/entity_mapper.h"
#include "webutil/html/named_references_for_test.h"

namespace webutil {
namespace html {
namespace {

// Its count must equal EntityMapper::kNumEntities, so adding or removing an entity means editing
// this list as well.
constexpr absl::string_view kEntityNames =
    "AElig AMP Aacute Abreve Acirc Agrave Alpha Aogon Aring Atilde Auml Beta Breve Cacute Ccaron "
    "Ccedil Ccirc Chi Dagger Dcaron Delta Dot Dstrok ETH Eacute Ecaron Ecirc Edot Egrave Emacr "
    "Eogon Epsilon Eta Euml GT Gamma Gbreve Iacute Icirc Idot Igrave Imacr Iota Itilde Iuml Kappa "
    "Kcedil LT Lacute Lambda Lcaron Lstrok Mu Nacute Ncaron Ncedil Ntilde Nu OElig Oacute Ocirc "
    "Odblac Ograve Omacr Omega Omicron Oslash Otilde Ouml Phi Pi Prime Psi QUOT Racute Rcaron Rho "
    "Sacute Scaron Scedil Scirc Sigma THORN Tau Tcaron Theta Uacute Ucirc Udblac Ugrave Umacr "
    "Upsilon Uring Uuml Xi Yacute Ycirc Yuml Zacute Zcaron Zdot Zeta aacute abreve acirc acute "
    "aelig agrave alefsym alpha amacr amp and ang angst aogon apos aring ast asymp atilde auml "
    "bdquo beta breve brvbar bull cacute cap caron ccaron ccedil ccirc cedil cent chi circ clubs "
    "colon comma cong copy crarr cup curren dArr dagger darr dash dcaron deg delta diams divide "
    "dot dstrok eacute ecaron ecirc edot egrave emacr emdash empty emsp endash ensp eogon epsilon "
    "equiv eta eth euml euro exist fnof forall frac12 frac14 frac34 frasl gacute gamma gbreve ge "
    "gt hArr harr hearts hellip iacute icirc iexcl igrave imacr image infin inodot int iota "
    "iquest isin itilde iuml kappa kcedil lArr lacute lambda lang laquo larr lcaron lceil ldquo "
    "le lfloor lowast loz lrm lsaquo lsquo lstrok lt macr mdash micro middot minus mu nabla "
    "nacute nbsp ncaron ncedil ndash ne ni not notin nsub ntilde nu oacute ocirc odblac odot "
    "oelig ogon ograve oline omacr omega omicron oplus or ordf ordm oslash otilde otimes ouml "
    "para part permil perp phi pi piv plusmn pound prime prod prop psi quot rArr racute radic "
    "rang raquo rarr rcaron rceil rdquo real reg rfloor rho rlm rsaquo rsquo sacute sbquo scaron "
    "scedil scirc sdot sect shy sigma sigmaf sim spades sub sube sum sup sup1 sup2 sup3 supe "
    "szlig tau tcaron there4 theta thetasym thinsp thorn tilde times trade uArr uacute uarr "
    "ucirc udblac ugrave umacr uml upsih upsilon uring uuml weierp xi yacute ycirc yen yuml "
    "zacute zcaron zdot zeta zwj zwnj";

TEST(EntityMapperTest, EveryNameLooksUpToItsStandardCodePoint) {
  const std::map<std::string, std::string> references = NamedReferencesForTest();
  // The map must hold all 2231 entries; a smaller count means the data file could not be read, and
  // the test stops there.
  ASSERT_EQ(references.size(), 2231u) << "testdata/named_references.txt unreadable";
  // These four names are checked against the code points listed here rather than against the
  // table.
  const std::map<std::string, int32_t> overrides = {
      {"lang", 0x2329}, {"rang", 0x232A}, {"emdash", 0x2014}, {"endash", 0x2013}};
  const std::vector<std::string> names = absl::StrSplit(kEntityNames, ' ');
  ASSERT_EQ(names.size(), static_cast<size_t>(EntityMapper::kNumEntities));
  int above_255 = 0;
  for (const std::string& name : names) {
    int32_t want = -1;
    if (overrides.count(name) != 0) {
      want = overrides.at(name);
    } else {
      // The table is keyed with the trailing ';'. Its value must decode as exactly one UTF-8
      // character, or chartorune's length differs and the assertion fails.
      const std::string& text = references.at(name + ";");
      Rune rune = 0;
      ASSERT_EQ(chartorune(&rune, text.c_str()), static_cast<int>(text.size())) << name;
      want = rune;
    }
    EXPECT_EQ(EntityMapper::Lookup(name.data(), static_cast<int>(name.size())), want) << name;
    EXPECT_EQ(LookupEntity(name.data(), static_cast<int>(name.size())), want) << name;
    if (want > 255) ++above_255;
  }
  // 237 names lie above 255; ReadEntity accepts these only when a ';' follows.
  EXPECT_EQ(above_255, 237);
}

TEST(EntityMapperTest, OtherNamesAreNotFound) {
  // Lookup is exact and case-sensitive: "Amp" fails though "AMP" and "amp" exist. A trailing ';',
  // extra letters or a mere prefix of a name do not match either.
  for (absl::string_view name : {"", "a", "Amp", "amp;", "ampx", "am", "hearts2", "notin1",
                                 "ThinSpace", "thetasymx", "zzzz", "nbspnbsp"}) {
    EXPECT_EQ(EntityMapper::Lookup(name.data(), static_cast<int>(name.size())), -1) << name;
    EXPECT_EQ(internal::LookupEntity(name.data(), static_cast<int>(name.size())), -1) << name;
  }
  // A name is compared over its given size only.
  EXPECT_EQ(EntityMapper::Lookup("ampersand", 3), '&');
}

TEST(ReadEntityTest, Table) {
  struct Case {
    absl::string_view in;
    int32_t want;
    int consumed;
  };
  // Each row gives the expected code point and consumed length. A -1 with consumed 1 marks an '&'
  // that is no reference; consumed 0 marks input that does not start with '&'.
  const std::vector<Case> cases = {
      {"&amp;", '&', 5},        {"&amp", '&', 4},          {"&amp x", '&', 4},
      {"&ampx", -1, 1},         {"&hearts;", 0x2665, 8},   {"&hearts", -1, 1},
      {"&hearts x", -1, 1},     {"&nbsp", 0xA0, 5},        {"&lang;", 0x2329, 6},
      {"&#65;", 'A', 5},        {"&#65", 'A', 4},          {"&#x41;", 'A', 6},
      {"&#X41z", 'A', 5},       {"&#0;", -1, 1},           {"&#x0;", -1, 1},
      {"&#;", -1, 1},           {"&#x;", -1, 1},           {"&#9", -1, 1},
      {"&#", -1, 1},            {"&", -1, 1},              {"", -1, 0},
      {"a&amp;", -1, 0},        {"&#128;", 0x20AC, 6},     {"&#99999999999;", 0xFFFD, 14},
      {"&#xD800;", 0xFFFD, 8},  {"&#x110000;", 0xFFFD, 10}, {"&AMP;", '&', 5},
      {"&Amp;", -1, 1},         {"&#1;", 0x20, 4},
  };
  for (const Case& c : cases) {
    const std::string in(c.in);
    // -7 is never a valid result, so each row proves ReadEntity overwrote it.
    int consumed = -7;
    EXPECT_EQ(ReadEntity(in.data(), static_cast<int>(in.size()), &consumed), c.want)
        << "in: " << c.in;
    EXPECT_EQ(consumed, c.consumed) << "in: " << c.in;
  }
}

TEST(UnescapeCharTest, WritesOneCharacterOrNothing) {
  char buffer[8];
  int consumed = -1;
  int written = -1;
  // Three bytes of room hold the character's UTF-8, so all 8 reference bytes are consumed; with
  // two bytes, below, nothing is written.
  UnescapeChar("&hearts;x", 9, &consumed, buffer, 3, &written);
  EXPECT_EQ(consumed, 8);
  EXPECT_EQ(absl::string_view(buffer, written), "\xE2\x99\xA5");

  UnescapeChar("&hearts;x", 9, &consumed, buffer, 2, &written);
  EXPECT_EQ(consumed, 0) << "a character that does not fit is not written";
  EXPECT_EQ(written, 0);

  // "&ampx" is no reference, so only the '&' is copied and consumed.
  UnescapeChar("&ampx", 5, &consumed, buffer, 8, &written);
  EXPECT_EQ(consumed, 1);
  EXPECT_EQ(absl::string_view(buffer, written), "&");

  UnescapeChar("xyz", 3, &consumed, buffer, 8, &written);
  EXPECT_EQ(consumed, 1);
  EXPECT_EQ(absl::string_view(buffer, written), "x");

  // A source size of 0, or a buffer size of 0, each leaves both counts at 0.
  UnescapeChar("xyz", 0, &consumed, buffer, 8, &written);
  EXPECT_EQ(consumed, 0);
  EXPECT_EQ(written, 0);
  UnescapeChar("xyz", 3, &consumed, buffer, 0, &written);
  EXPECT_EQ(consumed, 0);
  EXPECT_EQ(written, 0);
}

TEST(UnescapeStringTest, Table) {
  struct Case {
    absl::string_view in, want;
  };
  const std::vector<Case> cases = {
      {"&lt;&LT;&amp&ampx&#65;&#x41;&#0;&#128;&hearts;&hearts",
       "<<&&ampxAA&#0;\xE2\x82\xAC\xE2\x99\xA5&hearts"},
      {"", ""},
      {"plain text", "plain text"},
      {"&", "&"},
      {"&&&", "&&&"},
      {"a & b", "a & b"},
      {"&#99999999999;", "\xEF\xBF\xBD"},
      {"&#xD800;&#x110000;", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"&#x0;", "&#x0;"},
      {"&#x10FFFD;", "\xF4\x8F\xBF\xBD"},
      {"&#x1F600", "\xF0\x9F\x98\x80"},
      {"&nbsp&copy2&copy", "\xC2\xA0&copy2\xC2\xA9"},
      {"caf\xC3\xA9 &eacute;", "caf\xC3\xA9 \xC3\xA9"},
      {absl::string_view("\0&amp;\0", 7), absl::string_view("\0&\0", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnescapeString(c.in), c.want) << "in: " << c.in;
    std::string out = "old";
    // Starting from "old" checks that the pointer form replaces the contents rather than
    // appending.
    UnescapeString(c.in.data(), static_cast<int>(c.in.size()), &out);
    EXPECT_EQ(out, c.want) << "in: " << c.in;
  }
}

TEST(UnescapeStringTest, SourceMayViewTheDestination) {
  std::string text = "&lt;p&gt;";
  // The view points into text itself, so this passes only because the decoder builds its result
  // before touching the destination.
  UnescapeString(absl::string_view(text), &text);
  EXPECT_EQ(text, "<p>");
}

}  // namespace
}  // namespace html
}  // namespace webutil

/*
 * Tests the script, currency and region identifiers against their converters and iterators. It
 * covers case folding and status ratings of texts, the fallback to the unknown code's text, and
 * the agreement of the script table with ICU's numbering. It also checks the order, length and end
 * behaviour of the currency and region iterators. The converter cases read process-wide singletons
 * and so share their state.
 */
#include "i18n/identifiers/codeconverter.h"

#include <set>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "gtest/gtest.h"
#include "i18n/identifiers/currencycode.h"
#include "i18n/identifiers/regioncode.h"
#include "i18n/identifiers/scriptcode.h"
#include "unicode/uscript.h"

namespace i18n_identifiers {
namespace {

TEST(ScriptCodeConverterTest, FromOtherAndStatus) {
  const ScriptCodeConverter& converter = *ScriptCodeConverter::GetSingleton();
  struct Case {
    absl::string_view text;
    ScriptCode code;
    CodeStatus status;
  };
  // FromOther gives 0 both for "zzzz", a valid text of the unknown script, and for rejected texts,
  // so only GetStatusFromOther tells them apart: "Qaac" is well-formed but unknown, while a wrong
  // length, a digit, an empty text or a non-ASCII byte makes a text ill-formed.
  for (const Case& c : std::vector<Case>{
           {"latn", 25, VALID_CODE},
           {"LATN", 25, VALID_CODE},
           {"Latn", 25, VALID_CODE},
           {"hant", 74, VALID_CODE},
           {"Zyyy", 103, VALID_CODE},
           {"zzzz", 0, VALID_CODE},
           {"Qaac", 0, UNKNOWN_CODE},
           {"Lat1", 0, ILLFORMED_CODE},
           {"Lat", 0, ILLFORMED_CODE},
           {"Latin", 0, ILLFORMED_CODE},
           {"", 0, ILLFORMED_CODE},
           {"L\xC3\xA4tn", 0, ILLFORMED_CODE},
       }) {
    EXPECT_EQ(converter.FromOther(c.text), c.code) << c.text;
    EXPECT_EQ(converter.GetStatusFromOther(c.text), c.status) << c.text;
  }
}

TEST(ScriptCodeConverterTest, ToOtherAndCodeStatus) {
  const ScriptCodeConverter& converter = *ScriptCodeConverter::GetSingleton();
  EXPECT_EQ(converter.ToOther(25), "Latn");
  EXPECT_EQ(converter.ToOther(1), "Qaai");
  EXPECT_EQ(converter.ToOther(103), "Zyyy");
  EXPECT_EQ(converter.ToOther(0), "Zzzz");
  EXPECT_EQ(converter.ToOther(199), "Nagm");
  // kNoScript has no row, so ToOther falls back to the text of GetUnknown(), code 0, while
  // GetStatus rates it ill-formed.
  EXPECT_EQ(converter.ToOther(kNoScript), "Zzzz");
  EXPECT_EQ(converter.GetStatus(199), VALID_CODE);
  EXPECT_EQ(converter.GetStatus(kNoScript), ILLFORMED_CODE);
  EXPECT_EQ(converter.GetUnknown(), 0);
  EXPECT_TRUE(converter.ContainsVorpexCode(199));
  EXPECT_FALSE(converter.ContainsVorpexCode(kNoScript));
}

// The table follows ICU's numbering apart from the 0/103 swap; ICU names value 1 by its current
// code Zinh where the table keeps the older Qaai.
TEST(ScriptCodeConverterTest, MatchesIcuNumbering) {
  const ScriptCodeConverter& converter = *ScriptCodeConverter::GetSingleton();
  for (int u = 0; u < kNumScripts; ++u) {
    const UScriptCode icu = static_cast<UScriptCode>(u);
    const ScriptCode code = i18n_utils::ScriptCodeFromUScriptCode(icu);
    // Each ICU value must survive the round trip to a ScriptCode and back before its short name is
    // compared.
    EXPECT_EQ(i18n_utils::UScriptCodeFromScriptCode(code), icu);
    if (u == USCRIPT_INHERITED) continue;
    EXPECT_EQ(converter.ToOther(code), uscript_getShortName(icu)) << u;
  }
  // Values 0 and 103 trade places: ICU's common script becomes 103 and its unknown script becomes
  // 0, the converter's unknown code; ICU's invalid value also lands on 0.
  EXPECT_EQ(i18n_utils::ScriptCodeFromUScriptCode(USCRIPT_COMMON), 103);
  EXPECT_EQ(i18n_utils::ScriptCodeFromUScriptCode(USCRIPT_UNKNOWN), 0);
  EXPECT_EQ(i18n_utils::ScriptCodeFromUScriptCode(USCRIPT_INVALID_CODE), 0);
  EXPECT_EQ(i18n_utils::UScriptCodeFromScriptCode(0), USCRIPT_UNKNOWN);
  EXPECT_EQ(i18n_utils::UScriptCodeFromScriptCode(103), USCRIPT_COMMON);
}

TEST(CurrencyCodeConverterTest, FromOtherAndStatus) {
  const CanonicalCurrencyCodeConverter& converter = *CanonicalCurrencyCodeConverter::GetSingleton();
  struct Case {
    absl::string_view text, code;
    CodeStatus status;
  };
  for (const Case& c : std::vector<Case>{
           {"usd", "USD", VALID_CODE},
           {"Eur", "EUR", VALID_CODE},
           {"xxx", "XXX", VALID_CODE},
           {"ZWR", "ZWR", VALID_CODE},
           {"US", "XXX", ILLFORMED_CODE},
           {"US1", "XXX", ILLFORMED_CODE},
           {"ABC", "XXX", UNKNOWN_CODE},
           {"", "XXX", ILLFORMED_CODE},
       }) {
    // The result's text is "XXX" whenever the text is ill-formed or unknown, since FromOther then
    // gives the unknown currency.
    EXPECT_EQ(converter.FromOther(c.text).ToString(), c.code) << c.text;
    EXPECT_EQ(converter.GetStatusFromOther(c.text), c.status) << c.text;
  }
  EXPECT_EQ(converter.ToOther(CurrencyCode("JPY")), "JPY");
  // "QQQ" has no row, so ToOther falls back to "XXX", yet GetStatus still rates it valid because
  // it rates every code that way.
  EXPECT_EQ(converter.ToOther(CurrencyCode("QQQ")), "XXX");
  EXPECT_EQ(converter.GetStatus(CurrencyCode("QQQ")), VALID_CODE);
}

TEST(CurrencyCodeTest, IteratorOrder) {
  CurrencyCode::Iterator it;
  std::set<std::string> seen;
  std::vector<std::string> order;
  // Exactly 270 distinct codes come out, starting with "XXX", and every later Next gives "XXX"
  // again.
  for (int i = 0; i < 270; ++i) {
    const std::string code(it.Next().ToString());
    EXPECT_TRUE(seen.insert(code).second) << code;
    order.push_back(code);
  }
  EXPECT_EQ(order.front(), "XXX");
  EXPECT_EQ(order[1], "ADP");
  EXPECT_EQ(order.back(), "ZWR");
  EXPECT_EQ(it.Next().ToString(), "XXX");
  EXPECT_EQ(it.Next().ToString(), "XXX");
}

TEST(RegionCodeTest, IteratorOrder) {
  RegionCode::Iterator it;
  std::set<std::string> seen;
  std::vector<std::string> order;
  // The region iterator yields 308 distinct codes, with "001" near the end and "419" last, then
  // "ZZ" on every later call.
  for (int i = 0; i < 308; ++i) {
    const std::string code(it.Next().ToString());
    EXPECT_TRUE(seen.insert(code).second) << code;
    order.push_back(code);
  }
  EXPECT_EQ(order.front(), "AC");
  EXPECT_EQ(order[1], "AD");
  EXPECT_EQ(order.back(), "419");
  EXPECT_EQ(order[277], "001");
  EXPECT_EQ(it.Next().ToString(), "ZZ");
  EXPECT_EQ(it.Next().ToString(), "ZZ");
}

TEST(RegionCodeTest, TextAndEquality) {
  EXPECT_EQ(RegionCode().ToString(), "ZZ");
  EXPECT_EQ(RegionCode("419").ToString(), "419");
  EXPECT_EQ(AbslUnparseFlag(RegionCode("419")), "419");
  EXPECT_EQ(RegionCode("US"), RegionCode("US"));
  // Region codes keep their text's case, so "us" differs from "US", and keep at most four
  // characters of it.
  EXPECT_NE(RegionCode("US"), RegionCode("us"));
  EXPECT_EQ(RegionCode("ABCDEF").ToString(), "ABCD");
  EXPECT_LT(RegionCode("419"), RegionCode("AC"));
}

}  // namespace
}  // namespace i18n_identifiers

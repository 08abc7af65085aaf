/*
 * Tests the region singleton: text lookup and status, reverse lookup, dates, and flag parsing of
 * one region or a list, including a null list.
 */
#include "i18n/identifiers/canonicalregionconverter.h"

#include <string>
#include <vector>

#include "absl/strings/str_join.h"
#include "gtest/gtest.h"

namespace i18n_identifiers {
namespace {

// Every test shares the one process-wide instance.
const CanonicalRegionConverter& Converter() { return *CanonicalRegionConverter::GetSingleton(); }

TEST(CanonicalRegionConverterTest, FromOtherAndStatus) {
  struct Case {
    absl::string_view text, region;
    CodeStatus status;
  };
  // The cases cover case folding, the "UK" alias, withdrawn codes, "ZZ", and texts that are
  // unknown but well formed versus ill formed, including non-ASCII bytes.
  for (const Case& c : std::vector<Case>{
           {"US", "US", VALID_CODE},
           {"us", "US", VALID_CODE},
           {"uK", "GB", DEPRECATED_CODE},
           {"UK", "GB", DEPRECATED_CODE},
           {"GB", "GB", VALID_CODE},
           {"419", "419", VALID_CODE},
           {"SU", "SU", DEPRECATED_CODE},
           {"yu", "YU", DEPRECATED_CODE},
           {"ZZ", "ZZ", VALID_CODE},
           {"QQ", "ZZ", UNKNOWN_CODE},
           {"123", "ZZ", UNKNOWN_CODE},
           {"A1", "ZZ", ILLFORMED_CODE},
           {"USA", "ZZ", ILLFORMED_CODE},
           {"", "ZZ", ILLFORMED_CODE},
           {"4190", "ZZ", ILLFORMED_CODE},
           {"U\xC3\x9F", "ZZ", ILLFORMED_CODE},
       }) {
    EXPECT_EQ(Converter().FromOther(c.text).ToString(), c.region) << c.text;
    EXPECT_EQ(Converter().GetStatusFromOther(c.text), c.status) << c.text;
  }
}

TEST(CanonicalRegionConverterTest, ToOtherAndCodeStatus) {
  EXPECT_EQ(Converter().ToOther(RegionCode("419")), "419");
  EXPECT_EQ(Converter().ToOther(RegionCode("FR")), "FR");
  EXPECT_EQ(Converter().ToOther(RegionCode("QQ")), "ZZ");
  // "UK" is only a parse alias, so it has no text of its own.
  EXPECT_EQ(Converter().ToOther(RegionCode("UK")), "ZZ");
  EXPECT_EQ(Converter().GetStatus(RegionCode("SU")), DEPRECATED_CODE);
  EXPECT_EQ(Converter().GetStatus(RegionCode("US")), VALID_CODE);
  // GetStatus checks only the withdrawn set, so an unlisted code counts as valid.
  EXPECT_EQ(Converter().GetStatus(RegionCode("QQ")), VALID_CODE);
  EXPECT_EQ(Converter().GetUnknown().ToString(), "ZZ");
  int deprecated = 0;
  for (RegionCode::Iterator it; !it.Done();) {
    deprecated += Converter().GetStatus(it.Next()) == DEPRECATED_CODE;
  }
  // Matches the twelve entries of the withdrawn list.
  EXPECT_EQ(deprecated, 12);
}

TEST(CanonicalRegionConverterTest, Dates) {
  struct Case {
    absl::string_view region, canonical, non_canonical;
  };
  // YU and ZR keep the default start date, CS has both a start and a withdrawal date, and current
  // codes have an empty withdrawal date.
  for (const Case& c : std::vector<Case>{
           {"RS", "20061005", ""},
           {"US", "19741215", ""},
           {"YU", "19741215", "20030204"},
           {"CS", "20030723", "20061005"},
           {"TP", "19751128", "20020520"},
           {"CD", "19970714", ""},
           {"ZR", "19741215", "19970714"},
       }) {
    EXPECT_EQ(Converter().GetCanonicalDate(RegionCode(c.region)), c.canonical) << c.region;
    EXPECT_EQ(Converter().GetNoncanonicalDate(RegionCode(c.region)), c.non_canonical) << c.region;
  }
}

TEST(CanonicalRegionConverterTest, ParseOneRegion) {
  struct Case {
    absl::string_view text;
    bool ok;
    absl::string_view region_or_error;
  };
  for (const Case& c : std::vector<Case>{
           {"us", true, "US"},
           {"zz", true, "ZZ"},
           {"SU", true, "SU"},
           {"uk", true, "GB"},
           {"QQ", false, "Can't convert 'QQ' to a valid region code. "},
           {"USA", false, "Can't convert 'USA' to a valid region code. "},
           {"", false, "Can't convert '' to a valid region code. "},
       }) {
    // Preset to FR so a failed parse can be seen to leave it unchanged.
    RegionCode code("FR");
    std::string error;
    EXPECT_EQ(AbslParseFlag(c.text, &code, &error), c.ok) << c.text;
    EXPECT_EQ(c.ok ? std::string(code.ToString()) : error, c.region_or_error) << c.text;
    if (!c.ok) {
      EXPECT_EQ(code.ToString(), "FR") << c.text;
    }
  }
}

TEST(CanonicalRegionConverterTest, ParseRegionList) {
  struct Case {
    absl::string_view text;
    bool ok;
    absl::string_view regions;  // joined with ",", the codes parsed before a failure
    absl::string_view error;
  };
  for (const Case& c : std::vector<Case>{
           {"us , , fr", true, "US,FR", ""},
           {"", true, "", ""},
           {" ,\t, ", true, "", ""},
           {"419,de", true, "419,DE", ""},
           {"us,xx,fr", false, "US", "Can't convert 'xx' to a valid region code. "},
       }) {
    // Preset to JP so the cases show that parsing clears the list first.
    std::vector<RegionCode> codes = {RegionCode("JP")};
    std::string error;
    EXPECT_EQ(AbslParseFlag(c.text, &codes, &error), c.ok) << c.text;
    EXPECT_EQ(AbslUnparseFlag(codes), c.regions) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  EXPECT_EQ(AbslUnparseFlag(std::vector<RegionCode>{RegionCode("US"), RegionCode("419")}),
            "US,419");
}

TEST(CanonicalRegionConverterDeathTest, NullList) {
  std::string error;
  // The CHECK failure message names the null `region_codes`.
  EXPECT_DEATH(AbslParseFlag("us", static_cast<std::vector<RegionCode>*>(nullptr), &error),
               "region_codes");
}

}  // namespace
}  // namespace i18n_identifiers

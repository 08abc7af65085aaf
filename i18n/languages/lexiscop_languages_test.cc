/*
 * Table-driven checks of the code mappings and the four classifiers. The cases sit at the edges:
 * case variants, "_" separators, longer codes, bare prefixes and the empty string.
 */
#include "i18n/languages/lexiscop_languages.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace lexiscop {
namespace {

TEST(LexiscopLanguagesTest, ServerCodeToEngineCode) {
  // Pins the map at exactly three entries, so any new server code must also get a case below.
  EXPECT_EQ(GetBrelToLexiscopLangs().size(), 3u);
  struct Case {
    std::string in, want;
  };
  // Codes that have no entry in the map come back unchanged, including the lower-case "zh-cn" and
  // the empty string.
  for (const Case& c : std::vector<Case>{{"zh-CN", "zh-Hans"},
                                         {"zh-TW", "zh-Hant"},
                                         {"sr", "sr-Cyrl"},
                                         {"sr-Latn", "sr-Latn"},
                                         {"zh", "zh"},
                                         {"zh-cn", "zh-cn"},
                                         {"", ""}}) {
    EXPECT_EQ(GetLexiscopLangFromBrelLang(c.in), c.want) << c.in;
  }
}

TEST(LexiscopLanguagesTest, PackageNames) {
  struct Case {
    absl::string_view in, want;
  };
  // Only the three exact engine codes are shortened. "zh-Hant-TW", the server code "zh-CN" and the
  // lower-case "sr-cyrl" keep their full form.
  for (const Case& c : std::vector<Case>{{"zh-Hans", "zh"},
                                         {"zh-Hant", "zh"},
                                         {"sr-Cyrl", "sr"},
                                         {"zh-Hant-TW", "zh-Hant-TW"},
                                         {"zh-CN", "zh-CN"},
                                         {"sr", "sr"},
                                         {"sr-cyrl", "sr-cyrl"}}) {
    EXPECT_EQ(GetDLCNameForLexiscopLang(c.in), c.want) << c.in;
  }
}

TEST(LexiscopLanguagesTest, Classes) {
  struct Case {
    absl::string_view code;
    bool unsegmented, no_segmenter, chinese, traditional;
  };
  // Each row gives one code's expected result from all four classifiers. "zh-TW" and "zh-Hant-HK"
  // count as Chinese but not traditional, and "zh_TW" is its own base code. "zho", "z" and "ZH"
  // match no list entry.
  for (const Case& c : std::vector<Case>{
           {"ja-JP", true, false, false, false},
           {"zh-Hant", true, false, true, true},
           {"zh-TW", true, false, true, false},
           {"zh-Hant-HK", true, false, true, false},
           {"zh", true, false, true, false},
           {"jw", true, true, false, false},
           {"km", true, true, false, false},
           {"ban-ID", true, true, false, false},
           {"th", true, false, false, false},
           {"en", false, false, false, false},
           {"", false, false, false, false},
           {"zh_TW", false, false, false, false},
           {"zho", false, false, false, false},
           {"z", false, false, false, false},
           {"ZH", false, false, false, false},
       }) {
    EXPECT_EQ(IsUnsegmentedLanguageCode(c.code), c.unsegmented) << c.code;
    EXPECT_EQ(IsUnsegmentedNoSegmenterLanguageCode(c.code), c.no_segmenter) << c.code;
    EXPECT_EQ(IsChinese(c.code), c.chinese) << c.code;
    EXPECT_EQ(IsChineseTraditional(c.code), c.traditional) << c.code;
  }
}

}  // namespace
}  // namespace lexiscop

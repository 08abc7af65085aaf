#include "nlp/preproc/upp2/utilities.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/langid/unicode/internal/unicode_to_scripts.h"
#include "nlp/preproc/upp2/unicode_script.h"

namespace nlp {
namespace universal_preprocessor {
namespace {

TEST(GetScriptEnumMapTest, HoldsTheOlderScriptValues) {
  const absl::node_hash_map<int, UnicodeScript> map = UPP2Utilities::GetScriptEnumMap();
  EXPECT_EQ(map.size(), 4484u);
  struct Case {
    int code_point;
    UnicodeScript want;
  };
  for (const Case& c : std::vector<Case>{{0x0250, UScript_Common},
                                         {0x0374, UScript_Greek},
                                         {0x0378, UScript_Greek},
                                         {0x0379, UScript_Greek},
                                         {0x1D26, UScript_Common},
                                         {0xFB00, UScript_Hebrew},
                                         {0xFF21, UScript_Common},
                                         {0xFFDF, UScript_Katakana},
                                         {0x3005, UScript_Common},
                                         {0x31BF, UScript_Bopomofo}}) {
    const auto found = map.find(c.code_point);
    ASSERT_NE(found, map.end()) << std::hex << c.code_point;
    EXPECT_EQ(found->second, c.want) << std::hex << c.code_point;
  }
  EXPECT_EQ(map.count(0x0041), 0u);
  EXPECT_EQ(map.count(0x037A), 0u);
}

TEST(GetUnicodeScriptTest, Table) {
  struct Case {
    int32_t code_point;
    UnicodeScript want;
  };
  for (const Case& c : std::vector<Case>{{0, UScript_Common},
                                         {-5, UScript_Common},
                                         {'a', UScript_Latin},
                                         {'Z', UScript_Latin},
                                         {'.', UScript_Common},
                                         {0x00E9, UScript_Latin},
                                         {0x00D7, UScript_Common},
                                         {0x0374, UScript_Greek},  // back-mapped
                                         {0x3042, UScript_Hiragana},
                                         {0x30AB, UScript_Katakana},
                                         {0x3105, UScript_Bopomofo},
                                         {0x3005, UScript_Common},
                                         {0x6771, UScript_Han},
                                         {0xAC00, UScript_Hangul},
                                         {0x0E01, UScript_Thai},
                                         {0xFF21, UScript_Common},  // full-width A
                                         {0xFF76, UScript_Katakana},
                                         {0xFFA1, UScript_Katakana},  // half-width Hangul
                                         {0x20000, UScript_Han},      // beyond the block table
                                         {0x1F600, UScript_Common},
                                         {0xD800, UScript_Common},
                                         {0x110000, UScript_Common}}) {
    EXPECT_EQ(GetUnicodeScript(c.code_point), c.want) << std::hex << c.code_point;
  }
}

TEST(UnicodeToScriptsTest, TellingRows) {
  struct Case {
    int first, last, want;
  };
  for (const Case& c : std::vector<Case>{{0x0000, 0x00FF, 1},
                                         {0x3000, 0x303F, 0},
                                         {0x3040, 0x309F, 32},
                                         {0x30A0, 0x30FF, 33},
                                         {0x3100, 0x311F, 34},
                                         {0x4E00, 0x4EFF, 35},
                                         {0xAC00, 0xACFF, 24},
                                         {0x0E00, 0x0E7F, 19},
                                         {0xFF00, 0xFF5F, 0},
                                         {0xFF60, 0xFFDF, 33},
                                         {0xFFE0, 0xFFFF, 0}}) {
    for (int block = c.first / 16; block <= c.last / 16; ++block) {
      EXPECT_EQ(LangId::kUnicodeToScripts[block], c.want) << "block of " << std::hex << block * 16;
    }
  }
}

TEST(ScriptGroupTest, KanaAndBopomofoAreHanGreekAndCyrillicAreLatin) {
  EXPECT_EQ(ScriptGroup(UScript_Hiragana), UScript_Han);
  EXPECT_EQ(ScriptGroup(UScript_Katakana), UScript_Han);
  EXPECT_EQ(ScriptGroup(UScript_Bopomofo), UScript_Han);
  EXPECT_EQ(ScriptGroup(UScript_Greek), UScript_Latin);
  EXPECT_EQ(ScriptGroup(UScript_Cyrillic), UScript_Latin);
  EXPECT_EQ(ScriptGroup(UScript_Arabic), UScript_Arabic);
  EXPECT_TRUE(IsNoSpaceGroup(UScript_Lao));
  EXPECT_FALSE(IsNoSpaceGroup(UScript_Latin));
  EXPECT_FALSE(IsNoSpaceGroup(UScript_Common));
}

TEST(EmptyOrSpaceOnlyTest, OnlyTheSpaceByteIsBlank) {
  EXPECT_TRUE(EmptyOrSpaceOnly("", 0));
  EXPECT_TRUE(EmptyOrSpaceOnly("   ", 3));
  EXPECT_FALSE(EmptyOrSpaceOnly("\t", 1));
  EXPECT_FALSE(EmptyOrSpaceOnly("  a", 3));
  EXPECT_TRUE(EmptyOrSpaceOnly("  a", 2));
}

TEST(IsValidUrlTest, Table) {
  struct Case {
    const char* text;
    bool want;
  };
  for (const Case& c : std::vector<Case>{{"example.com", true},
                                         {"http://example.com", true},
                                         {"https://www.example.com/a/b?c=d#e", true},
                                         {"example.com:8080/x", true},
                                         {"ftp://example.com", false},
                                         {"example", false},
                                         {"e.g.", false},
                                         {"12.5%", false},
                                         {"exa mple.com", false},
                                         {"example.com/a b", false},
                                         {"", false}}) {
    EXPECT_EQ(UPP2Utilities::IsValidUrl(c.text), c.want) << c.text;
  }
  EXPECT_FALSE(UPP2Utilities::IsValidAddress("someone@example.com"));
}

}  // namespace
}  // namespace universal_preprocessor
}  // namespace nlp

/*
 * Checks the fixed script numbers, name lookup in both directions, the ICU mapping against ICU's
 * own names, and that bad arguments stop the process.
 */
#include "util/utf8/proptables/script_enum.h"

#include <vector>

#include "gtest/gtest.h"

namespace {

TEST(ScriptEnumTest, NamesAndLookup) {
  EXPECT_STREQ(UnicodeScriptName(UScript_Han), "Han");
  EXPECT_EQ(UScript_Han, 35);
  EXPECT_EQ(UScript_Inherited, 40);
  EXPECT_STREQ(UnicodeScriptName(static_cast<UnicodeScript>(162)), "Nag_Mundari");
  struct Case {
    const char* name;
    int want;
  };
  // The cases cover folded letter case, a space where the name has an underscore, the empty string
  // and an unknown name; each miss gives 163.
  for (const Case& c : std::vector<Case>{{"han", 35},
                                         {"LaTiN", 1},
                                         {"Old_Italic", 37},
                                         {"old_italic", 37},
                                         {"Old Italic", 163},
                                         {"", 163},
                                         {"Klingon", 163}}) {
    EXPECT_EQ(UnicodeScriptFromName(c.name), c.want) << c.name;
  }
  // Every name maps back to its own number.
  for (int i = 0; i < UScript_NUM_SCRIPTS; ++i) {
    // This also proves that no two names collide once lower-cased, since emplace would keep only
    // the first of them.
    EXPECT_EQ(UnicodeScriptFromName(UnicodeScriptNames[i]), i);
  }
}

TEST(ScriptEnumTest, FromIcuScriptCode) {
  EXPECT_EQ(UnicodeScriptFromIcuScriptCode(USCRIPT_LATIN), UScript_Latin);
  EXPECT_EQ(UnicodeScriptFromIcuScriptCode(USCRIPT_HAN), UScript_Han);
  EXPECT_EQ(UnicodeScriptFromIcuScriptCode(USCRIPT_INHERITED), UScript_Inherited);
  EXPECT_EQ(UnicodeScriptFromIcuScriptCode(USCRIPT_KATAKANA_OR_HIRAGANA), 0);  // code 54
  EXPECT_EQ(UnicodeScriptFromIcuScriptCode(static_cast<UScriptCode>(54)), 0);
  EXPECT_EQ(UnicodeScriptFromIcuScriptCode(static_cast<UScriptCode>(200)), 0);
  // Both ends fall back to Common: 200 is one past the table, and the unsigned cast rejects -1.
  EXPECT_EQ(UnicodeScriptFromIcuScriptCode(static_cast<UScriptCode>(-1)), 0);
  EXPECT_EQ(UnicodeScriptFromIcuScriptCode(static_cast<UScriptCode>(199)), 162);
  // Every ICU script code with a Unicode script maps to the script of the same name.
  for (int code = 0; code < 200; ++code) {
    const UnicodeScript script = UnicodeScriptFromIcuScriptCode(static_cast<UScriptCode>(code));
    // Skipping Common covers the codes that have no script of their own, and code 0 as well.
    if (script == UScript_Common) continue;
    // ICU's name for each code must look up to the same script, which ties every table entry to
    // the names array.
    EXPECT_EQ(UnicodeScriptFromName(uscript_getName(static_cast<UScriptCode>(code))), script)
        << "ICU code " << code;
  }
}

TEST(ScriptEnumDeathTest, BadArgumentsDie) {
  // The expected messages are the text of the CHECK conditions.
  EXPECT_DEATH(UnicodeScriptName(static_cast<UnicodeScript>(163)),
               "s >= 0 && s < UScript_NUM_SCRIPTS");
  EXPECT_DEATH(UnicodeScriptFromName(nullptr), "script_name != nullptr");
}

}  // namespace

/*
 * Tests the `DictSpec` helpers. `MakeSpec` builds specs that differ only in their languages, and
 * each test then changes single fields to show which ones equivalence, package ids and the CJK
 * check react to.
 */
#include "translating/offline/service/dict_spec_util.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace translating {
namespace offline {
namespace service {
namespace {

// Every spec gets the same dictionary directory, so that field only differs where a test sets it.
DictSpec MakeSpec(const std::string& source, const std::string& target) {
  DictSpec spec;
  spec.set_source_language(source);
  spec.set_target_language(target);
  spec.set_dictionary_dir("/dicts/en_es");
  return spec;
}

TEST(DictSpecEquivalentTest, AbsentVariantEqualsItsDefault) {
  DictSpec absent = MakeSpec("en", "es");
  DictSpec explicit_default = MakeSpec("en", "es");
  explicit_default.set_variant("25");
  DictSpec older = MakeSpec("en", "es");
  older.set_variant("24");

  // Presence and value are separate: the field is absent, yet it reads as its default "25".
  EXPECT_FALSE(absent.has_variant());
  EXPECT_EQ(absent.variant(), "25");
  EXPECT_TRUE(DictSpecEquivalent(absent, explicit_default));
  EXPECT_TRUE(DictSpecEquivalent(explicit_default, absent));
  // "24" differs from the default, so a spec set to it is not equivalent to one with the variant
  // absent.
  EXPECT_FALSE(DictSpecEquivalent(absent, older));

  // Clearing an explicit variant returns it to reading as the default.
  older.clear_variant();
  EXPECT_EQ(older.variant(), "25");
}

TEST(DictSpecEquivalentTest, RuleFilesChecksumsAndPackagesDoNotTakePart) {
  DictSpec a = MakeSpec("en", "es");
  DictSpec b = MakeSpec("en", "es");
  // Rule files, checksums and the package directory are set only on `b`, and the two specs still
  // count as equivalent.
  b.set_pbmt_fallback_rules_file("/rules/fallback");
  b.set_nmt_rapid_response_file("/rules/nmt");
  b.set_stt_rapid_response_file("/rules/stt");
  b.set_src_translit_rapid_response_file("/rules/src");
  b.set_trg_translit_rapid_response_file("/rules/trg");
  (*b.mutable_package_file_checksums())["merged_dict_en_es_25_both.bin"] = "ab";
  b.mutable_packages()->mutable_dictionary()->set_package_dir("/elsewhere");
  EXPECT_TRUE(DictSpecEquivalent(a, b));
}

TEST(DictSpecEquivalentTest, EachOfTheFirstSixFieldsTakesPart) {
  const DictSpec base = MakeSpec("en", "es");
  // Six copies of the base spec, each with exactly one field changed; the index in the failure
  // message tells which field failed to take part.
  std::vector<DictSpec> changed(6, base);
  changed[0].set_source_language("de");
  changed[1].set_target_language("de");
  changed[2].set_variant("26");
  changed[3].set_dictionary_dir("/other");
  changed[4].set_reserved_5("x");
  changed[5].set_reserved_6("x");
  for (size_t i = 0; i < changed.size(); ++i) {
    EXPECT_FALSE(DictSpecEquivalent(base, changed[i])) << "field change " << i;
  }
}

TEST(GetPackageIdTest, CodesInByteOrder) {
  EXPECT_EQ(GetPackageId("en", "de"), "de_en");
  EXPECT_EQ(GetPackageId("de", "en"), "de_en");
  EXPECT_EQ(GetPackageId("en", "en"), "en_en");
  // "zh" is a prefix of "zh-Hant" and so sorts before it, giving "zh_zh-Hant".
  EXPECT_EQ(GetPackageId("zh-Hant", "zh"), "zh_zh-Hant");
  EXPECT_EQ(GetPackageId(MakeSpec("es", "en")), "en_es");
}

TEST(IsFromCJKTest, ExactSourceCodesOnly) {
  struct Case {
    const char* source;
    bool want;
  };
  // A region suffix, a wrong spelling, upper case and the empty string are all rejected.
  for (const Case& c : std::vector<Case>{{"ja", true},
                                         {"ko", true},
                                         {"zh", true},
                                         {"zh-Hans", true},
                                         {"zh-Hant", true},
                                         {"zh-TW", false},
                                         {"ja-JP", false},
                                         {"jp", false},
                                         {"ZH", false},
                                         {"", false},
                                         {"en", false}}) {
    EXPECT_EQ(IsFromCJK(MakeSpec(c.source, "en")), c.want) << "source: " << c.source;
  }
  EXPECT_FALSE(IsFromCJK(MakeSpec("en", "ja"))) << "the target language is not looked at";
}

}  // namespace
}  // namespace service
}  // namespace offline
}  // namespace translating

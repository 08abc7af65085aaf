/*
 * Tests LanguageCode through a friend peer that builds parsed values with the private Assemble, as
 * the converter does, and reads the packed payload fields directly. Each test assembles tags from
 * Peer::Tag parts and checks one aspect: the canonical text and whether the value went out of
 * line, the parent chain, the subtag and extension accessors, copy and move, equality, the raw
 * constructor, the memory estimate and flag text. Because parsed values here come only from
 * Assemble, a change to the canonical form or to the payload layout shows up in these
 * expectations.
 */
#include "i18n/identifiers/languagecode.h"

#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "gtest/gtest.h"
#include "i18n/identifiers/regioncode.h"
#include "i18n/identifiers/scriptcode.h"

namespace i18n_identifiers {

// Builds parsed values the way the converter does, and reads the packed fields.
class LanguageCodeTestPeer {
 public:
  // Initialised positionally throughout the tests, so the member order fixes what each brace list
  // means: language, script, region, variants, transform fields, keywords, private use, transform
  // source. Every member has a default, so a short list leaves the rest empty.
  struct Tag {
    absl::string_view language = {};
    absl::string_view script = {};  // empty: none
    absl::string_view region = {};  // empty: none
    std::vector<absl::string_view> variants = {};
    std::map<absl::string_view, absl::string_view> transform_fields = {};
    std::map<absl::string_view, absl::string_view> keywords = {};
    absl::string_view private_use = {};
    // Borrowed: Make copies the pointee into Parts, so it only has to outlive the Make call.
    const LanguageCode* transform_language = nullptr;
  };

  // An empty script or region view means none; non-empty ones are converted first, the script
  // through ScriptCodeConverter, which is why "hant" in a case below comes out as "Hant".
  static LanguageCode Make(const Tag& tag) {
    LanguageCode::Parts parts;
    parts.language = tag.language;
    if (!tag.script.empty())
      parts.script = ScriptCodeConverter::GetSingleton()->FromOther(tag.script);
    if (!tag.region.empty()) parts.region = RegionCode(tag.region);
    parts.variants = tag.variants;
    parts.transform_fields = tag.transform_fields;
    parts.keywords = tag.keywords;
    parts.private_use = tag.private_use;
    if (tag.transform_language != nullptr) parts.transform_language = *tag.transform_language;
    return LanguageCode::Assemble(parts);
  }

  // These read the bit-fields as stored; parent_end is the prefix length that parent() cuts the
  // text back to.
  static int parent_end(const LanguageCode& code) { return code.payload_.parent_end; }
  static int language_length(const LanguageCode& code) { return code.payload_.language_length; }
  static bool has_extra(const LanguageCode& code) { return code.payload_.has_extra; }
};

namespace {

using Peer = LanguageCodeTestPeer;

// Collects the texts of the parents, not the starting code itself, and stops once the root's empty
// text has been appended, so every chain ends with "". The cap of 8 steps keeps a parent() that
// never reaches the root from looping forever; the root itself gives an empty chain.
std::vector<std::string> ParentChain(LanguageCode code) {
  std::vector<std::string> chain;
  for (int i = 0; i < 8 && !code.ToString().empty(); ++i) {
    code = code.parent();
    chain.emplace_back(code.ToString());
  }
  return chain;
}

// out_of_line says whether Assemble needed the Extra record. Variants, extensions or private use
// force it even for a short text such as "sl-ROZAJ", while "und-Latn-419", at exactly 12
// characters, still fits inline.
TEST(LanguageCodeTest, AssembledCanonicalText) {
  struct Case {
    Peer::Tag tag;
    absl::string_view want;
    bool out_of_line;
  };
  // The transform source must outlive the cases that point to it, so it is built before the list.
  const LanguageCode iw = Peer::Make({"iw"});
  // The cases trace each canonicalisation rule: the script is title-cased, variants upper-cased,
  // keywords written in key order ("ca" before "nu" whatever the input order), a keyword with an
  // empty value written as the key alone, and private use copied after "-x-" verbatim even when it
  // looks like a "-u-" extension.
  for (const Case& c : std::vector<Case>{
           {{"en"}, "en", false},
           {{"zh", "hant", "TW"}, "zh-Hant-TW", false},
           {{"es", "", "419"}, "es-419", false},
           {{"und", "Latn", "419"}, "und-Latn-419", false},
           {{"sl", "", "", {"rozaj"}}, "sl-ROZAJ", true},
           {{"de", "", "CH", {"1996"}}, "de-CH-1996", true},
           {{"en", "", "", {}, {{"m0", "ungegn"}}, {}, "", &iw}, "en-t-iw-m0-ungegn", true},
           {{"en", "", "US", {}, {}, {{"nu", "thai"}, {"ca", "buddhist"}}},
            "en-US-u-ca-buddhist-nu-thai",
            true},
           {{"en", "", "", {}, {}, {{"ca", ""}}}, "en-u-ca", true},
           {{"en", "", "", {}, {}, {{"ca", "gregory"}}, "y-u-nu-thai"},
            "en-u-ca-gregory-x-y-u-nu-thai",
            true},
       }) {
    const LanguageCode code = Peer::Make(c.tag);
    EXPECT_EQ(code.ToString(), c.want);
    EXPECT_EQ(Peer::has_extra(code), c.out_of_line) << c.want;
  }
}

// Several variants go in one step ("de-1901-1996" straight to "de"), the region goes before the
// script, and a tag with an extension keeps it while losing its region.
TEST(LanguageCodeTest, ParentChains) {
  struct Case {
    Peer::Tag tag;
    std::vector<std::string> chain;
  };
  for (const Case& c : std::vector<Case>{
           {{"sl", "Latn", "IT", {"rozaj"}}, {"sl-Latn-IT", "sl-Latn", "sl", ""}},
           {{"zh", "Hant", "TW"}, {"zh-Hant", "zh", ""}},
           {{"en", "", "US"}, {"en", ""}},
           {{"en"}, {""}},
           {{"de", "", "CH", {"1996"}}, {"de-CH", "de", ""}},
           {{"de", "", "", {"1901", "1996"}}, {"de", ""}},
           {{"en", "", "US", {}, {}, {{"ca", "gregory"}}}, {"en-u-ca-gregory", ""}},
       }) {
    // Make is called a second time only so a failure names the assembled text.
    EXPECT_EQ(ParentChain(Peer::Make(c.tag)), c.chain) << Peer::Make(c.tag).ToString();
  }
  // The root is its own parent, which is what lets any walk up the chain stop.
  EXPECT_EQ(LanguageCode::ROOT().parent().ToString(), "");
}

// Checks the packed fields of each parent, not just the text. For "sl-Latn-IT-ROZAJ" parent_end is
// 10, the length of "sl-Latn-IT", so the first parent is that prefix; its own parent_end is 7, the
// length of "sl-Latn". The region survives only the variant-dropping step; the next step gives
// "ZZ" while the script value stays until the language stands alone.
TEST(LanguageCodeTest, ParentKeepsRegionOnlyWhenDroppingVariants) {
  const LanguageCode sl = Peer::Make({"sl", "Latn", "IT", {"rozaj"}});
  EXPECT_EQ(Peer::parent_end(sl), 10);
  const LanguageCode sl_latn_it = sl.parent();
  EXPECT_EQ(sl_latn_it.region_subtag().ToString(), "IT");
  EXPECT_EQ(sl_latn_it.script(), 25);
  EXPECT_EQ(Peer::parent_end(sl_latn_it), 7);
  // With the only variant gone and no extensions, the 10-character tag goes back inline.
  EXPECT_EQ(Peer::has_extra(sl_latn_it), false);
  const LanguageCode sl_latn = sl_latn_it.parent();
  EXPECT_EQ(sl_latn.region_subtag().ToString(), "ZZ");
  EXPECT_EQ(sl_latn.script(), 25);
  EXPECT_EQ(sl_latn.parent().script(), kNoScript);

  // "de-CH" keeps its region and has parent_end 2, pointing at "de", since there is no script in
  // between.
  const LanguageCode de_ch = Peer::Make({"de", "", "CH", {"1996"}}).parent();
  EXPECT_EQ(de_ch.region_subtag().ToString(), "CH");
  EXPECT_EQ(Peer::parent_end(de_ch), 2);
}

// Extension offsets are relative to extension_start, so after "-1901" is dropped from the text
// every extension accessor must still read the same values; the checks cover options, private use,
// transform fields and the transform source.
TEST(LanguageCodeTest, ParentKeepsExtensions) {
  const LanguageCode parent = Peer::Make({"en", "", "US", {}, {}, {{"ca", "gregory"}}}).parent();
  EXPECT_EQ(parent.ToString(), "en-u-ca-gregory");
  const std::map<absl::string_view, absl::string_view> want = {{"ca", "gregory"}};
  EXPECT_EQ(parent.options(), want);
  // The region is dropped even though the extension is kept.
  EXPECT_EQ(parent.region_subtag().ToString(), "ZZ");

  const LanguageCode iw = Peer::Make({"iw"});
  const LanguageCode transformed =
      Peer::Make({"de", "", "", {"1901"}, {{"m0", "ungegn"}}, {}, "foo", &iw});
  EXPECT_EQ(transformed.ToString(), "de-1901-t-iw-m0-ungegn-x-foo");
  const LanguageCode transformed_parent = transformed.parent();
  EXPECT_EQ(transformed_parent.ToString(), "de-t-iw-m0-ungegn-x-foo");
  EXPECT_TRUE(transformed_parent.variants().empty());
  EXPECT_EQ(transformed_parent.private_use(), "foo");
  EXPECT_EQ(transformed_parent.transform_options().at("m0"), "ungegn");
  ASSERT_TRUE(transformed_parent.transform_language().has_value());
  EXPECT_EQ(transformed_parent.transform_language()->ToString(), "iw");
}

// Raw values keep no positions, so they answer differently from parsed ones of the same text: raw
// "en-US" gives "und" for both, raw "en" keeps "en" as its language but has no written language,
// and the root gives its empty text for both rather than "und".
TEST(LanguageCodeTest, SubtagAccessors) {
  struct Case {
    LanguageCode code;
    absl::string_view language, written, region;
  };
  for (const Case& c : std::vector<Case>{
           {Peer::Make({"es", "", "419"}), "es", "es", "419"},
           {Peer::Make({"en", "", "US"}), "en", "en", "US"},
           {Peer::Make({"zh", "Hant", "TW"}), "zh", "zh-Hant", "TW"},
           {Peer::Make({"zh", "Hant"}), "zh", "zh-Hant", "ZZ"},
           {Peer::Make({"en"}), "en", "en", "ZZ"},
           {LanguageCode::UNDEFINED(), "und", "und", "ZZ"},
           {LanguageCode::ROOT(), "", "", "ZZ"},
           {Peer::Make({"sl", "Latn", "IT", {"rozaj"}}), "sl", "sl-Latn", "IT"},
           // The raw constructor sets no subtag positions.
           {LanguageCode("en-US"), "und", "und", "ZZ"},
           {LanguageCode("en"), "en", "und", "ZZ"},
       }) {
    SCOPED_TRACE(c.code.ToString());
    EXPECT_EQ(c.code.language_subtag().ToString(), c.language);
    EXPECT_EQ(c.code.written_language().ToString(), c.written);
    EXPECT_EQ(c.code.region_subtag().ToString(), c.region);
  }
  // written_language keeps the script, so its script value equals the full tag's, and its parent
  // drops that script to give "zh".
  const LanguageCode written = Peer::Make({"zh", "Hant", "TW"}).written_language();
  EXPECT_EQ(written.script(), 74);
  EXPECT_EQ(written.parent().ToString(), "zh");
  // The derived language code carries its own positions: language_length 2 for "es".
  EXPECT_EQ(Peer::language_length(Peer::Make({"es", "", "419"}).language_subtag()), 2);
}

// One tag with every kind of extension, to check that each accessor reads its own slice of the
// shared text: variants in text order and upper case, options in key order with "ca" holding an
// empty value, private use with its inner hyphen kept.
TEST(LanguageCodeTest, ExtensionAccessors) {
  const LanguageCode iw = Peer::Make({"iw"});
  const LanguageCode code = Peer::Make({"sl",
                                        "",
                                        "",
                                        {"rozaj", "1994"},
                                        {{"m0", "ungegn"}},
                                        {{"nu", "thai"}, {"ca", ""}},
                                        "a-b",
                                        &iw});
  EXPECT_EQ(code.ToString(), "sl-ROZAJ-1994-t-iw-m0-ungegn-u-ca-nu-thai-x-a-b");
  EXPECT_EQ(code.variants(), (std::list<absl::string_view>{"ROZAJ", "1994"}));
  EXPECT_EQ(code.options(),
            (std::map<absl::string_view, absl::string_view>{{"ca", ""}, {"nu", "thai"}}));
  EXPECT_EQ(code.transform_options(),
            (std::map<absl::string_view, absl::string_view>{{"m0", "ungegn"}}));
  EXPECT_EQ(code.private_use(), "a-b");

  // An inline value has no record, so each extension accessor must return its empty form.
  const LanguageCode inline_code = Peer::Make({"zh", "Hant", "TW"});
  EXPECT_TRUE(inline_code.variants().empty());
  EXPECT_TRUE(inline_code.options().empty());
  EXPECT_TRUE(inline_code.transform_options().empty());
  EXPECT_EQ(inline_code.private_use(), "");
  EXPECT_FALSE(inline_code.transform_language().has_value());
}

// The source is destroyed before the copies are read, so each copy must own its own record and
// transform source; a shared one would leave the copies reading freed memory.
TEST(LanguageCodeTest, CopyAndMoveOutOfLineValues) {
  const LanguageCode iw = Peer::Make({"iw"});
  auto source = std::make_unique<LanguageCode>(
      Peer::Make({"de", "", "CH", {"1996"}, {{"m0", "ungegn"}}, {}, "", &iw}));
  const std::string text(source->ToString());
  LanguageCode copy(*source);
  LanguageCode assigned;
  assigned = *source;
  source.reset();
  EXPECT_EQ(copy.ToString(), text);
  EXPECT_EQ(assigned.ToString(), text);
  EXPECT_EQ(copy.transform_language()->ToString(), "iw");

  LanguageCode moved(std::move(copy));
  EXPECT_EQ(moved.ToString(), text);
  EXPECT_EQ(copy.ToString(), "");  // NOLINT(bugprone-use-after-move): moved-from is the root
  assigned = std::move(moved);
  EXPECT_EQ(assigned.ToString(), text);
  assigned = assigned;  // self-assignment keeps the value
  EXPECT_EQ(assigned.ToString(), text);
  // Assigning an inline value over an out-of-line one has to drop the old record and return to
  // inline storage.
  assigned = LanguageCode::UNDEFINED();
  EXPECT_EQ(assigned.ToString(), "und");
}

// Only the text counts, so a raw value equals a parsed one with the same text despite having no
// positions; the comparison is case-sensitive, so "en" and "EN" differ.
TEST(LanguageCodeTest, EqualityComparesTextsOnly) {
  EXPECT_EQ(LanguageCode("en-US"), Peer::Make({"en", "", "US"}));
  EXPECT_EQ(LanguageCode(""), LanguageCode::ROOT());
  EXPECT_EQ(LanguageCode("und"), LanguageCode::UNDEFINED());
  EXPECT_NE(LanguageCode("en"), LanguageCode("en-US"));
  EXPECT_NE(LanguageCode("en"), LanguageCode("EN"));
  EXPECT_EQ(Peer::Make({"sl", "", "", {"rozaj"}}), LanguageCode("sl-ROZAJ"));
}

// A raw text over 12 characters goes out of line, while exactly 12 still fits inline with the NUL
// in the 13th byte. A long raw text has no parsed positions, so its language is "und" and its
// parent the root.
TEST(LanguageCodeTest, LongRawTextsStayWhole) {
  const std::string text = "abcdefghijklmnopqrstuvwxyz";
  const LanguageCode code(text);
  EXPECT_EQ(code.ToString(), text);
  EXPECT_EQ(code.language_subtag(), LanguageCode::UNDEFINED());
  EXPECT_EQ(code.parent(), LanguageCode::ROOT());
  EXPECT_EQ(LanguageCode(code).ToString(), text);
  EXPECT_EQ(LanguageCode("123456789012").ToString(), "123456789012");
  // Short texts with NUL bytes too (the inline text would end at the first).
  const std::string with_nul("ee\0\0\0\x06", 6);
  // The constructor and the copy must both keep all six bytes, which is why a text with a NUL goes
  // out of line even when short.
  EXPECT_EQ(LanguageCode(with_nul).ToString(), with_nul);
  EXPECT_EQ(LanguageCode(LanguageCode(with_nul)).ToString(), with_nul);
}

// An inline value owns no heap memory, so its estimate is the 16 bytes of the value whatever its
// text. The out-of-line totals add up what the record owns, so a change to Extra's layout or to
// what EstimateMemoryOwned counts changes these expected numbers.
TEST(LanguageCodeTest, MemoryEstimate) {
  EXPECT_EQ(EstimateMemoryOwned(LanguageCode::ROOT()), 16u);
  EXPECT_EQ(EstimateMemoryOwned(Peer::Make({"zh", "Hant", "TW"})), 16u);
  EXPECT_EQ(EstimateMemoryOwned(Peer::Make({"und", "Latn", "419"})), 16u);
  // "sl-ROZAJ" and its NUL, the record, one variant.
  EXPECT_EQ(EstimateMemoryOwned(Peer::Make({"sl", "", "", {"rozaj"}})), 9u + 88 + 24);
  const LanguageCode iw = Peer::Make({"iw"});
  // "en-t-iw-m0-ungegn-u-ca" and its NUL, the record, two key-values, the transform language.
  EXPECT_EQ(EstimateMemoryOwned(
                Peer::Make({"en", "", "", {}, {{"m0", "ungegn"}}, {{"ca", ""}}, "", &iw})),
            23u + 88 + 2 * 40 + 16);
}

// The list form joins canonical texts with ","; an empty list gives an empty string, not "und".
TEST(LanguageCodeTest, FlagText) {
  EXPECT_EQ(AbslUnparseFlag(Peer::Make({"fr", "", "CA"})), "fr-CA");
  EXPECT_EQ(AbslUnparseFlag(LanguageCodeList{{Peer::Make({"en"}), Peer::Make({"fr", "", "CA"})}}),
            "en,fr-CA");
  EXPECT_EQ(AbslUnparseFlag(LanguageCodeList{}), "");
}

// A tag with no variants or extensions is stored inline, so a 13-letter language alone overflows
// the inline text and dies in the length check whose message the pattern matches, its parentheses
// escaped for the regex.
TEST(LanguageCodeDeathTest, InlineTextTooLong) {
  EXPECT_DEATH(LanguageCodeTestPeer::Make({"abcdefghijklm"}), "length < sizeof\\(canonicalized\\)");
}

}  // namespace
}  // namespace i18n_identifiers

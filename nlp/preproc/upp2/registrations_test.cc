// What the preprocessing sources register, define and build when the library is loaded: the
// component groups, the converter and segmenter registries, the flags and the rule tables.
#include <memory>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "base/flags_parsing.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/cjk/c2c/c2c_converter.h"
#include "i18n/cjk/c2c/c2c_converter_interface.h"
#include "nlp/common/internal/nlp_component_registrar.h"
#include "nlp/preproc/upp2/lumo_slim_segmenter.h"
#include "nlp/preproc/upp2/universal_preproc_emoticons.h"
#include "nlp/preproc/upp2/universal_preproc_punct_sequence.h"

// These flags are defined by the library; declaring them here lets the tests below read their
// defaults.
ABSL_DECLARE_FLAG(std::string, universal_preproc_todo);
ABSL_DECLARE_FLAG(std::string, token_data_version);

namespace nlp {
namespace universal_preprocessor {
namespace {

using ::testing::IsSupersetOf;
using ::testing::UnorderedElementsAreArray;

// Builds registry keys of the form "<group>::<type>". For example, group "g" with types {"A", "B"}
// gives {"g::A", "g::B"}.
std::vector<std::string> Keys(absl::string_view group, const std::vector<std::string>& types) {
  std::vector<std::string> keys;
  for (const std::string& type : types) keys.push_back(absl::StrCat(group, "::", type));
  return keys;
}

// IsSupersetOf lets the group hold other components as well; only the presence of these ten is
// required.
TEST(RegistrationsTest, PreprocComponentGroupHoldsTheTenPreprocessingComponents) {
  constexpr absl::string_view kGroup = "nlp::PreprocComponent";
  EXPECT_THAT(NLPComponentRegistrarImpl::ListComponents(kGroup),
              IsSupersetOf(Keys(kGroup, {"PreprocAddPeriod", "PreprocAddTrgLangToken",
                                         "PreprocB2A", "PreprocC2C", "PreprocLowercaser",
                                         "PreprocSentencePieceModel",
                                         "PreprocSubSentenceSplitter",
                                         "PreprocUniversalPreprocessing", "PreprocUpp2",
                                         "PreprocWordPieceModelMobile"})));
}

TEST(RegistrationsTest, RuleComponentGroupHoldsTheSeventeenRuleComponents) {
  constexpr absl::string_view kGroup = "nlp::universal_preprocessor::UniversalPreprocComponent";
  const std::vector<std::string> types = {
      "UniversalPreprocAmpersand",          "UniversalPreprocContractions",
      "UniversalPreprocDates",              "UniversalPreprocEmoticons",
      "UniversalPreprocFinalPunct",         "UniversalPreprocIdentity",
      "UniversalPreprocLeftOpenings",       "UniversalPreprocLongText",
      "UniversalPreprocNumbers",            "UniversalPreprocPlaceholder",
      "UniversalPreprocPunctSequence",      "UniversalPreprocRightClosings",
      "UniversalPreprocSymbolSeparator",    "UniversalPreprocTags",
      "UniversalPreprocUnits",              "UniversalPreprocUPP1HyphenSplitter",
      "UniversalPreprocSegment"};
  // Tests of this binary register components of their own; the library's all begin with the
  // group's prefix and are exactly these.
  std::vector<std::string> registered;
  // Only keys beginning with "<group>::UniversalPreproc" are kept, so components that other tests
  // of this binary register under other names do not break the exact comparison.
  for (const std::string& key : NLPComponentRegistrarImpl::ListComponents(kGroup)) {
    if (absl::StartsWith(key, absl::StrCat(kGroup, "::UniversalPreproc"))) registered.push_back(key);
  }
  EXPECT_THAT(registered, UnorderedElementsAreArray(Keys(kGroup, types)));
  // A name in the registry is not enough: each of them must also create a non-null component.
  for (const std::string& type : types) {
    std::unique_ptr<RegistrableNLPComponent> component(
        NLPComponentRegistrarImpl::TryCreateByName(kGroup, type));
    EXPECT_NE(component, nullptr) << type;
  }
}

// The creators answer the shared slim segmenter, so the pointers collected here are never deleted.
TEST(RegistrationsTest, FourSegmenterNamesGiveOneObject) {
  std::vector<SegmenterInterface*> segmenters;
  for (const char* name :
       {"CHINESE_LUMO_SLIM", "JAPANESE_LUMO_SLIM", "KOREAN_LUMO_SLIM", "THAI_LUMO_SLIM"}) {
    ASSERT_TRUE(SegmenterInterfaceRegisterer::Contains(name)) << name;
    segmenters.push_back(SegmenterInterfaceRegisterer::CreateByNameOrDie(name));
  }
  EXPECT_NE(segmenters[0], nullptr);
  // Each compares every pointer with the first; together with the non-null check above, this shows
  // that all four names give one object.
  EXPECT_THAT(segmenters, ::testing::Each(segmenters[0]));
}

TEST(RegistrationsTest, ConverterNameCreatesAConverter) {
  ASSERT_TRUE(C2CConverterInterfaceRegisterer::Contains("C2CConverter021606"));
  std::unique_ptr<C2CConverterInterface> converter(
      C2CConverterInterfaceRegisterer::CreateByNameOrDie("C2CConverter021606", nullptr));
  ASSERT_NE(converter, nullptr);
  const std::string source = "这后";
  char target[16];
  // target_length goes in as the buffer capacity (16 bytes) and comes back as the bytes written,
  // which is 6 for the two three-byte UTF-8 characters expected.
  int target_length = sizeof(target);
  ASSERT_TRUE(converter->Convert(source.data(), static_cast<int>(source.size()), target,
                                 &target_length, SC2TC));
  EXPECT_EQ(std::string(target, target_length), "這後");
}

TEST(RegistrationsTest, FlagDefaults) {
  const std::vector<std::string> todo =
      absl::StrSplit(absl::GetFlag(FLAGS_universal_preproc_todo), ':');
  EXPECT_EQ(todo, (std::vector<std::string>{"long", "left", "finalpunct", "emoticons", "right",
                                            "punctseq", "symboldquot", "symbolbrack", "units",
                                            "num", "symbolsep", "symbolmisc", "symbolcons",
                                            "contractions", "dates", "segment", ""}));
  EXPECT_EQ(absl::GetFlag(FLAGS_c2c_converter), "C2CConverter021606");
  EXPECT_EQ(absl::GetFlag(FLAGS_token_data_version), "");
}

TEST(RegistrationsTest, RetiredUpp1CompatibilityFlagIsAcceptedAndIgnored) {
  // FlagSaver restores every flag when the test ends, so the parse below cannot leak into other
  // tests.
  absl::FlagSaver saver;
  const std::string todo = absl::GetFlag(FLAGS_universal_preproc_todo);
  // With errors_are_fatal false, an unknown flag would make this return false rather than stop the
  // process, so EXPECT_TRUE shows the retired name is still accepted.
  EXPECT_TRUE(ReadFlagsFromString("--upp1_compatibility=true\n", nullptr,
                                  /*errors_are_fatal=*/false));
  EXPECT_EQ(absl::GetFlag(FLAGS_universal_preproc_todo), todo);
}

TEST(RegistrationsTest, RuleTables) {
  EXPECT_EQ(UniversalPreprocEmoticons::kEmoticonStrings(),
            (std::vector<std::string>{":-)", ":-(", ":-p", ":-P", ";-)", ";-(", ";-p", ";-P",
                                      ";-D", ":)", ":(", "(^_^)", "(^_^;)"}));
  const std::string puncts = UniversalPreprocPunctSequence::kPuncts;
  // kPuncts holds 29 punctuation bytes, each preceded by a backslash, which makes 58 bytes.
  ASSERT_EQ(puncts.size(), 58u);
  std::string unescaped;
  // Even positions must all be backslashes, and the odd positions are collected as the unescaped
  // punctuation.
  for (size_t i = 0; i < puncts.size(); i += 2) {
    EXPECT_EQ(puncts[i], '\\') << i;
    unescaped.push_back(puncts[i + 1]);
  }
  EXPECT_EQ(unescaped, "!@#$%^&*()_-+=[{]};:'<,.>?/\\\"");
}

}  // namespace
}  // namespace universal_preprocessor
}  // namespace nlp

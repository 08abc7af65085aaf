/*
 * Checks tag normalisation, the language list and the Hebrew engine code. It then checks how the
 * options and remote-model types use them: options normalise their tags, model names pair a
 * language with English, and the remote-name parser accepts one shape only.
 */
#include "api/translate_language.h"

#include <optional>
#include <string>
#include <vector>

#include "api/translate_remote_model.h"
#include "api/translator_options.h"
#include "gtest/gtest.h"

namespace {

TEST(NormalizeLanguageTagTest, Table) {
  struct Case {
    std::string tag;
    std::optional<std::string> want;
  };
  // Covers aliases, tags that map to themselves, and rejected inputs: upper case, region subtags,
  // the empty text and an unknown tag all give no value.
  const std::vector<Case> cases = {
      {"iw", "he"},           {"in", "id"},           {"nb", "no"},
      {"en", "en"},           {"he", "he"},           {"cy", "cy"},
      {"EN", std::nullopt},   {"en-US", std::nullopt}, {"zh-TW", std::nullopt},
      {"", std::nullopt},     {"IW", std::nullopt},   {"xx", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NVOTranslateNormalizeLanguageTag(c.tag), c.want) << "tag: \"" << c.tag << "\"";
  }
}

TEST(AllLanguagesTest, HasFiftyNineTagsEachNormalizingToItself) {
  const std::set<std::string> all = NVOTranslateAllLanguages();
  EXPECT_EQ(all.size(), 59u);
  EXPECT_TRUE(all.count("en"));
  EXPECT_TRUE(all.count(NVOTranslateLanguageHaitianCreole));
  EXPECT_EQ(std::string(NVOTranslateLanguageHaitianCreole), "ht");
  EXPECT_EQ(std::string(NVOTranslateLanguageWelsh), "cy");
  // Every listed tag must normalise to itself, so no listed tag is rewritten as if it were an
  // alias.
  for (const std::string& tag : all) {
    EXPECT_EQ(NVOTranslateNormalizeLanguageTag(tag), tag);
  }
}

TEST(InternalLanguageCodeTest, OnlyHebrewChanges) {
  EXPECT_EQ(NVOTranslateInternalLanguageCodeForLanguage("he"), "iw");
  EXPECT_EQ(NVOTranslateInternalLanguageCodeForLanguage("de"), "de");
  EXPECT_EQ(NVOTranslateInternalLanguageCodeForLanguage("id"), "id");
}

TEST(TranslatorOptionsTest, NormalizesAndDescribes) {
  // The alias "iw" is normalised on construction, so the getter reports "he".
  NVOTranslatorOptions options("iw", "en");
  EXPECT_EQ(options.sourceLanguage(), "he");
  EXPECT_EQ(options.targetLanguage(), "en");
  EXPECT_EQ(options.description(), "sourceLanguage: he, targetLanguage: en");

  // An unsupported tag leaves the getter empty, and the description prints it as "(null)".
  NVOTranslatorOptions unsupported("EN", "de");
  EXPECT_EQ(unsupported.sourceLanguage(), std::nullopt);
  EXPECT_EQ(unsupported.description(), "sourceLanguage: (null), targetLanguage: de");
}

TEST(TranslateRemoteModelTest, NamesFollowThePair) {
  NVOTranslatorOptions options("iw", "en");
  auto hebrew = NVOTranslateRemoteModel::translateRemoteModelWithLanguage(*options.sourceLanguage());
  EXPECT_EQ(hebrew->language(), "he");
  // The name uses the engine code "iw", not the public tag, while language() still reports "he".
  EXPECT_EQ(hebrew->name(), "translate:en_iw");
  EXPECT_EQ(hebrew->protocol(), NVOTranslateModelManagerInterop);
  EXPECT_EQ(hebrew->description(), "NVOTranslateRemoteModel Language: he");

  auto german = NVOTranslateRemoteModel::translateRemoteModelWithLanguage("de");
  EXPECT_EQ(german->name(), "translate:de_en");
  EXPECT_EQ(NVOTranslateRemoteModel::translateModelNameForLanguage("es"), "en_es");
  EXPECT_EQ(NVOTranslateRemoteModel::translateModelNameForLanguage("he"), "en_iw");
  EXPECT_EQ(NVOTranslateRemoteModel::translateModelNameFromRemoteModelName(german->name()),
            "de_en");
}

TEST(TranslateRemoteModelTest, ModelNameFromRemoteNameRejectsOtherShapes) {
  // Only the exact two-part shape with the "translate" prefix is accepted. Three parts, no colon,
  // another prefix and the empty text all give no value.
  for (const char* name : {"a:b:c", "translate", "x:de_en", "translate:de_en:x", ""}) {
    EXPECT_EQ(NVOTranslateRemoteModel::translateModelNameFromRemoteModelName(name), std::nullopt)
        << name;
  }
}

TEST(MutableRemoteModelTest, ConditionsReplaceable) {
  NVOMutableRemoteModel model("m", "p");
  // A new model has no conditions until one is set, and the getter then returns that same shared
  // object.
  EXPECT_EQ(model.initialConditions(), nullptr);
  auto conditions = std::make_shared<NVOModelDownloadConditions>();
  model.setInitialConditions(conditions);
  EXPECT_EQ(model.initialConditions(), conditions);
}

}  // namespace

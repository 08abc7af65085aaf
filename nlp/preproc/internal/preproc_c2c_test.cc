/*
 * Tests PreprocC2C, both through a full ExtendedPreprocessor and by calling the component
 * directly. Preprocess builds a preprocessor from one component spec, runs it on text in a given
 * language and returns the joined surface text. The tests cover conversion in both directions,
 * filtering by language, each Initialize error, reinitialization and an unavailable engine named
 * by the c2c_converter flag.
 */
#include "nlp/preproc/internal/preproc_c2c.h"

#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "gtest/gtest.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "nlp/preproc/internal/preproc_utilities.h"

namespace nlp {
namespace {

std::string Preprocess(const std::string& spec, i18n::languages::Language language,
                       absl::string_view text) {
  // The preprocessor is built from the spec alone; its status is checked before the text is run.
  ExtendedPreprocessor preprocessor(spec, "", "", "", false, false);
  EXPECT_TRUE(preprocessor.status().ok()) << preprocessor.status();
  std::vector<Segment> segments;
  EXPECT_TRUE(
      preprocessor.PreprocessUsingText(ExtendedPreprocOptions(language), "c2c", text, &segments)
          .ok());
  return PreprocUtilities::GetSurfaceText(segments);
}

TEST(PreprocC2CTest, ConvertsEveryToken) {
  // The space and the tab between tokens come back unchanged; only the Chinese characters are
  // converted.
  EXPECT_EQ(Preprocess("PreprocC2C/c2c:direction=SC2TC", i18n::languages::CHINESE,
                       "头发 后\t这"),
            "頭髮 後\t這");
  EXPECT_EQ(Preprocess("PreprocC2C/c2c:direction=TC2SC", i18n::languages::CHINESE_T, "頭髮 後"),
            "头发 后");
}

TEST(PreprocC2CTest, OnlyActiveLanguagesAreConverted) {
  const std::string spec = "PreprocC2C/c2c:direction=SC2TC:activate_languages=zh";
  EXPECT_EQ(Preprocess(spec, i18n::languages::CHINESE, "后"), "後");
  // Japanese is outside the active set {zh}, so its text is returned unchanged.
  EXPECT_EQ(Preprocess(spec, i18n::languages::JAPANESE, "后"), "后");
  // A quoted, comma-separated list with a space after the comma is accepted, and it makes Japanese
  // active.
  EXPECT_EQ(Preprocess("PreprocC2C/c2c:direction=SC2TC:activate_languages=\"ja, zh\"",
                       i18n::languages::JAPANESE, "后"),
            "後");
}

TEST(PreprocC2CTest, OptionErrors) {
  struct Case {
    const char* options;
    const char* message;
  };
  const Case kCases[] = {
      {"direction=sc2tc", "\"direction\" must be either \"SC2TC\" or \"TC2SC\""},
      {"", "Must specify \"direction\" in argument"},
      {"activate_languages=zh", "Must specify \"direction\" in argument"},
      {"direction=SC2TC:mode=x", "Unknown option \"mode\""},
      {"direction=SC2TC:activate_languages=zz-nothing", "Unknown language 'zz-nothing'"},
  };
  for (const Case& c : kCases) {
    PreprocC2C component;
    const absl::Status status = component.Initialize(c.options);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << c.options;
    EXPECT_EQ(status.message(), c.message) << c.options;
  }
}

TEST(PreprocC2CTest, SecondInitializeStartsAfresh) {
  PreprocC2C component;
  // The language filter {ja} set here must not survive later Initialize calls.
  ASSERT_TRUE(component.Initialize("direction=SC2TC:activate_languages=ja").ok());
  EXPECT_EQ(component.GetMode(), PREPROC_TOKENIZE);
  // This call fails on the missing direction after clearing the earlier state.
  EXPECT_FALSE(component.Initialize("activate_languages=zh").ok());
  // The third call sets no filter, so every language is active, including the English call below.
  ASSERT_TRUE(component.Initialize("direction=TC2SC").ok());
  Segment segment;
  TokenizableSegment view(&segment);
  view.AddTokenText("後");
  ASSERT_TRUE(component.Tokenize(ExtendedPreprocOptions(i18n::languages::ENGLISH), {&view}).ok());
  // TC2SC turns the Traditional character back into the Simplified one.
  EXPECT_EQ(view.surface(0), "后");
}

TEST(PreprocC2CTest, UnknownEngineFlagFailsInitialisation) {
  // FlagSaver restores c2c_converter when the test ends, so other tests keep the default engine.
  absl::FlagSaver saver;
  absl::SetFlag(&FLAGS_c2c_converter, "NoSuchEngine");
  PreprocC2C component;
  EXPECT_EQ(component.Initialize("direction=SC2TC").code(), absl::StatusCode::kInvalidArgument);
}

}  // namespace
}  // namespace nlp

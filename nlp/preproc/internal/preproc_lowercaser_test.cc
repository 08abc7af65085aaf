/*
 * Tests PreprocLowercaser through the component factory, building each instance from an option
 * string and running Tokenize on one-segment inputs. Create gives every instance its own name, and
 * Run prepends a meta token, so each expectation also checks that meta tokens are left alone. The
 * cases cover language-specific rules, excluded and out-of-range languages, the training share,
 * skip_in_inference, option errors, context tokens, and LowerCaseConverter on its own.
 */
#include "nlp/preproc/internal/preproc_lowercaser.h"

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/components/component_factory.h"

namespace nlp {
namespace {

using i18n::languages::Language;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class LowercaserTest : public ::testing::Test {
 protected:
  absl::StatusOr<PreprocLowercaser*> Create(absl::string_view options) {
    absl::StatusOr<PreprocComponent*> component =
        factory_.CreateComponentWithStatus<ComponentWorkerSpec>(
            absl::StrCat("PreprocLowercaser/lc", ++created_, ":", options), nullptr);
    if (!component.ok()) return component.status();
    // The factory returns the base type; the cast holds because the spec names PreprocLowercaser.
    return static_cast<PreprocLowercaser*>(*component);
  }

  // Lower-cases one segment of `texts` (after a meta token "<2EN>") and returns its texts.
  static std::vector<std::string> Run(const PreprocLowercaser& lowercaser, Language language,
                                      bool inference, const std::vector<std::string>& texts) {
    Segment segment;
    TokenizableSegment view(&segment);
    for (const std::string& text : texts) view.AddTokenText(text);
    // The meta token is inserted at index 0 after the texts, so every result starts with "<2EN>".
    view.InsertMetaToken(0, "<2EN>");
    ExtendedPreprocOptions options(language);
    options.inference_mode = inference;
    const absl::Status status = lowercaser.Tokenize(options, {&view});
    EXPECT_TRUE(status.ok()) << status;
    std::vector<std::string> result;
    // Only surfaces are compared here; ContextTokensKeepTheirText checks raw texts.
    for (const Token& token : segment.token()) result.push_back(token.surface());
    return result;
  }

  PreprocComponentFactory factory_;
  int created_ = 0;
};

TEST_F(LowercaserTest, UsesTheLanguagesRules) {
  absl::StatusOr<PreprocLowercaser*> turkish_only = Create("activate_languages=tr");
  ASSERT_TRUE(turkish_only.ok()) << turkish_only.status();
  EXPECT_THAT(Run(**turkish_only, i18n::languages::TURKISH, true, {"I"}),
              ElementsAre("<2EN>", "\u0131"));
  // English is outside the active set, so its slot is null and the text stays as it is.
  EXPECT_THAT(Run(**turkish_only, i18n::languages::ENGLISH, true, {"I"}),
              ElementsAre("<2EN>", "I"));

  absl::StatusOr<PreprocLowercaser*> all = Create("activate_languages=");
  ASSERT_TRUE(all.ok());
  EXPECT_THAT(Run(**all, i18n::languages::ENGLISH, true, {"I", "ABC"}),
              ElementsAre("<2EN>", "i", "abc"));
  // Longer in bytes than its input: produced whole by the second ICU call.
  EXPECT_THAT(Run(**all, i18n::languages::ENGLISH, true, {"\u0130"}),
              ElementsAre("<2EN>", "i\u0307"));
}

TEST_F(LowercaserTest, ExcludedLanguagesAndOutOfRangeValuesNeverChange) {
  absl::StatusOr<PreprocLowercaser*> all = Create("");
  ASSERT_TRUE(all.ok());
  // -3 takes the slot < 0 branch of Tokenize and 500 the branch past the end of converters_, while
  // MANX and MONTENEGRIN have null slots because they are excluded.
  for (const Language language : {i18n::languages::MANX, i18n::languages::MONTENEGRIN,
                                  static_cast<Language>(500), static_cast<Language>(-3)}) {
    EXPECT_THAT(Run(**all, language, true, {"ABC"}), ElementsAre("<2EN>", "ABC")) << language;
  }
}

TEST_F(LowercaserTest, TrainingCallsLowerCaseAShare) {
  // With a share of 0, every draw in [0, 1) is at least the share, so a training call changes
  // nothing.
  absl::StatusOr<PreprocLowercaser*> none = Create("proportion_train=0");
  ASSERT_TRUE(none.ok());
  EXPECT_THAT(Run(**none, i18n::languages::ENGLISH, false, {"A", "B", "C"}),
              ElementsAre("<2EN>", "A", "B", "C"));
  // At an inference call the share does not apply.
  EXPECT_THAT(Run(**none, i18n::languages::ENGLISH, true, {"A", "B"}),
              ElementsAre("<2EN>", "a", "b"));

  // The default share of 1.0 exceeds every draw, so the outcome is deterministic even though a
  // random generator decides it.
  absl::StatusOr<PreprocLowercaser*> every = Create("");
  ASSERT_TRUE(every.ok());
  EXPECT_THAT(Run(**every, i18n::languages::ENGLISH, false, {"A", "B", "C"}),
              ElementsAre("<2EN>", "a", "b", "c"));
}

TEST_F(LowercaserTest, SkipInInference) {
  // Only inference calls are skipped; a training call with the default share still lower-cases.
  absl::StatusOr<PreprocLowercaser*> lowercaser = Create("skip_in_inference=true");
  ASSERT_TRUE(lowercaser.ok());
  EXPECT_THAT(Run(**lowercaser, i18n::languages::ENGLISH, true, {"A"}),
              ElementsAre("<2EN>", "A"));
  EXPECT_THAT(Run(**lowercaser, i18n::languages::ENGLISH, false, {"A"}),
              ElementsAre("<2EN>", "a"));
}

TEST_F(LowercaserTest, RejectsBadOptions) {
  struct Case {
    std::string options, message;
  };
  // The first three messages come from Initialize and the unknown-language one from
  // GetLanguagesFromString; all of them arrive as INVALID_ARGUMENT.
  for (const Case& c : std::vector<Case>{
           {"proportion_train=lots", "Could not parse float value 'lots'"},
           {"skip_in_inference=maybe", "Could not parse boolean value 'maybe'"},
           {"colour=red", "Unknown option \"colour\""},
           {"activate_languages=en,notalanguage", "Unknown language 'notalanguage'"},
       }) {
    const absl::StatusOr<PreprocLowercaser*> lowercaser = Create(c.options);
    ASSERT_FALSE(lowercaser.ok()) << c.options;
    EXPECT_EQ(lowercaser.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_THAT(lowercaser.status().message(), HasSubstr(c.message));
  }
}

TEST_F(LowercaserTest, ContextTokensKeepTheirText) {
  absl::StatusOr<PreprocLowercaser*> lowercaser = Create("");
  ASSERT_TRUE(lowercaser.ok());
  Segment segment;
  TokenizableSegment view(&segment);
  view.SetText("Word");
  // The context token has empty raw text, so Tokenize lower-cases its surface instead.
  view.AppendContextToken("Earlier Sentence");
  ExtendedPreprocOptions options(i18n::languages::ENGLISH);
  options.inference_mode = true;
  ASSERT_TRUE((*lowercaser)->Tokenize(options, {&view}).ok());
  // Token 0 has raw text, so it goes through SetTokenText.
  EXPECT_EQ(segment.token(0).raw(), "word");
  EXPECT_EQ(segment.token(1).raw(), "");
  EXPECT_EQ(segment.token(1).surface(), "earlier sentence");
}

TEST(LowerCaseConverterTest, LowerCasesByLocale) {
  PreprocLowercaser::LowerCaseConverter english(i18n::languages::ENGLISH);
  PreprocLowercaser::LowerCaseConverter turkish(i18n::languages::TURKISH);
  EXPECT_EQ(*english.ToLower("DIŞ"), "diş");
  EXPECT_EQ(*turkish.ToLower("DIŞ"), "dış");
  // Empty input gives a zero-size buffer and an empty result.
  EXPECT_EQ(*english.ToLower(""), "");
}

}  // namespace
}  // namespace nlp

#include "translating/offline/prepostprocessor/prepostprocessor.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/preproc/internal/preproc_component.h"
#include "testing/podvault/status_matchers.h"

namespace nlp {

// Marks every segment as if a final period had been added, and appends "!" to the last surface
// so that tests can see the component ran.
class TestPeriodTrickMarker : public PreprocComponent {
 public:
  absl::Status Initialize(absl::string_view /*options*/) override {
    // Registers as an annotating component, so the preprocessor calls Annotate for it.
    SetMode(PREPROC_ANNOTATE);
    return absl::OkStatus();
  }
  absl::Status Annotate(const ExtendedPreprocOptions& /*options*/,
                        const std::vector<AnnotatableSegment*>& segments) const override {
    for (AnnotatableSegment* segment : segments) {
      segment->AddSegmentAnnotation(SegmentAnnotation::HAS_PERIOD_TRICK);
      // An empty segment gives last == -1; it still gets the annotation but no surface changes.
      const int last = segment->tokens_size() - 1;
      if (last >= 0) segment->ReplaceTokenSurface(last, segment->surface(last) + "!");
    }
    return absl::OkStatus();
  }
};
REGISTER_NLP_COMPONENT(nlp::PreprocComponent, TestPeriodTrickMarker);

// Fails every call.
class TestFailingStep : public PreprocComponent {
 public:
  absl::Status Initialize(absl::string_view /*options*/) override {
    SetMode(PREPROC_ANNOTATE);
    return absl::OkStatus();
  }
  absl::Status Annotate(const ExtendedPreprocOptions& /*options*/,
                        const std::vector<AnnotatableSegment*>& /*segments*/) const override {
    // The status form of Preprocess passes this code and message on, while the plain form logs it
    // and falls back.
    return absl::InternalError("step failed");
  }
};
REGISTER_NLP_COMPONENT(nlp::PreprocComponent, TestFailingStep);

}  // namespace nlp

namespace translating {
namespace offline {
namespace prepostprocessor {
namespace {

using ::podvault_testing::StatusIs;
using ::testing::HasSubstr;

PrePostProcessorSpec_Config* AddConfig(PrePostProcessorSpec* spec, const std::string& source,
                                       const std::string& target,
                                       const std::vector<std::string>& todos = {}) {
  PrePostProcessorSpec_Config* config = spec->add_configs();
  config->set_source_language(source);
  config->set_target_language(target);
  for (const std::string& todo : todos) config->add_preproc_source_todos(todo);
  return config;
}

std::unique_ptr<PrePostProcessor> MustCreate(const PrePostProcessorSpec& spec,
                                             bool skip_postprocessor = false) {
  absl::StatusOr<std::unique_ptr<PrePostProcessor>> processor =
      PrePostProcessor::Create(spec, skip_postprocessor);
  // Records a test failure but returns null instead of aborting, so callers check for null before
  // using the result.
  EXPECT_TRUE(processor.ok()) << processor.status();
  return processor.ok() ? *std::move(processor) : nullptr;
}

// An empty spec has no config and no default, so the text comes back as one unsegmented sentence
// with raw and preprocessed text equal.
TEST(PrePostProcessorTest, WithoutConfigTheTextPassesWhole) {
  const std::unique_ptr<PrePostProcessor> processor = MustCreate(PrePostProcessorSpec());
  ASSERT_NE(processor, nullptr);
  const std::vector<PreProcessorOutput> outputs =
      processor->Preprocess("en", "de", "Hello world. Bye.");
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_FALSE(outputs[0].has_period_trick);
  EXPECT_EQ(outputs[0].raw_text, "Hello world. Bye.");
  EXPECT_EQ(outputs[0].preprocessed_text, "Hello world. Bye.");
}

TEST(PrePostProcessorTest, ConfigsAreFoundByNormalisedCodes) {
  PrePostProcessorSpec spec;
  AddConfig(&spec, "pt-BR", "de", {"a"});
  AddConfig(&spec, "", "", {"default"});
  AddConfig(&spec, "en", "", {"half"});
  const std::unique_ptr<PrePostProcessor> processor = MustCreate(spec);
  ASSERT_NE(processor, nullptr);
  // Looking up "pt" finds the config written as "pt-BR", and the returned config keeps the
  // spelling used in the spec.
  const PrePostProcessorSpec_Config* pt = processor->GetConfigForLangPair("pt", "de");
  ASSERT_NE(pt, nullptr);
  EXPECT_EQ(pt->source_language(), "pt-BR");
  // "pt-Latn-BR" normalises to the same key, and the very same stored config comes back.
  EXPECT_EQ(processor->GetConfigForLangPair("pt-Latn-BR", "de"), pt);
  // "fr"-"de" has no config of its own, so the lookup falls back to the config whose languages are
  // both empty.
  const PrePostProcessorSpec_Config* other = processor->GetConfigForLangPair("fr", "de");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->preproc_source_todos(0), "default");
  // One empty language does not make a default config.
  const PrePostProcessorSpec_Config* half = processor->GetConfigForLangPair("en", "");
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half->preproc_source_todos(0), "half");

  // Without a config whose languages are both empty there is no default, so an unmatched pair
  // gives null.
  PrePostProcessorSpec no_default;
  AddConfig(&no_default, "en", "");
  EXPECT_EQ(MustCreate(no_default)->GetConfigForLangPair("en", "de"), nullptr);
}

// "en-US"/"de-DE" normalise to the same pair as "en"/"de" and collide. The message labels the pair
// with the normalised codes joined by '.', and two defaults collide under the label "default".
TEST(PrePostProcessorTest, TwoConfigsForOnePairAreRefused) {
  PrePostProcessorSpec spec;
  AddConfig(&spec, "en", "de");
  AddConfig(&spec, "en-US", "de-DE");
  EXPECT_THAT(PrePostProcessor::Create(spec, false).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "Dupilcate config for label: en.de"));
  PrePostProcessorSpec defaults;
  AddConfig(&defaults, "", "");
  AddConfig(&defaults, "", "");
  EXPECT_THAT(PrePostProcessor::Create(defaults, false).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "Dupilcate config for label: default"));
}

TEST(PrePostProcessorTest, UnknownComponentSpecFailsCreation) {
  PrePostProcessorSpec spec;
  // A component name that no registration provides makes Create fail; only the failure is checked,
  // not its code.
  spec.add_preproc_components("NoSuchComponent/x");
  EXPECT_FALSE(PrePostProcessor::Create(spec, false).ok());
}

TEST(PrePostProcessorTest, ConfiguredStepsRunAndReportThePeriodTrick) {
  PrePostProcessorSpec spec;
  spec.add_preproc_components("TestPeriodTrickMarker/mark");
  // Only the "en"-"de" config names the marker step, and the empty default runs no steps.
  AddConfig(&spec, "en", "de", {"mark"});
  AddConfig(&spec, "", "", {});
  const std::unique_ptr<PrePostProcessor> processor = MustCreate(spec);
  ASSERT_NE(processor, nullptr);
  std::vector<PreProcessorOutput> outputs;
  ASSERT_TRUE(processor->Preprocess("en", "de", "Hello world", &outputs).ok());
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_TRUE(outputs[0].has_period_trick);
  EXPECT_EQ(outputs[0].raw_text, "Hello world");
  EXPECT_EQ(outputs[0].preprocessed_text, "Hello world!");

  // One output per segment, in order.
  ASSERT_TRUE(processor->Preprocess("en", "de", "Hello world\tBye", &outputs).ok());
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0].raw_text, "Hello world");
  EXPECT_EQ(outputs[1].raw_text, "Bye");
  EXPECT_EQ(outputs[1].preprocessed_text, "Bye!");

  // "fr"-"de" falls to the empty default, so no step runs: no "!" and no period trick.
  outputs = processor->Preprocess("fr", "de", "Bonjour");
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_FALSE(outputs[0].has_period_trick);
  EXPECT_EQ(outputs[0].preprocessed_text, "Bonjour");
}

TEST(PrePostProcessorTest, FailingPreprocessingIsReportedOrPassesTheTextThrough) {
  PrePostProcessorSpec spec;
  spec.add_preproc_components("TestFailingStep/fail");
  AddConfig(&spec, "en", "de", {"fail"});
  const std::unique_ptr<PrePostProcessor> processor = MustCreate(spec);
  ASSERT_NE(processor, nullptr);
  std::vector<PreProcessorOutput> outputs;
  // The status form reports the component's code and message.
  EXPECT_THAT(processor->Preprocess("en", "de", "One. Two.", &outputs),
              StatusIs(absl::StatusCode::kInternal, HasSubstr("step failed")));
  // The plain form answers as for a pair without config: the whole text as one sentence,
  // unsegmented and unmarked.
  outputs = processor->Preprocess("en", "de", "One. Two.");
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_FALSE(outputs[0].has_period_trick);
  EXPECT_EQ(outputs[0].raw_text, "One. Two.");
  EXPECT_EQ(outputs[0].preprocessed_text, "One. Two.");
}

TEST(PrePostProcessorTest, PeriodTrickSymbolIsStripped) {
  // With skip_postprocessor set, only the removal of the sentence-end symbol runs, which isolates
  // it in these cases.
  const std::unique_ptr<PrePostProcessor> processor =
      MustCreate(PrePostProcessorSpec(), /*skip_postprocessor=*/true);
  ASSERT_NE(processor, nullptr);
  struct Case {
    const char* target;
    const char* text;
    bool trick;
    const char* want;
  };
  // Stripping happens only with the trick set, and which symbol is removed depends on the target.
  // The "hy" symbol stays for "de", and ":" goes for "hy" but stays for "de". A space before the
  // symbol goes with it, and "." alone or an empty text gives "".
  for (const Case& c : std::vector<Case>{
           {"de", "Hallo Welt.", true, "Hallo Welt"},
           {"de", "Hallo Welt.", false, "Hallo Welt."},
           {"en", "Hello .", true, "Hello"},
           {"hy", "\u0532\u0561\u0580\u0587\u0589", true, "\u0532\u0561\u0580\u0587"},
           {"de", "Hallo\u0589", true, "Hallo\u0589"},
           {"hy", "Hallo:", true, "Hallo"},
           {"de", "Hallo:", true, "Hallo:"},
           {"zh", "\u4F60\u597D\u3002", true, "\u4F60\u597D"},
           {"am", "\u1230\u120B\u121D\u1362", true, "\u1230\u120B\u121D"},
           {"de", ".", true, ""},
           {"de", "", true, ""},
           {"qqq-unknown", "", true, ""},
       }) {
    EXPECT_EQ(processor->Postprocess("en", c.target, "source", c.text, c.trick), c.want)
        << c.target << " " << c.text;
  }
}

TEST(PrePostProcessorTest, UnknownTargetLanguageReturnsTheTextUnchanged) {
  const std::unique_ptr<PrePostProcessor> processor = MustCreate(PrePostProcessorSpec());
  ASSERT_NE(processor, nullptr);
  // An unknown target code gives the text unchanged even with the trick set and a trailing " .",
  // so stripping is skipped too.
  EXPECT_EQ(processor->Postprocess("en", "qqq-unknown", "x", "Hallo Welt .", true),
            "Hallo Welt .");
}

// Without skip_postprocessor, "de" still loses its period to the trick. For "fr" without the trick
// the postprocessor must change the text, and both forms must agree on the result.
TEST(PrePostProcessorTest, PostprocessorRunsUnlessSkipped) {
  const std::unique_ptr<PrePostProcessor> processor = MustCreate(PrePostProcessorSpec());
  ASSERT_NE(processor, nullptr);
  std::string output;
  ASSERT_TRUE(processor->Postprocess("en", "de", "Hello world.", "Hallo Welt.", true, &output).ok());
  EXPECT_EQ(output, "Hallo Welt");
  ASSERT_TRUE(processor->Postprocess("en", "fr", "The cat sleeps.", "le chat dort .", false,
                                     &output)
                  .ok());
  EXPECT_EQ(output, processor->Postprocess("en", "fr", "The cat sleeps.", "le chat dort .", false));
  EXPECT_NE(output, "le chat dort .");
}

}  // namespace
}  // namespace prepostprocessor
}  // namespace offline
}  // namespace translating

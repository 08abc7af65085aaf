#include "nlp/preproc/solvane_light/solvane_light.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/status/status.h"
#include "absl/strings/strip.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/common/public/nlp_component_registrar.h"
#include "nlp/preproc/internal/preproc_component.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/solvane_light/solvane_light_utilities.h"
#include "testing/scoped_log_collector.h"

namespace nlp {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Annotates every token's surface with the label given as "label=<text>" and counts its runs.
class SlpTestComponent : public PreprocComponent {
 public:
  // StripPrefix leaves options without "label=" unchanged, so for such options the whole option
  // string becomes the label.
  absl::Status Initialize(absl::string_view options) override {
    label_ = std::string(absl::StripPrefix(options, "label="));
    return SetMode("annotate");
  }

  absl::Status Annotate(const ExtendedPreprocOptions&,
                        const std::vector<AnnotatableSegment*>& segments) const override {
    // The counter goes up once per call, not once per segment or token, and shows up under the
    // component's name as "<name>-runs" (for example "mark-runs").
    IncrementCounter("runs");
    for (AnnotatableSegment* segment : segments) {
      // Each run adds one more surface label to every token, so running "mark" twice over "a"
      // gives "a~~x~~x".
      for (int i = 0; i < segment->tokens_size(); ++i) {
        segment->AddTokenAnnotation(i, TokenAnnotation::SURFACE_ANNOTATION)
            ->add_label()
            ->set_text(label_);
      }
    }
    return absl::OkStatus();
  }

 private:
  std::string label_;
};
REGISTER_NLP_COMPONENT(nlp::PreprocComponent, SlpTestComponent);

// A message whose field 7 holds one component, "mark", labelling with "x".
varok_nn::SolvanePB MarkMessage() {
  varok_nn::SolvanePB message;
  message.add_extended_preproc_components("SlpTestComponent/mark:label=x");
  return message;
}

void AddConfig(varok_nn::SolvanePB* message, const std::vector<std::string>& labels,
               const std::string& source_todo) {
  varok_nn::SolvanePB::Config* config = message->add_config();
  for (const std::string& label : labels) config->add_configs(label);
  config->add_preproc_source_todos(source_todo);
}

// Passing false and an empty weak_ptr makes each module create its own components in a private
// factory.
std::unique_ptr<SolvaneLight> Build(const varok_nn::SolvanePB& message,
                                    const std::map<std::string, std::string>& variables = {},
                                    varok_nn::SolvanePB* copy_out = nullptr) {
  return std::make_unique<SolvaneLight>(message, variables, /*use_shared_factory=*/false,
                                        copy_out, std::weak_ptr<PreprocComponentFactory>());
}

TEST(SolvaneLightTest, ComponentsOnlyGiveEmptyDefaults) {
  const auto light = Build(MarkMessage());
  ASSERT_TRUE(light->status().ok()) << light->status();
  EXPECT_EQ(light->GetVersion(), "0.0");
  for (const SolvaneLight::ToDo* todo :
       {&light->GetToDo("en", "de"), &light->GetToDo("", ""),
        &light->GetToDo(i18n::languages::ENGLISH, i18n::languages::FRENCH)}) {
    EXPECT_EQ(todo->source_todo, "");
    EXPECT_EQ(todo->target_todo, "");
    EXPECT_THAT(todo->multisource_source_todos, IsEmpty());
  }
  // The component list ",,<spec>" still builds the one component.
  EXPECT_EQ(light->Preprocess(ExtendedPreprocOptions(), "mark", "a b").value_or("failed"),
            "a~~x b~~x");
  // Extracting also clears the counters, so the second extraction no longer holds the count of 1.
  EXPECT_THAT(light->ExtractAndClearCounters(), Contains(std::make_pair("mark-runs", 1u)));
  EXPECT_THAT(light->ExtractAndClearCounters(),
              Not(Contains(std::make_pair("mark-runs", 1u))));
}

// Labels are normalised before they are stored. Only the values after "=" count, and names map to
// codes, so "src=fr" and "mttrain_srclang=English" style labels meet the same lookups.
TEST(SolvaneLightTest, TodosByNormalisedPair) {
  varok_nn::SolvanePB message = MarkMessage();
  message.set_version("7.1");
  AddConfig(&message, {"mttrain_srclang=English,mttrain_trglang=pt-BR"}, "pt");
  AddConfig(&message, {"src=fr,trg=de", "src=French,trg=it"}, "fr");
  AddConfig(&message, {"en,de"}, "default");
  varok_nn::SolvanePB::Config::Multisource* multisource =
      message.mutable_config(0)->add_multisource();
  multisource->set_input_label("in");
  multisource->set_output_label("out");
  multisource->add_preproc_source_todos("s1");
  multisource->add_preproc_source_todos("s2");
  const auto light = Build(message);
  ASSERT_TRUE(light->status().ok()) << light->status();
  EXPECT_EQ(light->GetVersion(), "7.1");
  EXPECT_EQ(light->GetToDo("en", "pt").source_todo, "pt");
  EXPECT_EQ(light->GetToDo("EN", "pt-PT").source_todo, "default");
  EXPECT_EQ(light->GetToDo(std::make_pair(std::string("fr"), std::string("it"))).source_todo,
            "fr");
  // Languages are looked up by their English names, so FRENCH and GERMAN reach the "src=fr,trg=de"
  // config.
  EXPECT_EQ(light->GetToDo(i18n::languages::FRENCH, i18n::languages::GERMAN).source_todo, "fr");
  // "en,de" holds no "=", so both its values are empty: it configures the default pair.
  EXPECT_EQ(light->GetToDo("", "").source_todo, "default");
  EXPECT_EQ(light->GetToDo("ja", "ko").source_todo, "default");
  EXPECT_THAT(light->GetToDo("en", "pt").multisource_source_todos,
              ElementsAre(std::make_pair("in:out", "s1:s2")));
}

TEST(SolvaneLightTest, CodeHoldingACommaGivesTheDefault) {
  varok_nn::SolvanePB message = MarkMessage();
  AddConfig(&message, {"a=,b="}, "default");
  const auto light = Build(message);
  testing_util::ScopedLogCollector log;
  EXPECT_EQ(light->GetToDo("en,fr", "de").source_todo, "default");
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Could not parse label 'mttrain_srclang=en,fr,mttrain_trglang=de'"));
}

TEST(SolvaneLightTest, BrokenConfigsAreKeptInStatus) {
  struct Case {
    std::vector<std::vector<std::string>> labels;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{{"mttrain_srclang=en"}},
       "Two fields are required. For monolingual text set both languages to the same."},
      {{{"s=en,t=de,u=fr"}},
       "Two fields are required. For monolingual text set both languages to the same."},
      {{{"s=en,t=de"}, {"s=English,t=German"}},
       "Failed to add todo for config: s=English,t=GermanLikely that your config contains "
       "duplicate/conflicting todos for the same language pair."},
  };
  for (const Case& c : cases) {
    varok_nn::SolvanePB message = MarkMessage();
    for (const auto& labels : c.labels) AddConfig(&message, labels, "mark");
    testing_util::ScopedLogCollector log;
    const auto light = Build(message);
    EXPECT_EQ(light->status(), absl::InvalidArgumentError(c.want));
    EXPECT_THAT(log.texts(absl::LogSeverity::kError), Contains(c.want));
    std::vector<Segment> segments;
    // The segment form returns the kept status unchanged.
    EXPECT_EQ(light->Preprocess(ExtendedPreprocOptions(), "mark", "a", &segments),
              light->status());
    // The text form adds its location to the status.
    const absl::Status text_status =
        light->Preprocess(ExtendedPreprocOptions(), "mark", "a").status();
    // Because the text form adds to the status, only the code and the message are compared, not
    // the whole status.
    EXPECT_EQ(text_status.code(), absl::StatusCode::kInvalidArgument);
    EXPECT_EQ(text_status.message(), c.want);
  }
}

// A spec naming an unregistered class cannot be created; the module keeps that failure, and
// Preprocess reports it.
TEST(SolvaneLightTest, UncreatableComponentIsKeptInStatus) {
  varok_nn::SolvanePB message;
  message.add_extended_preproc_components("NoSuchComponent/x");
  const auto light = Build(message);
  EXPECT_FALSE(light->status().ok());
  std::vector<Segment> segments;
  EXPECT_FALSE(light->Preprocess(ExtendedPreprocOptions(), "x", "a", &segments).ok());
}

TEST(SolvaneLightTest, VariablesRewriteComponentSpecsOnly) {
  varok_nn::SolvanePB message;
  message.add_extended_preproc_components("SlpTestComponent/mark:label=${x}");
  message.add_extended_preproc_components_src("SlpTestComponent/src:label=${x}${x}");
  AddConfig(&message, {"s=${x},t=de"}, "mark");
  // GetVariables reads only the specs of field 7, so "x" is found there, while the _src spec and
  // the config label are not scanned.
  EXPECT_THAT(SolvaneLightUtilities::GetVariables(message), ElementsAre("x"));
  EXPECT_TRUE(SolvaneLightUtilities::HasVariables(message));
  EXPECT_FALSE(SolvaneLightUtilities::HasVariables(MarkMessage()));

  testing_util::ScopedLogCollector log;
  varok_nn::SolvanePB copy;
  const auto light = Build(message, {{"x", "y"}}, &copy);
  ASSERT_TRUE(light->status().ok()) << light->status();
  // The replacement touches the spec fields only: "${x}${x}" becomes "yy", while the config label
  // keeps "${x}".
  EXPECT_THAT(copy.extended_preproc_components(), ElementsAre("SlpTestComponent/mark:label=y"));
  EXPECT_THAT(copy.extended_preproc_components_src(), ElementsAre("SlpTestComponent/src:label=yy"));
  EXPECT_THAT(copy.config(0).configs(), ElementsAre("s=${x},t=de"));
  // Specs from the _src field are still built, but each is logged at WARNING as deprecated.
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              Contains("Deprecated use of extended_preproc_components_src: "
                       "SlpTestComponent/src:label=yy"));
  EXPECT_EQ(light->Preprocess(ExtendedPreprocOptions(), "src:mark", "a").value_or("failed"),
            "a~~yy~~y");
}

TEST(SolvaneLightTest, PrepopulatedFactoryServesAnEmptyMessage) {
  auto factory = std::make_shared<PreprocComponentFactory>();
  // The component is created in the caller's factory before the module exists. The empty message
  // then finds it by the name "mark" and labels with "p".
  ASSERT_NE(factory->CreateComponent("SlpTestComponent/mark:label=p"), nullptr);
  SolvaneLight light(varok_nn::SolvanePB(), {}, /*use_shared_factory=*/false, nullptr, factory);
  ASSERT_TRUE(light.status().ok()) << light.status();
  EXPECT_EQ(light.Preprocess(ExtendedPreprocOptions(), "mark", "a").value_or("failed"), "a~~p");
  // With a prepopulated factory the message must not list components of its own.
  SolvaneLight listing(MarkMessage(), {}, false, nullptr, factory);
  EXPECT_EQ(listing.status().code(), absl::StatusCode::kInvalidArgument);
}

TEST(SolvaneLightTest, SegmentListsAreChecked) {
  const auto light = Build(MarkMessage());
  const ExtendedPreprocOptions options;
  std::vector<Segment> segments;
  // The text form requires an empty list, so the second call with the filled list fails, and so
  // does the call with nullptr.
  ASSERT_TRUE(light->Preprocess(options, "mark", "a", &segments).ok());
  EXPECT_EQ(light->Preprocess(options, "mark", "b", &segments),
            absl::InvalidArgumentError("segments cannot be null and must be empty"));
  EXPECT_EQ(light->Preprocess(options, "mark", "b", nullptr),
            absl::InvalidArgumentError("segments cannot be null and must be empty"));
  EXPECT_EQ(light->Preprocess(options, "mark", nullptr),
            absl::InvalidArgumentError("segments cannot be null"));
  // The segment form accepts a filled list and runs mark again over the segment that already holds
  // "x", adding a second "x".
  ASSERT_TRUE(light->Preprocess(options, "mark", &segments).ok());
  EXPECT_EQ(PreprocUtilities::GetSurfaceText(segments), "a~~x~~x");
  // A failed run returns the preprocessor's status.
  EXPECT_FALSE(light->Preprocess(options, "nope", "a").ok());
}

TEST(SolvaneLightUtilitiesTest, NormalizedConfigs) {
  struct Case {
    std::string label, want;
  };
  // Rows: an empty label gives the default. "ga" stays "ga" in any case. Names map to codes, and
  // "pt-BR" becomes pt. A field without "=" has an empty value and becomes und. Only the text
  // after the first "=" counts, so "x=y" is unknown and gives und. A single field gives "".
  for (const Case& c : std::vector<Case>{
           {"", "mttrain_srclang=und,mttrain_trglang=und"},
           {"a=GA,b=ga", "mttrain_srclang=ga,mttrain_trglang=ga"},
           {"a=English,b=pt-BR", "mttrain_srclang=en,mttrain_trglang=pt"},
           {"a=ENGLISH,b=Japanese", "mttrain_srclang=en,mttrain_trglang=ja"},
           {"en,de", "mttrain_srclang=und,mttrain_trglang=und"},
           {"a=zh-TW,b=x=y", "mttrain_srclang=zh-Hant,mttrain_trglang=und"},
           {"a=en", ""},
       }) {
    EXPECT_EQ(SolvaneLightUtilities::GetNormalizedConfig(c.label), c.want) << c.label;
  }
  // Two empty codes return the default directly, while ("", "de") builds a label whose empty
  // source normalises to und.
  EXPECT_EQ(SolvaneLightUtilities::GetNormalizedConfig("", ""),
            "mttrain_srclang=und,mttrain_trglang=und");
  EXPECT_EQ(SolvaneLightUtilities::GetNormalizedConfig("", "de"),
            "mttrain_srclang=und,mttrain_trglang=de");
  EXPECT_EQ(SolvaneLightUtilities::GetNormalizedConfig(
                std::make_pair(i18n::languages::ENGLISH, i18n::languages::JAPANESE)),
            "mttrain_srclang=en,mttrain_trglang=ja");
  // MakeLabel splits on ":" and normalises each part; a missing target gives und.
  EXPECT_EQ(SolvaneLightUtilities::MakeLabel("English:de-DE"),
            "mttrain_srclang=en,mttrain_trglang=de");
  EXPECT_EQ(SolvaneLightUtilities::MakeLabel("fr"), "mttrain_srclang=fr,mttrain_trglang=und");
  // GetLanguageCodePair strips both prefixes and splits the rest on ",".
  EXPECT_EQ(SolvaneLightUtilities::GetLanguageCodePair("mttrain_srclang=en,mttrain_trglang=pt"),
            std::make_pair(std::string("en"), std::string("pt")));
  EXPECT_EQ(SolvaneLightUtilities::GetNormalizedConfigWithStatus("a=en").status(),
            absl::InvalidArgumentError("Could not parse label 'a=en'"));
}

}  // namespace
}  // namespace nlp

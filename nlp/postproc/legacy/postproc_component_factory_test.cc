/*
 * Checks the postprocessing factory and the language component: one component per spec, lookups by
 * short name and language, logged creation failures, refused duplicate registrations, concurrent
 * creation, counter extraction, the language option, the interface defaults and the two
 * process-stopping misuses. Components are built by their registered type names
 * LatinPostprocessor, DandaPostprocessor, ThaiPostprocessor and KoreanPostprocessor. Factory tests
 * build a local factory rather than the singleton, so registrations do not carry over between
 * tests.
 */
#include "nlp/postproc/legacy/postproc_component_factory.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/components/component_spec.h"
#include "nlp/postproc/legacy/latin_postprocessing.h"
#include "nlp/postproc/legacy/postproc_component.h"
#include "nlp/preproc/internal/preproc_text.h"
#include "testing/podvault/status_matchers.h"
#include "testing/scoped_log_collector.h"

namespace nlp {
namespace {

using podvault_testing::StatusIs;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

TEST(PostprocComponentFactoryTest, OneSpecGivesOneComponent) {
  PostprocComponentFactory factory;
  const std::string spec = "LatinPostprocessor/fr:language=FRENCH";
  PostprocComponent* first = factory.CreateComponent(spec);
  ASSERT_NE(first, nullptr);
  // The second request is answered by the lookup at the start of CreateComponent and returns the
  // first pointer.
  EXPECT_EQ(factory.CreateComponent(spec), first);
  EXPECT_EQ(first->GetName(), "LatinPostprocessor");
  EXPECT_EQ(first->GetShortName(), "fr");
  EXPECT_EQ(first->Language(), i18n::languages::FRENCH);
  EXPECT_EQ(factory.GetComponent(std::string("fr")), first);
  EXPECT_EQ(factory.GetComponent(i18n::languages::FRENCH), first);
  EXPECT_EQ(factory.GetComponent(i18n::languages::GERMAN), nullptr);
  std::vector<const PostprocComponent*> all;
  factory.GetAllComponents(&all);
  EXPECT_THAT(all, ElementsAre(first));
}

TEST(PostprocComponentFactoryTest, CreationFailuresAreLoggedAndLeaveNothing) {
  struct Case {
    std::string spec, log;
  };
  // One case per failure path: an unknown type name, an option with an empty key that is expected
  // to fail before any component exists (so only the start of the message is checked), and an
  // unknown language that fails in Initialize.
  for (const Case& c : std::vector<Case>{
           {"NoSuchPostprocessor/x:language=ENGLISH",
            "Failed to create PostprocComponent with spec 'NoSuchPostprocessor/x:language=ENGLISH'"},
           {"LatinPostprocessor/x:=ENGLISH", "Failed to create PostprocComponent with spec '"},
           {"LatinPostprocessor/x:language=KLINGON",
            "Failed to initialize PostprocComponent with spec "
            "'LatinPostprocessor/x:language=KLINGON; INVALID_ARGUMENT: Could not parse language "
            "'KLINGON'"},
       }) {
    // A fresh factory per case, so the emptiness check sees only that case's failure.
    PostprocComponentFactory factory;
    testing_util::ScopedLogCollector log;
    EXPECT_EQ(factory.CreateComponent(c.spec), nullptr) << c.spec;
    // Contains, since other ERROR lines may be collected too.
    EXPECT_THAT(log.texts(absl::LogSeverity::kError), Contains(HasSubstr(c.log))) << c.spec;
    std::vector<const PostprocComponent*> all;
    factory.GetAllComponents(&all);
    EXPECT_THAT(all, IsEmpty());
  }
}

TEST(PostprocComponentFactoryTest, RefusedRegistrationLeavesNoEntry) {
  PostprocComponentFactory factory;
  ASSERT_NE(factory.CreateComponent("LatinPostprocessor/en:language=ENGLISH"), nullptr);

  // Collecting starts after the successful creation, so exactly the two refusals are logged, in
  // order.
  testing_util::ScopedLogCollector log;
  // Same short name.
  EXPECT_EQ(factory.CreateComponent("LatinPostprocessor/en:language=FRENCH"), nullptr);
  // Same language under another spec and short name.
  EXPECT_EQ(factory.CreateComponent("DandaPostprocessor/en2:language=ENGLISH"), nullptr);
  // The FRENCH spec initialises and is then refused by the short-name check; the Danda spec has a
  // new spec and short name and reaches the language check.
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Failed to register PostprocComponent with spec "
                          "'LatinPostprocessor/en:language=FRENCH'; ALREADY_EXISTS: Double "
                          "insertion of component: LatinPostprocessor/en:language=FRENCH and "
                          "shortname: en. ",
                          "Failed to register PostprocComponent with spec "
                          "'DandaPostprocessor/en2:language=ENGLISH'; ALREADY_EXISTS: Double "
                          "insertion of component for language: ENGLISH. "));
  EXPECT_EQ(factory.GetComponent(i18n::languages::FRENCH), nullptr);
  EXPECT_EQ(factory.GetComponent(std::string("en2")), nullptr);
  EXPECT_EQ(factory.GetComponent(std::string("DandaPostprocessor/en2:language=ENGLISH")), nullptr);

  // A direct registration under a taken spec fails at the first check although its short name
  // "other" is free; the unique_ptr keeps ownership, since a refusal leaves the component with the
  // caller.
  auto duplicate = std::make_unique<LatinPostprocessor>();
  duplicate->SetSpec(std::make_unique<ComponentWorkerSpec>("LatinPostprocessor/other"));
  EXPECT_THAT(factory.RegisterComponent("LatinPostprocessor/en:language=ENGLISH", duplicate.get()),
              StatusIs(absl::StatusCode::kAlreadyExists,
                       "Double insertion of component: LatinPostprocessor/en:language=ENGLISH. "));
}

TEST(PostprocComponentFactoryTest, ConcurrentCreationOfOneSpecMakesOneComponent) {
  PostprocComponentFactory factory;
  constexpr int kThreads = 8;
  std::vector<PostprocComponent*> created(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Even threads ask for the Thai spec and odd ones for the Korean spec, whose language is
    // written in mixed case, which the language option accepts ignoring ASCII case.
    threads.emplace_back([&factory, &created, t] {
      created[t] = factory.CreateComponent(t % 2 == 0 ? "ThaiPostprocessor/th:language=THAI"
                                                      : "KoreanPostprocessor/ko:language=Korean");
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_NE(created[t], nullptr);
    // created[0] and created[1] are the Thai and Korean results; every thread of the same parity
    // must share that pointer.
    EXPECT_EQ(created[t], created[t % 2]);
  }
  std::vector<const PostprocComponent*> all;
  factory.GetAllComponents(&all);
  EXPECT_EQ(all.size(), 2u);
}

TEST(PostprocComponentFactoryTest, CountersAreExtractedAndCleared) {
  PostprocComponentFactory factory;
  PostprocComponent* english = factory.CreateComponent("LatinPostprocessor/en:language=ENGLISH");
  PostprocComponent* french = factory.CreateComponent("LatinPostprocessor/fr:language=FRENCH");
  english->IncrementCounter("sentences");
  english->IncrementCounterBy("sentences", 4);
  french->IncrementCounter("sentences");
  french->IncrementCounter("quotes");
  // The sink starts at 10 sentences: 10 + 1 + 4 from English + 1 from French gives 16, and quotes
  // is a new key at 1.
  PostprocComponent::CounterMap sink = {{"sentences", 10}};
  factory.ExtractAndClearCounters(&sink);
  EXPECT_THAT(sink, UnorderedElementsAre(Pair("sentences", 16), Pair("quotes", 1)));
  // The first extraction emptied the counters, so the second adds nothing.
  factory.ExtractAndClearCounters(&sink);
  EXPECT_THAT(sink, UnorderedElementsAre(Pair("sentences", 16), Pair("quotes", 1)));

  english->IncrementCounter("dropped");
  // A null sink discards the counter, so the following ClearCounters adds nothing.
  english->ClearCounters(nullptr);
  PostprocComponent::CounterMap empty;
  english->ClearCounters(&empty);
  EXPECT_THAT(empty, IsEmpty());
}

TEST(PostprocComponentTest, LanguageOption) {
  LatinPostprocessor component;
  EXPECT_EQ(component.Language(), i18n::languages::UNKNOWN_LANGUAGE);
  // Both refusals happen before any postprocessor is built; lower-case "english" is then accepted.
  EXPECT_THAT(component.Initialize("language=KLINGON"),
              StatusIs(absl::StatusCode::kInvalidArgument, "Could not parse language 'KLINGON'"));
  EXPECT_THAT(component.Initialize("lang=ENGLISH"),
              StatusIs(absl::StatusCode::kInvalidArgument, "Unknown option \"lang\""));
  ASSERT_TRUE(component.Initialize("language=english").ok());
  EXPECT_EQ(component.Language(), i18n::languages::ENGLISH);

  PreProcText text("they do n't know");
  ASSERT_TRUE(component.Postprocess(PostprocOptions(i18n::languages::ENGLISH), &text).ok());
  // The test expects the Latin passes to capitalise the first word and merge "do n't" into
  // "don't".
  EXPECT_EQ(text.GetRawString(" ", "\n"), "They don't know");

  // A refused option keeps the postprocessor built before.
  EXPECT_FALSE(component.Initialize("language=ENGLISH:colour=blue").ok());
  // The first option was accepted but the second refused, so the ENGLISH postprocessor built
  // before still serves.
  PreProcText again("do n't");
  EXPECT_TRUE(component.Postprocess(PostprocOptions(i18n::languages::ENGLISH), &again).ok());
}

TEST(PostprocComponentTest, DefaultsOfTheInterface) {
  class Bare : public PostprocComponent {};
  Bare bare;
  EXPECT_TRUE(bare.Initialize("anything").ok());
  // The spec lets the UNIMPLEMENTED message name the component; without one GetName would stop the
  // process, as the death test shows.
  bare.SetSpec(std::make_unique<ComponentWorkerSpec>("Bare/b"));
  PreProcText text("a");
  EXPECT_THAT(bare.Postprocess(PostprocOptions(), &text),
              StatusIs(absl::StatusCode::kUnimplemented,
                       "You need to provide an implementation for component Bare"));
  const PostprocOptions options;
  EXPECT_EQ(options.language, i18n::languages::UNKNOWN_LANGUAGE);
  EXPECT_FALSE(options.is_partial_sentence);
}

TEST(PostprocComponentDeathTest, ProgrammingErrorsStop) {
  LatinPostprocessor uninitialised;
  PreProcText text("a");
  // Postprocess before a successful Initialize dies with a message naming postprocessor_, and
  // GetName without an installed spec dies on the spec_ check.
  EXPECT_DEATH(uninitialised.Postprocess(PostprocOptions(), &text).IgnoreError(),
               "postprocessor_");
  EXPECT_DEATH(uninitialised.GetName(), "spec_ != nullptr");
}

}  // namespace
}  // namespace nlp

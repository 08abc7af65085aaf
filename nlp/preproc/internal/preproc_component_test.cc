/*
 * Unit and death tests of the component base: mode handling by value and by name, the mode query,
 * names and counters read through an installed spec, and the fatal defaults of unimplemented
 * operations.
 */
#include "nlp/preproc/internal/preproc_component.h"

#include <memory>
#include <string>

#include "absl/base/log_severity.h"
#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// A component with a spec installed, as a factory would leave it.
std::unique_ptr<PreprocComponent> ComponentWithSpec(absl::string_view spec) {
  // The base class itself is instantiated, so these tests exercise its default behaviour.
  auto component = std::make_unique<PreprocComponent>();
  // As the expectations below show, a spec of the form "Type/short:key=value" yields the type name
  // and short name the getters return.
  component->SetSpec(std::make_unique<ComponentWorkerSpec>(spec));
  return component;
}

TEST(PreprocComponentTest, SetModeByName) {
  struct Case {
    const char* name;
    PreprocComponentProcessMode mode;
  };
  const Case cases[] = {
      {"Tokenize", PREPROC_TOKENIZE},         {"TOKENIZE", PREPROC_TOKENIZE},
      {"preproc_tokenize", PREPROC_TOKENIZE}, {"split", PREPROC_SPLIT},
      {"Preproc_Annotate", PREPROC_ANNOTATE}, {"arbitrary", PREPROC_ARBITRARY},
  };
  for (const Case& c : cases) {
    PreprocComponent component;
    // Starts from a mode other than the expected one, so a passing check proves SetMode(name)
    // changed it.
    component.SetMode(PREPROC_SPLIT == c.mode ? PREPROC_ANNOTATE : PREPROC_SPLIT);
    ASSERT_TRUE(component.SetMode(c.name).ok()) << c.name;
    EXPECT_EQ(component.GetMode(), c.mode) << c.name;
  }
}

TEST(PreprocComponentTest, UnknownModeNameFailsAndKeepsTheMode) {
  PreprocComponent component;
  component.SetMode(PREPROC_ANNOTATE);
  // "tokenise" matches neither name of any mode.
  const absl::Status status = component.SetMode("tokenise");
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(), "Unknown mode 'tokenise'");
  EXPECT_EQ(component.GetMode(), PREPROC_ANNOTATE);
}

TEST(PreprocComponentTest, ModeNames) {
  PreprocComponent component;
  // The mode of a new component is PREPROC_TOKENIZE.
  EXPECT_EQ(component.GetMode(), PREPROC_TOKENIZE);
  EXPECT_EQ(component.GetModeName(), "PREPROC_TOKENIZE");
  // 7 lies outside the enumeration, which ends at 3.
  component.SetMode(static_cast<PreprocComponentProcessMode>(7));
  // Created after the SetMode call so that only the error logged by GetModeName is collected.
  testing_util::ScopedLogCollector log;
  EXPECT_EQ(component.GetModeName(), "");
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre("Unknown mode: '7'"));
}

TEST(PreprocComponentTest, ArbitraryModeIsInEveryMode) {
  PreprocComponent component;
  // The default TOKENIZE mode is absent from this list, so the query is false.
  EXPECT_FALSE(component.IsInModes({PREPROC_SPLIT, PREPROC_ANNOTATE}));
  EXPECT_TRUE(component.IsInModes({PREPROC_SPLIT, PREPROC_TOKENIZE}));
  component.SetMode(PREPROC_ARBITRARY);
  EXPECT_TRUE(component.IsInModes({PREPROC_SPLIT}));
}

TEST(PreprocComponentTest, NamesComeFromTheSpec) {
  auto component = ComponentWithSpec("Lowercaser/low:mode=annotate:client_name=svc");
  EXPECT_EQ(component->GetName(), "Lowercaser");
  EXPECT_EQ(component->GetShortName(), "low");
  EXPECT_EQ(component->GetClientName(), "svc");
  EXPECT_EQ(ComponentWithSpec("T/s")->GetClientName(), "");
}

// Trace: "num" gets 2+3=5 and "other" 1; the sink's 1 plus 5 gives 6. The second drain adds
// nothing, and a count drained into nullptr is lost, so "x-num" stays 6.
TEST(PreprocComponentTest, CountersAreKeyedByShortNameAndDrainIntoASink) {
  auto component = ComponentWithSpec("T/x");
  component->IncrementCounterBy("num", 2);
  component->IncrementCounterBy("num", 3);
  component->IncrementCounter("other");
  PreprocComponent::CounterMap sink = {{"x-num", 1}};
  component->ClearCounters(&sink);
  EXPECT_THAT(sink, UnorderedElementsAre(Pair("x-num", 6), Pair("x-other", 1)));
  component->ClearCounters(&sink);
  EXPECT_EQ(sink["x-num"], 6u);
  component->IncrementCounter("num");
  component->ClearCounters(nullptr);
  component->ClearCounters(&sink);
  EXPECT_EQ(sink["x-num"], 6u);
}

// Without a spec, GetName and IncrementCounter (through GetShortName) fail the spec CHECK; Split
// fails the mode CHECK because the default mode is TOKENIZE.
TEST(PreprocComponentDeathTest, ProgrammingErrorsStopTheProcess) {
  PreprocComponent component;
  EXPECT_DEATH(component.GetName(), "spec_ != nullptr");
  EXPECT_DEATH(component.IncrementCounter("n"), "spec_ != nullptr");
  const ExtendedPreprocOptions options;
  SplittableSegment splittable("text");
  // The cast discards the returned status, which the death test never sees.
  EXPECT_DEATH(static_cast<void>(component.Split(options, &splittable)),
               "Split method should only be used in PREROC_SPLIT mode but got PREPROC_TOKENIZE");
  auto named = ComponentWithSpec("Named/n");
  // In its default TOKENIZE mode this component passes Tokenize's mode check and dies on the
  // implementation message, which names it through its spec.
  EXPECT_DEATH(static_cast<void>(named->Tokenize(options, {})),
               "You need to provide an implementation for component Named");
  EXPECT_DEATH(named->CacheServedPairs({}), "Should be implemented if a client was used");
}

}  // namespace
}  // namespace nlp

/*
 * Tests the preprocessing factory through two registered test components: one counts its
 * constructions, destructions and initialisations, and one fails only its first initialisation.
 * The tests cover these cases: repeated and concurrent requests for one spec, lookup by short name
 * and by spec text, each error path, the callback, Clear, counter collection and the two
 * process-wide factories. The counters are static and shared by every test in the process, so each
 * test reads a starting value and checks only the difference.
 */
#include "nlp/components/component_factory.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/preproc/internal/preproc_component.h"

namespace nlp {
namespace factory_test {

// Counts constructions, destructions and initialisations; fails Initialize with "fail".
class CountingComponent : public PreprocComponent {
 public:
  CountingComponent() { constructed.fetch_add(1); }
  ~CountingComponent() override { destroyed.fetch_add(1); }

  // Counts the call and keeps the option text before it can fail, so a test can check what a
  // failed or successful initialisation was given.
  absl::Status Initialize(absl::string_view options) override {
    initialized.fetch_add(1);
    options_seen = std::string(options);
    if (options == "fail") return absl::FailedPreconditionError("initialisation failed");
    // The result of SetMode becomes the initialisation status; the first test checks that the mode
    // reads back as annotate.
    return SetMode("annotate");
  }

  std::string options_seen;
  static inline std::atomic<int> constructed{0};
  static inline std::atomic<int> destroyed{0};
  static inline std::atomic<int> initialized{0};
};
// Registration makes "CountingComponent" a creatable type name in the preprocessing group and puts
// it in the list that the unknown-type error prints.
REGISTER_NLP_COMPONENT(nlp::PreprocComponent, CountingComponent);

// Fails its first initialisation in the process and succeeds afterwards.
class FlakyComponent : public PreprocComponent {
 public:
  absl::Status Initialize(absl::string_view /*options*/) override {
    // The atomic counter is process-wide, so only the very first call in the process fails; the
    // retry test relies on being the only user.
    if (attempts.fetch_add(1) == 0) return absl::UnavailableError("first attempt");
    return absl::OkStatus();
  }
  static inline std::atomic<int> attempts{0};
};
REGISTER_NLP_COMPONENT(nlp::PreprocComponent, FlakyComponent);

}  // namespace factory_test

namespace {

using factory_test::CountingComponent;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

using WorkerCallback = std::function<void(const ComponentWorkerSpec&, PreprocComponent*)>;

// The template argument is spelled out because a null callback gives nothing from which to deduce
// the spec type.
absl::StatusOr<PreprocComponent*> Create(PreprocComponentFactory* factory,
                                         absl::string_view spec) {
  return factory->CreateComponentWithStatus<ComponentWorkerSpec>(spec, nullptr);
}

TEST(ComponentFactoryTest, OneSpecGivesOneComponentInitialisedOnce) {
  PreprocComponentFactory factory;
  const int initialized = CountingComponent::initialized.load();
  absl::StatusOr<PreprocComponent*> first = Create(&factory, "CountingComponent/c:a=1");
  ASSERT_TRUE(first.ok()) << first.status();
  absl::StatusOr<PreprocComponent*> second = Create(&factory, "CountingComponent/c:a=1");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*first, *second);
  // The second request finds the registered component before any parsing, so Initialize runs once.
  EXPECT_EQ(CountingComponent::initialized.load(), initialized + 1);
  // Only the text after the first colon reaches Initialize; the type and short name are stripped.
  EXPECT_EQ(static_cast<CountingComponent*>(*first)->options_seen, "a=1");
  EXPECT_EQ((*first)->GetMode(), PREPROC_ANNOTATE);
  EXPECT_EQ((*first)->GetShortName(), "c");
}

TEST(ComponentFactoryTest, ConcurrentRequestsForOneSpecShareOneCreation) {
  PreprocComponentFactory factory;
  const int constructed = CountingComponent::constructed.load();
  std::vector<PreprocComponent*> results(8, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Each thread writes only its own slot of the results, and the slots are read after every
    // join.
    threads.emplace_back([&factory, &results, i] {
      results[i] = factory.CreateComponent("CountingComponent/shared");
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The per-spec mutex lets one thread create the component while the others wait; each of them
  // then finds it in GetComponent.
  EXPECT_EQ(CountingComponent::constructed.load(), constructed + 1);
  for (PreprocComponent* result : results) EXPECT_EQ(result, results[0]);
}

TEST(ComponentFactoryTest, ShortNameFindsTheComponent) {
  PreprocComponentFactory factory;
  PreprocComponent* component = factory.CreateComponent("CountingComponent/low:x");
  EXPECT_EQ(factory.GetComponent("low"), component);
  EXPECT_EQ(factory.GetComponent("CountingComponent/low:x"), component);
  // The map is keyed by the full spec text "CountingComponent/low:x", and this text is neither
  // that key nor a short name, so the lookup finds nothing.
  EXPECT_EQ(factory.GetComponent("CountingComponent/low"), nullptr);
  // A bare short name is accepted by CreateComponentWithStatus because the lookup runs before the
  // text is parsed as a spec.
  absl::StatusOr<PreprocComponent*> by_short_name = Create(&factory, "low");
  ASSERT_TRUE(by_short_name.ok());
  EXPECT_EQ(*by_short_name, component);
  EXPECT_EQ(factory.GetComponentOrDie("low"), component);
}

TEST(ComponentFactoryTest, UnknownTypeFailsListingTheGroup) {
  PreprocComponentFactory factory;
  absl::StatusOr<PreprocComponent*> result = Create(&factory, "NoSuchThing/n");
  EXPECT_EQ(result.status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_THAT(std::string(result.status().message()),
              HasSubstr("Failed to create nlp::PreprocComponent with spec 'NoSuchThing/n' "
                        "Available components are '"));
  EXPECT_THAT(std::string(result.status().message()),
              HasSubstr("nlp::PreprocComponent::CountingComponent"));
  EXPECT_THAT(factory.GetShortNames(), IsEmpty());
  // Nothing is cached after a failure, so a repeat request fails again with the identical status.
  EXPECT_EQ(Create(&factory, "NoSuchThing/n").status(), result.status());
}

TEST(ComponentFactoryTest, FailedInitialisationIsReturnedAndTriedAgainLater) {
  PreprocComponentFactory factory;
  absl::StatusOr<PreprocComponent*> first = Create(&factory, "FlakyComponent/f");
  // The initialisation status comes back with its own code, not remapped to INVALID_ARGUMENT, and
  // the instance is deleted.
  EXPECT_EQ(first.status().code(), absl::StatusCode::kUnavailable);
  EXPECT_EQ(factory.GetComponent("f"), nullptr);
  // This call parses and creates afresh; the attempt counter is now past zero, so it succeeds.
  absl::StatusOr<PreprocComponent*> second = Create(&factory, "FlakyComponent/f");
  ASSERT_TRUE(second.ok()) << second.status();
  EXPECT_EQ(factory.GetComponent("f"), *second);
}

TEST(ComponentFactoryTest, ReusedShortNameFailsAndDeletesTheNewInstance) {
  PreprocComponentFactory factory;
  PreprocComponent* first = factory.CreateComponent("CountingComponent/dup:a=1");
  const int destroyed = CountingComponent::destroyed.load();
  // The spec text differs in its options, so the spec key is new, but the short name "dup" is
  // already taken; the clash is found only after Initialize.
  absl::StatusOr<PreprocComponent*> second = Create(&factory, "CountingComponent/dup:a=2");
  EXPECT_EQ(second.status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_THAT(std::string(second.status().message()),
              HasSubstr("Double insertion of nlp::PreprocComponent 'CountingComponent/dup:a=2' "
                        "and short name 'dup'. Short names must be unique. Check if you have "
                        "used the short name 'dup' twice in your list of component specs. "
                        "Existing short names: GetShortNames() = [dup]"));
  // The new instance is still owned by the creating call's unique_ptr when registration fails, so
  // it is destroyed there.
  EXPECT_EQ(CountingComponent::destroyed.load(), destroyed + 1);
  EXPECT_EQ(factory.GetComponent("dup"), first);
  EXPECT_EQ(factory.GetComponent("CountingComponent/dup:a=2"), nullptr);
}

// Specs are keyed by their exact text, so reordered options give a second component; a distinct
// short name is used because a repeated one would fail.
TEST(ComponentFactoryTest, OptionOrderMakesDifferentSpecs) {
  PreprocComponentFactory factory;
  PreprocComponent* one = factory.CreateComponent("CountingComponent/one:a=1:b=2");
  PreprocComponent* two = factory.CreateComponent("CountingComponent/two:b=2:a=1");
  EXPECT_NE(one, two);
  // GetShortNames returns a sorted set, so the order here is fixed.
  EXPECT_THAT(factory.GetShortNames(), ElementsAre("one", "two"));
}

TEST(ComponentFactoryTest, BrokenSpecFails) {
  PreprocComponentFactory factory;
  // The spec parser rejects this text, so the failure comes from the parsed spec's status before
  // any instance exists.
  absl::StatusOr<PreprocComponent*> result = Create(&factory, "CountingComponent/b:x=#BINDATA#9:ab");
  EXPECT_EQ(result.status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_THAT(factory.GetShortNames(), IsEmpty());
}

TEST(ComponentFactoryTest, CallbackSeesTheInstanceBeforeInitialisation) {
  PreprocComponentFactory factory;
  std::string seen_spec;
  int initialized_before = -1;
  const WorkerCallback callback = [&](const ComponentWorkerSpec& spec, PreprocComponent* made) {
    seen_spec = spec.GetSpec();
    // options_seen is still empty when the callback runs, which shows that Initialize has not yet
    // been called.
    initialized_before = static_cast<CountingComponent*>(made)->options_seen == "k" ? 1 : 0;
  };
  // Here the spec type is deduced from the std::function's parameter type.
  ASSERT_TRUE(factory.CreateComponentWithStatus("CountingComponent/cb:k", callback).ok());
  // With no reserved options the normalised spec equals the input text.
  EXPECT_EQ(seen_spec, "CountingComponent/cb:k");
  EXPECT_EQ(initialized_before, 0);
}

TEST(ComponentFactoryTest, ClearDeletesEverything) {
  PreprocComponentFactory factory;
  factory.CreateComponent("CountingComponent/a");
  const int destroyed = CountingComponent::destroyed.load();
  bool called = false;
  factory.Clear([&called] { called = true; });
  EXPECT_TRUE(called);
  EXPECT_EQ(CountingComponent::destroyed.load(), destroyed + 1);
  EXPECT_EQ(factory.GetComponent("a"), nullptr);
  EXPECT_THAT(factory.GetShortNames(), IsEmpty());
}

TEST(ComponentFactoryTest, CountersAreCollectedFromEveryComponent) {
  PreprocComponentFactory factory;
  factory.CreateComponent("CountingComponent/a")->IncrementCounterBy("n", 2);
  factory.CreateComponent("CountingComponent/b")->IncrementCounter("n");
  // The map already holds 1 under "a-n"; as the expectation shows, keys join the short name and
  // the counter name, and extraction adds to existing entries.
  PreprocComponent::CounterMap counters = {{"a-n", 1}};
  factory.ExtractAndClearCounters(&counters);
  // Component a adds 2 to the existing 1, giving 3, and component b contributes a new entry of 1.
  EXPECT_THAT(counters, UnorderedElementsAre(Pair("a-n", 3), Pair("b-n", 1)));
  factory.ExtractAndClearCounters(&counters);
  // The first extraction emptied the components' counters, so the second adds nothing and the
  // value stays 3.
  EXPECT_EQ(counters["a-n"], 3u);
}

TEST(ComponentFactoryTest, SharedFactoryLivesWhileHeld) {
  std::shared_ptr<PreprocComponentFactory> held = PreprocComponentFactory::GetSharedFactory();
  EXPECT_EQ(PreprocComponentFactory::GetSharedFactory(), held);
  held->CreateComponent("CountingComponent/kept");
  // The temporary shared_ptr is released at the end of the statement, leaving only held.
  EXPECT_NE(PreprocComponentFactory::GetSharedFactory()->GetComponent("kept"), nullptr);
  // The last holder is released here, so the weak slot expires and the next request builds a new,
  // empty factory.
  held.reset();
  std::shared_ptr<PreprocComponentFactory> fresh = PreprocComponentFactory::GetSharedFactory();
  EXPECT_THAT(fresh->GetShortNames(), IsEmpty());
}

TEST(ComponentFactoryTest, SingletonIsOneInstance) {
  EXPECT_EQ(PreprocComponentFactory::GetSingletonFactory(),
            PreprocComponentFactory::GetSingletonFactory());
}

TEST(ComponentFactoryDeathTest, DyingFormsStopTheProcess) {
  PreprocComponentFactory factory;
  factory.CreateComponent("CountingComponent/x");
  EXPECT_DEATH(factory.CreateComponent("Missing/m"), "Failed to create nlp::PreprocComponent");
  // EXPECT_DEATH matches a regular expression, so the parentheses and brackets of the short-name
  // listing are escaped.
  EXPECT_DEATH(factory.GetComponentOrDie("nope"),
               "Unable to get nlp::PreprocComponent for spec: 'nope' Existing short names: "
               "'GetShortNames\\(\\) = \\[x\\]'.");
}

}  // namespace
}  // namespace nlp

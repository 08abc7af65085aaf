/*
 * Tests the factory layer with five test components registered in the group
 * nlp_test::TestComponent and a factory whose suffix is "TestComponent". It covers spec parsing,
 * the four-candidate type matching and its warning, creation with and without initialisation,
 * concurrent shared creation, key sensitivity to option order, and release down to deletion. The
 * shared tests rely on process-wide state, so each one uses its own registered type or its own
 * options.
 */
#include "nlp/common/internal/nlp_component_factory.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/synchronization/barrier.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/common/internal/test_component.h"
#include "testing/scoped_log_collector.h"

namespace nlp_test {

// Registered names for type matching with the suffix "TestComponent".
class ExactName : public TestComponent {};
// Found only through the suffix ("Word"), or through the first-letter upper case candidate
// ("word").
class WordTestComponent : public TestComponent {};
// Reachable only through the candidate that upper-cases the whole type before adding the suffix,
// as with "abc".
class ABCTestComponent : public TestComponent {};
// Used only by the concurrency test, so its shared entry starts empty.
class SharedTestComponent : public TestComponent {};
// Used only by the release test, so counts from other tests do not disturb it.
class ReleasedTestComponent : public TestComponent {};

// Registration happens during static initialisation, before any test runs its lookups.
REGISTER_NLP_COMPONENT(nlp_test::TestComponent, ExactName);
REGISTER_NLP_COMPONENT(nlp_test::TestComponent, WordTestComponent);
REGISTER_NLP_COMPONENT(nlp_test::TestComponent, ABCTestComponent);
REGISTER_NLP_COMPONENT(nlp_test::TestComponent, SharedTestComponent);
REGISTER_NLP_COMPONENT(nlp_test::TestComponent, ReleasedTestComponent);

namespace {

using ::nlp::NLPComponentFactoryImpl;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class TestFactory : public nlp::NLPComponentFactory<TestComponent> {
 public:
  // The suffix that the second, third and fourth candidates append.
  TestFactory() : nlp::NLPComponentFactory<TestComponent>("TestComponent") {}
};

TEST(NLPComponentFactoryTest, ParseSpec) {
  std::string type, options;
  EXPECT_TRUE(NLPComponentFactoryImpl::ParseSpec("T", &type, &options));
  EXPECT_EQ(type, "T");
  EXPECT_EQ(options, "");
  EXPECT_TRUE(NLPComponentFactoryImpl::ParseSpec("T:a=1:b", &type, &options));
  EXPECT_EQ(type, "T");
  EXPECT_EQ(options, "a=1:b");
  // A leading colon leaves the type empty, so parsing fails, yet the options are still filled.
  EXPECT_FALSE(NLPComponentFactoryImpl::ParseSpec(":x", &type, &options));
  EXPECT_EQ(type, "");
  EXPECT_EQ(options, "x");
}

// Each case is found by a different candidate of the four.
TEST(NLPComponentFactoryTest, FindValidTypeTriesFourCandidates) {
  struct Case {
    std::string requested, want;
  };
  TestFactory factory;
  for (const Case& c : std::vector<Case>{
           {"ExactName", "ExactName"},                 // as given
           {"Word", "WordTestComponent"},              // with the suffix
           {"word", "WordTestComponent"},              // first letter upper-cased
           {"abc", "ABCTestComponent"},                // upper-cased, then the suffix
           {"aBc", "ABCTestComponent"},
       }) {
    std::string valid;
    EXPECT_TRUE(factory.FindValidType(c.requested, &valid)) << c.requested;
    EXPECT_EQ(valid, c.want) << c.requested;
  }
  // A null output is allowed and only the match result is returned.
  EXPECT_TRUE(factory.FindValidType("Word", nullptr));
}

TEST(NLPComponentFactoryTest, UnmatchedTypeLogsTheGroupsTypes) {
  TestFactory factory;
  // Matching is case-sensitive and every candidate after the first carries the suffix. So
  // "exactName" never yields the bare "ExactName", and "WORD" never yields "Word" plus the suffix.
  for (const std::string requested : {"WORD", "exactName", "Missing"}) {
    testing_util::ScopedLogCollector log;
    // A sentinel that shows a failed match leaves the output alone.
    std::string valid = "unchanged";
    EXPECT_FALSE(factory.FindValidType(requested, &valid)) << requested;
    EXPECT_EQ(valid, "unchanged");
    const std::vector<std::string> warnings = log.texts(absl::LogSeverity::kWarning);
    ASSERT_EQ(warnings.size(), 1u);
    // The listing shows group-qualified registered names joined by commas.
    EXPECT_THAT(warnings[0],
                HasSubstr("Couldn't match type " + requested +
                          " in group nlp_test::TestComponent (should compile components with "
                          "'alwayslink = 1'). Available types: "
                          "nlp_test::TestComponent::ABCTestComponent,"));
  }
}

TEST(NLPComponentFactoryTest, CreateInitialisesAndCreateNoInitializeDoesNot) {
  TestFactory factory;
  std::string valid;
  // Everything after the first colon, "a=1:b", goes to Initialize.
  std::unique_ptr<TestComponent> created(factory.Create("word:a=1:b", &valid));
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(valid, "WordTestComponent");
  EXPECT_EQ(created->initialize_calls, 1);
  EXPECT_EQ(created->initialized_options, "a=1:b");

  // The same type found through a different candidate, with no Initialize call.
  std::unique_ptr<TestComponent> bare(factory.CreateNoInitialize("Word"));
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->initialize_calls, 0);

  // An empty type is rejected before any matching or creation.
  EXPECT_EQ(factory.Create(":a=1"), nullptr);
  EXPECT_EQ(factory.Create("Missing", "a=1"), nullptr);

  // The status base applies the same four candidates with its own suffix.
  nlp::NLPComponentFactoryWithStatus<TestComponent> with_status("TestComponent");
  std::unique_ptr<TestComponent> from_status(with_status.CreateNoInitialize("abc"));
  EXPECT_NE(dynamic_cast<ABCTestComponent*>(from_status.get()), nullptr);
  EXPECT_EQ(with_status.CreateNoInitialize("Missing"), nullptr);
}

TEST(NLPComponentFactoryTest, ConcurrentCreateSharedMakesAndInitialisesOneInstance) {
  TestFactory factory;
  constexpr int kThreads = 8;
  const int constructed_before = TestComponent::constructed.load();
  std::vector<TestComponent*> results(kThreads);
  // The barrier releases all eight threads together so that their CreateShared calls contend for
  // the lock.
  absl::Barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.Block();
      results[i] = factory.CreateShared("Shared:x=1:y=2");
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(results[0], nullptr);
  for (TestComponent* result : results) EXPECT_EQ(result, results[0]);
  EXPECT_EQ(results[0]->initialize_calls, 1);
  EXPECT_EQ(results[0]->initialized_options, "x=1:y=2");
  // The construction counter shows that only one instance was built, not one per thread later
  // thrown away.
  EXPECT_EQ(TestComponent::constructed.load() - constructed_before, 1);

  std::string valid;
  // The key uses the matched type, so the full registered name reaches the instance that "Shared"
  // made.
  EXPECT_EQ(factory.CreateShared("SharedTestComponent", "x=1:y=2", &valid), results[0]);
  EXPECT_EQ(valid, "SharedTestComponent");
  // The same options in another order form another key, so another instance is created and
  // initialised.
  TestComponent* reordered = factory.CreateShared("Shared", "y=2:x=1");
  EXPECT_NE(reordered, results[0]);
  EXPECT_EQ(reordered->initialize_calls, 1);
}

TEST(NLPComponentFactoryTest, CreateSharedOfAnUnknownTypeStoresNothing) {
  TestFactory factory;
  EXPECT_EQ(factory.CreateShared("Missing", ""), nullptr);
  EXPECT_EQ(factory.CreateShared(":x"), nullptr);
  // Held because CreateSharedNoInitializeImpl asserts that its caller holds the lock.
  absl::MutexLock lock(NLPComponentFactoryImpl::create_shared_lock());
  // Preset to true to show that a failed creation clears it.
  bool is_new = true;
  EXPECT_EQ(NLPComponentFactoryImpl::CreateSharedNoInitializeImpl("nlp_test::TestComponent",
                                                                  "Missing", "", &is_new),
            nullptr);
  EXPECT_FALSE(is_new);
}

TEST(NLPComponentFactoryTest, ReleaseSharedDeletesAtTheLastRelease) {
  TestFactory factory;
  // Two requests for one key give one instance with a count of 2.
  TestComponent* first = factory.CreateShared("Released", "k=v");
  TestComponent* second = factory.CreateShared("Released", "k=v");
  ASSERT_EQ(first, second);

  testing_util::ScopedLogCollector log;
  // The first release only lowers the count to 1, so nothing is deleted or logged.
  EXPECT_TRUE(NLPComponentFactoryImpl::ReleaseSharedImpl(first));
  EXPECT_THAT(log.texts(absl::LogSeverity::kInfo), ::testing::IsEmpty());
  EXPECT_TRUE(NLPComponentFactoryImpl::ReleaseSharedImpl(first));
  EXPECT_THAT(log.texts(absl::LogSeverity::kInfo),
              ElementsAre("Delete shared component "
                          "nlp_test::TestComponent::ReleasedTestComponent:k=v"));

  // Released for good: a non-shared pointer is refused, and a new request makes a new instance.
  TestComponent* again = factory.CreateShared("Released", "k=v");
  ASSERT_NE(again, nullptr);
  // The key left both maps at deletion, so this request builds a new instance and initialises it
  // once.
  EXPECT_EQ(again->initialize_calls, 1);
  std::unique_ptr<TestComponent> unshared(factory.Create("Released"));
  // A pointer from non-shared creation is not in the count map, so it is refused with an ERROR and
  // the unique_ptr still owns it.
  EXPECT_FALSE(NLPComponentFactoryImpl::ReleaseSharedImpl(unshared.get()));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Trying to delete non-shared component"));
}

TEST(NLPComponentFactoryTest, FullName) {
  EXPECT_EQ(NLPComponentFactoryImpl::FullName("g", "T", "a:b"), "g::T:a:b");
}

TEST(NLPComponentFactoryDeathTest, MissingOutputsDie) {
  std::string text;
  // Each failing CHECK prints its condition text, which the death test matches.
  EXPECT_DEATH(NLPComponentFactoryImpl::ParseSpec("T", nullptr, &text), "type != nullptr");
  EXPECT_DEATH(NLPComponentFactoryImpl::ParseSpec("T", &text, nullptr), "options != nullptr");
}

}  // namespace
}  // namespace nlp_test

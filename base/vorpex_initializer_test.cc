/*
 * Tests the registry of start-up initialisers through separate types ("order_test",
 * "dependency_test", "module", "cycle_test", "ghost_test"), so each test's registrations stay
 * apart: name order and once-only running, dependencies first, the running-module query, and
 * faults that end the process, checked as death tests. Every static object here registers while
 * static constructors run, before any test starts; each test only triggers the runs.
 */
#include "base/vorpex_initializer.h"

#include <set>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using base::internal::LiteralTag;

// Built on first use and never destroyed, so it exists whenever an initialiser appends to it and
// outlives other statics at exit.
std::vector<std::string>& RunOrder() {
  static auto* order = new std::vector<std::string>();
  return *order;
}

// Names registered as b, a, ab run as a, ab, b; an upper-case initial sorts first.
void RunB() { RunOrder().push_back("b"); }
void RunA() { RunOrder().push_back("a"); }
void RunAb() { RunOrder().push_back("ab"); }
void RunZ() { RunOrder().push_back("Z"); }
// Registration order differs from the expected run order: 'Z' (0x5A) is below 'a' (0x61)
// byte-wise, and "a" sorts before "ab" as its prefix.
VorpexInitializer order_b(LiteralTag(), "order_test", "b", RunB);
VorpexInitializer order_a(LiteralTag(), "order_test", "a", RunA);
VorpexInitializer order_ab(LiteralTag(), "order_test", "ab", RunAb);
VorpexInitializer order_z(LiteralTag(), "order_test", "Z", RunZ);

TEST(VorpexInitializerTest, RunsInBytewiseNameOrderOnce) {
  VorpexInitializer::RunInitializers(LiteralTag(), "order_test");
  // The second call finds all four done, so the list stays four entries long.
  VorpexInitializer::RunInitializers(LiteralTag(), "order_test");
  EXPECT_THAT(RunOrder(), testing::ElementsAre("Z", "a", "ab", "b"));
}

// "second" depends on "third": dependencies run first even when they sort later.
std::vector<std::string> dependency_order;
void RunFirst() { dependency_order.push_back("first"); }
void RunSecond() { dependency_order.push_back("second"); }
void RunThird() { dependency_order.push_back("third"); }
// Declared ahead so the registerer below can take dep_third's address before dep_third is
// constructed.
extern VorpexInitializer dep_third;
VorpexInitializer dep_first(LiteralTag(), "dependency_test", "first", RunFirst);
VorpexInitializer dep_second(LiteralTag(), "dependency_test", "second", RunSecond);
const VorpexInitializer::DependencyRegisterer second_after_third(
    LiteralTag(), "dependency_test", "second", &dep_second,
    VorpexInitializer::Dependency("third", &dep_third));
VorpexInitializer dep_third(LiteralTag(), "dependency_test", "third", RunThird);

TEST(VorpexInitializerTest, DependenciesRunFirstAndRequireRunsOnlyWhatIsNeeded) {
  // Running "second" pulls in "third" first although "third" sorts later, and leaves "first"
  // unrun.
  dep_second.Require();
  EXPECT_THAT(dependency_order, testing::ElementsAre("third", "second"));
  EXPECT_FALSE(dep_first.done());
  // Only "first" still needs to run; the other two are done.
  VorpexInitializer::RunInitializers(LiteralTag(), "dependency_test");
  EXPECT_THAT(dependency_order, testing::ElementsAre("third", "second", "first"));
  dep_second.Require();
  EXPECT_EQ(dependency_order.size(), 3u);
}

// Passing means the call returned without dying.
TEST(VorpexInitializerTest, UnknownTypeDoesNothing) {
  VorpexInitializer::RunInitializers(LiteralTag(), "nobody_registered_this");
}

// Module names seen while a module function runs.
std::set<absl::string_view> seen_while_running;
// Defines vorpex_init_module_initializer_test_outer and the "module" object
// vorpex_initializer_module_initializer_test_outer.
REGISTER_MODULE_INITIALIZER(initializer_test_outer,
                            VorpexInitializerGetModuleRunning(&seen_while_running));

TEST(VorpexInitializerTest, ModuleRunningListsTheRunningFunction) {
  vorpex_initializer_module_initializer_test_outer.Require();
  EXPECT_THAT(seen_while_running, testing::Contains("initializer_test_outer"));
  // Seeded with "stale" to show the call replaces the set; once the function has returned, no
  // module is running.
  std::set<absl::string_view> after = {"stale"};
  VorpexInitializerGetModuleRunning(&after);
  EXPECT_TRUE(after.empty());
}

// A declares B, B declares A.
void Nothing() {}
extern VorpexInitializer cycle_b;
VorpexInitializer cycle_a(LiteralTag(), "cycle_test", "A", Nothing);
VorpexInitializer cycle_b(LiteralTag(), "cycle_test", "B", Nothing);
// A needs B and B needs A, so Require on A reaches A again while it is still active.
const VorpexInitializer::DependencyRegisterer a_needs_b(LiteralTag(), "cycle_test", "A", &cycle_a,
                                                        VorpexInitializer::Dependency("B",
                                                                                      &cycle_b));
const VorpexInitializer::DependencyRegisterer b_needs_a(LiteralTag(), "cycle_test", "B", &cycle_b,
                                                        VorpexInitializer::Dependency("A",
                                                                                      &cycle_a));

TEST(VorpexInitializerDeathTest, CycleDies) {
  EXPECT_DEATH(cycle_a.Require(), "Cycle involving initializer 'A'of type cycle_test");
}

// The twin reuses the name "a" of order_a, which is already registered; it is built only inside
// the death test's child process.
TEST(VorpexInitializerDeathTest, SecondObjectOfOneNameDies) {
  EXPECT_DEATH(
      { VorpexInitializer twin(LiteralTag(), "order_test", "a", Nothing); },
      "There is more than one initializer with name 'a'");
}

// Declares a dependency on a name whose object is never constructed: zeroed static storage stands
// for an object whose constructor has not run.
alignas(VorpexInitializer) unsigned char ghost_storage[sizeof(VorpexInitializer)];
VorpexInitializer needs_ghost(LiteralTag(), "ghost_test", "needs_ghost", Nothing);
const VorpexInitializer::DependencyRegisterer ghost_dependency(
    LiteralTag(), "ghost_test", "needs_ghost", &needs_ghost,
    VorpexInitializer::Dependency("ghost", reinterpret_cast<VorpexInitializer*>(ghost_storage)));

// needs_ghost's dependency points at storage whose constructor never ran, so running it ends the
// process.
TEST(VorpexInitializerDeathTest, UnconstructedDependencyDies) {
  EXPECT_DEATH(needs_ghost.Require(),
               "Wow! We've managed to attempt to run initializer 'ghost' of type ghost_test");
}

TEST(VorpexInitializerTest, RepeatedDependencyAndLateRegistrationAreLogged) {
  // Makes sure some "order_test" initialisers have executed, so that the registration of "late"
  // below counts as late.
  VorpexInitializer::RunInitializers(LiteralTag(), "order_test");
  testing::internal::CaptureStderr();
  // The same pair that second_after_third already declared.
  VorpexInitializer::DependencyRegisterer repeat(
      LiteralTag(), "dependency_test", "second", &dep_second,
      VorpexInitializer::Dependency("third", &dep_third));
  // Static, so the registered object outlives this test.
  static VorpexInitializer late(LiteralTag(), "order_test", "late", Nothing);
  std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_THAT(logged, testing::HasSubstr(
                          "Repeated dependency declaration to run 'third' before 'second'"));
  EXPECT_THAT(logged, testing::HasSubstr("Registering initializer 'late' too late: some "
                                         "initializers of type 'order_test' have executed"));
  // A late registration still runs on the next request.
  VorpexInitializer::RunInitializers(LiteralTag(), "order_test");
  EXPECT_TRUE(late.done());
}

}  // namespace

/*
 * Registers test components at load time, two in the TestComponent group and three in a group
 * declared as "nlp_test::Listed". It checks the registry through both the typed front and the raw
 * Impl calls: a new instance on each creation, byte-exact keys, sorted listing, duplicate handling
 * and the fatal paths. The registry is process-wide, so keys that tests add at run time, such as
 * DuplicateTestComponent and "nlp_test::Test::Only", stay in the table for the tests that follow.
 */
#include "nlp/common/internal/nlp_component_registrar.h"

#include <memory>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/common/internal/test_component.h"
#include "nlp/common/public/nlp_component_registrar.h"
#include "testing/scoped_log_collector.h"

namespace nlp_test {

class AlphaTestComponent : public TestComponent {};
class BetaTestComponent : public TestComponent {};

REGISTER_NLP_COMPONENT(nlp_test::TestComponent, AlphaTestComponent);
REGISTER_NLP_COMPONENT(nlp_test::TestComponent, BetaTestComponent);

// A group of its own, so that its list is exactly what this file registers.
class ListedComponent : public RegistrableNLPComponent {};
class Zeta : public ListedComponent {};
class Alphabet : public ListedComponent {};
class Alpha : public ListedComponent {};

}  // namespace nlp_test

// The group name differs from the class name, and every key the tests expect for these classes
// starts with "nlp_test::Listed::".
DEFINE_NLP_COMPONENT_REGISTRAR_GROUP(nlp_test::ListedComponent, "nlp_test::Listed");

namespace nlp_test {

// These are registered out of byte order. The listing test expects Alpha, Alphabet, Zeta, because
// a key that is a prefix of another sorts first.
REGISTER_NLP_COMPONENT(nlp_test::ListedComponent, Zeta);
REGISTER_NLP_COMPONENT(nlp_test::ListedComponent, Alphabet);
REGISTER_NLP_COMPONENT(nlp_test::ListedComponent, Alpha);

// An interface whose group is never declared.
class UndeclaredGroup : public RegistrableNLPComponent {};

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Registrar = NLPComponentRegistrar<TestComponent>;

// The raw group name passed to the Impl calls. The duplicate test expects it in the error log, and
// it reaches the same entries as the typed Registrar.
constexpr char kGroup[] = "nlp_test::TestComponent";

TEST(NLPComponentRegistrarTest, CreatesANewInstanceOnEachCall) {
  std::unique_ptr<TestComponent> first(Registrar::TryCreateByName("AlphaTestComponent"));
  std::unique_ptr<TestComponent> second(Registrar::TryCreateByName("AlphaTestComponent"));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Distinct pointers show that the creator runs on each request rather than handing back one
  // stored object.
  EXPECT_NE(first.get(), second.get());
  EXPECT_NE(dynamic_cast<AlphaTestComponent*>(first.get()), nullptr);
  EXPECT_TRUE(NLPComponentRegistrarImpl::IsValidName(kGroup, "BetaTestComponent"));
}

TEST(NLPComponentRegistrarTest, KeysAreExact) {
  // Each look-up differs from a registered key only by case, a trailing space, a shorter group, or
  // a separator moved into the type name, and each one finds nothing.
  EXPECT_EQ(Registrar::TryCreateByName("alphatestcomponent"), nullptr);
  EXPECT_EQ(Registrar::TryCreateByName("AlphaTestComponent "), nullptr);
  EXPECT_FALSE(NLPComponentRegistrarImpl::IsValidName("nlp_test::Test", "AlphaTestComponent"));
  EXPECT_EQ(NLPComponentRegistrarImpl::TryCreateByName("nlp_test", "TestComponent::Alpha"),
            nullptr);
}

TEST(NLPComponentRegistrarTest, RegistrationInAnUnreferencedFileArrives) {
  std::unique_ptr<TestComponent> component(
      Registrar::TryCreateByName("UnreferencedTestComponent"));
  EXPECT_NE(component, nullptr);
}

TEST(NLPComponentRegistrarTest, ListsWholeKeysOfOneGroupInByteOrder) {
  EXPECT_THAT(NLPComponentRegistrar<ListedComponent>::ListComponents(),
              ElementsAre("nlp_test::Listed::Alpha", "nlp_test::Listed::Alphabet",
                          "nlp_test::Listed::Zeta"));
  // The table is not empty at this point, so an unknown group gives an empty list and null instead
  // of tripping the fatal empty-table check.
  EXPECT_THAT(NLPComponentRegistrarImpl::ListComponents("nlp::ComponentClient"), IsEmpty());
  EXPECT_EQ(NLPComponentRegistrarImpl::TryCreateByName("nlp::ComponentClient", "Any"), nullptr);
}

// The two creators build different classes, so a dynamic_cast on the result shows which
// registration is in effect.
RegistrableNLPComponent* CreateFirstDuplicate() { return new AlphaTestComponent; }
RegistrableNLPComponent* CreateSecondDuplicate() { return new BetaTestComponent; }

TEST(NLPComponentRegistrarTest, DuplicateLogsOnceAndTheLastRegistrationWins) {
  testing_util::ScopedLogCollector log;
  NLPComponentRegistrarImpl::RegisterComponent(kGroup, "DuplicateTestComponent",
                                               &CreateFirstDuplicate);
  NLPComponentRegistrarImpl::RegisterComponent(kGroup, "DuplicateTestComponent",
                                               &CreateSecondDuplicate);
  // Only the second call meets an existing key, so exactly one ERROR line is expected.
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Duplicate NLPComponent 'DuplicateTestComponent' with group name "
                          "'nlp_test::TestComponent'."));
  std::unique_ptr<TestComponent> component(Registrar::TryCreateByName("DuplicateTestComponent"));
  EXPECT_NE(dynamic_cast<BetaTestComponent*>(component.get()), nullptr);
}

TEST(NLPComponentRegistrarTest, GroupThatIsAPrefixListsNothingOfTheLongerGroup) {
  // Adds a group that is a byte prefix of "nlp_test::TestComponent"; its list holds only its own
  // key. Any creator serves here, since nothing is created.
  NLPComponentRegistrarImpl::RegisterComponent("nlp_test::Test", "Only",
                                               &CreateFirstDuplicate);
  EXPECT_THAT(NLPComponentRegistrarImpl::ListComponents("nlp_test::Test"),
              ElementsAre("nlp_test::Test::Only"));
}

TEST(NLPComponentRegistrarDeathTest, CreateByNameOfAnUnknownTypeDies) {
  // The message names the Listed group's keys in byte order, the order in which ListComponents
  // returns them.
  EXPECT_DEATH(NLPComponentRegistrarImpl::CreateByName("nlp_test::Listed", "Missing"),
               "Failed to create nlp_test::Listed of type Missing; registered "
               "nlp_test::Listed members are: nlp_test::Listed::Alpha, "
               "nlp_test::Listed::Alphabet, nlp_test::Listed::Zeta");
}

TEST(NLPComponentRegistrarDeathTest, UndeclaredGroupDies) {
  // A group without DEFINE_NLP_COMPONENT_REGISTRAR_GROUP has a null kGroupName. Both creation and
  // listing through the typed front then stop the process with a hint, and creation also names the
  // requested type.
  EXPECT_EQ(NLPComponentRegistrar<UndeclaredGroup>::kGroupName, nullptr);
  EXPECT_DEATH(NLPComponentRegistrar<UndeclaredGroup>::TryCreateByName("X"),
               "Did you forget to include DEFINE_NLP_COMPONENT_REGISTRAR_GROUP\\(\\)\\? "
               "component:X");
  EXPECT_DEATH(NLPComponentRegistrar<UndeclaredGroup>::ListComponents(),
               "Did you forget to include DEFINE_NLP_COMPONENT_REGISTRAR_GROUP\\(\\)\\?");
}

}  // namespace
}  // namespace nlp_test

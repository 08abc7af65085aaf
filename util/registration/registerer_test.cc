/*
 * Tests the registries at two layers. The typed Widget registerer is fed by static registrations
 * here and in a file nothing references. Bare Registry and AliasRegistry objects are driven
 * directly. Registries made in tests are allocated and never freed, since the process-wide list
 * keeps a pointer to each. Death tests match the exact conflict and missing-name messages.
 */
#include "util/registration/registerer.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/registration/registerer_test_base.h"

namespace {

using registration_test::Widget;
using registration_test::WidgetRegisterer;
using util_registration::internal::AliasRegistry;
using util_registration::internal::Registry;

class SmallWidget : public Widget {
 public:
  explicit SmallWidget(int size) : Widget(size) {}
};

// Runs during static initialisation, so the name is present before any test starts; the token
// itself carries nothing.
const auto kSmallToken = util_registration::internal::RegisterStatically<WidgetRegisterer>(
    "SmallWidget", __FILE__, util_registration::ClassRegisterer<Widget, int>::Create<SmallWidget>);

TEST(RegistererTest, CreatesByName) {
  ASSERT_TRUE(WidgetRegisterer::Contains("SmallWidget"));
  std::unique_ptr<Widget> widget(WidgetRegisterer::CreateByNameOrDie("SmallWidget", 3));
  EXPECT_EQ(widget->size(), 3);
}

TEST(RegistererTest, RegistrationInAnUnreferencedFileArrives) {
  ASSERT_TRUE(WidgetRegisterer::Contains("UnreferencedWidget"));
  std::unique_ptr<Widget> widget(WidgetRegisterer::CreateByNameOrDie("UnreferencedWidget", 2));
  // UnreferencedWidget multiplies the size by 10, so 2 gives 20, which shows that its own creator
  // ran.
  EXPECT_EQ(widget->size(), 20);
}

TEST(RegistererTest, RepeatFromTheSameFileKeepsTheFirstCreator) {
  Registry& registry = *new Registry();  // registries are never destroyed
  int first = 0, second = 0;
  EXPECT_TRUE(registry.Insert("name", &first, "dir/x.cc"));
  // "dir/./x.cc" cleans to "dir/x.cc", so this counts as the same file: the call returns false
  // without dying, and the first object and cleaned path remain.
  EXPECT_FALSE(registry.Insert("name", &second, "dir/./x.cc"));
  EXPECT_EQ(registry.Lookup("name").object, &first);
  EXPECT_EQ(registry.Lookup("name").filename, "dir/x.cc");

  // Through the typed layer: the second creator is dropped.
  util_registration::internal::RegisterStatically<WidgetRegisterer>(
      "SmallWidget", __FILE__, [](int) -> Widget* { return new Widget(-1); });
  // The -1 lambda was dropped, so the original SmallWidget creator answers with the 5 passed in.
  std::unique_ptr<Widget> widget(WidgetRegisterer::CreateByNameOrDie("SmallWidget", 5));
  EXPECT_EQ(widget->size(), 5);
}

TEST(RegistererDeathTest, SameNameFromAnotherFileDies) {
  Registry& registry = *new Registry();  // registries are never destroyed
  int object = 0;
  registry.Insert("Widget", &object, "a.cc");
  // Same name and same object but a different cleaned path, so Insert stops the process.
  EXPECT_DEATH(registry.Insert("Widget", &object, "b.cc"),
               "Object Widget is defined in different files. Please fix the name conflict.");
}

TEST(RegistererDeathTest, UnregisteredNameDiesButContainsAnswersFalse) {
  EXPECT_FALSE(WidgetRegisterer::Contains("NoSuchWidget"));
  EXPECT_DEATH(WidgetRegisterer::CreateByNameOrDie("NoSuchWidget", 1),
               "Object \"NoSuchWidget\" hasn't been defined; maybe you forgot to link");
}

TEST(RegistryTest, NamesAreSortedBytewiseAndErase) {
  Registry& registry = *new Registry();  // registries are never destroyed
  EXPECT_TRUE(registry.GetNames().empty());
  int objects[3];
  registry.Insert("beta", &objects[0], "f.cc");
  registry.Insert("Alpha", &objects[1], "f.cc");
  registry.Insert("alpha", &objects[2], "f.cc");
  // Byte-wise order puts upper-case 'A' (0x41) before lower-case 'a' (0x61).
  EXPECT_THAT(registry.GetNames(), testing::ElementsAre("Alpha", "alpha", "beta"));
  EXPECT_EQ(registry.Erase("absent"), nullptr);
  EXPECT_EQ(registry.Erase("beta"), &objects[0]);
  EXPECT_FALSE(registry.Contains("beta"));
  EXPECT_THAT(registry.GetNames(), testing::ElementsAre("Alpha", "alpha"));
}

TEST(RegistryTest, GrowthKeepsEarlierObjectsReachable) {
  Registry& registry = *new Registry();  // registries are never destroyed
  std::vector<int> objects(50);
  for (int i = 0; i < 50; ++i) {
    registry.Insert("n" + std::to_string(i), &objects[i], "f.cc");
    for (int j = 0; j <= i; ++j) {
      // Every earlier name is rechecked after each insert, which catches an entry lost when the
      // table grows.
      ASSERT_EQ(registry.Lookup("n" + std::to_string(j)).object, &objects[j]);
    }
  }
}

TEST(RegistryTest, EveryRegistryIsListedNewestFirst) {
  Registry& older = *new Registry();  // registries are never destroyed
  Registry& newer = *new Registry();  // registries are never destroyed
  std::vector<const Registry*> all = Registry::GetAllRegistries();
  ASSERT_GE(all.size(), 2u);
  // ASSERT_GE allows for other registries; the two most recent are these two, newest first.
  EXPECT_EQ(all[0], &newer);
  EXPECT_EQ(all[1], &older);
}

TEST(AliasRegistryTest, InsertLookupAndList) {
  AliasRegistry aliases;
  aliases.Insert("short", "LongName", "dir/x.cc");
  // A repeat with an equivalent path and the same name is ignored, and a second alias for an
  // existing name is allowed.
  aliases.Insert("short", "LongName", "dir/./x.cc");
  aliases.Insert("Other", "LongName", "dir/x.cc");
  EXPECT_TRUE(aliases.Contains("short"));
  EXPECT_FALSE(aliases.Contains("missing"));
  EXPECT_EQ(aliases.Lookup("short"), "LongName");
  // The stale entry shows that GetAliases replaces the vector's contents rather than appending.
  std::vector<std::string> listed = {"stale"};
  aliases.GetAliases(&listed);
  EXPECT_THAT(listed, testing::ElementsAre("Other", "short"));
}

TEST(AliasRegistryDeathTest, ConflictsDie) {
  AliasRegistry aliases;
  aliases.Insert("a", "Name", "x.cc");
  EXPECT_DEATH(aliases.Insert("a", "Other", "x.cc"),
               "Alias a was defined for two different names. Please fix the alias conflict.");
  EXPECT_DEATH(aliases.Insert("a", "Other", "y.cc"),
               "Alias a is defined in two different files. Please fix the alias conflict.");
  EXPECT_DEATH(aliases.Lookup("b"), "Alias b hasn't been defined");
  // A failing CHECK(aliases) reports the expression text, which contains "aliases".
  EXPECT_DEATH(aliases.GetAliases(nullptr), "aliases");
}

}  // namespace

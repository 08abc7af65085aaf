/*
 * Tests the factory registry on a small Widget hierarchy. A class registered through
 * RegistererWrapper and a plain function registered directly are both created by alias, and
 * destroying the registrations frees their name and alias for reuse. Each refused case runs in its
 * own EXPECT_DEATH block, so the registrations it makes end with the child process and cannot
 * clash with later cases.
 */
#include "nlp/varok/base/registerer.h"

#include <memory>
#include <string>

#include "gtest/gtest.h"

namespace varok {
namespace base {
namespace {

struct Widget {
  explicit Widget(std::string spec) : spec(std::move(spec)) {}
  virtual ~Widget() = default;
  std::string spec;
};

struct FancyWidget : Widget {
  // The "fancy " prefix shows which factory built an object.
  explicit FancyWidget(std::string spec) : Widget("fancy " + spec) {}
};

using WidgetRegisterer = FactoryRegisterer<Widget, int, std::string>;

Widget* MakePlain(std::string spec) { return new Widget(spec); }

TEST(RegistererTest, CreatesByAliasAndUnregisters) {
  {
    // The wrapper registers FancyWidget's constructor; both registrations end with this block.
    RegistererWrapper<WidgetRegisterer, FancyWidget> fancy("FancyWidget", "FANCY", __FILE__, 1);
    WidgetRegisterer plain("PlainWidget", "PLAIN", __FILE__, 0, &MakePlain);
    std::unique_ptr<Widget> made(WidgetRegisterer::CreateByAlias("FANCY", "x"));
    EXPECT_EQ(made->spec, "fancy x");
    made.reset(WidgetRegisterer::CreateByAlias("PLAIN", "y"));
    EXPECT_EQ(made->spec, "y");
  }
  // Both registrations are gone: the names and aliases can be taken again.
  WidgetRegisterer again("FancyWidget", "FANCY", __FILE__, 0, &MakePlain);
  // Spec "z" comes back without the prefix, so "FANCY" now resolves to MakePlain rather than
  // FancyWidget.
  std::unique_ptr<Widget> made(WidgetRegisterer::CreateByAlias("FANCY", "z"));
  EXPECT_EQ(made->spec, "z");
}

TEST(RegistererDeathTest, DuplicatesAndUnknownAliasesDie) {
  // The second name insertion fails, so the alias insertion is never reached.
  EXPECT_DEATH(
      {
        WidgetRegisterer first("Twice", "TWICE_A", __FILE__, 0, &MakePlain);
        WidgetRegisterer second("Twice", "TWICE_B", __FILE__, 0, &MakePlain);
      },
      "Object Twice is defined in multiple files\\.");
  // The name "Two" is new, so this failure comes from the alias map.
  EXPECT_DEATH(
      {
        WidgetRegisterer first("One", "SHARED", __FILE__, 0, &MakePlain);
        WidgetRegisterer second("Two", "SHARED", __FILE__, 0, &MakePlain);
      },
      "Alias SHARED registered twice\\.");
  EXPECT_DEATH(WidgetRegisterer::CreateByAlias("Nobody", ""), "Undefined alias \"Nobody\"");
  // A null function pointer registers an empty std::function, which is refused only when used to
  // create.
  EXPECT_DEATH(
      {
        WidgetRegisterer empty("Empty", "EMPTY", __FILE__, 0, nullptr);
        WidgetRegisterer::CreateByAlias("EMPTY", "");
      },
      "Empty factory");
  // The inner block destroys the registration, taking its alias with it.
  EXPECT_DEATH(
      {
        { WidgetRegisterer gone("Gone", "GONE", __FILE__, 0, &MakePlain); }
        WidgetRegisterer::CreateByAlias("GONE", "");
      },
      "Undefined alias \"GONE\"");
}

}  // namespace
}  // namespace base
}  // namespace varok

/*
 * Tests TextToTokens, Token, the base component and the factory. Two test components are
 * registered: one counts Initialize calls, the other overrides nothing. Together they drive the
 * factory through creation, reuse of one spec, lookup, clearing and failure. Death tests check
 * that the names need a spec and that the default Tokenize stops. Other tests assert that the rule
 * components are registered in the group.
 */
#include "nlp/preproc/upp2/universal_preproc_component.h"

#include <list>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/preproc/upp2/universal_preproc_component_factory.h"

namespace nlp {
namespace universal_preprocessor {

// Counts its Initialize calls; "fail=1" makes Initialize fail.
class CountingTestComponent : public UniversalPreprocComponent {
 public:
  absl::Status Initialize(absl::string_view options) override {
    ++initialize_calls;
    // Only the exact option string "fail=1" is refused; any other string, such as "x=1", succeeds.
    if (options == "fail=1") return absl::InvalidArgumentError("refused");
    return absl::OkStatus();
  }
  int initialize_calls = 0;
};
REGISTER_NLP_COMPONENT(UniversalPreprocComponent, CountingTestComponent);

// Overrides nothing.
class BareTestComponent : public UniversalPreprocComponent {};
REGISTER_NLP_COMPONENT(UniversalPreprocComponent, BareTestComponent);

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(TextToTokensTest, CutsAtSpacesOnly) {
  std::vector<Token> tokens;
  // Trace: the pieces are "ab" and "c"; each gets begin 0 and end equal to its byte length, 2 and
  // 1.
  TextToTokens("  ab  c ", &tokens);
  EXPECT_THAT(tokens, ElementsAre(Token("ab", false, 0, 2), Token("c", false, 0, 1)));

  tokens = {Token("keep")};
  // An empty text and an all-space text add nothing, and the token already present stays.
  TextToTokens("", &tokens);
  TextToTokens("    ", &tokens);
  EXPECT_THAT(tokens, ElementsAre(Token("keep")));

  // Tab and newline are not cut points, so one piece of 4 bytes results.
  TextToTokens("a\tb\n", &tokens);
  EXPECT_THAT(tokens, ElementsAre(Token("keep"), Token("a\tb\n", false, 0, 4)));
}

TEST(TokenTest, ExplicitEndIsKept) {
  // Without an explicit end, the end is begin plus text length, 5 + 3 = 8; a given end of 4 is
  // returned as is.
  EXPECT_EQ(Token("abc", true, 5).GetEnd(), 8);
  EXPECT_EQ(Token("abc", false, 5, 4).GetEnd(), 4);
  const Token empty;
  EXPECT_EQ(empty.text(), "");
  EXPECT_FALSE(empty.is_fixed());
}

TEST(UniversalPreprocComponentDeathTest, NamesNeedTheSpec) {
  CountingTestComponent component;
  // The expected message is the text of the CHECK condition in GetName.
  EXPECT_DEATH(component.GetName(), "spec_ != nullptr");
  EXPECT_DEATH(component.GetShortName(), "spec_ != nullptr");
}

TEST(UniversalPreprocComponentDeathTest, BaseTokenizeStops) {
  UniversalPreprocComponentFactory factory;
  // The bare component keeps the default Tokenize; its registered name appears in the fatal
  // message.
  const UniversalPreprocComponent* bare = factory.CreateComponent("BareTestComponent/bare");
  std::list<Token> tokens = {Token("a")};
  std::vector<Token> new_tokens;
  EXPECT_DEATH(bare->Tokenize(i18n::languages::ENGLISH, tokens, tokens.cbegin(), &new_tokens),
               "You must provide an implementation for component BareTestComponent");
}

TEST(UniversalPreprocComponentFactoryTest, OneSpecGivesOneComponentInitialisedOnce) {
  UniversalPreprocComponentFactory factory;
  UniversalPreprocComponent* first = factory.CreateComponent("CountingTestComponent/count:x=1");
  // The same spec a second time returns the first object, so Initialize runs only once.
  UniversalPreprocComponent* second = factory.CreateComponent("CountingTestComponent/count:x=1");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(static_cast<CountingTestComponent*>(first)->initialize_calls, 1);
  EXPECT_EQ(first->GetName(), "CountingTestComponent");
  EXPECT_EQ(first->GetShortName(), "count");
}

TEST(UniversalPreprocComponentFactoryTest, LookupsBySpecOrShortName) {
  UniversalPreprocComponentFactory factory;
  UniversalPreprocComponent* brackets =
      factory.CreateComponent("UniversalPreprocSymbolSeparator/symbolbrack:set=brackets");
  UniversalPreprocComponent* misc =
      factory.CreateComponent("UniversalPreprocSymbolSeparator/symbolmisc:set=misc");
  EXPECT_NE(brackets, misc);
  EXPECT_EQ(factory.GetComponent("symbolbrack"), brackets);
  EXPECT_EQ(factory.GetComponent("UniversalPreprocSymbolSeparator/symbolbrack:set=brackets"),
            brackets);
  // The type name alone is no lookup key; only the short name or the full spec finds a component.
  EXPECT_EQ(factory.GetComponent("UniversalPreprocSymbolSeparator"), nullptr);
  EXPECT_THAT(factory.GetShortNames(), ElementsAre("symbolbrack", "symbolmisc"));

  // Clear drops every component, so both short names and the name list become empty.
  factory.Clear(nullptr);
  EXPECT_EQ(factory.GetComponent("symbolbrack"), nullptr);
  EXPECT_EQ(factory.GetComponent("symbolmisc"), nullptr);
  EXPECT_TRUE(factory.GetShortNames().empty());
}

TEST(UniversalPreprocComponentFactoryTest, UnregisteredTypeListsTheGroup) {
  UniversalPreprocComponentFactory factory;
  // An unregistered type fails with INVALID_ARGUMENT, and the message lists the registered types
  // of the group.
  const auto created = factory.CreateComponentWithStatus<ComponentWorkerSpec>(
      "NoSuchComponent/none", nullptr);
  ASSERT_EQ(created.status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_THAT(created.status().message(),
              HasSubstr("Failed to create nlp::universal_preprocessor::UniversalPreprocComponent"
                        " with spec 'NoSuchComponent/none' Available components are '"));
  EXPECT_THAT(created.status().message(), HasSubstr("UniversalPreprocAmpersand"));
}

TEST(UniversalPreprocComponentFactoryTest, FailedInitializeKeepsNothing) {
  UniversalPreprocComponentFactory factory;
  // "fail=1" reaches CountingTestComponent::Initialize, which refuses, and nothing is kept under
  // "count".
  const auto created = factory.CreateComponentWithStatus<ComponentWorkerSpec>(
      "CountingTestComponent/count:fail=1", nullptr);
  EXPECT_EQ(created.status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(factory.GetComponent("count"), nullptr);
}

TEST(UniversalPreprocComponentFactoryDeathTest, ShortNameTwiceStops) {
  UniversalPreprocComponentFactory factory;
  factory.CreateComponent("UniversalPreprocIdentity/same");
  // The short name "same" is reused with another type, which stops the process.
  EXPECT_DEATH(factory.CreateComponent("UniversalPreprocAmpersand/same"), "Double insertion of ");
}

TEST(UniversalPreprocComponentFactoryTest, GroupListsTheRuleComponents) {
  const std::vector<std::string> registered =
      NLPComponentRegistrar<UniversalPreprocComponent>::ListComponents();
  for (const char* type :
       {"UniversalPreprocAmpersand", "UniversalPreprocContractions", "UniversalPreprocDates",
        "UniversalPreprocEmoticons", "UniversalPreprocFinalPunct", "UniversalPreprocIdentity",
        "UniversalPreprocLeftOpenings", "UniversalPreprocLongText", "UniversalPreprocNumbers",
        "UniversalPreprocPlaceholder", "UniversalPreprocPunctSequence",
        "UniversalPreprocRightClosings", "UniversalPreprocSymbolSeparator",
        "UniversalPreprocTags", "UniversalPreprocUnits",
        "UniversalPreprocUPP1HyphenSplitter"}) {
    // HasSubstr accepts list entries that hold the type name with more text around it.
    EXPECT_THAT(registered, testing::Contains(HasSubstr(type)));
  }
}

TEST(UniversalPreprocComponentFactoryTest, SharedFactoryLivesWhileHeld) {
  auto shared = UniversalPreprocComponentFactory::GetSharedFactory();
  // While `shared` is held, each call returns that same factory.
  EXPECT_EQ(UniversalPreprocComponentFactory::GetSharedFactory(), shared);
  EXPECT_EQ(UniversalPreprocComponentFactory::GetSingletonFactory(),
            UniversalPreprocComponentFactory::GetSingletonFactory());
}

}  // namespace
}  // namespace universal_preprocessor
}  // namespace nlp

/*
 * Exercises NMTRapidResponse on rules built in memory. Serialize turns RuleText entries into
 * message bytes, Rules creates the rewriter from them, and each test feeds token lists with a
 * hand-written attention matrix, then checks the rewritten tokens and merged columns. The cases
 * cover phrase matching with and without skip_spaces, normalisation and the threshold boundary.
 * They also cover dropped rules and their warnings, caught by ScopedLogCollector, misshapen
 * matrices, and the DecodeOut and TranslateInstance overloads.
 */
#include "translating/offline/rapid_response/nmt_rapid_response.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/strings/match.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"
#include "translating/offline/rapid_response/rapid_response_rules.pb.h"

namespace translating {
namespace offline {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatEq;
using ::testing::IsEmpty;
using translator::base::TranslateInstance;
using Matrix = std::vector<std::vector<float>>;
using Tokens = std::vector<std::string>;

struct RuleText {
  const char* source;
  const char* bad_target;
  const char* good_target;
  float attention_threshold;
};

// Goes through the real message, so tests load rules the way Create reads them from a file.
std::string Serialize(std::initializer_list<RuleText> rules) {
  NMTRapidResponseRules message;
  for (const RuleText& rule : rules) {
    NMTRapidResponseRule* added = message.add_rules();
    added->set_source(rule.source);
    added->set_bad_target(rule.bad_target);
    added->set_good_target(rule.good_target);
    added->set_attention_threshold(rule.attention_threshold);
  }
  return message.SerializeAsString();
}

std::unique_ptr<NMTRapidResponse> Rules(std::initializer_list<RuleText> rules,
                                        bool skip_spaces = true) {
  auto created = NMTRapidResponse::Create(Serialize(rules), skip_spaces);
  CHECK(created.ok()) << created.status();
  return *std::move(created);
}

bool Logged(const testing_util::ScopedLogCollector& log, absl::LogSeverity severity,
            absl::string_view text) {
  for (const auto& line : log.lines()) {
    if (line.severity == severity && absl::StrContains(line.text, text)) return true;
  }
  return false;
}

// Phrases are compared as written with the normalised tokens, so they are given in lowercase. The
// space in the bad target lets it match the two tokens {"york", "nuevo"} when skip_spaces is set.
const RuleText kNewYork = {"new york", "york nuevo", "Nueva York", 0.5f};

// Pins the serialized bytes: a threshold of 0.0f adds nothing after the source field, while -0.0f,
// equal to it as a number, is still written, as 0.5f is.
TEST(NMTRapidResponseRulesTest, ThresholdIsWrittenAsFixed32WhenItsBitsAreNotZero) {
  NMTRapidResponseRule rule;
  rule.set_source("s");
  rule.set_attention_threshold(0.5f);
  EXPECT_EQ(rule.SerializeAsString(), std::string("\x0a\x01s\x25\x00\x00\x00\x3f", 8));
  rule.set_attention_threshold(-0.0f);
  EXPECT_EQ(rule.SerializeAsString(), std::string("\x0a\x01s\x25\x00\x00\x00\x80", 8));
  rule.set_attention_threshold(0.0f);
  EXPECT_EQ(rule.SerializeAsString(), "\x0a\x01s");
}

// Score: (0.3 + 0.4 + 0.8 + 0.3) / 2 = 0.9 over the two source rows and the two bad columns, above
// 0.5. Each row's two columns merge into their mean: (0.3 + 0.4) / 2 = 0.35 and (0.8 + 0.3) / 2 =
// 0.55.
TEST(NMTRapidResponseTest, RewritesAlignedPhraseAndMergesItsColumns) {
  const auto rules = Rules({kNewYork});
  Tokens target = {"york", "nuevo"};
  Matrix align = {{0.3f, 0.4f}, {0.8f, 0.3f}};
  EXPECT_TRUE(rules->ApplyRules(Tokens{"new", "york"}, &target, &align));
  EXPECT_THAT(target, ElementsAre("Nueva York"));
  EXPECT_THAT(align, ElementsAre(ElementsAre(FloatEq(0.35f)), ElementsAre(FloatEq(0.55f))));
}

TEST(NMTRapidResponseTest, SpacesBetweenTokensAreSkippedOnlyWhenAsked) {
  struct Case {
    bool skip_spaces;
    Tokens source, target;
    bool fires;
  };
  // With skip_spaces, an empty token adds nothing and the space of the phrase may fall between
  // tokens, but a space at the start of a token is never skipped, so " new" fails. Without
  // skip_spaces, the space must sit inside a token, as in " york" and " nuevo", and both source
  // and target need it.
  for (const Case& c : std::vector<Case>{{true, {"new", "york"}, {"york", "nuevo"}, true},
                                         {true, {"new", "", "york"}, {"york", "nuevo"}, true},
                                         {true, {" new", "york"}, {"york", "nuevo"}, false},
                                         {false, {"new", "york"}, {"york", " nuevo"}, false},
                                         {false, {"new", " york"}, {"york", " nuevo"}, true},
                                         {false, {"new", " york"}, {"york", "nuevo"}, false}}) {
    const auto rules = Rules({kNewYork}, c.skip_spaces);
    Tokens target = c.target;
    Matrix align(c.source.size(), std::vector<float>(c.target.size(), 1.0f));
    EXPECT_EQ(rules->ApplyRules(c.source, &target, &align), c.fires)
        << "skip_spaces " << c.skip_spaces << ", source '" << absl::StrJoin(c.source, "|")
        << "', target '" << absl::StrJoin(c.target, "|") << "'";
  }
}

TEST(NMTRapidResponseTest, ScoreEqualToThresholdFires) {
  const auto rules = Rules({{"a b", "x", "y", 0.5f}});
  // 0.25 + 0.25 = 0.5 equals the threshold and fires; 0.25 + 0.2 = 0.45 does not. Only the bad
  // target's single column divides the sum, not the two source rows.
  for (const float second : {0.25f, 0.2f}) {
    Tokens target = {"x"};
    Matrix align = {{0.25f}, {second}};
    EXPECT_EQ(rules->ApplyRules(Tokens{"a", "b"}, &target, &align), second == 0.25f)
        << "score " << 0.25f + second;
  }
}

TEST(NMTRapidResponseTest, TokensAreNormalisedForMatching) {
  const auto rules = Rules({{"new york", "york", "NYC", 0.0f}});
  Tokens target = {"YORK"};
  Matrix align = {{0.1f}, {0.1f}};
  // Mixed-case tokens match the lowercase rule, and the rewritten token is the good target as
  // written.
  EXPECT_TRUE(rules->ApplyRules(Tokens{"New", "York"}, &target, &align));
  EXPECT_THAT(target, ElementsAre("NYC"));
}

TEST(NMTRapidResponseTest, InvalidRulesAreDroppedWithWarnings) {
  testing_util::ScopedLogCollector log;
  // Each of the first four breaks one check and logs its warning. A threshold of exactly 1.0 and
  // the negative -2.0 both load, which gives 2.
  const auto rules = Rules({{"", "b", "g", 0.5f},
                            {"s", "", "g", 0.5f},
                            {"s", "b", "", 0.5f},
                            {"s", "b", "g", 1.5f},
                            {"s", "b", "g", 1.0f},
                            {"s", "b", "g", -2.0f}});
  EXPECT_EQ(rules->size(), 2u);
  for (const char* warning :
       {"Rule ignored: source is empty.", "Rule ignored: bad target is empty.",
        "Rule ignored: good target is empty.",
        "Rule ignored: attent threshold is greater than 1.0."}) {
    EXPECT_TRUE(Logged(log, absl::LogSeverity::kWarning, warning)) << warning;
  }
}

TEST(NMTRapidResponseTest, WithoutRulesNothingIsRead) {
  // An empty rule list and a list whose only rule was dropped both return false before the matrix
  // shape is checked.
  const auto none = Rules({});
  const auto all_dropped = Rules({{"s", "b", "g", 1.5f}});
  for (const NMTRapidResponse* rules : {none.get(), all_dropped.get()}) {
    Tokens target = {"b"};
    Matrix misshapen;  // would not fit the source
    EXPECT_FALSE(rules->ApplyRules(Tokens{"s"}, &target, &misshapen));
    EXPECT_THAT(target, ElementsAre("b"));
  }
}

TEST(NMTRapidResponseTest, UnparsableBytesFailCreation) {
  const std::string garbage = "\xff\xff\xff";
  EXPECT_EQ(NMTRapidResponse::Create(garbage, true).status().code(),
            absl::StatusCode::kInvalidArgument);
  testing_util::ScopedLogCollector log;
  const NMTRapidResponse constructed(garbage, true);
  EXPECT_EQ(constructed.size(), 0u);
  EXPECT_TRUE(Logged(log, absl::LogSeverity::kError, "Cannot parse the neural rules"));
}

TEST(NMTRapidResponseTest, ThresholdThatIsNotANumberNeverFires) {
  // NaN is not greater than 1.0, so the rule loads; a full-attention score of 1.0 is not >= NaN,
  // so it never fires.
  const auto rules = Rules({{"a", "x", "y", std::numeric_limits<float>::quiet_NaN()}});
  ASSERT_EQ(rules->size(), 1u);
  Tokens target = {"x"};
  Matrix align = {{1.0f}};
  EXPECT_FALSE(rules->ApplyRules(Tokens{"a"}, &target, &align));
}

TEST(NMTRapidResponseTest, EveryOccurrenceIsJudgedAndRewritten) {
  const auto rules = Rules({kNewYork});
  Tokens target = {"a", "york", "nuevo", "b", "york", "nuevo"};
  // First place, columns 1 and 2: (0.5 + 0.5 + 0.5 + 0.5) / 2 = 1.0 fires, and each row merges to
  // 0.5. The first rewrite shifts the second place to columns 3 and 4, where (0.5 + 0.7 + 0.5 +
  // 0.1) / 2 = 0.9 fires, and the rows merge to 0.6 and 0.3.
  Matrix align = {{0, 0.5f, 0.5f, 0, 0.5f, 0.7f}, {0, 0.5f, 0.5f, 0, 0.5f, 0.1f}};
  EXPECT_TRUE(rules->ApplyRules(Tokens{"new", "york"}, &target, &align));
  EXPECT_THAT(target, ElementsAre("a", "Nueva York", "b", "Nueva York"));
  EXPECT_THAT(align[0], ElementsAre(0, FloatEq(0.5f), 0, FloatEq(0.6f)));
  EXPECT_THAT(align[1], ElementsAre(0, FloatEq(0.5f), 0, FloatEq(0.3f)));

  // A weakly aligned second occurrence stays.
  target = {"york", "nuevo", "york", "nuevo"};
  // The first place scores (0.5 * 4) / 2 = 1.0; the second scores (0.1 * 4) / 2 = 0.2, below 0.5,
  // so it stays.
  align = {{0.5f, 0.5f, 0.1f, 0.1f}, {0.5f, 0.5f, 0.1f, 0.1f}};
  EXPECT_TRUE(rules->ApplyRules(Tokens{"new", "york"}, &target, &align));
  EXPECT_THAT(target, ElementsAre("Nueva York", "york", "nuevo"));
}

TEST(NMTRapidResponseTest, GoodTargetAlreadyPresentIsLeftAlone) {
  // The normalised good target 'new york' contains the bad target 'york'.
  const auto rules = Rules({{"nueva york", "york", "New York", 0.0f}});
  // Here "york" lies inside "new york", so it is left although threshold 0 would fire. The lists
  // are unchanged, so the same 2 by 2 matrix serves the next call, where no good target surrounds
  // "york".
  Tokens target = {"new", "york"};
  Matrix align = {{0.5f, 0.5f}, {0.5f, 0.5f}};
  EXPECT_FALSE(rules->ApplyRules(Tokens{"nueva", "york"}, &target, &align));
  EXPECT_THAT(target, ElementsAre("new", "york"));

  target = {"in", "york"};
  EXPECT_TRUE(rules->ApplyRules(Tokens{"nueva", "york"}, &target, &align));
  EXPECT_THAT(target, ElementsAre("in", "New York"));

  // A good target that differs from the bad one only by normalisation never fires.
  const auto same = Rules({{"nueva york", "york", "York", 0.0f}});
  // Normalised, the good target equals the bad one, so every bad match lies inside a good match
  // and is skipped.
  target = {"york"};
  align = {{1.0f}, {1.0f}};
  EXPECT_FALSE(same->ApplyRules(Tokens{"nueva", "york"}, &target, &align));
}

TEST(NMTRapidResponseTest, LaterRuleSeesEarlierRewrite) {
  const auto rules = Rules({kNewYork, {"new york", "nueva york", "NY", 0.5f}});
  // First rule: (0.3 + 0.4 + 0.8 + 0.3) / 2 = 0.9 fires and leaves "Nueva York", whose normalised
  // form matches the second rule's bad target. The "!" column of zeros is never part of a span and
  // stays as it was.
  Tokens target = {"york", "nuevo", "!"};
  Matrix align = {{0.3f, 0.4f, 0}, {0.8f, 0.3f, 0}};
  EXPECT_TRUE(rules->ApplyRules(Tokens{"new", "york"}, &target, &align));
  // Second rule: (0.35 + 0.55) / 1 on the merged column.
  EXPECT_THAT(target, ElementsAre("NY", "!"));
  EXPECT_THAT(align, ElementsAre(ElementsAre(FloatEq(0.35f), 0), ElementsAre(FloatEq(0.55f), 0)));
}

TEST(NMTRapidResponseTest, MisshapenMatrixLeavesTheListsAlone) {
  const auto rules = Rules({{"a", "x", "y", 0.0f}});
  // Zero, one and three rows against two source tokens, then two rows of which the second is too
  // long for the one target token; each is returned untouched.
  for (const Matrix& misshapen :
       std::vector<Matrix>{{}, {{1.0f}}, {{1.0f}, {1.0f}, {1.0f}}, {{1.0f}, {1.0f, 1.0f}}}) {
    Tokens target = {"x"};
    Matrix align = misshapen;
    EXPECT_FALSE(rules->ApplyRules(Tokens{"a", "b"}, &target, &align)) << misshapen.size();
    EXPECT_THAT(target, ElementsAre("x"));
    EXPECT_EQ(align, misshapen);
  }
}

TEST(NMTRapidResponseTest, DecoderOutputIsRewrittenInPlace) {
  const auto rules = Rules({kNewYork});
  DecodeOut out;
  out.target_tokens = {"york", "nuevo"};
  out.attention = {{0.3f, 0.4f}, {0.8f, 0.3f}};
  EXPECT_TRUE(rules->ApplyRules(Tokens{"new", "york"}, &out));
  EXPECT_THAT(out.target_tokens, ElementsAre("Nueva York"));
  EXPECT_THAT(out.attention, ElementsAre(ElementsAre(FloatEq(0.35f)), ElementsAre(FloatEq(0.55f))));
}

TranslateInstance NewYorkInstance() {
  TranslateInstance instance;
  instance.preprocessor_output_tokens = {"new", "york", "."};
  instance.detokenizer_output_tokens = {"york", "nuevo", "."};
  instance.detokenizer_output_alignment_prob = {{0.3f, 0.4f}, {0.8f, 0.3f}};
  return instance;
}

TEST(NMTRapidResponseTest, InstanceRewriteGoesToRapidResponseFields) {
  const auto rules = Rules({kNewYork});
  TranslateInstance instance = NewYorkInstance();
  EXPECT_TRUE(rules->ApplyRules(&instance));
  // Only the first tokens that the alignment covers are taken.
  EXPECT_THAT(instance.rapid_response_output_tokens, ElementsAre("Nueva York"));
  EXPECT_THAT(instance.rapid_response_output_alignment_prob,
              ElementsAre(ElementsAre(FloatEq(0.35f)), ElementsAre(FloatEq(0.55f))));
  EXPECT_THAT(instance.detokenizer_output_tokens, ElementsAre("york", "nuevo", "."));
}

TEST(NMTRapidResponseTest, InstanceThatCannotBeMatchedIsLeftAlone) {
  const auto rules = Rules({kNewYork});
  struct Case {
    const char* name;
    void (*change)(TranslateInstance*);
  };
  // Cutting the source to one token trips the row-count check. A longer second row passes that
  // check, which reads only the first row's width, and is refused by the full shape check.
  const std::vector<Case> cases = {
      {"no rule fires", [](TranslateInstance* i) { i->detokenizer_output_tokens[0] = "paris"; }},
      {"empty alignment",
       [](TranslateInstance* i) { i->detokenizer_output_alignment_prob.clear(); }},
      {"fewer source tokens than rows",
       [](TranslateInstance* i) { i->preprocessor_output_tokens.resize(1); }},
      {"fewer target tokens than entries",
       [](TranslateInstance* i) { i->detokenizer_output_tokens.resize(1); }},
      {"rows of unequal length",
       [](TranslateInstance* i) { i->detokenizer_output_alignment_prob[1].push_back(0.5f); }},
  };
  for (const Case& c : cases) {
    TranslateInstance instance = NewYorkInstance();
    c.change(&instance);
    EXPECT_FALSE(rules->ApplyRules(&instance)) << c.name;
    // The output fields are written only when a rule fires, so they stay empty.
    EXPECT_THAT(instance.rapid_response_output_tokens, IsEmpty()) << c.name;
    EXPECT_THAT(instance.rapid_response_output_alignment_prob, IsEmpty()) << c.name;
  }
}

}  // namespace
}  // namespace offline
}  // namespace translating

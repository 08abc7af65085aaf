/*
 * Tests two rule loaders. `STTRapidResponse` replaces a whole sentence by looking it up by exact
 * bytes. `FallbackToPB::Match` reports whether a sentence hits a word-count limit or a pattern
 * rule. Helpers turn literal rule lists into serialized messages and pass them to each loader's
 * `Create`. The tests then check lookups and matches, error statuses for bytes that do not parse,
 * and warnings captured by a `ScopedLogCollector` that must be alive before `Create` runs.
 */
#include <string>

#include "absl/strings/match.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"
#include "translating/offline/rapid_response/fallback_to_pb.h"
#include "translating/offline/rapid_response/rapid_response_rules.pb.h"
#include "translating/offline/rapid_response/stt_rapid_response.h"

namespace translating {
namespace offline {
namespace {

// True when any collected line has exactly `severity` and contains `text` as a substring, so a
// test can check a warning without matching its whole message.
bool Logged(const testing_util::ScopedLogCollector& log, absl::LogSeverity severity,
            absl::string_view text) {
  for (const auto& line : log.lines()) {
    if (line.severity == severity && absl::StrContains(line.text, text)) return true;
  }
  return false;
}

// Rules are serialized in the order given, which matters because a repeated source keeps only its
// first occurrence.
std::string SttRules(std::initializer_list<std::pair<const char*, const char*>> rules) {
  STTRapidResponseRules message;
  for (const auto& rule : rules) {
    STTRapidResponseRule* added = message.add_rules();
    added->set_source(rule.first);
    added->set_target(rule.second);
  }
  return message.SerializeAsString();
}

TEST(STTRapidResponseTest, ExactByteLookup) {
  auto rules = STTRapidResponse::Create(SttRules({{"hello world", "hallo Welt"}, {"yes", "ja"}}));
  ASSERT_TRUE(rules.ok()) << rules.status();
  std::string target = "untouched";
  EXPECT_TRUE((*rules)->ApplyRules("hello world", &target));
  EXPECT_EQ(target, "hallo Welt");
  // Reset so that each miss below can show `target` left as it was.
  target = "untouched";
  // A different case, a trailing space, a prefix and the empty string all miss, because the lookup
  // compares bytes with no normalisation.
  for (const char* miss : {"Hello world", "hello world ", "hello", ""}) {
    EXPECT_FALSE((*rules)->ApplyRules(miss, &target)) << miss;
    EXPECT_EQ(target, "untouched");
  }
}

TEST(STTRapidResponseTest, DuplicateSourceKeepsFirstWithWarning) {
  testing_util::ScopedLogCollector log;
  // The third rule repeats source "a"; a size of 2 and the target "1" show that the first rule
  // stays and the repeat only logs.
  auto rules = STTRapidResponse::Create(SttRules({{"a", "1"}, {"b", "2"}, {"a", "3"}}));
  ASSERT_TRUE(rules.ok());
  EXPECT_EQ((*rules)->size(), 2u);
  std::string target;
  EXPECT_TRUE((*rules)->ApplyRules("a", &target));
  EXPECT_EQ(target, "1");
  EXPECT_TRUE(Logged(log, absl::LogSeverity::kWarning, "Duplication of source: a"));
}

TEST(STTRapidResponseTest, UnparsableBytesAreRefused) {
  const auto status = STTRapidResponse::Create("\xff\xff\xff").status();
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  // Empty input parses as a message with no rules, so creation succeeds.
  EXPECT_TRUE(STTRapidResponse::Create("").ok());  // an empty rule set
}

TEST(STTRapidResponseDeathTest, NullTargetIsFatal) {
  auto rules = STTRapidResponse::Create(SttRules({{"a", "1"}}));
  ASSERT_TRUE(rules.ok());
  // The death message is matched against the text streamed into the CHECK in `ApplyRules`.
  EXPECT_DEATH((*rules)->ApplyRules("a", nullptr), "target");
}

FallbackToPBRule LengthRule(int words) {
  FallbackToPBRule rule;
  rule.set_max_src_words(words);
  return rule;
}

FallbackToPBRule PatternRule(const char* pattern, bool exact) {
  FallbackToPBRule rule;
  rule.mutable_sub_str_match()->set_source_pattern(pattern);
  rule.mutable_sub_str_match()->set_exact_match(exact);
  return rule;
}

// Serializes the rules in order and loads them; a failed creation is recorded as a non-fatal test
// failure.
std::unique_ptr<FallbackToPB> Fallback(std::initializer_list<FallbackToPBRule> rules) {
  FallbackToPBRules message;
  for (const FallbackToPBRule& rule : rules) *message.add_rules() = rule;
  auto fallback = FallbackToPB::Create(message.SerializeAsString());
  EXPECT_TRUE(fallback.ok()) << fallback.status();
  return fallback.ok() ? *std::move(fallback) : nullptr;
}

TEST(FallbackToPBTest, LengthRuleCountsWordsOfTheSentence) {
  auto fallback = Fallback({LengthRule(3)});
  // Words are split on the ASCII space only: "a  b" is 2 words, "   " and "" are 0, " a b c " is
  // 3, and "a\tb c d" is 3 because "a\tb" counts as one word, so all of these fit a limit of 3.
  const std::pair<const char*, bool> kCases[] = {
      {"a b c", true},
      {"a b c d", false},
      {"a  b", true},
      {"   ", true},
      {"", true},
      {" a b c ", true},
      {"a\tb c d", true},  // only the ASCII space separates words
  };
  for (const auto& c : kCases) EXPECT_EQ(fallback->Match(c.first), c.second) << c.first;
}

TEST(FallbackToPBTest, LargestLengthRuleWins) {
  // With limits 2, 5 and 1, the largest one (5) decides: 5 words match and 6 do not.
  auto fallback = Fallback({LengthRule(2), LengthRule(5), LengthRule(1)});
  EXPECT_TRUE(fallback->Match("a b c d e"));
  EXPECT_FALSE(fallback->Match("a b c d e f"));
}

TEST(FallbackToPBTest, PatternsMatchTheNormalisedSentence) {
  auto fallback = Fallback({PatternRule("good morning", true), PatternRule("thank you", false)});
  const std::pair<const char*, bool> kCases[] = {
      {"good morning", true},
      {"Good Morning", true},               // compared after normalisation for matching
      {"good morning everyone", false},     // exact patterns do not match a containing sentence
      {"well, thank you very much", true},  // substring patterns do
      {"THANK YOU", true},
      {"thanks", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(fallback->Match(c.first), c.second) << c.first;
}

TEST(FallbackToPBTest, NoRulesNeverMatch) {
  // Without rules even the empty sentence does not match, whereas with a length rule it did.
  EXPECT_FALSE(Fallback({})->Match(""));
  EXPECT_FALSE(Fallback({})->Match("a"));
}

TEST(FallbackToPBTest, BrokenRulesAreDroppedAndTheRestLoads) {
  testing_util::ScopedLogCollector log;
  // The first four rules are unset, an empty pattern, a zero limit and a negative limit; each is
  // dropped with a warning, and only the "keep" substring rule loads.
  auto fallback = Fallback({FallbackToPBRule(), PatternRule("", false), LengthRule(0),
                            LengthRule(-4), PatternRule("keep", false)});
  EXPECT_TRUE(Logged(log, absl::LogSeverity::kWarning, "Rule not set."));
  EXPECT_TRUE(Logged(log, absl::LogSeverity::kWarning, "!pattern.empty()"));
  EXPECT_TRUE(Logged(log, absl::LogSeverity::kWarning, "rule.max_src_words() > 0"));
  EXPECT_TRUE(fallback->Match("we keep it"));
  EXPECT_FALSE(fallback->Match("anything else"));  // no empty pattern, no word limit
}

TEST(FallbackToPBTest, UnparsableBytesAreRefused) {
  EXPECT_EQ(FallbackToPB::Create("\x0a\xff").status().code(), absl::StatusCode::kInvalidArgument);
}

}  // namespace
}  // namespace offline
}  // namespace translating

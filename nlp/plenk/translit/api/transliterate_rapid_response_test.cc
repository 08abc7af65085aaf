/*
 * Tests CreateRapidResponse: rules serialized by the Rules helper are loaded, and ApplyRules on
 * the loaded object reports whether the whole input text equals a rule source and, if so, writes
 * that rule's target. Empty input bytes load as a rule set with no rules, while unparsable bytes
 * and a repeated source fail with kInternal.
 */
#include "nlp/plenk/translit/api/transliterate_rapid_response.h"

#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/plenk/translit/api/transliterate_rapid_response.pb.h"

namespace translit {
namespace api {
namespace {

using ::testing::HasSubstr;

// Builds a serialized TransliterateRapidResponseRules message from (source, target) pairs, keeping
// their order, so each test can state its rules inline.
std::string Rules(std::initializer_list<std::pair<const char*, const char*>> rules) {
  TransliterateRapidResponseRules message;
  for (const auto& [source, target] : rules) {
    TransliterateRapidResponseRule* rule = message.add_rule();
    rule->set_source(source);
    rule->set_target(target);
  }
  return message.SerializeAsString();
}

TEST(TransliterateRapidResponseTest, MatchesWholeWordsExactly) {
  auto rules = CreateRapidResponse(Rules({{"A", "B"}, {"", "empty"}, {"c", ""}}));
  ASSERT_TRUE(rules.ok()) << rules.status();
  struct Case {
    const char* text;
    bool matches;
    const char* out;
  };
  // A miss leaves `out` at "untouched". "A " and "AB" show there is no prefix or trimmed matching,
  // and "a" shows case matters. The empty source and the empty target behave as ordinary rules.
  for (const Case& c : {Case{"A", true, "B"}, Case{"A ", false, "untouched"},
                        Case{"a", false, "untouched"}, Case{"", true, "empty"},
                        Case{"c", true, ""}, Case{"AB", false, "untouched"}}) {
    std::string out = "untouched";
    EXPECT_EQ((*rules)->ApplyRules(c.text, &out), c.matches) << c.text;
    EXPECT_EQ(out, c.out) << c.text;
  }
}

TEST(TransliterateRapidResponseTest, EmptyBytesGiveNoRules) {
  auto rules = CreateRapidResponse("");
  ASSERT_TRUE(rules.ok()) << rules.status();
  std::string out;
  EXPECT_FALSE((*rules)->ApplyRules("", &out));
}

TEST(TransliterateRapidResponseTest, GarbageBytesFail) {
  auto rules = CreateRapidResponse("\xff\xff");
  EXPECT_EQ(rules.status().code(), absl::StatusCode::kInternal);
  EXPECT_THAT(rules.status().message(), HasSubstr("Failed to parse rapid response rules proto"));
}

TEST(TransliterateRapidResponseTest, DuplicateSourceFailsWhateverTheTargets) {
  // An identical repeat and a conflicting repeat of source "A" are both rejected with the same
  // message.
  for (const std::string& bytes : {Rules({{"A", "x"}, {"A", "x"}}), Rules({{"A", "x"}, {"A", "y"}})}) {
    auto rules = CreateRapidResponse(bytes);
    EXPECT_EQ(rules.status().code(), absl::StatusCode::kInternal);
    EXPECT_THAT(rules.status().message(), HasSubstr("Duplication of source: A"));
  }
}

}  // namespace
}  // namespace api
}  // namespace translit

/*
 * Tests PreprocB2A through the component factory and checks the compiled spelling list directly.
 * The B2ATest fixture creates configured components, builds segments from word lists and reads
 * back each token's raw text. The data test checks that the list is well formed, sorted and
 * complete. The other tests cover tokenize and annotate behaviour and option errors.
 */
#include "nlp/preproc/internal/preproc_b2a.h"

#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/components/component_factory.h"
#include "nlp/preproc/internal/preproc_utilities.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;

class B2ATest : public ::testing::Test {
 protected:
  // Each call gives the component a new name (b2a1, b2a2, and so on), so no two components made by
  // one fixture share a name.
  absl::StatusOr<PreprocB2A*> Create(absl::string_view options) {
    absl::StatusOr<PreprocComponent*> component =
        factory_.CreateComponentWithStatus<ComponentWorkerSpec>(
            absl::StrCat("PreprocB2A/b2a", ++created_, ":", options), nullptr);
    if (!component.ok()) return component.status();
    // The factory returns the base type, and the spec names PreprocB2A, so the cast is to the
    // class actually created.
    return static_cast<PreprocB2A*>(*component);
  }

  static Segment Words(const std::vector<std::string>& texts) {
    Segment segment;
    TokenizableSegment view(&segment);
    // Each text becomes one token, even when it contains a space.
    for (const std::string& text : texts) view.AddTokenText(text);
    return segment;
  }

  // Raw texts show what Tokenize wrote. Annotate leaves them unchanged, which the annotate test
  // relies on.
  static std::vector<std::string> Raws(const Segment& segment) {
    std::vector<std::string> raws;
    for (const Token& token : segment.token()) raws.push_back(token.raw());
    return raws;
  }

  PreprocComponentFactory factory_;
  int created_ = 0;
};

TEST(B2ASpellingDataTest, IsSortedLowerCaseAndUnique) {
  std::vector<absl::string_view> lines = absl::StrSplit(kB2ASpellingData, '\n');
  ASSERT_FALSE(lines.empty());
  // The first line must be the list's header comment.
  EXPECT_EQ(lines[0], "# List of British to American spelling variants.");
  absl::flat_hash_map<std::string, std::string> pairs;
  std::string previous;
  for (absl::string_view line : lines) {
    if (line.empty() || absl::StartsWith(line, "#")) continue;
    std::vector<std::string> fields = absl::StrSplit(line, '\t');
    ASSERT_EQ(fields.size(), 2u) << line;
    EXPECT_EQ(fields[0], absl::AsciiStrToLower(fields[0])) << line;
    EXPECT_EQ(fields[1], absl::AsciiStrToLower(fields[1])) << line;
    EXPECT_FALSE(absl::StrContains(line, ' ')) << line;
    // A strictly increasing order of keys rules out repeats as well as unsorted lines.
    EXPECT_LT(previous, fields[0]) << "not sorted or repeated: " << line;
    previous = fields[0];
    pairs[fields[0]] = fields[1];
  }
  // 1024 distinct pairs must load; the tokenize test checks the same count on a live component.
  EXPECT_EQ(pairs.size(), 1024u);
  for (const auto& [british, american] : std::vector<std::pair<std::string, std::string>>{
           {"acclimatisation", "acclimatization"},
           {"acknowledgement", "acknowledgment"},
           {"adaptor", "adapter"},
           {"aeroplane", "airplane"},
           {"aerogel", "airgel"},
           {"woollen", "woolen"},
           {"worshipping", "worshiping"},
           {"colour", "color"}}) {
    EXPECT_EQ(pairs[british], american) << british;
  }
}

TEST_F(B2ATest, TokenizeKeepsCapitalisation) {
  absl::StatusOr<PreprocB2A*> b2a = Create("");
  ASSERT_TRUE(b2a.ok()) << b2a.status();
  EXPECT_EQ((*b2a)->size(), 1024u);
  Segment english = Words({"Colour", "COLOUR", "colour", "cOLOUR", "table", "colour colour"});
  // The French copy holds the same tokens, so any difference in output comes only from the
  // language check.
  Segment french = english;
  TokenizableSegment english_view(&english);
  TokenizableSegment french_view(&french);
  ASSERT_TRUE(
      (*b2a)->Tokenize(ExtendedPreprocOptions(i18n::languages::ENGLISH), {&english_view}).ok());
  ASSERT_TRUE(
      (*b2a)->Tokenize(ExtendedPreprocOptions(i18n::languages::FRENCH), {&french_view}).ok());
  EXPECT_THAT(Raws(english),
              ElementsAre("Color", "COLOR", "color", "color", "table", "colour colour"));
  EXPECT_EQ(english.token(0).surface(), "Color");
  EXPECT_THAT(Raws(french),
              ElementsAre("Colour", "COLOUR", "colour", "cOLOUR", "table", "colour colour"));
}

TEST_F(B2ATest, AnnotateChangesSurfacesOnly) {
  absl::StatusOr<PreprocB2A*> b2a = Create("mode=annotate");
  ASSERT_TRUE(b2a.ok()) << b2a.status();
  EXPECT_EQ((*b2a)->GetMode(), PREPROC_ANNOTATE);
  Segment segment = Words({"Aeroplane", "flavour"});
  AnnotatableSegment view(&segment);
  ASSERT_TRUE((*b2a)->Annotate(ExtendedPreprocOptions(i18n::languages::ENGLISH), {&view}).ok());
  // Annotate leaves raw texts as they were; only the rearranged surfaces below change.
  EXPECT_THAT(Raws(segment), ElementsAre("Aeroplane", "flavour"));
  EXPECT_EQ(PreprocUtilities::GetRearrangedSurface(segment.token(0)), "Airplane");
  EXPECT_EQ(PreprocUtilities::GetRearrangedSurface(segment.token(1)), "flavor");

  // The valid segment comes first, so the error reports index 1.
  const absl::Status null_segment =
      (*b2a)->Annotate(ExtendedPreprocOptions(i18n::languages::ENGLISH), {&view, nullptr});
  EXPECT_EQ(null_segment.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(null_segment.message(), "segments contain null at index 1");
}

TEST_F(B2ATest, Options) {
  // use_tokenizer is accepted in the default tokenize mode, and also when that mode is named
  // explicitly.
  EXPECT_TRUE(Create("use_tokenizer=true").ok());
  EXPECT_TRUE(Create("mode=TOKENIZE:use_tokenizer=true").ok());
  struct Case {
    std::string options, message;
  };
  for (const Case& c : std::vector<Case>{
           {"mode=annotate:use_tokenizer=true",
            "`use_tokenizer` is only supported in mode TOKENIZE"},
           {"mode=split", "unsupported mode: 'split'"},
           {"use_tokenizer=maybe", "invalid boolean value 'maybe' for key 'use_tokenizer'"},
           {"colour=red", "unsupported option: 'colour'"},
       }) {
    const absl::StatusOr<PreprocB2A*> b2a = Create(c.options);
    ASSERT_FALSE(b2a.ok()) << c.options;
    EXPECT_EQ(b2a.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_EQ(b2a.status().message(), c.message);
  }
}

}  // namespace
}  // namespace nlp

/*
 * Tests CompoundSplitter end to end on a small German model. It covers how the cheapest
 * segmentation is chosen, the lemma and joint outputs, the words that are refused, how
 * capitalisation is carried into the parts, separable prefixes, in-place text rewriting and
 * language-code resolution. It also covers how Create validates a model. The fixture builds one
 * splitter from GermanModel, and Parts runs Split with options where only attach_joint_morphemes
 * can be set, returning the parts alone.
 */
#include "nlp/morphology/compound_splitting/internal/compound_splitter.h"

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/compound_vocabulary_builder.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using i18n::languages::FRENCH;
using i18n::languages::GERMAN;

// A small German-like model: "haus", "tür", "arbeit", "zeit", "bahnhof" (also "bahn" and "hof"),
// the joint morpheme "s", the end morpheme "en", the separable prefix "über" and an exception.
nlp::CompoundVocabularies GermanModel() {
  // min_word_length 2 allows two-letter parts such as "ab", "de" and "12". The equal counts of
  // "ab", "abc", "cde" and "de" set up a tie between two splits of "abcde".
  nlp::CompoundVocabularies model;
  nlp::CompoundVocabulary* german = AddCompoundVocabulary(&model, GERMAN, 3, 20);
  for (const auto& [word, count] : std::vector<std::pair<const char*, uint32_t>>{
           {"haus", 1000}, {"tür", 500}, {"arbeit", 700}, {"zeit", 900}, {"bahn", 800},
           {"hof", 600}, {"bahnhof", 50}, {"ab", 100}, {"abc", 100}, {"cde", 100},
           {"de", 100}, {"12", 100}, {"345", 100}}) {
    AddCompoundWord(german, word, count);
  }
  german->mutable_morphemes()->add_joint_morphemes("s");
  german->mutable_morphemes()->add_end_morphemes("en");
  german->mutable_morphemes()->add_separable_prefixes("über");
  // "Hoftür" stays unsplit, even though "hoftür" is also added as a vocabulary word.
  AddCompoundException(german, "Hoftür");
  AddCompoundWord(german, "hoftür", 1);
  german->set_min_word_length(2);
  return model;
}

class CompoundSplitterTest : public ::testing::Test {
 protected:
  CompoundSplitterTest() {
    absl::StatusOr<std::unique_ptr<CompoundSplitter>> splitter =
        CompoundSplitter::Create(GermanModel());
    EXPECT_TRUE(splitter.ok()) << splitter.status();
    splitter_ = std::move(*splitter);
  }

  // Lemmas are collected but discarded, and nullptr is passed for joints.
  std::vector<std::string> Parts(const std::string& word, bool attach = false) {
    std::vector<std::string> parts;
    std::vector<std::string> lemmas;
    CompoundSplitterOptions options;
    options.attach_joint_morphemes = attach;
    splitter_->Split(word, GERMAN, options, &parts, &lemmas, nullptr);
    return parts;
  }

  std::unique_ptr<CompoundSplitter> splitter_;
};

// "türen" is used as the last part by reading it as "tür" plus the end morpheme "en". The lemma
// keeps only the stem.
TEST_F(CompoundSplitterTest, SplitsIntoTheCheapestParts) {
  std::vector<std::string> parts;
  std::vector<std::string> lemmas;
  std::vector<std::string> joints;
  EXPECT_TRUE(splitter_->Split("haustüren", GERMAN, CompoundSplitterOptions(), &parts, &lemmas,
                               &joints));
  EXPECT_THAT(parts, ElementsAre("haus", "türen"));
  EXPECT_THAT(lemmas, ElementsAre("haus", "tür")) << "the last lemma loses its end morpheme";
  EXPECT_THAT(joints, IsEmpty()) << "two parts have no middle";
}

// The three-argument Split clears the output vector first ("stale" disappears). "Bahnhof" returns
// true with no parts: 20 − ln 50 ≈ 16.09 for the whole word beats (20 − ln 800) + (20 − ln 600) ≈
// 26.92 for "bahn"+"hof".
TEST_F(CompoundSplitterTest, WordsThatAreNotSplit) {
  std::vector<std::string> parts = {"stale"};
  EXPECT_FALSE(splitter_->Split("Hoftür", GERMAN, &parts)) << "exception list";
  EXPECT_THAT(parts, IsEmpty());
  EXPECT_FALSE(splitter_->Split("abc", GERMAN, &parts)) << "3 characters < 2 * 2";
  EXPECT_FALSE(splitter_->Split("xyzxyz", GERMAN, &parts)) << "no segmentation";
  EXPECT_FALSE(splitter_->Split("haustür", FRENCH, &parts)) << "unsupported language";
  EXPECT_TRUE(splitter_->Split("Bahnhof", GERMAN, &parts)) << "one vocabulary word";
  EXPECT_THAT(parts, IsEmpty());
}

// "ab"+"cde" and "abc"+"de" use four words of count 100 and cost the same, and the split with the
// longer last part is kept.
TEST_F(CompoundSplitterTest, EqualCostsKeepTheLongerLastPart) {
  EXPECT_THAT(Parts("abcde"), ElementsAre("ab", "cde"));
}

// By default the joint "s" is dropped from the parts. With attach_joint_morphemes it stays on the
// part before it.
TEST_F(CompoundSplitterTest, JointMorphemesAttachOrVanish) {
  EXPECT_THAT(Parts("arbeitszeit"), ElementsAre("arbeit", "zeit"));
  EXPECT_THAT(Parts("arbeitszeit", true), ElementsAre("arbeits", "zeit"));
  std::vector<std::string> parts;
  std::vector<std::string> lemmas;
  std::vector<std::string> joints;
  splitter_->Split("hausarbeitszeit", GERMAN, CompoundSplitterOptions(), &parts, &lemmas,
                   &joints);
  // The joints list "" for the boundary between haus and arbeit and "s" for the boundary between
  // arbeit and zeit.
  EXPECT_THAT(parts, ElementsAre("haus", "arbeit", "zeit"));
  EXPECT_THAT(joints, ElementsAre("", "s"));
}

// The cases show the whole word's case pattern deciding the parts' case. All upper case gives
// upper-case parts, and a capital first letter capitalises each part. Otherwise the parts are
// lower case, so "hausTÜR" gives "tür".
TEST_F(CompoundSplitterTest, PartsTakeTheWordsCapitalisation) {
  struct Case {
    const char* word;
    std::vector<std::string> want;
  };
  for (const Case& c : std::vector<Case>{{"haustür", {"haus", "tür"}},
                                         {"HAUSTÜR", {"HAUS", "TÜR"}},
                                         {"Haustür", {"Haus", "Tür"}},
                                         {"HausTür", {"Haus", "Tür"}},
                                         {"hausTÜR", {"haus", "tür"}},
                                         {"12345", {"12", "345"}}}) {
    EXPECT_EQ(Parts(c.word), c.want) << c.word;
  }
}

// After the prefix "über", the rest "xyz" is returned as a part although it is no vocabulary word.
TEST_F(CompoundSplitterTest, SeparablePrefixWithAnUnsplittableRest) {
  std::vector<std::string> parts;
  EXPECT_FALSE(splitter_->Split("Überxyz", GERMAN, &parts)) << "affixes match byte-wise";
  EXPECT_TRUE(splitter_->Split("überxyz", GERMAN, &parts));
  EXPECT_THAT(parts, ElementsAre("über", "xyz"));
}

// Runs of spaces shrink to one and the ends are trimmed. Tabs are kept, but spaces next to them
// are removed, so "\t\t bahn" becomes "\t\tbahn". The return value tells whether any word was
// split, and the text is respaced either way.
TEST_F(CompoundSplitterTest, SplitAndReplaceRewritesSpacingButKeepsTabs) {
  std::string text = "  Haustür   offen\t\t bahn  ";
  EXPECT_TRUE(splitter_->SplitAndReplace(GERMAN, &text));
  EXPECT_EQ(text, "Haus Tür offen\t\tbahn");
  text = "  offen   zu\tbahn ";
  EXPECT_FALSE(splitter_->SplitAndReplace(GERMAN, &text));
  EXPECT_EQ(text, "offen zu\tbahn");
}

// For a language that is not supported or a string that is no language, the text stays exactly as
// it was, spacing included.
TEST_F(CompoundSplitterTest, UnsupportedLanguagesLeaveTheTextAlone) {
  std::string text = "  Haustür   offen\t";
  EXPECT_FALSE(splitter_->SplitAndReplace(FRENCH, &text));
  EXPECT_EQ(text, "  Haustür   offen\t");
  EXPECT_FALSE(splitter_->SplitAndReplace("not-a-language", &text));
  EXPECT_EQ(text, "  Haustür   offen\t");
}

// String codes resolve without regard to case, since "DE" works like "de".
TEST_F(CompoundSplitterTest, CodeFormsResolveTheLanguage) {
  EXPECT_TRUE(splitter_->IsSupportedLanguage("de"));
  EXPECT_FALSE(splitter_->IsSupportedLanguage("fr"));
  EXPECT_FALSE(splitter_->IsSupportedLanguage("qqq"));
  std::vector<std::string> parts;
  EXPECT_TRUE(splitter_->Split("haustür", "de", &parts));
  EXPECT_THAT(parts, ElementsAre("haus", "tür"));
  EXPECT_FALSE(splitter_->Split("haustür", "qqq", &parts));
  std::string text = "haustür";
  EXPECT_TRUE(splitter_->SplitAndReplace("DE", &text));
  EXPECT_EQ(text, "haus tür");
}

// The model gets a second vocabulary for GERMAN, which Create refuses.
TEST(CompoundSplitterCreateTest, TwoVocabulariesOfOneLanguageAreRefused) {
  nlp::CompoundVocabularies model = GermanModel();
  AddCompoundVocabulary(&model, GERMAN, 2, 10);
  absl::StatusOr<std::unique_ptr<CompoundSplitter>> splitter = CompoundSplitter::Create(model);
  EXPECT_EQ(splitter.status().code(), absl::StatusCode::kInvalidArgument);
}

// The extra "s" repeats the model's joint morpheme, and Create passes the morphology's error
// message on.
TEST(CompoundSplitterCreateTest, DuplicateMorphemesAreRefused) {
  nlp::CompoundVocabularies model = GermanModel();
  model.mutable_vocabulary(0)->mutable_morphemes()->add_joint_morphemes("s");
  absl::StatusOr<std::unique_ptr<CompoundSplitter>> splitter = CompoundSplitter::Create(model);
  EXPECT_EQ(splitter.status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_THAT(std::string(splitter.status().message()),
              ::testing::HasSubstr("duplicate value: s"));
}

// Create accepts a negative maximum length and a huge minimum length, but Split then refuses every
// word.
TEST(CompoundSplitterCreateTest, OddLengthsNeverSplit) {
  nlp::CompoundVocabularies model = GermanModel();
  model.mutable_vocabulary(0)->set_max_word_length(-5);
  auto splitter = CompoundSplitter::Create(model);
  ASSERT_TRUE(splitter.ok());
  std::vector<std::string> parts;
  EXPECT_FALSE((*splitter)->Split("haustür", GERMAN, &parts));
  model.mutable_vocabulary(0)->set_max_word_length(20);
  model.mutable_vocabulary(0)->set_min_word_length(2147483647);
  splitter = CompoundSplitter::Create(model);
  ASSERT_TRUE(splitter.ok());
  EXPECT_FALSE((*splitter)->Split("haustür", GERMAN, &parts));
}

// Asking for a language the model lacks fails a map lookup and stops the process.
TEST_F(CompoundSplitterTest, ScorersExistForModelLanguagesOnly) {
  EXPECT_EQ(splitter_->GetScorer(GERMAN)->language(), GERMAN);
  EXPECT_DEATH(splitter_->GetScorer(FRENCH), "Map key not found: 4");
}

// In this build the singleton accessor stops the process instead of returning a splitter.
TEST(CompoundSplitterDeathTest, NoModelIsNotSupported) {
  EXPECT_DEATH(CompoundSplitter::GetSingletonCompoundSplitter(),
               "Not supported for mobile applications");
}

}  // namespace

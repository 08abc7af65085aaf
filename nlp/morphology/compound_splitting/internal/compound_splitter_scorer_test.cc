/*
 * Tests the per-language scorer that works over a hashed compound vocabulary. It covers word
 * lookups by the lower-cased, hashed form, and costs for plain words, joint morphemes and
 * end-morpheme stems. It also covers separable-affix matching, spelling normalization and the
 * duplicate checks that CSMorphology::Create makes on morpheme lists. Each fixture test fills the
 * German vocabulary held in model_ and then calls Build, so every vocabulary change must come
 * before Build, and a later change is only seen after a fresh Build. The last two tests check the
 * sort order of HashedVocabulary::Print and that WordMapper refuses any name but the default.
 */
#include "nlp/morphology/compound_splitting/internal/compound_splitter_scorer.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/compound_vocabulary_builder.h"

namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using i18n::languages::GERMAN;

// The cost Costs gives a word it cannot use at all. It differs from the infinite cost of a
// zero-count entry, so tests compare against this exact value.
constexpr double kMaxCost = std::numeric_limits<double>::max();

class ScorerTest : public ::testing::Test {
 protected:
  // The only name WordMapper accepts; any other name stops the process, as the death test at the
  // end shows.
  ScorerTest() : mapper_(nlp::kDefaultWordMapper) {
    // Tests edit the vocabulary through vocabulary_ before calling Build.
    vocabulary_ = AddCompoundVocabulary(&model_, GERMAN, 3, 20);
  }

  // Builds a scorer from the vocabulary as it is now. A failed Create is recorded as a test
  // failure and yields nullptr.
  std::unique_ptr<CompoundSplitterScorer> Build() {
    absl::StatusOr<std::unique_ptr<CompoundSplitterScorer>> scorer =
        CompoundSplitterScorer::Create(*vocabulary_, &mapper_, 0);
    EXPECT_TRUE(scorer.ok()) << scorer.status();
    return scorer.ok() ? std::move(*scorer) : nullptr;
  }

  nlp::WordMapper mapper_;
  nlp::CompoundVocabularies model_;
  nlp::CompoundVocabulary* vocabulary_;
};

// A zero-count entry is found and reports count 0. Its cost is base − log(0), which is +∞, and it
// is not accepted as a base for end morphemes.
TEST_F(ScorerTest, CountZeroEntryIsFoundButCostsInfinity) {
  AddCompoundWord(vocabulary_, "null", 0);
  auto scorer = Build();
  // The 99 sentinel shows that a hit overwrites the count.
  uint32_t count = 99;
  EXPECT_TRUE(scorer->HasWord("null", &count));
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(std::isinf(scorer->Costs("null", false, false)));
  std::string base;
  EXPECT_FALSE(scorer->HasWordUsingEndMorphemes("null", &base, &count));
}

// Pack joins a hash and a count into one entry. When three entries share the hash, the lookup
// reports the largest count (900), not the first (5) or the last (40).
TEST_F(ScorerTest, EqualHashesAnswerTheLargestCount) {
  const uint64_t hash = HashedVocabulary::HashOf("wort");
  vocabulary_->add_entries(HashedVocabulary::Pack(hash, 5));
  vocabulary_->add_entries(HashedVocabulary::Pack(hash, 900));
  vocabulary_->add_entries(HashedVocabulary::Pack(hash, 40));
  auto scorer = Build();
  uint32_t count = 0;
  EXPECT_TRUE(scorer->HasWord("WORT", &count)) << "lookups lower-case the word";
  EXPECT_EQ(count, 900u);
  // In a filled vocabulary a miss resets the count to 0.
  EXPECT_FALSE(scorer->HasWord("other", &count));
  EXPECT_EQ(count, 0u);
}

// With no entries at all, a miss leaves the caller's count unchanged (17 stays 17), unlike a miss
// in a filled vocabulary.
TEST_F(ScorerTest, EmptyVocabularyLeavesTheCountAlone) {
  auto scorer = Build();
  uint32_t count = 17;
  EXPECT_FALSE(scorer->HasWord("any", &count));
  EXPECT_EQ(count, 17u);
}

// Worked cost: 10 − ln 100 ≈ 10 − 4.605 = 5.395. A word that is absent costs kMaxCost, not
// infinity.
TEST_F(ScorerTest, WordCostIsBaseCostMinusLogCount) {
  vocabulary_->mutable_weights()->set_base_cost(10);
  AddCompoundWord(vocabulary_, "haus", 100);
  auto scorer = Build();
  EXPECT_DOUBLE_EQ(scorer->Costs("haus", false, false), 10 - std::log(100.0));
  EXPECT_EQ(scorer->Costs("maus", false, false), kMaxCost);
}

// The empty string always counts as a joint morpheme. "es" costs the joint cost of 2.5 only when
// the second argument of Costs is true.
TEST_F(ScorerTest, JointMorphemes) {
  vocabulary_->mutable_morphemes()->add_joint_morphemes("es");
  vocabulary_->mutable_weights()->set_joint_morpheme_cost(2.5);
  auto scorer = Build();
  EXPECT_TRUE(scorer->HasJointMorpheme(""));
  EXPECT_TRUE(scorer->HasJointMorpheme("es"));
  EXPECT_FALSE(scorer->HasJointMorpheme("s"));
  EXPECT_EQ(scorer->Costs("es", true, false), 2.5);
  EXPECT_EQ(scorer->Costs("es", false, false), kMaxCost) << "not a word without allow_joint";
}

// The third argument of Costs lets the word be a stem plus an end morpheme. With the default base
// cost of 20 and an end cost of 1, "tür"+"en" costs 21 − ln 100 ≈ 16.39 and "türe"+"n" costs 21 −
// ln 1000 ≈ 14.09, so the cheaper "türe" is chosen.
TEST_F(ScorerTest, LastPartMayCarryAnEndMorpheme) {
  vocabulary_->mutable_morphemes()->add_end_morphemes("en");
  vocabulary_->mutable_morphemes()->add_end_morphemes("n");
  vocabulary_->mutable_weights()->set_end_morpheme_cost(1);
  AddCompoundWord(vocabulary_, "tür", 100);
  AddCompoundWord(vocabulary_, "türe", 1000);
  auto scorer = Build();
  EXPECT_EQ(scorer->Costs("türen", false, false), kMaxCost);
  // "türe" (stem for "n") is cheaper than "tür" (stem for "en").
  EXPECT_DOUBLE_EQ(scorer->Costs("türen", false, true), 1 + 20 - std::log(1000.0));
  std::string base;
  uint32_t count = 0;
  // Reports the chosen stem and that stem's count, not the count of the full word.
  EXPECT_TRUE(scorer->HasWordUsingEndMorphemes("türen", &base, &count));
  EXPECT_EQ(base, "türe");
  EXPECT_EQ(count, 1000u);
  EXPECT_TRUE(scorer->HasEndMorpheme("en"));
  EXPECT_FALSE(scorer->HasEndMorpheme("e"));
}

// Both stems have count 50 and the end cost is 0, so "hau"+"es" and "haue"+"s" cost the same and
// the order in which candidates are tried decides the tie.
TEST_F(ScorerTest, EqualEndMorphemeCostsKeepTheEarlierCandidate) {
  vocabulary_->mutable_morphemes()->add_end_morphemes("s");
  vocabulary_->mutable_morphemes()->add_end_morphemes("es");
  AddCompoundWord(vocabulary_, "hau", 50);
  AddCompoundWord(vocabulary_, "haue", 50);
  auto scorer = Build();
  std::string base;
  uint32_t count = 0;
  // "es" sorts before "s": its stem "hau" is tried first and the equal "haue" does not replace it.
  EXPECT_TRUE(scorer->HasWordUsingEndMorphemes("haues", &base, &count));
  EXPECT_EQ(base, "hau");
  // Changing the vocabulary after Build is not seen until a new scorer is built.
  AddCompoundWord(vocabulary_, "haues", 50);
  scorer = Build();
  EXPECT_TRUE(scorer->HasWordUsingEndMorphemes("haues", &base, &count));
  EXPECT_EQ(base, "haues") << "the whole word wins a tie";
}

// Affix entries read "form/replacement". Without a slash the replacement equals the form, a
// trailing slash gives an empty replacement, and a third field is dropped. The longest matching
// affix wins ("unter" over "un"), a miss gives a pair of empty strings, and the affix may be the
// whole word.
TEST_F(ScorerTest, SeparableAffixes) {
  nlp::CompoundMorphemes* morphemes = vocabulary_->mutable_morphemes();
  morphemes->add_separable_prefixes("un");
  morphemes->add_separable_prefixes("unter/UNTER/ignored");
  morphemes->add_separable_suffixes("chen/");
  morphemes->add_separable_suffixes("");
  auto scorer = Build();
  EXPECT_THAT(scorer->GetLongestSeparablePrefix("unterhaus"), Pair("unter", "UNTER"));
  EXPECT_THAT(scorer->GetLongestSeparablePrefix("unhaus"), Pair("un", "un"));
  EXPECT_THAT(scorer->GetLongestSeparablePrefix("haus"), Pair("", ""));
  EXPECT_THAT(scorer->GetLongestSeparableSuffix("häuschen"), Pair("chen", ""));
  EXPECT_THAT(scorer->GetLongestSeparableSuffix("chen"), Pair("chen", "")) << "whole word";
  EXPECT_THAT(scorer->GetLongestSeparableSuffix("en"), Pair("", ""));
}

// Trace for "taten": the word itself comes first at cost 0. Stripping the stemmer suffix "en"
// leaves "tat", and the generation suffixes "" and "e" give "tat" and "tate" at cost 0. The
// substitutions "en/" and "en/e" give "tat" and "tate" at the substitution cost of 0.5. "ä/a" has
// no "ä" to act on.
TEST_F(ScorerTest, NormalizeWordListsGeneratedAndSubstitutedSpellings) {
  nlp::CompoundMorphemes* morphemes = vocabulary_->mutable_morphemes();
  morphemes->add_stemmer_suffixes("en");
  morphemes->add_generation_suffixes("");
  morphemes->add_generation_suffixes("e");
  morphemes->add_substitutions("ä/a");
  morphemes->add_substitutions("en/");
  morphemes->add_substitutions("en/e");
  vocabulary_->mutable_weights()->set_substitution_cost(0.5);
  auto scorer = Build();
  std::vector<std::pair<std::string, double>> candidates;
  scorer->NormalizeWord("taten", &candidates);
  EXPECT_THAT(candidates, ElementsAre(Pair("taten", 0), Pair("tat", 0), Pair("tate", 0),
                                      Pair("tat", 0.5), Pair("tate", 0.5)));
  // The vector is reused: NormalizeWord replaces its earlier contents instead of appending.
  scorer->NormalizeWord("en", &candidates);
  EXPECT_THAT(candidates, ElementsAre(Pair("en", 0))) << "shorter than no ending it equals";
  // "ä/a" only rewrites "ä" to "a", so "a" itself is left as it is.
  scorer->NormalizeWord("a", &candidates);
  EXPECT_THAT(candidates, ElementsAre(Pair("a", 0)));
}

// With a minimum length of 4, the generated "tat" (3 letters) is dropped and "tate" (4 letters)
// stays. The input word is still listed first.
TEST_F(ScorerTest, GeneratedCandidatesShorterThanTheMinimalLengthAreDropped) {
  vocabulary_->set_min_word_length(4);
  vocabulary_->mutable_morphemes()->add_stemmer_suffixes("en");
  vocabulary_->mutable_morphemes()->add_generation_suffixes("");
  vocabulary_->mutable_morphemes()->add_generation_suffixes("e");
  auto scorer = Build();
  std::vector<std::pair<std::string, double>> candidates;
  scorer->NormalizeWord("taten", &candidates);
  EXPECT_THAT(candidates, ElementsAre(Pair("taten", 0), Pair("tate", 0)));
}

// Each case puts one repeated entry into a single list. Substitutions are compared by their second
// field, so "a/b" and "a/b/c" clash on "b". Separable affixes are compared by the form before the
// slash, so "ab/x" and "ab" clash on "ab".
TEST_F(ScorerTest, DuplicateMorphemesAreRefused) {
  struct Case {
    void (*add)(nlp::CompoundMorphemes*);
    const char* message;
  };
  const std::vector<Case> cases = {
      {[](nlp::CompoundMorphemes* m) { m->add_joint_morphemes("s"); m->add_joint_morphemes("s"); },
       "duplicate value: s"},
      {[](nlp::CompoundMorphemes* m) { m->add_end_morphemes("e"); m->add_end_morphemes("e"); },
       "duplicate value: e"},
      {[](nlp::CompoundMorphemes* m) {
         m->add_substitutions("a/b");
         m->add_substitutions("a/b/c");
       },
       "duplicate value: b"},
      {[](nlp::CompoundMorphemes* m) {
         m->add_separable_prefixes("ab/x");
         m->add_separable_prefixes("ab");
       },
       "duplicate key: ab"},
      {[](nlp::CompoundMorphemes* m) {
         m->add_separable_suffixes("heit");
         m->add_separable_suffixes("heit/");
       },
       "duplicate key: heit"},
  };
  for (const Case& c : cases) {
    // A fresh message for each case, so entries from one case never reach the next.
    nlp::CompoundMorphemes morphemes;
    c.add(&morphemes);
    absl::StatusOr<std::unique_ptr<CSMorphology>> morphology = CSMorphology::Create(morphemes);
    ASSERT_FALSE(morphology.ok()) << c.message;
    EXPECT_EQ(morphology.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_EQ(morphology.status().message(), c.message);
  }
  // "a/b" and "a/c" differ in value, and the joint morpheme "b" matches a substitution value only
  // across lists, so Create accepts this set.
  nlp::CompoundMorphemes distinct;
  distinct.add_substitutions("a/b");
  distinct.add_substitutions("a/c");
  distinct.add_joint_morphemes("b");
  EXPECT_TRUE(CSMorphology::Create(distinct).ok()) << "lists are checked one by one";
}

// Print returns the raw entries ordered by numeric value, not by insertion order. 1<<41 needs more
// than 32 bits, so the order is a 64-bit comparison.
TEST(HashedVocabularyTest, PrintSortsNumerically) {
  nlp::CompoundVocabulary vocabulary;
  vocabulary.add_entries(30);
  vocabulary.add_entries(uint64_t{1} << 41);
  vocabulary.add_entries(7);
  HashedVocabulary hashed(GERMAN, vocabulary, nullptr);
  EXPECT_THAT(hashed.Print(), ElementsAre(7, 30, uint64_t{1} << 41));
  EXPECT_EQ(hashed.size(), 3u);
}

// The constructor CHECK-fails on any spec but kDefaultWordMapper, even a close variant.
TEST(WordMapperDeathTest, OnlyTheDefaultSpecExists) {
  EXPECT_DEATH(nlp::WordMapper("ALL/lc=no"), "Unknown word mapper: ALL/lc=no");
}

}  // namespace

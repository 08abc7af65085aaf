/*
 * Tests KeyGenerator against a small keying world whose token ids come from the fixtures header.
 * The fixture enrolls the world, builds and refreshes the token dictionary manager and the
 * expander manager from it, then creates the generator with the negligible characters " '". Keys
 * hold their tokens last first, so most assertions first reverse them into text order and compare
 * id sequences. The tests cover keys of a value alone, keys of typed tokens (exact and inexact),
 * the fallback flag, disabled expansion, error logging and the list helpers in
 * key_generator_internal.
 */
#include "i18n/input/engine/hmm/internal/storage/key_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_manager.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_manager.h"
#include "testing/key_generator_fixtures.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using namespace ::key_generator_testing;  // NOLINT: the token ids of the keying world
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing_util::ScopedLogCollector;
using Key = std::vector<uint64_t>;
using ScoredKey = KeyGenerator::ScoredKey;

// A key's token ids in text order.
Key TextOrder(const ScoredKey& key) {
  // Walks the tokens backwards because keys store the last token first; a stored {ku, na, ki}
  // comes out as {ki, na, ku}.
  Key ids;
  for (auto it = key.tokens.rbegin(); it != key.tokens.rend(); ++it) ids.push_back(it->id);
  return ids;
}

std::vector<Key> TextOrders(const std::vector<ScoredKey>& keys) {
  std::vector<Key> all;
  for (const ScoredKey& key : keys) all.push_back(TextOrder(key));
  return all;
}

// Returns the first key with that text order, or nullptr; the pointer points into `keys` and is
// valid only while that vector lives.
const ScoredKey* Find(const std::vector<ScoredKey>& keys, const Key& text_order) {
  for (const ScoredKey& key : keys) {
    if (TextOrder(key) == text_order) return &key;
  }
  return nullptr;
}

class KeyGeneratorTest : public ::testing::Test {
 protected:
  // Order matters: the world is enrolled before the managers read it, and both managers refresh
  // before the generator is built, since its constructor fetches the expansion iterators. The
  // flags choose which expanders the world enrolls.
  void Make(bool with_reconversion = true, bool with_reverse_initial = true) {
    world_.Enroll(kEngine, with_reconversion, with_reverse_initial);
    tokens_ = std::make_unique<TokenDictionaryManager>(
        &world_.data_manager, &world_.setting_manager, kEngine, kUser, false);
    tokens_->RefreshData();
    expanders_ = std::make_unique<TokenExpanderManager>(&world_.data_manager,
                                                        &world_.setting_manager, kEngine, kUser);
    expanders_->RefreshData();
    generator_ = std::make_unique<KeyGenerator>(tokens_.get(), expanders_.get(), " '");
  }
  std::vector<ScoredKey> Initial(const std::vector<std::string>& typed, const std::string& value,
                                 bool is_exact) {
    // Every typed token gets the same language id, so the id count always matches the token count;
    // the mismatch case is tested directly below.
    return generator_->GenerateForInitialKey(typed, std::vector<int32_t>(typed.size(), kLanguage),
                                             value, is_exact);
  }

  KeyingWorld world_;
  std::unique_ptr<TokenDictionaryManager> tokens_;
  std::unique_ptr<TokenExpanderManager> expanders_;
  std::unique_ptr<KeyGenerator> generator_;
};

TEST_F(KeyGeneratorTest, AValueGivesTheFiveCombinationsOfFullAndInitialForms) {
  Make();
  const std::vector<ScoredKey> keys = generator_->GenerateForValue("キナク");
  // F F F, I I I, F F I, F I I, I I F.
  EXPECT_THAT(TextOrders(keys),
              UnorderedElementsAre(Key{kKi, kNa, kKu}, Key{kK, kN, kK}, Key{kKi, kNa, kK},
                                   Key{kKi, kN, kK}, Key{kK, kN, kKu}));
  for (const ScoredKey& key : keys) {
    const bool all_full = TextOrder(key) == Key{kKi, kNa, kKu};
    EXPECT_EQ(key.all_primary, all_full);
    EXPECT_EQ(key.entry_type, all_full ? 0 : 2);
    EXPECT_EQ(key.primary_flags.size(), 3u);
    EXPECT_GT(key.score, 0.0f);
    EXPECT_LE(key.score, 1.0f);
  }
  const ScoredKey* full = Find(keys, {kKi, kNa, kKu});
  ASSERT_NE(full, nullptr);
  // The score is a probability, not a log weight: the all-full path whose log weight is -0.5
  // scores about 0.607.
  EXPECT_NEAR(full->score, std::exp(-0.5f), 0.01f);
}

TEST_F(KeyGeneratorTest, KeysComeOrderedByLengthThenIds) {
  Make();
  const std::vector<ScoredKey> keys = generator_->GenerateForValue("カナ");
  ASSERT_GT(keys.size(), 2u);
  for (size_t i = 1; i < keys.size(); ++i) {
    const ScoredKey& a = keys[i - 1];
    const ScoredKey& b = keys[i];
    ASSERT_LE(a.tokens.size(), b.tokens.size());
    if (a.tokens.size() != b.tokens.size()) continue;
    // Ids are compared in stored (last-first) order, the order the generator sorts by; the strict
    // less-than also proves that no two keys of equal length repeat.
    std::vector<uint64_t> ids_a, ids_b;
    for (const TokenValue& t : a.tokens) ids_a.push_back(t.id);
    for (const TokenValue& t : b.tokens) ids_b.push_back(t.id);
    EXPECT_LT(ids_a, ids_b) << "keys " << i - 1 << " and " << i;
  }
}

TEST_F(KeyGeneratorTest, EqualIdSequencesKeepTheFirstInserted) {
  Make();
  // "ta" is also its own reverse initial, so the last-initial combination decodes ki na ta too,
  // with "ta" not primary; the all-full best path came first and stays.
  const std::vector<ScoredKey> keys = generator_->GenerateForValue("キナタ");
  const ScoredKey* full = Find(keys, {kKi, kNa, kTa});
  ASSERT_NE(full, nullptr);
  EXPECT_THAT(full->primary_flags, ElementsAre(true, true, true));
  EXPECT_TRUE(full->all_primary);
  EXPECT_NEAR(full->score, std::exp(-0.4f), 0.01f);
  std::set<Key> distinct;
  // A failed insert would mean two keys with the same id sequence, which the merge must never
  // return.
  for (const ScoredKey& key : keys) EXPECT_TRUE(distinct.insert(TextOrder(key)).second);
}

TEST_F(KeyGeneratorTest, UnkeyableValuesGiveNoKeys) {
  Make();
  EXPECT_THAT(generator_->GenerateForValue(" '"), IsEmpty());  // empty after stripping
  EXPECT_THAT(generator_->GenerateForValue("ン"), IsEmpty());  // reconverts only to itself
  // One unkeyable character spoils the whole value, even if the others reconvert.
  EXPECT_THAT(generator_->GenerateForValue("カン"), IsEmpty());
  // The space and apostrophe inside the value are stripped, so it keys like カナ.
  EXPECT_THAT(TextOrders(generator_->GenerateForValue("カ' ナ")),
              ::testing::Contains(Key{kKa, kNa}));
}

TEST_F(KeyGeneratorTest, WithoutExpansionOnlyFullKeys) {
  Make();
  generator_->set_disable_key_expansion(true);
  // With expansion off only full forms are decoded; カ has the two full candidates ka and ga,
  // giving two keys, both of type 0.
  std::vector<ScoredKey> keys = generator_->GenerateForValue("カナ");
  EXPECT_THAT(TextOrders(keys), UnorderedElementsAre(Key{kKa, kNa}, Key{kGa, kNa}));
  for (const ScoredKey& key : keys) {
    EXPECT_TRUE(key.all_primary);
    EXPECT_EQ(key.entry_type, 0);
  }
}

TEST_F(KeyGeneratorTest, WithoutReverseInitialExpanderOnlyFullKeys) {
  Make(/*with_reconversion=*/true, /*with_reverse_initial=*/false);
  std::vector<ScoredKey> keys = generator_->GenerateForValue("キナク");
  // Without reverse-initial data no initial forms exist, so only the all-full combination
  // survives.
  EXPECT_THAT(TextOrders(keys), ElementsAre(Key{kKi, kNa, kKu}));
  EXPECT_EQ(keys[0].entry_type, 0);
}

TEST_F(KeyGeneratorTest, WithoutReconversionExpanderNoKeys) {
  Make(/*with_reconversion=*/false, /*with_reverse_initial=*/true);
  // Without reconversion no character has candidates, so nothing can be keyed.
  EXPECT_THAT(generator_->GenerateForValue("キナク"), IsEmpty());
}

TEST_F(KeyGeneratorTest, InexactTypedPrefixCompletedByFullTokensIsTypeOne) {
  Make();
  // Inexact: three typed tokens for a five-character value, so the last two positions are free
  // completions.
  const std::vector<ScoredKey> keys = Initial({"ki", "na", "ku"}, "キナクカキ", false);
  ASSERT_FALSE(keys.empty());
  int type_one = 0;
  for (const ScoredKey& key : keys) {
    const Key ids = TextOrder(key);
    ASSERT_EQ(ids.size(), 5u);
    const bool starts_typed = ids[0] == kKi && ids[1] == kNa && ids[2] == kKu;
    // primary_flags is stored last first, so indexes 0 and 1 are the two completion tokens, text
    // positions five and four.
    const bool completion_full = key.primary_flags[0] && key.primary_flags[1];
    EXPECT_EQ(key.entry_type, starts_typed && completion_full ? 1 : 2);
    if (key.entry_type == 1) ++type_one;
  }
  EXPECT_EQ(type_one, 2);  // ki na ku {ka, ga} ki
  EXPECT_NE(Find(keys, {kKi, kNa, kKu, kKa, kKi}), nullptr);
  // This key starts with the typed tokens, but its last token is an initial form, so it is type 2.
  EXPECT_NE(Find(keys, {kKi, kNa, kKu, kKa, kK}), nullptr);
}

TEST_F(KeyGeneratorTest, TypedInitialsSelectTheirCandidates) {
  Make();
  const std::vector<ScoredKey> keys = Initial({"k", "n"}, "カナ", false);
  // "k" is the initial of ka (ga's is g), so ka is the first position's only candidate.
  EXPECT_NE(Find(keys, {kKa, kNa}), nullptr);
  EXPECT_NE(Find(keys, {kK, kN}), nullptr);
  EXPECT_EQ(Find(keys, {kGa, kNa}), nullptr);
  // "n" is no initial of any candidate of カ.
  EXPECT_THAT(Initial({"n"}, "カ", false), IsEmpty());
  EXPECT_THAT(Initial({"ki", "na"}, "キ", false), IsEmpty());  // more typed than written
}

TEST_F(KeyGeneratorTest, ExactRequestThatFailsFallsBackToTheTypedTokens) {
  Make();
  // Two typed tokens cannot spell a three-character value exactly, so the answer is the
  // full/initial mixtures of the typed tokens alone, and only the typed form itself is type 0.
  std::vector<ScoredKey> keys = Initial({"ki", "na"}, "キナク", true);
  EXPECT_THAT(TextOrders(keys),
              UnorderedElementsAre(Key{kKi, kNa}, Key{kK, kN}, Key{kKi, kN}, Key{kK, kNa}));
  for (const ScoredKey& key : keys) {
    EXPECT_EQ(key.entry_type, (TextOrder(key) == Key{kKi, kNa}) ? 0 : 2);
  }
  // The saver restores the flag when the test ends, so other tests keep the default fallback.
  absl::FlagSaver saver;
  absl::SetFlag(&FLAGS_returns_empty_set_on_error, true);
  EXPECT_THAT(Initial({"ki", "na"}, "キナク", true), IsEmpty());
}

TEST_F(KeyGeneratorTest, ExactRequestKeysTheTypedTokensAsTypeZero) {
  Make();
  const std::vector<ScoredKey> keys = Initial({"ki", "na", "ku"}, "キナク", true);
  // An exact match yields the same five combinations as the value alone, with the typed form
  // marked type 0.
  ASSERT_EQ(keys.size(), 5u);
  for (const ScoredKey& key : keys) {
    EXPECT_EQ(key.entry_type, (TextOrder(key) == Key{kKi, kNa, kKu}) ? 0 : 2);
  }
}

TEST_F(KeyGeneratorTest, MismatchedLanguageIdsAreLoggedAndGiveNoKeys) {
  Make();
  ScopedLogCollector logs;
  // Two ids for three tokens; each generator logs one error, and the collector must see exactly
  // those two lines.
  EXPECT_THAT(
      generator_->GenerateForInitialKey({"ki", "na", "ku"}, {kLanguage, kLanguage}, "キナク", true),
      IsEmpty());
  EXPECT_THAT(generator_->GenerateWithoutExpansion({"ki", "na", "ku"}, {kLanguage, kLanguage}),
              IsEmpty());
  std::vector<std::string> errors;
  for (const auto& line : logs.lines()) {
    if (line.severity == absl::LogSeverity::kError) errors.push_back(line.text);
  }
  EXPECT_THAT(errors,
              ElementsAre("The size of language_ids and source tokens are not equal.(2 vs 3)",
                          "The size of language_ids and source tokens are not equal.(2 vs 3)"));
}

TEST_F(KeyGeneratorTest, WithoutExpansionIsExactlyTheTypedTokens) {
  Make();
  // No expansion happens: the typed "k" stays a primary token and the single key scores exactly 1.
  const std::vector<ScoredKey> keys =
      generator_->GenerateWithoutExpansion({"k", "na"}, {kLanguage, kLanguage});
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(TextOrder(keys[0]), (Key{kK, kNa}));
  EXPECT_THAT(keys[0].primary_flags, ElementsAre(true, true));
  EXPECT_EQ(keys[0].score, 1.0f);
  EXPECT_EQ(keys[0].entry_type, 0);
  // A typed token the dictionary cannot convert gives no key at all.
  EXPECT_THAT(generator_->GenerateWithoutExpansion({"zz"}, {kLanguage}), IsEmpty());
}

TEST(KeyGeneratorListsTest, NormalizeDropsSmallSharesAndDeduplicateMerges) {
  auto value = [](uint64_t id, float score) {
    KeyGenerator::ExpandedValue v;
    v.token.id = id;
    v.score = score;
    v.is_primary = true;
    return v;
  };
  // Worked numbers: the log-sum of -0.1, -0.2 and -5.0 is about 0.548, so the shares become about
  // -0.648, -0.748 and -5.548; the last is below -2.3 and is dropped.
  KeyGenerator::ExpandedValueList list = {value(1, -0.1f), value(2, -0.2f), value(3, -5.0f)};
  key_generator_internal::NormalizeExpandedIdList(&list);
  ASSERT_EQ(list.size(), 2u);
  const float total = std::log(std::exp(-0.1f) + std::exp(-0.2f) + std::exp(-5.0f));
  EXPECT_NEAR(list[0].score, -0.1f - total, 0.01f);
  EXPECT_NEAR(list[1].score, -0.2f - total, 0.01f);

  // The two id-9 values merge to -1 + log 2, about -0.307, and the list comes back in token order,
  // so id 5 comes first.
  list = {value(9, -1.0f), value(5, -2.0f), value(9, -1.0f)};
  key_generator_internal::DeduplicateExpandedIdList(&list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].token.id, 5u);
  EXPECT_EQ(list[1].token.id, 9u);
  EXPECT_NEAR(list[1].score, -1.0f + std::log(2.0f), 0.01f);
  EXPECT_FALSE(list[0].is_primary);
  // exp(-199) is far below float precision next to exp(-1), so the fast log-add returns -1
  // exactly.
  EXPECT_FLOAT_EQ(key_generator_internal::FastLogAdd(-1.0f, -200.0f), -1.0f);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

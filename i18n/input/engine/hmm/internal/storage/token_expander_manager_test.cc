/*
 * Tests the token expander manager against a real data manager and setting manager. Each test
 * enrolls in-memory or direct-mapping expanders as persisted data, and the setting as a serialized
 * data-id list. Expand reads a whole chained expansion into (id, score) pairs and checks the
 * iterator contract around it. The cases cover the seed-only result, chain composition and its
 * order, best-score merging, refused tokens, logged setting problems, unparseable settings,
 * obsolete models and user switches.
 */
#include "i18n/input/engine/hmm/internal/storage/token_expander_manager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/in_memory_token_expander.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "testing/scoped_log_collector.h"
#include "testing/token_dictionary_fixtures.h"
#include "testing/token_expander_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using token_expander_testing::BuildDirectMappingExpander;
using token_expander_testing::BuildDirectMappingTables;
using token_expander_testing::ChunkOf;
using token_expander_testing::NamedImageOf;
using Entry = TokenExpanderBuilderInterface::Entry;
using Results = std::vector<std::pair<uint64_t, float>>;

// Token ids carry a category in the bits from 29 up, which is how the category-limited expanders
// in these tests read them.
constexpr uint64_t kCategory1 = uint64_t{1} << 29;
constexpr uint64_t kCategory2 = uint64_t{2} << 29;
constexpr char kEngine[] = "engine";
constexpr char kUser[] = "user";

// Language 26 matches the language every expander here is enrolled with.
TokenValue Token(uint64_t id, int16_t language = 26) {
  TokenValue token;
  token.id = id;
  token.language = language;
  return token;
}

// The setting text is a serialized data-id list, the form the manager parses.
std::string Setting(const std::vector<std::string>& ids) {
  proto::DataIdList list;
  for (const std::string& id : ids) list.add_data_id(id);
  return list.SerializeAsString();
}

// The fixture owns a data manager and a setting manager that every manager under test borrows;
// each test's manager is a local, so they outlive it.
class TokenExpanderManagerTest : public ::testing::Test {
 protected:
  // The persisted image is enrolled as token-expander dictionary data under id, for the manager to
  // fetch by that id.
  void Enroll(const std::string& id, const TokenExpanderInterface& expander) {
    ASSERT_TRUE(data_manager_.EnrollData(
        id, DataInfo(proto::TOKEN_EXPANDER_DICTIONARY_DATA, ChunkOf(NamedImageOf(expander)))));
  }
  void EnrollInMemory(const std::string& id, proto::TokenExpansionType type, int32_t category,
                      bool keep_unmatched, const std::vector<Entry>& entries) {
    Enroll(id, InMemoryTokenExpander(type, 26, category, keep_unmatched, entries));
  }
  void UseSetting(const std::vector<std::string>& ids, const std::string& user = kUser) {
    ASSERT_TRUE(setting_manager_.EnrollSetting(kEngine, user, proto::TOKEN_EXPANDER_DATA_SETTING,
                                               Setting(ids)));
  }
  // Checks that a fresh iterator is Done before Reset, that Get overwrites the score preset to 1,
  // and that Get fails past the end even with a null score.
  Results Expand(const TokenExpanderManager& manager,
                 const std::vector<proto::TokenExpansionType>& types, const TokenValue& token) {
    std::unique_ptr<TokenExpanderInterface::Iterator, TokenExpanderIteratorDeleter> it(
        manager.GetIterator(types));
    EXPECT_NE(it, nullptr);
    EXPECT_TRUE(it->Done());
    EXPECT_TRUE(it->Reset(token));
    // Results keep the map's order, which the matchers check exactly.
    Results results;
    for (; !it->Done(); it->Next()) {
      TokenValue value;
      float score = 1.0f;
      EXPECT_TRUE(it->Get(&value, &score));
      results.emplace_back(value.id, score);
    }
    TokenValue value;
    EXPECT_FALSE(it->Get(&value, nullptr));
    return results;
  }

  DataManager data_manager_;
  SettingManager setting_manager_;
};

// With no setting enrolled nothing loads, so the token comes back alone at 0. After INITIAL loads,
// asking for FUZZY or for no type still leaves the token alone.
TEST_F(TokenExpanderManagerTest, WithoutExpandersTheTokenComesAloneAtZero) {
  TokenExpanderManager manager(&data_manager_, &setting_manager_, kEngine, kUser);
  EXPECT_THAT(Expand(manager, {proto::INITIAL, proto::FUZZY}, Token(kCategory1 | 4)),
              ElementsAre(Pair(kCategory1 | 4, 0.0f)));
  EnrollInMemory("initial", proto::INITIAL, -1, false, {{4, {40}, {-1.0f}}});
  UseSetting({"initial"});
  manager.RefreshData();
  EXPECT_TRUE(manager.IsExpanderSupported(proto::INITIAL));
  EXPECT_FALSE(manager.IsExpanderSupported(proto::FUZZY));
  EXPECT_THAT(Expand(manager, {proto::FUZZY}, Token(4)), ElementsAre(Pair(4, 0.0f)));
  EXPECT_THAT(Expand(manager, {}, Token(4)), ElementsAre(Pair(4, 0.0f)));
}

// A and C are tokens of category 2 and 1; B of category 1. The second expander works on category 1
// only, so it leaves A alone and replaces B.
TEST_F(TokenExpanderManagerTest, ChainedExpandersComposeOverEveryResult) {
  // Trace: INITIAL gives a at -1 and b at -2; FUZZY passes a and turns b into c at -2 - 0.5. c
  // sorts first because its category bits are lower. The setting order does not matter, only the
  // order of the types.
  const uint64_t token = kCategory1 | 1;
  const uint64_t a = kCategory2 | 10;
  const uint64_t b = kCategory1 | 20;
  const uint64_t c = kCategory1 | 30;
  EnrollInMemory("initial", proto::INITIAL, -1, false, {{token, {a, b}, {-1.0f, -2.0f}}});
  EnrollInMemory("fuzzy", proto::FUZZY, 1, false, {{b, {c}, {-0.5f}}});
  UseSetting({"fuzzy", "initial"});
  TokenExpanderManager manager(&data_manager_, &setting_manager_, kEngine, kUser);
  manager.RefreshData();
  EXPECT_THAT(Expand(manager, {proto::INITIAL, proto::FUZZY}, Token(token)),
              ElementsAre(Pair(c, -2.5f), Pair(a, -1.0f)));
  // The order of the types is the order of the chain: the category-1 expander first drops the
  // token it does not know, leaving nothing to expand.
  EXPECT_THAT(Expand(manager, {proto::FUZZY, proto::INITIAL}, Token(token)), IsEmpty());
}

// The results are ordered by id, so 2 comes before 30.
TEST_F(TokenExpanderManagerTest, EqualResultsKeepTheBestScore) {
  // Both 1 and 2 reach 30; 2 also passes through the second expander unchanged, meeting the 2
  // that the first one already made.
  EnrollInMemory("first", proto::FUZZY, -1, false,
                 {{5, {1, 2, 30}, {-1.0f, -4.0f, -9.0f}}});
  // Unmatched tokens are kept here, which lets 2 and 30 pass through.
  EnrollInMemory("second", proto::FUZZY, -1, true, {{1, {30, 2}, {-0.5f, -0.5f}}});
  UseSetting({"first", "second"});
  TokenExpanderManager manager(&data_manager_, &setting_manager_, kEngine, kUser);
  manager.RefreshData();
  // 30: max(-9 passed through, -1 - 0.5); 2: max(-4 passed through, -1 - 0.5).
  EXPECT_THAT(Expand(manager, {proto::FUZZY}, Token(5)),
              ElementsAre(Pair(2, -1.5f), Pair(30, -1.5f)));
}

TEST_F(TokenExpanderManagerTest, ATokenAnExpanderRefusesKeepsTheScoreOfAnEqualResult) {
  // The first expander makes `low` (category 2) at -3 and `high` (category 3) at -1. The second
  // applies to category 2 only: it turns `low` into `high` at -3.5 first (map order); the refused
  // `high` then meets that result and does not replace its score.
  const uint64_t low = kCategory2 | 9;
  const uint64_t high = (uint64_t{3} << 29) | 7;
  EnrollInMemory("first", proto::FUZZY, -1, false, {{5, {low, high}, {-3.0f, -1.0f}}});
  EnrollInMemory("second", proto::FUZZY, 2, false, {{low, {high}, {-0.5f}}});
  UseSetting({"first", "second"});
  TokenExpanderManager manager(&data_manager_, &setting_manager_, kEngine, kUser);
  manager.RefreshData();
  EXPECT_THAT(Expand(manager, {proto::FUZZY}, Token(5)), ElementsAre(Pair(high, -3.5f)));
}

TEST_F(TokenExpanderManagerTest, DirectMappingExpandersChainToo) {
  // Token 3 maps to 30 through the direct-mapping table. Token 4 has no entry and, since unmatched
  // tokens are not kept, is dropped.
  Enroll("direct", *BuildDirectMappingExpander(proto::INITIAL, 26, -1, false,
                                               BuildDirectMappingTables({{3, {{30, 255}}}})));
  UseSetting({"direct"});
  TokenExpanderManager manager(&data_manager_, &setting_manager_, kEngine, kUser);
  manager.RefreshData();
  EXPECT_THAT(Expand(manager, {proto::INITIAL}, Token(3)), ElementsAre(Pair(30, -20.0f)));
  EXPECT_THAT(Expand(manager, {proto::INITIAL}, Token(4)), IsEmpty());
}

TEST_F(TokenExpanderManagerTest, SettingProblemsAreLoggedAndSkipped) {
  EnrollInMemory("good", proto::FUZZY, -1, false, {{1, {10}, {-1.0f}}});
  // Expected logs follow setting order: missing has no model, and untyped reports UNDEFINED.
  // Dictionary is a model of another kind, which the cast rejects with the same message as
  // missing.
  EnrollInMemory("untyped", proto::UNDEFINED, -1, false, {{1, {11}, {-1.0f}}});
  std::unique_ptr<TokenDictionary> dictionary =
      token_dictionary_testing::BuildTokenDictionary({{"a", 1}}, 0, 26, true);
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  ASSERT_TRUE(storage_utils::PersistModelWithNameHeader8BytesAligned(*dictionary, &persister));
  // Enrolled as a token dictionary, a model that is not a token expander.
  ASSERT_TRUE(data_manager_.EnrollData("dictionary", DataInfo(proto::TOKEN_DICTIONARY_DATA, image)));
  UseSetting({"missing", "untyped", "dictionary", "good"});
  TokenExpanderManager manager(&data_manager_, &setting_manager_, kEngine, kUser);
  // Collects only from here on, so only RefreshData's logs are checked.
  testing_util::ScopedLogCollector log;
  manager.RefreshData();
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Could not find token expander interface with id missing",
                          "The type of token expander untypedis invalid.",
                          "Could not find token expander interface with id dictionary"));
  // Asking for UNDEFINED adds nothing, since no expander is held under it; only good expands.
  EXPECT_THAT(Expand(manager, {proto::FUZZY, proto::UNDEFINED}, Token(1)),
              ElementsAre(Pair(10, -1.0f)));
}

TEST_F(TokenExpanderManagerTest, ASettingThatDoesNotParseLeavesNoExpanders) {
  EnrollInMemory("good", proto::FUZZY, -1, false, {{1, {10}, {-1.0f}}});
  UseSetting({"good"});
  TokenExpanderManager manager(&data_manager_, &setting_manager_, kEngine, kUser);
  // Loaded first, so the failing reload has something to drop.
  manager.RefreshData();
  ASSERT_TRUE(manager.IsExpanderSupported(proto::FUZZY));
  testing_util::ScopedLogCollector log;
  // A text that does not parse clears the expanders before the failure is logged.
  manager.OnSettingChanged(proto::TOKEN_EXPANDER_DATA_SETTING, "\xff\xff");
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Parse token expansion setting failed."));
  EXPECT_FALSE(manager.IsExpanderSupported(proto::FUZZY));
}

TEST_F(TokenExpanderManagerTest, ObsoleteExpandersAreReloaded) {
  EnrollInMemory("fuzzy", proto::FUZZY, -1, false, {{1, {10}, {-1.0f}}});
  UseSetting({"fuzzy"});
  TokenExpanderManager manager(&data_manager_, &setting_manager_, kEngine, kUser);
  manager.RefreshData();
  EXPECT_THAT(Expand(manager, {proto::FUZZY}, Token(1)), ElementsAre(Pair(10, -1.0f)));
  // Enrolled anew: the held model is obsolete, the setting text is the same.
  EnrollInMemory("fuzzy", proto::FUZZY, -1, false, {{1, {11}, {-2.0f}}});
  manager.RefreshData();
  EXPECT_THAT(Expand(manager, {proto::FUZZY}, Token(1)), ElementsAre(Pair(11, -2.0f)));
  manager.Reset();
  EXPECT_FALSE(manager.IsExpanderSupported(proto::FUZZY));
}

TEST_F(TokenExpanderManagerTest, ResetUserIdFollowsTheUsersSetting) {
  EnrollInMemory("fuzzy", proto::FUZZY, -1, false, {{1, {10}, {-1.0f}}});
  EnrollInMemory("initial", proto::INITIAL, -1, false, {{1, {11}, {-1.0f}}});
  UseSetting({"fuzzy"});
  // Each user has its own setting; other's names only initial.
  UseSetting({"initial"}, "other");
  TokenExpanderManager manager(&data_manager_, &setting_manager_, kEngine, kUser);
  manager.RefreshData();
  EXPECT_TRUE(manager.IsExpanderSupported(proto::FUZZY));
  // After the switch, only other's INITIAL expander is held.
  manager.ResetUserId("other");
  EXPECT_FALSE(manager.IsExpanderSupported(proto::FUZZY));
  EXPECT_TRUE(manager.IsExpanderSupported(proto::INITIAL));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

/*
 * Exercises TokenDictionaryManager against a real DataManager and SettingManager. Each test
 * enrolls fake described dictionaries or trie dictionaries under data ids, enrolls a setting
 * naming those ids, and builds a manager whose first RefreshData loads them. The expectations then
 * read the merged category and language, token routing, encoded-string decoding, the depth-first
 * and breadth-first merges, the error log and reloads. Map order by (category, language), not
 * setting order, decides which member answers first, so many cases pick keys that make that order
 * visible.
 */
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_manager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/in_memory_token_expander.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "testing/token_dictionary_manager_fixtures.h"
#include "testing/scoped_log_collector.h"
#include "testing/token_expander_fixtures.h"

namespace token_dictionary_testing {
// Registers DescribedTokenDictionary as the data model for kDescribedTokenDictionaryTypeName.
REGISTER_DATA_MODEL(kDescribedTokenDictionaryTypeName, DescribedTokenDictionary,
                    kDescribedTokenDictionaryTypeName);
}  // namespace token_dictionary_testing

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::token_dictionary_testing::BFSSupport;
using ::token_dictionary_testing::DescribedTokenDictionary;
using ::token_dictionary_testing::TokenDictionaryDescription;
using Input = TokenDictionaryBFSIterator::TokenDictBFSIteratorInput;
using DFSIterator = std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter>;
using BFSIterator = std::unique_ptr<TokenDictionaryBFSIterator, TokenDictionaryIteratorDeleter>;

constexpr char kEngine[] = "engine";
constexpr char kUser[] = "user";
// Bit 24 marks a character token, which the manager routes by category alone.
constexpr uint64_t kCharacterBit = uint64_t{1} << 24;
// In the routing cases, a token with this bit and language 26 goes, like a character token, to the
// first member of its category.
constexpr uint64_t kUnknownBit = uint64_t{1} << 28;

// Puts the category from bit 29 up: Category(1) is 536870912, so Category(1) | 1 is token 1 of
// category 1, and Category(0) is 0.
uint64_t Category(int category) { return static_cast<uint64_t>(category) << 29; }

TokenValue Token(uint64_t id, int16_t language) {
  TokenValue token;
  token.id = id;
  token.language = language;
  return token;
}

// One dictionary_iterator_options entry: the data id it applies to and its two trie iterator
// flags.
struct Options {
  std::string data_id;
  bool flag_1;
  bool flag_2;
};

// Ids are added in the given order, which decides which of two members sharing a key enters the
// map; options entries may name ids that are not in `ids`.
std::string Setting(const std::vector<std::string>& ids, const std::vector<Options>& options = {}) {
  proto::TokenDictionaryDataSetting setting;
  for (const std::string& id : ids) setting.add_data_id(id);
  for (const Options& o : options) {
    proto::DictionaryIteratorOptions* entry = setting.add_dictionary_iterator_options();
    entry->set_data_id(o.data_id);
    entry->set_trie_iterator_flag_1(o.flag_1);
    entry->set_trie_iterator_flag_2(o.flag_2);
  }
  return setting.SerializeAsString();
}

// The tests expect GetToken to answer a row's text followed by `tag`: row "ka" of a dictionary
// tagged "first" gives "kafirst", and character token 'x' of one tagged "B" gives "xB".
TokenDictionaryDescription Described(int32_t category, int32_t language,
                                     std::vector<token_dictionary_testing::FakeTokenDictionary::Row>
                                         rows = {},
                                     std::string tag = "") {
  TokenDictionaryDescription d;
  d.category = category;
  d.language = language;
  d.rows = std::move(rows);
  d.tag = std::move(tag);
  return d;
}

// A weight of -1 per input gives a path of n inputs the weight -n; category -1 and language 26 let
// the input reach every member.
Input MakeInput(int start, int end, absl::string_view text, int type = 0, int category = -1,
                int language = 26) {
  Input input;
  input.start = start;
  input.end = end;
  input.text = text;
  input.weight = -1.0f;
  input.type = type;
  input.category = category;
  input.language = language;
  return input;
}

class TokenDictionaryManagerTest : public ::testing::Test {
 protected:
  // ASSERT_TRUE here returns only from this helper, so a failed enrollment fails the test, but the
  // caller's next line still runs.
  void Enroll(const std::string& id, const TokenDictionaryDescription& d) {
    ASSERT_TRUE(token_dictionary_testing::EnrollDescribedTokenDictionary(&data_manager_, id, d));
  }
  void EnrollTrie(const std::string& id, const std::vector<token_dictionary_testing::TokenEntry>& tokens,
                  int category, int language) {
    ASSERT_TRUE(token_dictionary_testing::EnrollTrieTokenDictionary(&data_manager_, id, tokens,
                                                                    category, language));
  }
  void UseSetting(const std::string& setting, const std::string& user = kUser,
                  proto::SettingType type = proto::TOKEN_DICTIONARY_DATA_SETTING) {
    ASSERT_TRUE(setting_manager_.EnrollSetting(kEngine, user, type, setting));
  }
  // A manager after its first refresh, which loads the enrolled setting.
  std::unique_ptr<TokenDictionaryManager> Loaded(bool forward_order = false) {
    auto manager = std::make_unique<TokenDictionaryManager>(&data_manager_, &setting_manager_,
                                                            kEngine, kUser, forward_order);
    // The result is ignored; tests that check the first load's answer call RefreshData themselves.
    manager->RefreshData();
    return manager;
  }
  const DescribedTokenDictionary* Model(const std::string& id) {
    TaggedRefcountedPtr<DataModelInterface>* handle = data_manager_.RefAndGetDataModel(id);
    // dynamic_cast gives null when the id names a model of another type.
    auto* model = dynamic_cast<const DescribedTokenDictionary*>(handle->value());
    handle->DecRef();  // the data manager keeps its own
    return model;
  }

  // The fixture's managers outlive every manager a test body makes, since those are locals
  // destroyed first, as the constructor requires.
  DataManager data_manager_;
  SettingManager setting_manager_;
};

TEST_F(TokenDictionaryManagerTest, MergedCategoryAndLanguage) {
  struct Case {
    std::vector<std::pair<int32_t, int32_t>> members;  // (category, language)
    int32_t category;
    int32_t language;
  };
  // Worked cases: categories 1 and 2 differ, giving -1, while the shared language 5 stays.
  // Languages 5 and 7 differ, giving 26. In {1,5},{2,7},{1,5} the repeated key keeps one map
  // entry, yet every member counts. No members give -2 and 26.
  for (const Case& c : std::vector<Case>{{{{1, 5}, {2, 5}}, -1, 5},
                                         {{{1, 5}, {1, 5}}, 1, 5},
                                         {{{1, 5}, {1, 7}}, 1, 26},
                                         {{{1, 5}, {2, 7}, {1, 5}}, -1, 26},
                                         {{{3, 4}}, 3, 4},
                                         {{}, -2, 26}}) {
    std::vector<std::string> ids;
    for (const auto& [category, language] : c.members) {
      // Ids restart at d0 in each case, so later cases enroll those ids anew with other
      // descriptions and enroll a new setting.
      ids.push_back(absl::StrCat("d", ids.size()));
      Enroll(ids.back(), Described(category, language));
    }
    UseSetting(Setting(ids));
    std::unique_ptr<TokenDictionaryManager> manager = Loaded();
    EXPECT_EQ(manager->GetCategory(), c.category) << "case with " << c.members.size() << " members";
    EXPECT_EQ(manager->GetLanguage(), c.language) << "case with " << c.members.size() << " members";
    EXPECT_EQ(manager->GetClassName(), "TokenDictionaryManager");
    EXPECT_FALSE(manager->Persist(nullptr));
    EXPECT_EQ(manager->GetSerializedSizeInBytes(), 0u);
  }
}

TEST_F(TokenDictionaryManagerTest, UnknownIdsLeaveNoCategory) {
  UseSetting(Setting({"x"}));
  testing_util::ScopedLogCollector log;
  // The manager is built while the collector is alive, so errors from its first load are caught.
  std::unique_ptr<TokenDictionaryManager> manager = Loaded();
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Unknown token dictionary data id : x"));
  EXPECT_EQ(manager->GetCategory(), -2);
  EXPECT_EQ(manager->GetLanguage(), 26);
  EXPECT_EQ(manager->GetIterator(), nullptr);
  EXPECT_EQ(manager->GetBFSIterator(), nullptr);
}

TEST_F(TokenDictionaryManagerTest, OfTwoDictionariesWithOneKeyTheFirstEntersTheMap) {
  Enroll("first", Described(1, 5, {{"ka", 1, 0.0f}}, "first"));
  Enroll("second", Described(1, 5, {{"ki", 2, 0.0f}}, "second"));
  UseSetting(Setting({"first", "second"}));
  std::unique_ptr<TokenDictionaryManager> manager = Loaded();
  std::string text;
  // Both members have key (1, 5) and only "first", named first, is in the map: its row answers,
  // while "second"'s id 2 and text "ki" are found nowhere.
  EXPECT_TRUE(manager->GetToken(Token(Category(1) | 1, 5), &text));
  EXPECT_EQ(text, "kafirst");
  EXPECT_FALSE(manager->GetToken(Token(Category(1) | 2, 5), &text));
  DFSIterator it(manager->GetIterator());
  EXPECT_FALSE(it->PushSource(-1, 26, "ki"));
}

TEST_F(TokenDictionaryManagerTest, TheForwardOrderManagerFollowsTheForwardSetting) {
  Enroll("forward", Described(2, 9));
  Enroll("plain", Described(1, 3));
  UseSetting(Setting({"forward"}), kUser, proto::FORWARD_TOKEN_DICTIONARY_DATA_SETTING);
  UseSetting(Setting({"plain"}));
  // Both setting types are enrolled for one engine and user; each manager reads only the type its
  // flag picks.
  EXPECT_EQ(Loaded(/*forward_order=*/true)->GetCategory(), 2);
  EXPECT_EQ(Loaded(/*forward_order=*/false)->GetCategory(), 1);
}

TEST_F(TokenDictionaryManagerTest, TokensGoToTheMemberOfTheirCategoryAndLanguage) {
  Enroll("a", Described(1, 7, {{"ka", 1, 0.0f}}, "A"));
  Enroll("b", Described(1, 5, {{"ki", 2, 0.0f}}, "B"));
  Enroll("c", Described(2, 3, {{"ko", 3, 0.0f}}, "C"));
  UseSetting(Setting({"a", "b", "c"}));
  std::unique_ptr<TokenDictionaryManager> manager = Loaded();
  struct Case {
    uint64_t id;
    int16_t language;
    const char* text;  // null: no member answers
  };
  // Character and bit-28 tokens go to the first member of their category in map order, here "b" at
  // (1, 5) before "a" at (1, 7). Other tokens need the exact (category, language) key, so (1, 6)
  // and category 3 find no member.
  for (const Case& c : std::vector<Case>{
           {Category(1) | kCharacterBit | 'x', 7, "xB"},  // smallest language of category 1
           {Category(1) | kUnknownBit | 'y', 26, "yB"},
           {Category(1) | 1, 7, "kaA"},
           {Category(1) | 2, 5, "kiB"},
           {Category(1) | 2, 6, nullptr},
           {Category(2) | 3, 3, "koC"},
           {Category(3) | kCharacterBit | 'x', 26, nullptr},
       }) {
    std::string text;
    EXPECT_EQ(manager->GetToken(Token(c.id, c.language), &text), c.text != nullptr) << c.id;
    if (c.text != nullptr) {
      EXPECT_EQ(text, c.text) << c.id;
    }
    TokenValue value = Token(c.id, c.language);
    // UpdateEncodedString follows the same routing, so in every case it succeeds exactly when
    // GetToken does.
    EXPECT_EQ(manager->UpdateEncodedString(&value), c.text != nullptr) << c.id;
  }
}

TEST_F(TokenDictionaryManagerTest, EncodedStringsDecodeThroughSeveralMembersOfOneCategory) {
  EnrollTrie("five", {{"a", 1}, {"b", 2}}, 1, 5);
  EnrollTrie("seven", {{"c", 3}, {"d", 4}}, 1, 7);
  EnrollTrie("other", {{"e", 5}}, 2, 5);
  UseSetting(Setting({"five", "seven", "other"}));
  std::unique_ptr<TokenDictionaryManager> manager = Loaded();
  // Each token is the varint of its index << 1: a, c, b, d alternate between the two members.
  const std::string encoded = {2, 6, 4, 8};
  int position = 0;
  std::vector<std::string> texts;
  std::vector<int> languages;
  // Walk one: "five" decodes 2 as "a", then "seven" decodes 6 as "c". Walk two: "five" takes 4 as
  // "b" and "seven" takes 8 as "d", reaching the end, so the call answers true with position 4.
  EXPECT_TRUE(manager->GetTokenStringsFromEncodedString(1, encoded, &position, &texts, &languages));
  EXPECT_THAT(texts, ElementsAre("a", "c", "b", "d"));
  EXPECT_THAT(languages, ElementsAre(5, 7, 5, 7));
  EXPECT_EQ(position, 4);

  // No member of the category can start "e" (index 5): false after one walk, nothing consumed.
  position = 0;
  texts.clear();
  languages.clear();
  EXPECT_FALSE(manager->GetTokenStringsFromEncodedString(1, std::string{10, 2}, &position, &texts,
                                                         &languages));
  EXPECT_EQ(position, 0);
  EXPECT_THAT(texts, IsEmpty());
  // A stretch decoded before the walk stalls stays in the lists.
  EXPECT_FALSE(manager->GetTokenStringsFromEncodedString(1, std::string{2, 10}, &position, &texts,
                                                         &languages));
  // Position 0 is reused from the stalled call above; "a" moves it to 1 before 10 stalls the walk,
  // and the call still answers false.
  EXPECT_EQ(position, 1);
  EXPECT_THAT(texts, ElementsAre("a"));
}

TEST_F(TokenDictionaryManagerTest, MixedOrEmptyCategoriesDoNotDecode) {
  EnrollTrie("five", {{"a", 1}}, 1, 5);
  EnrollTrie("other", {{"e", 5}}, 2, 5);
  // Both values are refused before any member is asked, even though categories 1 and 2 are loaded;
  // each pass enrolls the setting again and builds a new manager.
  for (int category : {-1, -2}) {
    UseSetting(Setting({"five", "other"}));
    std::unique_ptr<TokenDictionaryManager> manager = Loaded();
    int position = 0;
    std::vector<std::string> texts;
    std::vector<int> languages;
    EXPECT_FALSE(manager->GetTokenStringsFromEncodedString(category, std::string{2}, &position,
                                                           &texts, &languages))
        << category;
    EXPECT_EQ(position, 0);
    EXPECT_THAT(texts, IsEmpty());
  }
}

// Tokens of the depth-first merge after each step, as (id, language) pairs.
std::vector<std::pair<uint64_t, int>> Matches(TokenDictionaryIterator* it) {
  // Leaves the iterator past its last match, where GetScore answers 0.
  std::vector<std::pair<uint64_t, int>> matches;
  for (; !it->Done(); it->Next()) {
    TokenValue value;
    EXPECT_TRUE(it->GetTokenValue(&value));
    matches.emplace_back(value.id, value.language);
  }
  return matches;
}

TEST_F(TokenDictionaryManagerTest, DepthFirstMergeListsMembersInMapOrder) {
  Enroll("seven", Described(1, 7, {{"ka", 2, -2.0f}, {"kan", 4, 0.0f}}));
  Enroll("five", Described(1, 5, {{"ka", 1, -1.0f}}));
  Enroll("other", Described(2, 5, {{"ka", 3, -3.0f}}));
  // Setting order is seven, five, other, but the map orders the keys (1, 5), (1, 7), (2, 5), so
  // five's id 1 comes first.
  UseSetting(Setting({"seven", "five", "other"}));
  std::unique_ptr<TokenDictionaryManager> manager = Loaded();
  DFSIterator it(manager->GetIterator());
  ASSERT_NE(it, nullptr);
  EXPECT_TRUE(it->Done());
  EXPECT_TRUE(it->PushSource(-1, 26, "k"));
  EXPECT_TRUE(it->PushSource(-1, 26, "a"));
  EXPECT_EQ(it->GetNumQuerySegments(), 2);
  // The score of the first match, five's "ka" row (-1).
  EXPECT_FLOAT_EQ(it->GetScore(), -1.0f);
  EXPECT_THAT(Matches(it.get()), ElementsAre(std::make_pair(Category(0) | 1, 5),
                                             std::make_pair(Category(0) | 2, 7),
                                             std::make_pair(Category(0) | 3, 5)));
  EXPECT_EQ(it->GetScore(), 0.0f);  // past the end
  // Filters: only members of category 1 and language 7 take this push.
  EXPECT_TRUE(it->Pop());
  // "a" is pushed again with the filter (1, 7): only seven takes it, so its id 2 is the single
  // match.
  EXPECT_TRUE(it->PushSource(1, 7, "a"));
  EXPECT_THAT(Matches(it.get()), ElementsAre(std::make_pair(Category(0) | 2, 7)));
  // The next push reaches only seven's iterator, the one that kept matching, and finds "kan" (id
  // 4).
  EXPECT_TRUE(it->PushSource(-1, 26, "n"));
  EXPECT_THAT(Matches(it.get()), ElementsAre(std::make_pair(Category(0) | 4, 7)));
  // Popping back reaches the matches of the level below again.
  EXPECT_TRUE(it->Pop());
  EXPECT_THAT(Matches(it.get()), ElementsAre(std::make_pair(Category(0) | 2, 7)));
  // Reset drops every level, leaving the iterator done with no segments.
  it->Reset();
  EXPECT_TRUE(it->Done());
  EXPECT_EQ(it->GetNumQuerySegments(), 0);
}

TEST_F(TokenDictionaryManagerTest, APushNoMemberAcceptsAddsNoLevel) {
  Enroll("five", Described(1, 5, {{"ka", 1, 0.0f}}));
  UseSetting(Setting({"five"}));
  std::unique_ptr<TokenDictionaryManager> manager = Loaded();
  DFSIterator it(manager->GetIterator());
  // A fresh iterator has only its base level, so there is nothing to pop, and a separator push is
  // refused too.
  EXPECT_FALSE(it->Pop()) << "depth 1";
  EXPECT_FALSE(it->PushSeparator()) << "depth 1";
  EXPECT_TRUE(it->PushSource(-1, 26, "ka"));
  // Failing pushes, whether by text or by the category filter, add no level: the segment count
  // stays 1 and the match for "ka" is still there.
  EXPECT_FALSE(it->PushSource(-1, 26, "z"));
  EXPECT_FALSE(it->PushSource(2, 26, "ka")) << "category filter";
  EXPECT_EQ(it->GetNumQuerySegments(), 1);
  EXPECT_THAT(Matches(it.get()), ElementsAre(std::make_pair(Category(0) | 1, 5)));
  EXPECT_TRUE(it->Pop());
  // Only one level was pushed, so the second pop has nothing left.
  EXPECT_FALSE(it->Pop());
}

TEST_F(TokenDictionaryManagerTest, TargetPushesGiveEachCategoryAndStringOnce) {
  Enroll("five", Described(1, 5));
  Enroll("seven", Described(1, 7));
  Enroll("other", Described(2, 5));
  UseSetting(Setting({"five", "seven", "other"}));
  std::unique_ptr<TokenDictionaryManager> manager = Loaded();
  DFSIterator it(manager->GetIterator());
  const uint64_t x = kCharacterBit | 'x';
  // Rowless members still give a character token of their category with language 26 for a target
  // push. Five and seven both give Category(1) | x, and seven's, from the later member, is
  // dropped.
  ASSERT_TRUE(it->PushTarget(-1, 26, "x"));
  EXPECT_THAT(Matches(it.get()), ElementsAre(std::make_pair(Category(1) | x, 26),
                                             std::make_pair(Category(2) | x, 26)));
  // After a source push nothing is dropped.
  Enroll("five_rows", Described(1, 5, {{"ka", 1, 0.0f}}));
  Enroll("seven_rows", Described(1, 7, {{"ka", 1, 0.0f}}));
  UseSetting(Setting({"five_rows", "seven_rows"}));
  // The old iterator is released before the manager that made it is replaced.
  it.reset();
  manager = Loaded();
  it.reset(manager->GetIterator());
  ASSERT_TRUE(it->PushSource(-1, 26, "ka"));
  // Both rows give id 1 in one category, yet after a source push both are kept.
  EXPECT_EQ(Matches(it.get()).size(), 2u);
}

TEST_F(TokenDictionaryManagerTest, MembersWithoutIteratorsAreLeftOut) {
  TokenDictionaryDescription none = Described(1, 5, {{"ka", 1, 0.0f}});
  // The only member gives no iterator of either kind, so both merged iterators are null.
  none.depth_first = false;
  none.breadth_first = BFSSupport::kNone;
  Enroll("none", none);
  UseSetting(Setting({"none"}));
  std::unique_ptr<TokenDictionaryManager> manager = Loaded();
  EXPECT_EQ(manager->GetIterator(), nullptr);
  EXPECT_EQ(manager->GetBFSIterator(), nullptr);
  // The merge keeps the interface's answer for options.
  EXPECT_EQ(manager->GetBFSIterator(DictionaryIteratorOptions::Defaults()), nullptr);
}

// Entries of the breadth-first merge: (token id, language, member index from the status id).
std::vector<std::tuple<uint64_t, int, uint64_t>> Entries(TokenDictionaryBFSIterator* it) {
  // The member index is the top 16 bits of the merged status id: the member's position in map
  // order.
  std::vector<std::tuple<uint64_t, int, uint64_t>> entries;
  for (; !it->Done(); it->Next()) {
    TokenValue value;
    uint64_t status = 0;
    EXPECT_TRUE(it->GetTokenValue(&value));
    EXPECT_TRUE(it->GetStatusId(&status));
    entries.emplace_back(value.id, value.language, status >> 48);
  }
  return entries;
}

TEST_F(TokenDictionaryManagerTest, BreadthFirstMergeRoutesPathQueriesToTheMember) {
  Enroll("five", Described(1, 5, {{"ka", 1, -1.0f}}));
  Enroll("seven", Described(1, 7, {{"a", 2, -2.0f}, {"ka", 3, -3.0f}}));
  // Map order makes five (1, 5) member 0 and seven (1, 7) member 1, whatever the setting order.
  UseSetting(Setting({"seven", "five"}));
  std::unique_ptr<TokenDictionaryManager> manager = Loaded();
  BFSIterator it(manager->GetBFSIterator());
  ASSERT_NE(it, nullptr);
  EXPECT_TRUE(it->Done());
  it->Add(MakeInput(0, 1, "k"));
  it->Add(MakeInput(1, 2, "a"));
  // Entries ending at vertex 2: five's "ka" over 0-2 first, then seven's "a" over 1-2 and its "ka"
  // over 0-2.
  it->PrepareEntries(2);
  ASSERT_FALSE(it->Done());
  EXPECT_FLOAT_EQ(it->GetScore(), -1.0f);
  uint64_t status = 0;
  ASSERT_TRUE(it->GetStatusId(&status));
  EXPECT_EQ(status >> 48, 0u);
  it->Next();
  std::vector<std::pair<uint64_t, lib::lattice::Range>> seven;
  for (; !it->Done(); it->Next()) {
    ASSERT_TRUE(it->GetStatusId(&status));
    EXPECT_EQ(status >> 48, 1u);
    TokenValue value;
    ASSERT_TRUE(it->GetTokenValue(&value));
    lib::lattice::Range range;
    // The path queries take the merged status id and go to the member its top bits name.
    ASSERT_TRUE(it->GetPathRange(status, &range));
    std::vector<lib::lattice::EdgeStub> path;
    ASSERT_TRUE(it->GetReversedLatticeEdgePath(status, &path));
    float weight = 0.0f;
    ASSERT_TRUE(it->GetPathWeight(status, &weight));
    // Each input puts one edge of weight -1 on the path, so "ka" over 0-2 has two edges and weight
    // -2.
    EXPECT_EQ(path.size(), static_cast<size_t>(range.end - range.start)) << value.id;
    EXPECT_FLOAT_EQ(weight, -1.0f * static_cast<float>(path.size())) << value.id;
    EXPECT_EQ(it->GetBitwiseProperty(status), 0u);
    seven.emplace_back(value.id, range);
  }
  ASSERT_EQ(seven.size(), 2u);
  EXPECT_EQ(seven[0].first, 2u);  // "a" over 1-2
  EXPECT_EQ(seven[0].second.start, 1);
  EXPECT_EQ(seven[1].first, 3u);  // "ka" over 0-2
  EXPECT_EQ(seven[1].second.start, 0);
  // An id naming no member reaches nothing.
  lib::lattice::Range range;
  // 7 << 48 names member 7, but only members 0 and 1 exist.
  EXPECT_FALSE(it->GetPathRange(uint64_t{7} << 48, &range));
  // Past the last entry, no status id is given.
  EXPECT_FALSE(it->GetStatusId(&status));
}

TEST_F(TokenDictionaryManagerTest, AnAddNotAfterThePreparedVertexEndsTheEntries) {
  Enroll("five", Described(1, 5, {{"ka", 1, 0.0f}, {"k", 2, 0.0f}}));
  UseSetting(Setting({"five"}));
  std::unique_ptr<TokenDictionaryManager> manager = Loaded();
  BFSIterator it(manager->GetBFSIterator());
  it->Add(MakeInput(0, 1, "k"));
  it->PrepareEntries(1);
  ASSERT_FALSE(it->Done());
  // An input ending at 1 does not end after the prepared vertex 1, so the merge gives no token
  // until the next PrepareEntries.
  it->Add(MakeInput(0, 1, "k"));  // ends at the prepared vertex
  EXPECT_TRUE(it->Done());
  TokenValue value;
  EXPECT_FALSE(it->GetTokenValue(&value));
  it->PrepareEntries(1);
  EXPECT_FALSE(it->Done());
  // This input ends at 2, after vertex 1, so the prepared entries remain.
  it->Add(MakeInput(1, 2, "a"));  // after it: the entries stay
  EXPECT_FALSE(it->Done());
  // ResetFrom(1) leaves the merge done.
  it->ResetFrom(1);
  EXPECT_TRUE(it->Done());
}

TEST_F(TokenDictionaryManagerTest, CharacterTokensAreGivenOncePerStartCategoryAndString) {
  Enroll("five", Described(1, 5, {{"x", 9, 0.0f}}));
  Enroll("seven", Described(1, 7, {{"x", 9, 0.0f}}));
  Enroll("other", Described(2, 5));
  UseSetting(Setting({"five", "seven", "other"}));
  std::unique_ptr<TokenDictionaryManager> manager = Loaded();
  BFSIterator it(manager->GetBFSIterator());
  it->Add(MakeInput(0, 1, "x", /*type=*/2));
  it->Add(MakeInput(1, 2, "x", /*type=*/2));
  it->Add(MakeInput(1, 2, "x", /*type=*/0));
  // Five and seven could both give the category-1 character token, but only five's (member 0) is
  // kept; seven's plain row id 9 still appears next to five's.
  it->PrepareEntries(2);
  const uint64_t x = kCharacterBit | 'x';
  // Character tokens: one of category 1 (the first member's), one of category 2. Plain tokens
  // are not de-duplicated.
  EXPECT_THAT(Entries(it.get()),
              ElementsAre(std::make_tuple(Category(1) | x, 26, 0), std::make_tuple(9, 5, 0),
                          std::make_tuple(9, 7, 1), std::make_tuple(Category(2) | x, 26, 2)));
  // A new PrepareEntries starts the de-duplication afresh.
  it->PrepareEntries(2);
  // The same four entries come again because the de-duplication was cleared.
  EXPECT_EQ(Entries(it.get()).size(), 4u);
}

TEST_F(TokenDictionaryManagerTest, InputsGoToTheMembersTheirFiltersPass) {
  Enroll("five", Described(1, 5, {{"k", 1, 0.0f}}));
  Enroll("seven", Described(1, 7, {{"k", 2, 0.0f}}));
  Enroll("other", Described(2, 5, {{"k", 3, 0.0f}}));
  UseSetting(Setting({"five", "seven", "other"}));
  std::unique_ptr<TokenDictionaryManager> manager = Loaded();
  struct Case {
    int category;
    int language;
    std::vector<uint64_t> ids;
  };
  // (-1, 26) reaches all three members; (1, 26) only the category-1 members; (-1, 5) five and
  // other; (2, 7) no member, so there are no entries.
  for (const Case& c : std::vector<Case>{{-1, 26, {1, 2, 3}},
                                         {1, 26, {1, 2}},
                                         {-1, 5, {1, 3}},
                                         {2, 7, {}}}) {
    // A new merged iterator for each case, so no input from an earlier case remains.
    BFSIterator it(manager->GetBFSIterator());
    it->Add(MakeInput(0, 1, "k", 0, c.category, c.language));
    it->PrepareEntries(1);
    std::vector<uint64_t> ids;
    for (const auto& entry : Entries(it.get())) ids.push_back(std::get<0>(entry));
    EXPECT_EQ(ids, c.ids) << c.category << " " << c.language;
  }
}

TEST_F(TokenDictionaryManagerTest, MembersGetTheirIteratorOptions) {
  Enroll("options", Described(1, 5, {{"k", 1, 0.0f}}));
  Enroll("plain", Described(1, 6, {{"k", 2, 0.0f}}));
  TokenDictionaryDescription korean_like = Described(1, 7, {{"k", 3, 0.0f}});
  korean_like.breadth_first = BFSSupport::kDefaultOnly;
  Enroll("default_only", korean_like);
  UseSetting(Setting({"options", "plain", "default_only"},
                     {{"options", false, true}, {"default_only", false, true}}));
  std::unique_ptr<TokenDictionaryManager> manager = Loaded();
  BFSIterator it(manager->GetBFSIterator());
  // The fake records the options of its last breadth-first request, which GetBFSIterator has just
  // made.
  ASSERT_TRUE(Model("options")->last_bfs_options().has_value());
  EXPECT_FALSE(Model("options")->last_bfs_options()->trie_iterator_flag_1);
  EXPECT_TRUE(Model("options")->last_bfs_options()->trie_iterator_flag_2);
  ASSERT_TRUE(Model("plain")->last_bfs_options().has_value());
  EXPECT_TRUE(Model("plain")->last_bfs_options()->trie_iterator_flag_1);
  EXPECT_FALSE(Model("plain")->last_bfs_options()->trie_iterator_flag_2);
  // The member that offers no iterator for options still takes part with its own.
  it->Add(MakeInput(0, 1, "k"));
  it->PrepareEntries(1);
  // All three members take part; default_only uses the iterator it gives without options.
  EXPECT_EQ(Entries(it.get()).size(), 3u);
}

TEST_F(TokenDictionaryManagerTest, SettingProblemsAreLogged) {
  Enroll("five", Described(1, 5));
  Enroll("reversed", Described(1, 6));
  TokenDictionaryDescription forward = Described(1, 7);
  forward.reversed = false;
  Enroll("forward", forward);
  ASSERT_TRUE(data_manager_.EnrollData(
      "expander",
      DataInfo(proto::TOKEN_EXPANDER_DICTIONARY_DATA,
               token_expander_testing::ChunkOf(token_expander_testing::NamedImageOf(
                   InMemoryTokenExpander(proto::FUZZY, 26, -1, false, {}))))));
  UseSetting(Setting({"five", "missing", "expander", "forward", "reversed"},
                     {{"nowhere", true, true}, {"expander", true, true}}));
  testing_util::ScopedLogCollector log;
  std::unique_ptr<TokenDictionaryManager> manager = Loaded();
  // The options are read before the data ids, and the reversal check runs last, once "forward" has
  // joined with reversed false.
  EXPECT_THAT(
      log.texts(absl::LogSeverity::kError),
      ElementsAre("Unknown token dictionary data id (in dict iter options) : nowhere",
                  "Unknown token dictionary data id (in dict iter options) : expander",
                  "Unknown token dictionary data id : missing",
                  "Unknown token dictionary data id : expander",
                  "All underlying token dictionaries must have the same IsUsingReversedToken "
                  "setting."));
  // The members disagree on reversal, so the first member in map order, five at (1, 5), decides.
  EXPECT_TRUE(manager->IsTokenStringReversed()) << "the first member's";
  // Languages 5, 6 and 7 differ.
  EXPECT_EQ(manager->GetLanguage(), 26);
}

TEST_F(TokenDictionaryManagerTest, ASettingThatDoesNotParseEmptiesTheManager) {
  TokenDictionaryDescription forward = Described(1, 5, {{"k", 1, 0.0f}});
  forward.reversed = false;
  Enroll("five", forward);
  UseSetting(Setting({"five"}));
  std::unique_ptr<TokenDictionaryManager> manager = Loaded();
  ASSERT_FALSE(manager->IsTokenStringReversed());
  testing_util::ScopedLogCollector log;
  // A text that does not parse as a setting.
  manager->OnSettingChanged(proto::TOKEN_DICTIONARY_DATA_SETTING, "\xff\xff");
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Unable to parse dictionary setting string."));
  // Every member is dropped.
  EXPECT_EQ(manager->GetIterator(), nullptr);
  // The merged values of the last load stay.
  EXPECT_EQ(manager->GetCategory(), 1);
  EXPECT_EQ(manager->GetLanguage(), 5);
  EXPECT_FALSE(manager->IsTokenStringReversed());
}

TEST_F(TokenDictionaryManagerTest, ObsoleteMembersReloadFromTheCurrentSetting) {
  Enroll("five", Described(1, 5, {{"ka", 1, 0.0f}}));
  UseSetting(Setting({"five"}));
  auto manager = std::make_unique<TokenDictionaryManager>(&data_manager_, &setting_manager_,
                                                          kEngine, kUser, false);
  EXPECT_TRUE(manager->RefreshData()) << "the first load";
  EXPECT_FALSE(manager->RefreshData()) << "nothing changed";
  // Enrolling the same id again with new rows makes the held model obsolete, which the next
  // RefreshData detects.
  Enroll("five", Described(1, 5, {{"ki", 2, 0.0f}}));  // enrolled anew: the held one is obsolete
  EXPECT_TRUE(manager->RefreshData());
  DFSIterator it(manager->GetIterator());
  EXPECT_TRUE(it->PushSource(-1, 26, "ki"));
  // The reload took the new model, so nothing is obsolete now.
  EXPECT_FALSE(manager->RefreshData());
}

TEST_F(TokenDictionaryManagerTest, AnObsoleteMemberWithoutSettingIsLogged) {
  Enroll("five", Described(1, 5));
  TokenDictionaryManager manager(&data_manager_, &setting_manager_, kEngine, kUser, false);
  // Loaded straight from a text the setting client never held.
  manager.OnSettingChanged(proto::TOKEN_DICTIONARY_DATA_SETTING, Setting({"five"}));
  ASSERT_EQ(manager.GetCategory(), 1);
  Enroll("five", Described(2, 5));
  testing_util::ScopedLogCollector log;
  // The member is obsolete, but the setting client holds no text to reload from. An error is
  // logged and the old member stays, so the category is still 1, not 2.
  EXPECT_FALSE(manager.RefreshData());
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Unable to get token dictionary data setting."));
  EXPECT_EQ(manager.GetCategory(), 1);
  // Drops the members without a reload.
  manager.ReleaseTokenDictionaries();
  EXPECT_EQ(manager.GetIterator(), nullptr);
}

TEST_F(TokenDictionaryManagerTest, ResetUserIdFollowsTheUsersSetting) {
  Enroll("five", Described(1, 5));
  Enroll("six", Described(2, 6));
  UseSetting(Setting({"five"}));
  // A setting for another user of the same engine.
  UseSetting(Setting({"six"}), "other");
  std::unique_ptr<TokenDictionaryManager> manager = Loaded();
  // The new user's setting differs, so the switch itself reloads; the obsolescence check after it
  // finds nothing and answers false.
  EXPECT_FALSE(manager->ResetUserId("other")) << "reloaded by the setting, not by obsolescence";
  EXPECT_EQ(manager->GetCategory(), 2);
}

TEST_F(TokenDictionaryManagerTest, MetaDatasComeInMapOrder) {
  TokenDictionaryDescription with = Described(1, 7);
  with.has_meta_data = true;
  TokenDictionaryDescription also = Described(1, 5);
  also.has_meta_data = true;
  Enroll("with", with);
  Enroll("without", Described(1, 6));
  Enroll("also", also);
  UseSetting(Setting({"with", "without", "also"}));
  std::unique_ptr<TokenDictionaryManager> manager = Loaded();
  // Map order (1, 5), (1, 6), (1, 7) puts "also" before "with"; "without" has no meta data and is
  // skipped.
  EXPECT_THAT(manager->GetTokenDictionaryMetaDatas(),
              ElementsAre(Model("also")->GetTokenDictionaryMetaData(),
                          Model("with")->GetTokenDictionaryMetaData()));
  // The manager offers no meta data of its own.
  EXPECT_EQ(manager->GetTokenDictionaryMetaData(), nullptr);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

/*
 * Tests token coding and lookup against a small keying world. The fixture enrolls the world, then
 * builds a TokenDictionaryManager over its token data, and that manager must report category 0
 * before any test runs. Tests turn source tokens and target characters into TokenValues in
 * last-first order, join their encoded strings into keys in either order, and decode keys back to
 * texts and languages. Depth-first lookups run on the manager's own iterator. Breadth-first
 * lookups run on RecordingBFSIterator, which keeps every input and vertex it receives.
 */
#include "i18n/input/engine/hmm/internal/storage/token_coding_utils.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/strings/match.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/internal/storage/token_dict_utils.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_manager.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "testing/key_generator_fixtures.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::key_generator_testing::CharacterId;
using ::key_generator_testing::kEngine;
using ::key_generator_testing::KeyingWorld;
using ::key_generator_testing::kKa;
using ::key_generator_testing::kLanguage;
using ::key_generator_testing::kNa;
using ::key_generator_testing::kTa;
using ::key_generator_testing::kUser;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing_util::ScopedLogCollector;

// Reduces values to their ids so that the order of a result can be matched with ElementsAre.
std::vector<uint64_t> IdsOf(const std::vector<TokenValue>& values) {
  std::vector<uint64_t> ids;
  for (const TokenValue& value : values) ids.push_back(value.id);
  return ids;
}

// Builds a value with only its encoded string set; the key-encoding test's expectations depend on
// nothing else.
TokenValue Encoded(const std::string& encoded) {
  TokenValue value;
  value.encoded_string = encoded;
  return value;
}

class TokenCodingUtilsTest : public ::testing::Test {
 protected:
  // Enrollment has to come before the manager is built, and RefreshData before GetCategory. The
  // asserted category 0 is what the mixed-category test later combines with a category-1
  // dictionary.
  void SetUp() override {
    world_.Enroll();
    manager_ = std::make_unique<TokenDictionaryManager>(
        &world_.data_manager, &world_.setting_manager, kEngine, kUser, /*forward_order=*/false);
    manager_->RefreshData();
    ASSERT_EQ(manager_->GetCategory(), 0);
  }

  KeyingWorld world_;
  std::unique_ptr<TokenDictionaryManager> manager_;
};

TEST(EncodeTest, KeyOrderFlagKeepsOrReversesTheValues) {
  const std::vector<TokenValue> values = {Encoded("a"), Encoded("bb"), Encoded("c")};
  std::string key = "stale";
  // With the flag true the encoded strings join in vector order ("a" + "bb" + "c"); with false
  // they join in the opposite order. Either way the earlier "stale" contents are replaced rather
  // than appended to.
  token_coding_utils::EncodeReversedTokenValuesToKeyString(values, true, &key);
  EXPECT_EQ(key, "abbc");
  token_coding_utils::EncodeReversedTokenValuesToKeyString(values, false, &key);
  EXPECT_EQ(key, "cbba");
  // No values give an empty key, even with the key holding text before the call.
  token_coding_utils::EncodeReversedTokenValuesToKeyString({}, true, &key);
  EXPECT_EQ(key, "");
}

TEST_F(TokenCodingUtilsTest, SourceTokensComeLastFirst) {
  const std::vector<std::string> tokens = {"ka", "na", "ta"};
  const std::vector<int32_t> languages(3, kLanguage);
  std::vector<TokenValue> values;
  // The tokens go in as ka, na, ta and come back as ta, na, ka, and each value also carries a
  // non-empty encoded string.
  ASSERT_TRUE(token_coding_utils::GetReversedTokenValuesFromSourceTokens(
      manager_.get(), manager_->IsTokenStringReversed(), tokens, languages, &values));
  EXPECT_THAT(IdsOf(values), ElementsAre(kTa, kNa, kKa));
  for (const TokenValue& value : values) EXPECT_FALSE(value.encoded_string.empty());
}

TEST_F(TokenCodingUtilsTest, AnUnknownTokenFailsAfterTheTokensBehindIt) {
  ScopedLogCollector logs;
  const std::vector<std::string> tokens = {"ka", "zz", "ta"};
  const std::vector<int32_t> languages(3, kLanguage);
  std::vector<TokenValue> values;
  // The lookup works from the last token: "ta" fills values[0], the unknown "zz" stops it, and the
  // remaining slots stay at id 0. The vector still holds one entry per token.
  EXPECT_FALSE(token_coding_utils::GetReversedTokenValuesFromSourceTokens(
      manager_.get(), manager_->IsTokenStringReversed(), tokens, languages, &values));
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].id, kTa);
  EXPECT_EQ(values[1].id, 0u);
  EXPECT_EQ(values[2].id, 0u);
  // What the user typed is logged by its length only at warning severity.
  bool logged = false;
  // Every warning line is scanned, so the typed text showing up in any of them fails the test, not
  // only in the expected line. The expected line gives the byte length of "zz", which is 2.
  for (const auto& line : logs.lines()) {
    if (line.severity != absl::LogSeverity::kWarning) continue;
    EXPECT_FALSE(absl::StrContains(line.text, "zz")) << line.text;
    if (line.text == "Failed to look up token: (2 bytes), language: 5, is_source: 1") {
      logged = true;
    }
  }
  EXPECT_TRUE(logged);
}

TEST_F(TokenCodingUtilsTest, TargetCharactersComeLastFirst) {
  std::vector<TokenValue> values;
  // "カナ" comes back as ナ then カ, one value per character. The empty string below succeeds and must
  // leave no earlier result in values.
  ASSERT_TRUE(
      token_coding_utils::GetReversedTokenValuesFromTargetString(manager_.get(), "カナ", &values));
  EXPECT_THAT(IdsOf(values), ElementsAre(CharacterId("ナ"), CharacterId("カ")));
  ASSERT_TRUE(
      token_coding_utils::GetReversedTokenValuesFromTargetString(manager_.get(), "", &values));
  EXPECT_THAT(values, IsEmpty());
}

TEST_F(TokenCodingUtilsTest, KeysDecodeToTextOrderForEitherKeyOrder) {
  const std::vector<std::string> tokens = {"ka", "na", "ta"};
  const std::vector<int32_t> languages(3, kLanguage);
  std::vector<TokenValue> values;
  // The values are looked up with reverse true rather than the manager's own setting; the same
  // values then build keys in both orders.
  ASSERT_TRUE(token_coding_utils::GetReversedTokenValuesFromSourceTokens(
      manager_.get(), true, tokens, languages, &values));
  for (bool key_reversed : {true, false}) {
    std::string key;
    // Decoding is given the same order the key was built with. Both orders must give the texts
    // back as ka, na, ta, all in kLanguage.
    token_coding_utils::EncodeReversedTokenValuesToKeyString(values, key_reversed, &key);
    std::vector<std::string> texts;
    std::vector<int> decoded_languages;
    ASSERT_TRUE(token_coding_utils::DecodeTokensFromKeyString(manager_.get(), key, key_reversed,
                                                              &texts, &decoded_languages))
        << key_reversed;
    EXPECT_THAT(texts, ElementsAre("ka", "na", "ta")) << key_reversed;
    EXPECT_THAT(decoded_languages, ElementsAre(kLanguage, kLanguage, kLanguage));
  }
  std::vector<std::string> texts;
  std::vector<int> decoded_languages;
  // A null manager, or a null texts output, makes decoding fail.
  EXPECT_FALSE(token_coding_utils::DecodeTokensFromKeyString(nullptr, "x", true, &texts,
                                                             &decoded_languages));
  EXPECT_FALSE(token_coding_utils::DecodeTokensFromKeyString(manager_.get(), "x", true, nullptr,
                                                             &decoded_languages));
}

TEST_F(TokenCodingUtilsTest, AManagerOfMixedOrNoCategoryDecodesNothing) {
  std::vector<TokenValue> values;
  ASSERT_TRUE(token_coding_utils::GetReversedTokenValuesFromSourceTokens(
      manager_.get(), true, std::vector<std::string>{"ka"}, std::vector<int32_t>{kLanguage},
      &values));
  std::string key;
  token_coding_utils::EncodeReversedTokenValuesToKeyString(values, true, &key);

  // This test enrolls nothing for "other", so this manager holds no dictionary and reports -2. A
  // key that decodes through the fixture manager then fails here.
  TokenDictionaryManager empty(&world_.data_manager, &world_.setting_manager, "other", kUser,
                               false);
  empty.RefreshData();
  ASSERT_EQ(empty.GetCategory(), -2);
  std::vector<std::string> texts;
  std::vector<int> languages;
  EXPECT_FALSE(
      token_coding_utils::DecodeTokensFromKeyString(&empty, key, true, &texts, &languages));

  // A second dictionary named category_1 stores "ak" for kKa, with an extra high bit in the id.
  // Combined with the category-0 "tokens" data, the manager reports -1, and decoding fails on that
  // manager too.
  ASSERT_TRUE(token_dictionary_testing::EnrollTrieTokenDictionary(
      &world_.data_manager, "category_1", {{"ak", kKa | (uint64_t{1} << 29)}}, 1, kLanguage));
  proto::TokenDictionaryDataSetting setting;
  setting.add_data_id("tokens");
  setting.add_data_id("category_1");
  ASSERT_TRUE(world_.setting_manager.EnrollSetting(
      "mixed", kUser, proto::TOKEN_DICTIONARY_DATA_SETTING, setting.SerializeAsString()));
  TokenDictionaryManager mixed(&world_.data_manager, &world_.setting_manager, "mixed", kUser,
                               false);
  mixed.RefreshData();
  ASSERT_EQ(mixed.GetCategory(), -1);
  texts.clear();
  languages.clear();
  EXPECT_FALSE(
      token_coding_utils::DecodeTokensFromKeyString(&mixed, key, true, &texts, &languages));
}

TEST_F(TokenCodingUtilsTest, DepthFirstLookupLeavesTheIteratorReusable) {
  std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(
      manager_->GetIterator());
  ASSERT_NE(it, nullptr);
  TokenValue value;
  // One iterator serves several lookups in a row. The miss on "zz" must leave it reset, or the
  // lookup of "ta" after it would start from a stale query.
  EXPECT_TRUE(token_dict_utils::GetTokenValue(it.get(), "na", true, kLanguage, true, &value));
  EXPECT_EQ(value.id, kNa);
  EXPECT_FALSE(token_dict_utils::GetTokenValue(it.get(), "zz", true, kLanguage, true, &value));
  EXPECT_TRUE(token_dict_utils::GetTokenValue(it.get(), "ta", true, kLanguage, true, &value));
  EXPECT_EQ(value.id, kTa);
  // GetTokenIdOrDie takes the reverse setting from the flag, which is true by default, and looks
  // up with any language.
  EXPECT_EQ(token_dict_utils::GetTokenIdOrDie(it.get(), "ka"), kKa);
  // Without the reverse argument the flag decides.
  absl::FlagSaver saver;
  absl::SetFlag(&FLAGS_uses_reverse_token_dict, false);
  // With reversal off, "ka" is queried as written and misses; this dictionary finds "ka" only
  // through its reversed query.
  EXPECT_FALSE(token_dict_utils::GetTokenValue(it.get(), "ka", kLanguage, true, &value));
  absl::SetFlag(&FLAGS_uses_reverse_token_dict, true);
  EXPECT_TRUE(token_dict_utils::GetTokenValue(it.get(), "ka", kLanguage, true, &value));
}

// Records what a breadth-first lookup offers.
class RecordingBFSIterator : public TokenDictionaryBFSIterator {
 public:
  // One Add input as received. The text is copied, because the input only views characters owned
  // by the caller.
  struct Offered {
    int start, end;
    std::string text;
    int unit_count;
    bool can_start, can_continue, continuable;
    int type, category, language;
  };
  void Add(const TokenDictBFSIteratorInput& input) override {
    offered.push_back({input.start, input.end, std::string(input.text), input.unit_count,
                       input.can_start, input.can_continue, input.continuable, input.type,
                       input.category, input.language});
  }
  // Clears done only when found is set, so Done after preparation tells the lookup whether it
  // succeeded.
  void PrepareEntries(int vertex) override {
    prepared.push_back(vertex);
    done = !found;
  }
  // Records the reset and ends any result; the lookup calls this last on both outcomes.
  void ResetFrom(int vertex) override {
    reset_from.push_back(vertex);
    done = true;
  }
  bool GetStatusId(uint64_t*) const override { return false; }
  bool GetReversedLatticeEdgePath(uint64_t, std::vector<lib::lattice::EdgeStub>*) const override {
    return false;
  }
  bool GetPathRange(uint64_t, lib::lattice::Range*) const override { return false; }
  bool GetPathWeight(uint64_t, float*) const override { return false; }
  // Fills the fixed id 42 whatever was offered, so a test can see the value came from this
  // iterator. It succeeds only while not done.
  bool GetTokenValue(TokenValue* value) const override {
    value->id = 42;
    return !done;
  }
  float GetScore() const override { return 0; }
  void Next() override { done = true; }
  bool Done() const override { return done; }
  void SetPruner(BFSPrunerInterface*) override {}
  void Destroy() override {}

  std::vector<Offered> offered;
  std::vector<int> prepared;
  std::vector<int> reset_from;
  // Chooses the outcome of PrepareEntries. done starts true, so nothing is readable before
  // preparation.
  bool found = true;
  bool done = true;
};

TEST(BreadthFirstLookupTest, OffersOneInputPerCharacterAndPreparesTheLastVertex) {
  RecordingBFSIterator it;
  TokenValue value;
  // With reverse true, "abc" is offered as c, b, a on vertices 0 to 2, one character each, with
  // only the first able to start. Each is a target (type 2) of category -1. Entries are prepared
  // at vertex 3 and the iterator is reset from vertex 0.
  ASSERT_TRUE(token_dict_utils::GetTokenValue(&it, "abc", /*reverse=*/true, kLanguage,
                                              /*is_source=*/false, &value));
  EXPECT_EQ(value.id, 42u);
  ASSERT_EQ(it.offered.size(), 3u);
  const char* texts[] = {"c", "b", "a"};
  for (int i = 0; i < 3; ++i) {
    const RecordingBFSIterator::Offered& o = it.offered[i];
    EXPECT_EQ(o.start, i);
    EXPECT_EQ(o.end, i + 1);
    EXPECT_EQ(o.text, texts[i]);
    EXPECT_EQ(o.unit_count, 1);
    EXPECT_EQ(o.can_start, i == 0);
    EXPECT_TRUE(o.can_continue);
    EXPECT_TRUE(o.continuable);
    EXPECT_EQ(o.type, 2);
    EXPECT_EQ(o.category, -1);
    EXPECT_EQ(o.language, kLanguage);
  }
  EXPECT_THAT(it.prepared, ElementsAre(3));
  EXPECT_THAT(it.reset_from, ElementsAre(0));

  RecordingBFSIterator missing;
  missing.found = false;
  // A miss still offers its inputs, here as a source (type 0), and still resets from vertex 0.
  EXPECT_FALSE(token_dict_utils::GetTokenValue(&missing, "ab", false, 26, true, &value));
  EXPECT_EQ(missing.offered[0].type, 0);
  EXPECT_THAT(missing.reset_from, ElementsAre(0));
}

TEST_F(TokenCodingUtilsTest, TokenCategoryOfDataItems) {
  // One user-dictionary image is built and enrolled under two data types. As USER_DICTIONARY_DATA
  // it reports the category it was initialized with, 3. ENCODED_SINGLE_TRIE_STATIC_DICTIONARY_DATA
  // falls outside the switch in GetTokenCategory and yields -2.
  MemoryChunk image;
  {
    std::unique_ptr<DataModelInterface> model(
        DataModelFactory::CreateByTypeName("DoubleTrieUserDictionary"));
    auto* user = dynamic_cast<UserDictionary*>(model.get());
    proto::LoadOption option;
    option.set_token_category(3);
    ASSERT_TRUE(user->Initialize(option));
    MemoryChunkStoragePersister persister(&image);
    ASSERT_TRUE(user->Persist(&persister));
  }
  ASSERT_TRUE(world_.data_manager.EnrollData("user", DataInfo(proto::USER_DICTIONARY_DATA, image)));
  ASSERT_TRUE(world_.data_manager.EnrollData(
      "encoded", DataInfo(proto::ENCODED_SINGLE_TRIE_STATIC_DICTIONARY_DATA, image)));
  // "tokens" is the world's token data with the category the fixture asserts. "unknown" has no
  // data info, and every failing case gives -2.
  EXPECT_EQ(token_category::GetTokenCategory("tokens", &world_.data_manager), 0);
  EXPECT_EQ(token_category::GetTokenCategory("user", &world_.data_manager), 3);
  EXPECT_EQ(token_category::GetTokenCategory("encoded", &world_.data_manager), -2);
  EXPECT_EQ(token_category::GetTokenCategory("reconversion", &world_.data_manager), -2);
  EXPECT_EQ(token_category::GetTokenCategory("unknown", &world_.data_manager), -2);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

/*
 * Tests TokenDictionary against one five-entry dictionary of category 1 and language 5, built by
 * the fixtures and serialized to an image. SetUp rebuilds `built_` and its image for each test.
 * The tests check that a reload reproduces the same bytes, and that a bad image fails with a
 * status naming its section while the earlier contents keep answering. They also check varint
 * coding of token ids, case folding, iterator filtering by category and language, character tokens
 * from target pushes, and creation through the data model registry.
 */
#include "i18n/input/engine/hmm/internal/storage/token_dictionary.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "testing/token_dictionary_fixtures.h"
#include "util/coding/varint.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::token_dictionary_testing::BuildTokenDictionary;
using ::token_dictionary_testing::BuildTokenDictionaryParts;
using ::token_dictionary_testing::ChunkOf;
using ::token_dictionary_testing::ImageOf;
using ::token_dictionary_testing::TokenDictionaryImage;
using ::token_dictionary_testing::TokenDictionaryParts;
using ::token_dictionary_testing::TokenEntry;

// Category 1 at bit 29, where token_expander_utils::AppliesTo reads a token's category from bits
// 29 to 31.
constexpr uint64_t kCategory1 = uint64_t{1} << 29;
// Marks ids whose low bits are a code point: EncodesTokenIdsAsVarints shows they encode as (code
// point << 1) + 1, while other ids encode as index << 1.
constexpr uint64_t kCharacterToken = uint64_t{1} << 24;

// Allocated once and never freed, so the reference stays valid in every test; the indexes give
// one-byte (2, 7) and multi-byte (300, 0x1FFFFF) varints, and "%" with index 1 is the token that
// encodes as an empty string.
const std::vector<TokenEntry>& Tokens() {
  static const auto* tokens = new std::vector<TokenEntry>{{"%", kCategory1 | 1},
                                                          {"a", kCategory1 | 2},
                                                          {"ka", kCategory1 | 7},
                                                          {"kha", kCategory1 | 300},
                                                          {"b", kCategory1 | 0x1FFFFF}};
  return *tokens;
}

// Expected encodings are spelled through this helper, e.g. 7 << 1 = 14 is the byte 0x0E and 300 <<
// 1 = 600 is the two bytes 0xD8 0x04.
std::string Varint32(uint32_t value) {
  std::string out;
  Varint::Append32Slow(&out, value);
  return out;
}

// A failed load is only a non-fatal expectation, so the dictionary is returned either way and the
// calling test goes on.
std::unique_ptr<TokenDictionary> Loaded(const std::string& image) {
  auto dictionary = std::make_unique<TokenDictionary>();
  const absl::StatusOr<size_t> consumed = dictionary->LoadFromMemoryChunk(ChunkOf(image), "");
  EXPECT_TRUE(consumed.ok()) << consumed.status();
  return dictionary;
}

// The first token value that a source push of `text` finds.
bool Lookup(const TokenDictionary& dictionary, const std::string& text, TokenValue* token) {
  std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(
      dictionary.GetIterator());
  // Category -1 and language 26 pass the iterator's filters, as
  // IteratorFiltersByCategoryAndLanguage and TargetPushesMakeCharacterTokens show; the chain stops
  // at a null iterator, a failed push or an exhausted iteration before reading a token.
  return it != nullptr && it->PushSource(-1, 26, text) && !it->Done() && it->GetTokenValue(token);
}

class TokenDictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    built_ = BuildTokenDictionary(Tokens(), /*category=*/1, /*language=*/5,
                                  /*case_sensitive=*/true);
    ASSERT_NE(built_, nullptr);
    // The image that LoadsItsOwnImage expects a loaded dictionary to write back byte for byte.
    image_ = ImageOf(*built_);
    ASSERT_FALSE(image_.empty());
  }

  std::unique_ptr<TokenDictionary> built_;
  std::string image_;
};

TEST_F(TokenDictionaryTest, LoadsItsOwnImage) {
  TokenDictionary dictionary;
  // Before any load a dictionary reports category -2, language 26, no iterator and size 0.
  EXPECT_EQ(dictionary.GetCategory(), -2);
  EXPECT_EQ(dictionary.GetLanguage(), 26);
  EXPECT_EQ(dictionary.GetIterator(), nullptr);
  EXPECT_EQ(dictionary.GetSerializedSizeInBytes(), 0u);

  const absl::StatusOr<size_t> consumed = dictionary.LoadFromMemoryChunk(ChunkOf(image_), "");
  ASSERT_TRUE(consumed.ok()) << consumed.status();
  EXPECT_EQ(*consumed, image_.size());
  EXPECT_EQ(dictionary.GetSerializedSizeInBytes(), image_.size());
  EXPECT_EQ(dictionary.GetCategory(), 1);
  EXPECT_EQ(dictionary.GetLanguage(), 5);
  EXPECT_EQ(ImageOf(dictionary), image_);
  EXPECT_EQ(dictionary.GetClassName(), "TrieTokenDictionary");
  EXPECT_EQ(dictionary.GetBFSIterator(), nullptr);
  EXPECT_TRUE(dictionary.IsTokenStringReversed());
  EXPECT_EQ(dictionary.GetTokenDictionaryMetaData(), nullptr);
  EXPECT_TRUE(DictionaryIteratorOptions::Defaults().trie_iterator_flag_1);
  EXPECT_FALSE(DictionaryIteratorOptions::Defaults().trie_iterator_flag_2);
  // Each entry is checked both ways: id to text through GetToken, and text to id and language
  // through a source push.
  for (const TokenEntry& entry : Tokens()) {
    TokenValue token;
    token.id = entry.id;
    std::string text;
    EXPECT_TRUE(dictionary.GetToken(token, &text)) << entry.text;
    EXPECT_EQ(text, entry.text);
    ASSERT_TRUE(Lookup(dictionary, entry.text, &token)) << entry.text;
    EXPECT_EQ(token.id, entry.id);
    EXPECT_EQ(token.language, 5);
  }
}

TEST_F(TokenDictionaryTest, BadImagesFailWithTheirSectionAndChangeNothing) {
  // One dictionary serves every case, so each failed load is checked against contents that an
  // earlier good load left.
  std::unique_ptr<TokenDictionary> dictionary = Loaded(image_);
  TokenDictionaryParts parts = BuildTokenDictionaryParts(Tokens());
  // Dropping the last index and node id leaves tables one entry shorter than the trie, which the
  // load reports as unmatched.
  std::vector<uint64_t> short_indexes(parts.indexes.begin(), parts.indexes.end() - 1);
  std::vector<uint32_t> short_node_ids(parts.node_ids.begin(), parts.node_ids.end() - 1);
  const std::string unmatched =
      TokenDictionaryImage(*parts.trie, short_indexes, short_node_ids, 1, 5, 1);
  const std::string trie_only = TokenDictionaryImage(*parts.trie, {}, {}, 1, 5, 1);
  // The image ends with 12 bytes read in 4-byte steps, so cutting at +3, +7 and +11 fails on the
  // category, the language id and case_sensitive in turn.
  const size_t tables_end = image_.size() - 12;
  struct Case {
    std::string image;
    const char* message;
  };
  // Each cut stops inside one section: 20 bytes inside the trie, the trie-only image 12 bytes
  // before its trailer inside the IDs table, and tables_end - 5 inside the node IDs table.
  for (const Case& c : std::vector<Case>{
           {"", "[TokenDictionary] Failed to load the underlying trie."},
           {image_.substr(0, 20), "[TokenDictionary] Failed to load the underlying trie."},
           {unmatched, "[TokenDictionary] Unmatched trie and tables."},
           {trie_only.substr(0, trie_only.size() - 12 - 16 + 4),
            "[TokenDictionary] Failed to load the token IDs table."},
           {image_.substr(0, tables_end - 5),
            "[TokenDictionary] Failed to load the token node IDs table."},
           {image_.substr(0, tables_end + 3), "[TokenDictionary] Failed to read in the category."},
           {image_.substr(0, tables_end + 7),
            "[TokenDictionary] Failed to read in the language id."},
           {image_.substr(0, tables_end + 11),
            "[TokenDictionary] Failed to read in the case_sensitive."},
       }) {
    const absl::StatusOr<size_t> result = dictionary->LoadFromMemoryChunk(ChunkOf(c.image), "");
    // The whole status is compared, so the code and the exact message both matter.
    EXPECT_EQ(result.status(), absl::InternalError(c.message)) << c.image.size();
    TokenValue token;
    EXPECT_TRUE(Lookup(*dictionary, "kha", &token)) << "the earlier contents still answer";
    EXPECT_EQ(dictionary->GetLanguage(), 5);
  }
}

TEST_F(TokenDictionaryTest, BuildingConstructorNeedsAgreeingSizes) {
  TokenDictionaryParts parts = BuildTokenDictionaryParts(Tokens());
  // Indexes are now one shorter than node ids; with disagreeing sizes the constructor leaves the
  // default category -2 and Persist answers false.
  parts.indexes.pop_back();
  TokenDictionary dictionary(1, true, 5, parts.trie.release(), new FlatVector<64>(parts.indexes),
                             new FlatVector<32>(parts.node_ids));
  EXPECT_EQ(dictionary.GetCategory(), -2);
  EXPECT_FALSE(dictionary.Persist(nullptr));
}

TEST_F(TokenDictionaryTest, EncodesTokenIdsAsVarints) {
  struct Case {
    uint64_t id;
    std::string encoded;
  };
  // The low bit tells the two id kinds apart, e.g. 0x0915 becomes (0x0915 << 1) + 1 = 0x122B; id 0
  // is the one zero byte, while the "%" id gives an empty string.
  for (const Case& c : std::vector<Case>{
           {kCategory1 | 1, ""},  // "%", the empty token
           {kCategory1 | 7, Varint32(7 << 1)},
           {kCategory1 | 300, Varint32(300 << 1)},
           {kCharacterToken | 0x0915, Varint32((0x0915 << 1) + 1)},
           {0, Varint32(0)},
       }) {
    TokenValue token;
    token.id = c.id;
    // A stale value shows that the output is replaced, not appended to.
    token.encoded_string = "stale";
    EXPECT_TRUE(built_->UpdateEncodedString(&token));
    EXPECT_EQ(token.encoded_string, c.encoded) << c.id;
  }
  TokenValue character;
  character.id = kCharacterToken | 0x0915;
  std::string text;
  EXPECT_TRUE(built_->GetToken(character, &text));
  EXPECT_EQ(text, "\u0915");

  // Without a "%" entry, id 0 still encodes as one zero byte rather than as an empty string.
  std::unique_ptr<TokenDictionary> without_empty =
      BuildTokenDictionary({{"a", 0}, {"b", 4}}, 0, 5, true);
  TokenValue zero;
  EXPECT_TRUE(without_empty->UpdateEncodedString(&zero));
  EXPECT_EQ(zero.encoded_string, std::string(1, '\0')) << "no empty token: id 0 is encoded";
}

TEST_F(TokenDictionaryTest, DecodesRunsOfEncodedTokens) {
  std::vector<std::string> texts;
  std::vector<int> languages;
  int pos = 0;
  // Three varints back to back: 14 (one byte), 600 (two bytes) and 0x122B (two bytes), so `pos`
  // must end at 5.
  const std::string run = Varint32(7 << 1) + Varint32(300 << 1) + Varint32((0x915 << 1) + 1);
  EXPECT_TRUE(built_->GetTokenStringsFromEncodedString(0, run, &pos, &texts, &languages));
  EXPECT_THAT(texts, ElementsAre("ka", "kha", "\u0915"));
  EXPECT_THAT(languages, ElementsAre(5, 5, 5));
  EXPECT_EQ(pos, static_cast<int>(run.size()));

  struct Case {
    std::string encoded;
    std::vector<std::string> texts;
    int pos;
  };
  // On failure the texts keep every token decoded before the bad varint and `pos` stays just past
  // it, e.g. 1 after the one-byte "a"; only the empty input answers true.
  for (const Case& c : std::vector<Case>{
           {Varint32(2 << 1) + Varint32(9 << 1), {"a"}, 1},  // index 9 is not in the dictionary
           {Varint32(2 << 1) + "\x80", {"a"}, 1},            // ends inside a varint
           {std::string("\xFF\xFF\xFF\xFF\x10"), {}, 0},     // fifth byte above 15
           {"", {}, 0},
       }) {
    texts.clear();
    languages.clear();
    pos = 0;
    EXPECT_EQ(built_->GetTokenStringsFromEncodedString(0, c.encoded, &pos, &texts, &languages),
              c.encoded.empty());
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(pos, c.pos);
  }
}

TEST_F(TokenDictionaryTest, CaseInsensitiveDictionariesLowerCaseSourceText) {
  TokenValue token;
  // The case-sensitive dictionary has no "KA"; the insensitive one lowers the source text before
  // lookup.
  EXPECT_FALSE(Lookup(*built_, "KA", &token));
  std::unique_ptr<TokenDictionary> insensitive = BuildTokenDictionary(Tokens(), 1, 5, false);
  ASSERT_TRUE(Lookup(*insensitive, "KA", &token));
  EXPECT_EQ(token.id, kCategory1 | 7);
  EXPECT_EQ(token.encoded_string, Varint32(7 << 1));
  // The reloaded image still folds case, so the flag survives serialization.
  ASSERT_TRUE(Lookup(*Loaded(ImageOf(*insensitive)), "Kha", &token));
  EXPECT_EQ(token.id, kCategory1 | 300);
}

TEST_F(TokenDictionaryTest, IteratorFiltersByCategoryAndLanguage) {
  std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(
      built_->GetIterator());
  ASSERT_NE(it, nullptr);
  // A wrong category (2) or language (6) fails the push, while 1 and 5, the dictionary's own,
  // match.
  EXPECT_FALSE(it->PushSource(2, 5, "a"));
  EXPECT_FALSE(it->PushSource(1, 6, "a"));
  EXPECT_TRUE(it->PushSource(1, 5, "a"));
  EXPECT_EQ(it->GetNumQuerySegments(), 1);
  // A separator after this segment is refused.
  EXPECT_FALSE(it->PushSeparator());
  EXPECT_TRUE(it->Pop());
  // After the pop no segment is left, and "zz" matches no entry.
  EXPECT_FALSE(it->PushSource(-1, 26, "zz"));
}

TEST_F(TokenDictionaryTest, TargetPushesMakeCharacterTokens) {
  std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(
      built_->GetIterator());
  // A target must be one whole UTF-8 character: two characters fail, and so do the first two bytes
  // of a three-byte sequence.
  EXPECT_FALSE(it->PushTarget(-1, 26, "ab"));
  EXPECT_FALSE(it->PushTarget(-1, 26, "\xE0\xA4"));
  // Language 35 is refused, while 5 (the dictionary's) and 26 are accepted.
  EXPECT_FALSE(it->PushTarget(-1, 35, "\u0915")) << "another language";
  ASSERT_TRUE(it->PushTarget(-1, 5, "\u0915"));
  EXPECT_FALSE(it->PushSource(-1, 26, "a")) << "no source after a target";
  EXPECT_EQ(it->GetNumQuerySegments(), 1);
  TokenValue token;
  ASSERT_TRUE(it->GetTokenValue(&token));
  // The id joins the code point, category 1 and the character flag, and the score is 0.
  EXPECT_EQ(token.id, 0x0915 | kCategory1 | kCharacterToken);
  EXPECT_EQ(token.language, 5);
  EXPECT_EQ(token.encoded_string, Varint32((0x0915 << 1) + 1));
  EXPECT_EQ(it->GetScore(), 0.0f);
  // A target push yields exactly one token.
  it->Next();
  EXPECT_TRUE(it->Done());
  EXPECT_FALSE(it->GetTokenValue(&token));
  EXPECT_TRUE(it->Pop());

  ASSERT_TRUE(it->PushSource(-1, 26, "k"));
  EXPECT_FALSE(it->PushTarget(-1, 26, "x")) << "no target after a source segment";
  // Reset drops all segments, so a target push works again.
  it->Reset();
  EXPECT_EQ(it->GetNumQuerySegments(), 0);
  EXPECT_TRUE(it->PushTarget(-1, 26, "x"));
}

TEST_F(TokenDictionaryTest, LoadsThroughTheDataModelRegistryByNameAndAlias) {
  // The class name and its alias both create a model that loads the same image.
  for (const std::string name : {"TokenDictionary", "TrieTokenDictionary"}) {
    std::unique_ptr<DataModelInterface> model(DataModelFactory::CreateByTypeName(name));
    ASSERT_NE(model, nullptr) << name;
    const absl::StatusOr<size_t> consumed = model->LoadFromMemoryChunk(ChunkOf(image_), "");
    ASSERT_TRUE(consumed.ok()) << name << ": " << consumed.status();
    auto* dictionary = dynamic_cast<TokenDictionaryInterface*>(model.get());
    ASSERT_NE(dictionary, nullptr) << name;
    EXPECT_EQ(dictionary->GetLanguage(), 5);
    EXPECT_EQ(model->LoadFromFile("/nonexistent", "").code(), absl::StatusCode::kUnimplemented);
  }
  // A name that is not registered yields null.
  EXPECT_EQ(DataModelFactory::CreateByTypeName("TokenDictionaryManager"), nullptr);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

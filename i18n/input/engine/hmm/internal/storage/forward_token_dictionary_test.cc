/*
 * Tests ForwardTokenDictionary using images and parts built by the
 * forward_token_dictionary_testing fixtures from rows that pair a key with its tokens. HindiRows
 * feeds HindiDictionary, and AnswersOf gathers what a dictionary says about the same three token
 * ids, so a built dictionary and a reloaded one can be compared. A parameterized suite runs the
 * image round trip and the cut-image checks under the VARINT, UTF8 and CUSTOM encodings. The other
 * tests pin the encoded bytes, the refusal of mismatched tables or unregistered encodings, the
 * UTF-8 escape byte, the empty token key, varint decoding, the state of an unloaded dictionary,
 * factory registration and the match constants.
 */
#include "i18n/input/engine/hmm/internal/storage/forward_token_dictionary.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/unicode_block_encoding.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "testing/forward_token_dictionary_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::forward_token_dictionary_testing::BuildForwardParts;
using ::forward_token_dictionary_testing::BuildForwardTokenDictionary;
using ::forward_token_dictionary_testing::ChunkOf;
using ::forward_token_dictionary_testing::ForwardMeta;
using ::forward_token_dictionary_testing::ForwardParts;
using ::forward_token_dictionary_testing::ForwardRows;
using ::forward_token_dictionary_testing::ImageOf;
using ::forward_token_dictionary_testing::RawForwardImage;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Setting this bit on a token id makes the token be written as a character. In VARINT it sets the
// low bit of the encoded value (0xAA becomes 0xAB), and in UTF8 it bypasses the escape byte.
constexpr uint64_t kCharacterBit = uint64_t{1} << 24;

// This returns a raw pointer that the caller must own or hand over. The result of SetLanguage is
// not checked.
UnicodeBlockEncoding* HindiEncoding() {
  auto* encoding = new UnicodeBlockEncoding();
  encoding->SetLanguage(proto::HINDI);
  return encoding;
}

// The default language 35 is the one AnswersOf expects for every decoded token.
ForwardMeta MetaOf(ForwardMeta::EncodingType encoding, int language = 35) {
  ForwardMeta meta;
  meta.set_category(1);
  meta.set_language(language);
  meta.set_encoding(encoding);
  return meta;
}

// Rows over Devanagari keys, so that every encoding can write them.
ForwardRows HindiRows() {
  const uint64_t category = uint64_t{1} << 29;
  return {{"\u0915", {{category | 0x915}, {category | 0x916, 2, 6}}},
          {"\u0915\u0916", {{category | 0x916}}},
          {"\u0917", {{category | 0x917, 7}}}};
}

// There is one entry per token, in the order 0x915, 0x916, 0x917, except decoded, which holds
// whatever decoding the whole run yields.
struct Answers {
  std::vector<std::string> encoded;
  std::vector<std::string> tokens;
  std::vector<std::string> decoded;
};

// What a dictionary answers about the tokens 0x915 to 0x917 and the run of their encodings.
Answers AnswersOf(const ForwardTokenDictionary& dictionary) {
  // The run is decoded in a single call, so the test also checks that the encodings concatenate
  // without ambiguity and that the whole run is consumed.
  Answers answers;
  std::string run;
  for (uint64_t code : {0x915, 0x916, 0x917}) {
    TokenValue token;
    token.id = (uint64_t{1} << 29) | code;
    EXPECT_TRUE(dictionary.UpdateEncodedString(&token)) << code;
    answers.encoded.push_back(token.encoded_string);
    run += token.encoded_string;
    std::string text;
    EXPECT_TRUE(dictionary.GetToken(token, &text)) << code;
    answers.tokens.push_back(text);
  }
  int pos = 0;
  std::vector<int> languages;
  EXPECT_TRUE(
      dictionary.GetTokenStringsFromEncodedString(1, run, &pos, &answers.decoded, &languages));
  EXPECT_EQ(pos, static_cast<int>(run.size()));
  EXPECT_THAT(languages, ElementsAre(35, 35, 35));
  return answers;
}

// Only CUSTOM is given an encoding object; the other encodings build without one.
std::unique_ptr<ForwardTokenDictionary> HindiDictionary(ForwardMeta::EncodingType encoding) {
  return BuildForwardTokenDictionary(HindiRows(), MetaOf(encoding), std::string("\x03\x05", 2),
                                     encoding == ForwardMeta::CUSTOM ? HindiEncoding() : nullptr);
}

class ForwardTokenDictionaryEncodingTest
    : public ::testing::TestWithParam<ForwardMeta::EncodingType> {};

// The built image has to reproduce itself byte for byte after loading. Decoded matching tokens
// shows that decoding the run inverts UpdateEncodedString.
TEST_P(ForwardTokenDictionaryEncodingTest, ReloadsItsImageWithTheSameAnswers) {
  std::unique_ptr<ForwardTokenDictionary> built = HindiDictionary(GetParam());
  ASSERT_NE(built, nullptr);
  const std::string image = ImageOf(*built);
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(built->GetSerializedSizeInBytes(), image.size());

  ForwardTokenDictionary loaded;
  absl::StatusOr<size_t> consumed = loaded.LoadFromMemoryChunk(ChunkOf(image), "");
  ASSERT_TRUE(consumed.ok()) << consumed.status();
  EXPECT_EQ(*consumed, image.size());
  EXPECT_EQ(loaded.GetSerializedSizeInBytes(), image.size());
  EXPECT_EQ(ImageOf(loaded), image);
  EXPECT_EQ(loaded.GetCategory(), 1);
  EXPECT_EQ(loaded.GetLanguage(), 35);
  EXPECT_FALSE(loaded.IsTokenStringReversed());

  const Answers want = AnswersOf(*built);
  const Answers got = AnswersOf(loaded);
  EXPECT_EQ(got.encoded, want.encoded);
  EXPECT_THAT(got.tokens, ElementsAre("\u0915", "\u0915\u0916", "\u0917"));
  EXPECT_EQ(got.decoded, got.tokens);
}

// Cuts the image at every length: each part's own message appears, in layout order, and a failed
// load keeps what the dictionary held.
TEST_P(ForwardTokenDictionaryEncodingTest, CutImagesFailWithTheirPartsMessageAndKeepOldContents) {
  // The temporary dictionary is destroyed at the end of this statement, once its image has been
  // copied.
  const std::string image = ImageOf(*HindiDictionary(GetParam()));
  ForwardTokenDictionary dictionary;
  ASSERT_TRUE(dictionary.LoadFromMemoryChunk(ChunkOf(image), "").ok());
  const Answers before = AnswersOf(dictionary);

  std::vector<std::string> messages;
  bool loaded_once = false;
  // Every proper prefix of the image is tried, from the empty one up to one byte short of the
  // whole.
  for (size_t length = 0; length < image.size(); ++length) {
    const absl::StatusOr<size_t> result =
        dictionary.LoadFromMemoryChunk(ChunkOf(image.substr(0, length)), "");
    if (result.ok()) {
      // Only the padding after the prefix scores may be missing.
      loaded_once = true;
      // Only the last eight bytes, the trailing padding, may be missing from a cut that still
      // loads.
      EXPECT_GE(length + 8, image.size());
      continue;
    }
    // Once some cut has loaded, every longer cut must load as well, so the successes form one run
    // at the end.
    ASSERT_FALSE(loaded_once) << "a shorter cut loaded; length " << length;
    EXPECT_EQ(result.status().code(), absl::StatusCode::kInternal);
    const std::string message(result.status().message());
    // Consecutive failures with the same message are merged, so each part appears once, in the
    // order its bytes come in the image.
    if (messages.empty() || messages.back() != message) messages.push_back(message);
  }
  std::vector<std::string> want = {
      "[ForwardTokenDictionary] Failed to load the underlying trie.",
      "[ForwardTokenDictionary] Failed to load the meta data.",
      "[ForwardTokenDictionary] Failed to load the token IDs table.",
      "[ForwardTokenDictionary] Failed to load the token scores table.",
      "[ForwardTokenDictionary] Failed to load the token meta table.",
      "[ForwardTokenDictionary] Failed to load the token codes table.",
      "[ForwardTokenDictionary] Failed to load the token node ids table."};
  // The custom encoding part exists only in CUSTOM images, between the node ids table and the
  // prefix scores.
  if (GetParam() == ForwardMeta::CUSTOM) {
    want.push_back("[ForwardTokenDictionary] Failed to load the custom token encoding.");
  }
  want.push_back("[ForwardTokenDictionary] Failed to read prefix scores table.");
  EXPECT_THAT(messages, ElementsAreArray(want));

  // Whether the last cut failed or loaded the same data, the dictionary must still give the same
  // answers and the same image as before the loop.
  const Answers after = AnswersOf(dictionary);
  EXPECT_EQ(after.encoded, before.encoded);
  EXPECT_EQ(after.tokens, before.tokens);
  EXPECT_EQ(ImageOf(dictionary), image);
}

// Each instance is named after its enum value, such as VARINT.
INSTANTIATE_TEST_SUITE_P(Encodings, ForwardTokenDictionaryEncodingTest,
                         ::testing::Values(ForwardMeta::VARINT, ForwardMeta::UTF8,
                                           ForwardMeta::CUSTOM),
                         [](const ::testing::TestParamInfo<ForwardMeta::EncodingType>& info) {
                           return ForwardMeta::EncodingType_Name(info.param);
                         });

TEST(ForwardTokenDictionaryTest, EncodingsWriteTheTableOfTheirKind) {
  TokenValue token;
  token.id = (uint64_t{1} << 29) | 0x915;
  // In VARINT the token's code is shifted left by one; with the character bit the low bit is 1, as
  // 0xAB shows.
  HindiDictionary(ForwardMeta::VARINT)->UpdateEncodedString(&token);
  EXPECT_EQ(token.encoded_string, "\xAA\x24");  // 0x915 << 1 as a varint
  token.id |= kCharacterBit;
  HindiDictionary(ForwardMeta::VARINT)->UpdateEncodedString(&token);
  EXPECT_EQ(token.encoded_string, "\xAB\x24");
  token.id = (uint64_t{1} << 29) | 0x915;
  // The id without the character bit is reused for UTF8 and CUSTOM. CUSTOM writes this character
  // as a single byte from the block encoding.
  HindiDictionary(ForwardMeta::UTF8)->UpdateEncodedString(&token);
  EXPECT_EQ(token.encoded_string, "\u0915");
  ASSERT_TRUE(HindiDictionary(ForwardMeta::CUSTOM)->UpdateEncodedString(&token));
  EXPECT_EQ(token.encoded_string, "\x95");
}

// The image names an encoding type that is not registered, so loading fails and the category stays
// at -2, its unloaded value.
TEST(ForwardTokenDictionaryTest, RefusesAnUnregisteredCustomEncoding) {
  ForwardParts parts = BuildForwardParts(HindiRows());
  ASSERT_NE(parts.trie, nullptr);
  std::unique_ptr<UnicodeBlockEncoding> encoding(HindiEncoding());
  const std::string image = RawForwardImage(
      *parts.trie, MetaOf(ForwardMeta::CUSTOM), parts.ids, parts.scores, parts.source_lengths,
      parts.codes, parts.node_ids, "NoSuchTokenEncoding", encoding.get(), "");
  ASSERT_FALSE(image.empty());
  ForwardTokenDictionary dictionary;
  const absl::StatusOr<size_t> result = dictionary.LoadFromMemoryChunk(ChunkOf(image), "");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.status().message(),
            "[ForwardTokenDictionary] Failed to load the custom token encoding.");
  EXPECT_EQ(dictionary.GetCategory(), -2);
}

// The fixture gives four token ids, and each case shortens one other table to fewer entries.
// Scores are checked only when has_token_scores is set, so an empty scores table loads in the
// unscored meta case. The error names the table whose count disagrees.
TEST(ForwardTokenDictionaryTest, TablesOfDisagreeingCountsAreRefusedWithTheLaterTable) {
  ForwardParts parts = BuildForwardParts(HindiRows());
  ASSERT_NE(parts.trie, nullptr);
  ASSERT_EQ(parts.ids.size(), 4u);
  ForwardMeta scored = MetaOf(ForwardMeta::VARINT);
  scored.set_has_token_scores(true);
  const ForwardMeta unscored = MetaOf(ForwardMeta::VARINT);
  const std::vector<uint32_t> three = {1, 1, 1};
  struct Case {
    const char* name;
    ForwardMeta meta;
    std::vector<uint32_t> scores, source_lengths, node_ids;
    std::string want;  // empty: loads
  };
  const std::vector<Case> cases = {
      {"scores short", scored, three, parts.source_lengths, parts.node_ids,
       "[ForwardTokenDictionary] Failed to load the token scores table."},
      {"unused scores short", unscored, {}, parts.source_lengths, parts.node_ids, ""},
      {"meta short", unscored, parts.scores, three, parts.node_ids,
       "[ForwardTokenDictionary] Failed to load the token meta table."},
      {"node ids short", unscored, parts.scores, parts.source_lengths, {0},
       "[ForwardTokenDictionary] Failed to load the token node ids table."},
  };
  for (const Case& c : cases) {
    const std::string image =
        RawForwardImage(*parts.trie, c.meta, parts.ids, c.scores, c.source_lengths, parts.codes,
                        c.node_ids, "", nullptr, "");
    ForwardTokenDictionary dictionary;
    const absl::StatusOr<size_t> result = dictionary.LoadFromMemoryChunk(ChunkOf(image), "");
    if (c.want.empty()) {
      EXPECT_TRUE(result.ok()) << c.name << ": " << result.status();
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.status().message(), c.want) << c.name;
    }
  }
}

// With escape byte 227 set, a plain token's leading UTF-8 byte 0xE3 (227) is written as 0xFF. The
// character bit keeps the byte unchanged.
TEST(ForwardTokenDictionaryTest, Utf8EscapeByteIsWrittenAsFFAndReadBack) {
  ForwardMeta meta = MetaOf(ForwardMeta::UTF8, 26);
  meta.set_escaped_utf8_byte(227);
  std::unique_ptr<ForwardTokenDictionary> dictionary =
      BuildForwardTokenDictionary({{"a", {{0x3042}}}, {"b", {{0x62}}}}, meta);
  ASSERT_NE(dictionary, nullptr);
  TokenValue token;
  token.id = 0x3042;
  ASSERT_TRUE(dictionary->UpdateEncodedString(&token));
  EXPECT_EQ(token.encoded_string, "\xFF\x81\x82");
  token.id = 0x3042 | kCharacterBit;
  ASSERT_TRUE(dictionary->UpdateEncodedString(&token));
  EXPECT_EQ(token.encoded_string, "\xE3\x81\x82");

  std::vector<std::string> texts;
  std::vector<int> languages;
  int pos = 0;
  // The escaped three bytes decode back to the key "a", and "b" follows, so four bytes are
  // consumed.
  EXPECT_TRUE(dictionary->GetTokenStringsFromEncodedString(0, "\xFF\x81\x82" "b", &pos, &texts,
                                                           &languages));
  EXPECT_EQ(pos, 4);
  EXPECT_THAT(texts, ElementsAre("a", "b"));

  // Without an escape byte 0xFF stays invalid UTF-8.
  std::unique_ptr<ForwardTokenDictionary> plain =
      BuildForwardTokenDictionary({{"a", {{0x3042}}}}, MetaOf(ForwardMeta::UTF8, 26));
  texts.clear();
  pos = 0;
  // Without an escape byte, a 0xFF lead byte is rejected, while the same sequence with 0xE3
  // decodes.
  EXPECT_FALSE(
      plain->GetTokenStringsFromEncodedString(0, "\xFF\x81\x82", &pos, &texts, &languages));
  pos = 0;
  EXPECT_TRUE(
      plain->GetTokenStringsFromEncodedString(0, "\xE3\x81\x82", &pos, &texts, &languages));
}

// With "%" as the empty token key, the key's first token, 7, encodes to nothing, while its second,
// 8, gets the usual varint 8 << 1 = 0x10. Without the key, 7 encodes as 7 << 1 = 0x0E.
TEST(ForwardTokenDictionaryTest, EmptyTokenKeyMakesItsFirstTokenEncodeToNothing) {
  const ForwardRows rows = {{"%", {{7}, {8}}}, {"a", {{9}}}};
  ForwardMeta meta = MetaOf(ForwardMeta::VARINT, 26);
  meta.set_category(0);
  meta.set_empty_token_key("%");
  std::unique_ptr<ForwardTokenDictionary> dictionary = BuildForwardTokenDictionary(rows, meta);
  ASSERT_NE(dictionary, nullptr);
  TokenValue token;
  token.id = 7;
  ASSERT_TRUE(dictionary->UpdateEncodedString(&token));
  EXPECT_EQ(token.encoded_string, "");
  token.id = 8;
  dictionary->UpdateEncodedString(&token);
  EXPECT_EQ(token.encoded_string, "\x10");

  // The reloaded image finds it again.
  ForwardTokenDictionary loaded;
  // The empty token key is stored in the image and is used again after reloading.
  ASSERT_TRUE(loaded.LoadFromMemoryChunk(ChunkOf(ImageOf(*dictionary)), "").ok());
  token.id = 7;
  loaded.UpdateEncodedString(&token);
  EXPECT_EQ(token.encoded_string, "");

  meta.clear_empty_token_key();
  std::unique_ptr<ForwardTokenDictionary> without = BuildForwardTokenDictionary(rows, meta);
  token.id = 7;
  without->UpdateEncodedString(&token);
  EXPECT_EQ(token.encoded_string, "\x0E");
}

// Decoding stops at the first code with no token. It returns false, leaves pos just after the two
// bytes of the last decoded token and keeps the texts decoded so far.
TEST(ForwardTokenDictionaryTest, VarintDecodingStopsBeforeTheFirstUnknownToken) {
  std::unique_ptr<ForwardTokenDictionary> dictionary = HindiDictionary(ForwardMeta::VARINT);
  std::vector<std::string> texts;
  std::vector<int> languages;
  int pos = 0;
  // 0x915, then code 0x999 (no token), then 0x917.
  const std::string encoded = "\xAA\x24\xB2\x26\xAE\x24";
  EXPECT_FALSE(dictionary->GetTokenStringsFromEncodedString(0, encoded, &pos, &texts, &languages));
  EXPECT_EQ(pos, 2);
  EXPECT_THAT(texts, ElementsAre("\u0915"));
  // A character token decodes to its code point.
  pos = 0;
  texts.clear();
  // The low bit of this varint is set, so it is a character token and yields its code point rather
  // than a token lookup.
  EXPECT_TRUE(dictionary->GetTokenStringsFromEncodedString(0, "\x83\x01", &pos, &texts,
                                                           &languages));
  EXPECT_THAT(texts, ElementsAre("A"));
}

// An unloaded dictionary reports category -2 and language 26, null iterators and lexicon, zero
// size, an empty image, a failed GetToken and -1 from GetPosByTokenCode.
TEST(ForwardTokenDictionaryTest, UnloadedDictionaryAnswersNothing) {
  ForwardTokenDictionary dictionary;
  EXPECT_EQ(dictionary.GetCategory(), -2);
  EXPECT_EQ(dictionary.GetLanguage(), 26);
  EXPECT_EQ(dictionary.GetIterator(), nullptr);
  EXPECT_EQ(dictionary.GetBFSIterator(), nullptr);
  EXPECT_EQ(dictionary.GetTraversableLexiconInterface(nullptr), nullptr);
  EXPECT_EQ(dictionary.GetSerializedSizeInBytes(), 0u);
  EXPECT_EQ(ImageOf(dictionary), "");
  TokenValue token;
  std::string text;
  EXPECT_FALSE(dictionary.GetToken(token, &text));
  EXPECT_EQ(dictionary.GetPosByTokenCode(1), -1);
}

// The meta data asks for a CUSTOM encoding, but none is passed, so the dictionary stays unloaded
// with category -2.
TEST(ForwardTokenDictionaryTest, PartsThatDisagreeMakeNoDictionary) {
  ForwardParts parts = BuildForwardParts(HindiRows());
  ForwardTokenDictionary dictionary(
      MetaOf(ForwardMeta::CUSTOM), parts.trie.release(), new FlatVector<64>(parts.ids),
      new FlatVector<32>(parts.scores), new FlatVector<32>(parts.source_lengths),
      new FlatVector<32>(parts.codes), new FlatVector<32>(parts.node_ids), MemoryChunk(),
      /*custom_encoding=*/nullptr);
  EXPECT_EQ(dictionary.GetCategory(), -2);
}

// The factory must return a ForwardTokenDictionary under this name, register it as an alias and
// accept a UTF8 image through the interface.
TEST(ForwardTokenDictionaryTest, IsCreatedByItsRegisteredName) {
  std::unique_ptr<DataModelInterface> model(
      DataModelFactory::CreateByTypeName("ForwardTokenDictionary"));
  auto* dictionary = dynamic_cast<ForwardTokenDictionary*>(model.get());
  ASSERT_NE(dictionary, nullptr);
  EXPECT_EQ(dictionary->GetClassName(), "ForwardTokenDictionary");
  EXPECT_TRUE(DataModelInterfaceAliasRegisterer::Contains("ForwardTokenDictionary"));
  const std::string image = ImageOf(*HindiDictionary(ForwardMeta::UTF8));
  EXPECT_TRUE(model->LoadFromMemoryChunk(ChunkOf(image), "").ok());
}

TEST(ForwardTokenDictionaryTest, MatchConstantsAreTheNaturalLogsOfTheirProbabilities) {
  // The constants are compared by bit pattern, so their exact float values are pinned.
  const auto bits = [](float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof(u));
    return u;
  };
  EXPECT_EQ(bits(ForwardTokenDictionary::kFullMatchGenerationLogProb), 0xBDD7C741u);
  EXPECT_EQ(bits(ForwardTokenDictionary::kPrefixMatchGenerationLogProb), 0xC0135D8Eu);
  EXPECT_EQ(ForwardTokenDictionary::kDefaultGenerationLogProb, 0.0f);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

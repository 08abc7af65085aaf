/*
 * Builds polyphone tables from plain records, wraps them in the image layout the loader reads, and
 * tests scoring, token comparison, bounds, character lookup, the registry, the persist round trip,
 * refused loads and the checked preconditions. The Tables struct keeps its counts apart from its
 * bytes, so a test can make the metadata disagree with the tables on purpose.
 */
#include "i18n/input/engine/hmm/internal/storage/base_polyphone_word_dictionary.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/polyphone_word_dictionary.pb.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "testing/ngram_model_writers.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::input_engine_testing::Bytes;
using ::input_engine_testing::ChunkBytes;
using ::input_engine_testing::ChunkOf;
using ::input_engine_testing::LengthPrefixed8;
using ::input_engine_testing::StringPiece8;

// Three 4-byte fields, in the order of the 12-byte character record.
struct CharacterRecord {
  int32_t word_id;
  int32_t first_record;
  int32_t token_offset;
};

// Five 4-byte fields, in the order of the 20-byte word record.
struct WordRecord {
  uint32_t token_index;
  int32_t context[3];
  uint32_t probability;
};

// The counts go into the metadata, while the strings become the three tables, so the two can be
// set to disagree.
struct Tables {
  int32_t character_count;
  int32_t word_count;
  std::string characters;
  std::string words;
  std::string tokens;
};

Tables MakeTables(const std::vector<CharacterRecord>& characters,
                  const std::vector<WordRecord>& words, const std::string& tokens) {
  // The counts are taken from the record lists; callers that want a mismatch change them
  // afterwards.
  Tables tables{static_cast<int32_t>(characters.size()), static_cast<int32_t>(words.size()), "", "",
                tokens};
  for (const CharacterRecord& c : characters) {
    tables.characters += Bytes(c.word_id) + Bytes(c.first_record) + Bytes(c.token_offset);
  }
  for (const WordRecord& w : words) {
    tables.words += Bytes(w.token_index) + Bytes(w.context[0]) + Bytes(w.context[1]) +
                    Bytes(w.context[2]) + Bytes(w.probability);
  }
  return tables;
}

std::string Image(const Tables& tables) {
  proto::PolyphoneWordDictionaryMetaData metadata;
  metadata.set_character_count(tables.character_count);
  metadata.set_word_count(tables.word_count);
  // The metadata string comes first, then the character, word and token tables, in the order the
  // loader reads them.
  return StringPiece8(metadata.SerializeAsString()) + LengthPrefixed8(tables.characters) +
         LengthPrefixed8(tables.words) + LengthPrefixed8(tables.tokens);
}

// Pads text with zero bytes to the 8-byte token width; it is used here only for texts of at most 8
// bytes.
std::string Token8(const std::string& text) { return text + std::string(8 - text.size(), '\0'); }

// Word 100 has three records (tokens "zhong" and "chong"), word 200 none, and word 300, the
// last, one record whose token fills all 8 bytes.
Tables SampleTables() {
  // Word 100 owns records 0 to 2 ("zhong" with 1 2 3 at 0.25, "chong" with 1 2 4 at 1.0, "chong"
  // with 5 6 7). Word 200's range [3, 3) is empty. Word 300 owns record 3, whose token offset 16
  // points at "abcdefgh", with context 1 1 1 at 0.7.
  return MakeTables(
      {{100, 0, 0}, {200, 3, 0}, {300, 3, 16}},
      {{0, {1, 2, 3}, 2500}, {1, {1, 2, 4}, 10000}, {1, {5, 6, 7}, 5000}, {0, {1, 1, 1}, 7000}},
      Token8("zhong") + Token8("chong") + "abcdefgh");
}

std::unique_ptr<BasePolyphoneWordDictionary> Loaded(const std::string& image) {
  auto dictionary = std::make_unique<BasePolyphoneWordDictionary>();
  const absl::StatusOr<size_t> used = dictionary->LoadFromMemoryChunk(ChunkOf(image), "");
  EXPECT_TRUE(used.ok()) << used.status();
  if (used.ok()) {
    // The sample image has no trailing bytes, so the whole image must be consumed.
    EXPECT_EQ(*used, image.size());
  }
  return dictionary;
}

TEST(BasePolyphoneWordDictionaryTest, ScoresByContextAndToken) {
  const auto dictionary = Loaded(Image(SampleTables()));
  const float score = -2.5f;
  EXPECT_EQ(dictionary->GetGenerationScore(100, "zhong", 0, score, {1, 2, 3}), std::log(0.25f));
  // Only the first three context ids count.
  EXPECT_EQ(dictionary->GetGenerationScore(100, "zhong", 0, score, {1, 2, 3, 99}), std::log(0.25f));
  // Probability 10000 gives exactly 0.
  EXPECT_EQ(dictionary->GetGenerationScore(100, "chong", 0, score, {1, 2, 4}), 0.0f);
  // The context 1 2 3 exists but its record holds "zhong", so the result is the fallback ln(0.3) +
  // score.
  EXPECT_EQ(dictionary->GetGenerationScore(100, "other", 0, score, {1, 2, 3}),
            std::log(0.3f) + score);
  // A prefix of the stored token does not match it.
  EXPECT_EQ(dictionary->GetGenerationScore(100, "zhon", 0, score, {1, 2, 3}),
            std::log(0.3f) + score);
  // The new factor changes only the fallback result.
  dictionary->SetFallbackFactor(0.5f);
  EXPECT_EQ(dictionary->GetGenerationScore(100, "other", 0, score, {1, 2, 3}),
            std::log(0.5f) + score);
}

TEST(BasePolyphoneWordDictionaryTest, UnknownContextsAndWordsWithoutRecordsGiveNothing) {
  const auto dictionary = Loaded(Image(SampleTables()));
  // The context ids are matched in order, so 3 2 1 finds no record.
  EXPECT_FALSE(dictionary->GetGenerationScore(100, "zhong", 0, 0, {3, 2, 1}).has_value());
  // Word 200 is a polyphone character but owns no records, so it gets no score.
  EXPECT_FALSE(dictionary->GetGenerationScore(200, "zhong", 0, 0, {1, 2, 3}).has_value());
}

TEST(BasePolyphoneWordDictionaryTest, EightByteTokensCompareOnAllEightBytes) {
  const auto dictionary = Loaded(Image(SampleTables()));
  EXPECT_EQ(dictionary->GetGenerationScore(300, "abcdefgh", 0, 0, {1, 1, 1}), std::log(0.7f));
  // Strings one byte shorter or longer than the full 8-byte token fall back, with score 1 added.
  EXPECT_EQ(dictionary->GetGenerationScore(300, "abcdefg", 0, 1, {1, 1, 1}), std::log(0.3f) + 1);
  EXPECT_EQ(dictionary->GetGenerationScore(300, "abcdefghi", 0, 1, {1, 1, 1}), std::log(0.3f) + 1);
}

TEST(BasePolyphoneWordDictionaryTest, ATokenOutsideItsTableGivesNothing) {
  // Token offset 8 plus index 1 x 8 gives start 16, which lies outside the 16-byte token table.
  const auto dictionary =
      Loaded(Image(MakeTables({{7, 0, 8}}, {{1, {1, 1, 1}, 100}}, Token8("a") + Token8("b"))));
  EXPECT_FALSE(dictionary->GetGenerationScore(7, "b", 0, 0, {1, 1, 1}).has_value());
}

TEST(BasePolyphoneWordDictionaryTest, PolyphoneCharacters) {
  const auto dictionary = Loaded(Image(SampleTables()));
  EXPECT_TRUE(dictionary->IsPolyphoneCharacter(100));
  EXPECT_TRUE(dictionary->IsPolyphoneCharacter(300));
  EXPECT_FALSE(dictionary->IsPolyphoneCharacter(101));
  // Word 300 is the third character record.
  EXPECT_EQ(dictionary->GetPolyphoneCharacterIndex(300), 2);
  EXPECT_EQ(dictionary->GetPolyphoneCharacterIndex(0), -1);

  // No characters, though the table holds a record of word id 0.
  const auto empty = Loaded(Image(MakeTables({}, {}, "")));
  EXPECT_FALSE(empty->IsPolyphoneCharacter(0));
  // A default-constructed dictionary has a character count of 0.
  const BasePolyphoneWordDictionary unloaded;
  EXPECT_FALSE(unloaded.IsPolyphoneCharacter(0));
}

TEST(BasePolyphoneWordDictionaryTest, ConstantsAndTheRegistry) {
  std::unique_ptr<DataModelInterface> model(
      DataModelFactory::CreateByTypeName("BasePolyphoneWordDictionary"));
  auto* dictionary = dynamic_cast<BasePolyphoneWordDictionary*>(model.get());
  ASSERT_NE(dictionary, nullptr);
  EXPECT_EQ(dictionary->GetClassName(), "BasePolyphoneWordDictionary");
  EXPECT_EQ(dictionary->GetNgramOrder(), 3);
  EXPECT_EQ(dictionary->BeginOfSentence(), 1);
  EXPECT_EQ(dictionary->GetSentenceBegineID(), 1);
}

TEST(BasePolyphoneWordDictionaryTest, SizePersistAndReload) {
  const std::string image = Image(SampleTables());
  const auto dictionary = Loaded(image);
  // The computed size must equal the bytes that were loaded, and Persist must write them back
  // unchanged.
  EXPECT_EQ(dictionary->GetSerializedSizeInBytes(), image.size());
  MemoryChunk persisted;
  MemoryChunkStoragePersister persister(&persisted);
  ASSERT_TRUE(dictionary->Persist(&persister));
  EXPECT_EQ(ChunkBytes(persisted), image);

  // The builder's form shares the tables.
  const Tables tables = SampleTables();
  proto::PolyphoneWordDictionaryMetaData metadata;
  metadata.set_character_count(tables.character_count);
  metadata.set_word_count(tables.word_count);
  // Built directly from the tables, without an image; its size and scores must match the loaded
  // form.
  const BasePolyphoneWordDictionary built(metadata, ChunkOf(tables.characters),
                                          ChunkOf(tables.words), ChunkOf(tables.tokens));
  EXPECT_EQ(built.GetSerializedSizeInBytes(), image.size());
  EXPECT_EQ(built.GetGenerationScore(100, "zhong", 0, 0, {1, 2, 3}), std::log(0.25f));
}

TEST(BasePolyphoneWordDictionaryTest, RefusedImagesKeepTheLoadedTables) {
  const Tables good = SampleTables();
  const std::string image = Image(good);
  // The metadata section's size is found by removing the three table sections from the image; the
  // cut points below fall inside the following sections.
  const size_t metadata_size = image.size() - LengthPrefixed8(good.characters).size() -
                               LengthPrefixed8(good.words).size() -
                               LengthPrefixed8(good.tokens).size();
  const size_t characters_end = metadata_size + LengthPrefixed8(good.characters).size();
  const size_t words_end = characters_end + LengthPrefixed8(good.words).size();
  // A 35-byte character table holds 2 records, fewer than the 3 that are declared.
  Tables short_characters = good;
  short_characters.characters.resize(short_characters.characters.size() - 1);
  Tables short_words = good;
  // The 80-byte word table holds 4 records, fewer than the 5 that are declared.
  short_words.word_count = 5;
  Tables negative = good;
  negative.character_count = -1;
  // The first indices fall from 2 to 1.
  const Tables falling =
      MakeTables({{1, 2, 0}, {2, 1, 0}}, {{0, {1, 1, 1}, 1}, {0, {1, 1, 1}, 1}}, Token8("a"));
  // A first index of 3 lies above M = 2.
  const Tables beyond =
      MakeTables({{1, 0, 0}, {2, 3, 0}}, {{0, {1, 1, 1}, 1}, {0, {1, 1, 1}, 1}}, Token8("a"));
  struct Case {
    std::string image;
    std::string message;
  };
  const std::string prefix = "[BasePolyphoneWordDictionary] ";
  const std::string mismatch = prefix + "The tables do not match the meta data.";
  // The empty image and a metadata string that does not parse fail first. The three cuts end
  // inside the character header, inside the word chunk and just before the token chunk.
  const std::vector<Case> cases = {
      {"", prefix + "Failed to load the meta data."},
      {StringPiece8("\xff"), prefix + "Failed to load the meta data."},
      {image.substr(0, metadata_size + 4), prefix + "Failed to load the characters chunk."},
      {image.substr(0, characters_end + 8), prefix + "Failed to load the Words chunk."},
      {image.substr(0, words_end), prefix + "Failed to load the token chunk."},
      {Image(short_characters), mismatch},
      {Image(short_words), mismatch},
      {Image(negative), mismatch},
      {Image(falling), mismatch},
      {Image(beyond), mismatch},
  };
  const auto dictionary = Loaded(image);
  for (const Case& c : cases) {
    const absl::StatusOr<size_t> used = dictionary->LoadFromMemoryChunk(ChunkOf(c.image), "");
    EXPECT_EQ(used.status().code(), absl::StatusCode::kInternal) << c.message;
    EXPECT_EQ(used.status().message(), c.message);
    // After each refused load, the sample tables still give the same score.
    EXPECT_EQ(dictionary->GetGenerationScore(100, "zhong", 0, 0, {1, 2, 3}), std::log(0.25f));
  }
}

TEST(BasePolyphoneWordDictionaryDeathTest, CallerPreconditionsAreChecked) {
  const auto dictionary = Loaded(Image(SampleTables()));
  // Each broken precondition stops the process: an index of -1, a word that is not a polyphone
  // character, and a context of two ids.
  EXPECT_DEATH(dictionary->GetGenerationScore(100, "zhong", -1, 0, {1, 2, 3}), "index != -1");
  EXPECT_DEATH(dictionary->GetGenerationScore(101, "zhong", 0, 0, {1, 2, 3}), "not a polyphone");
  EXPECT_DEATH(dictionary->GetGenerationScore(100, "zhong", 0, 0, {1, 2}), "three word ids");
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

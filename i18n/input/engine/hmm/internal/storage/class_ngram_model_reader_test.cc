/*
 * Tests the class n-gram reader against one small image built by the test writers. The image is a
 * sparse bigram internal model over 26 ids, wrapped with a word-to-class map of per-word deltas
 * and levels. Each test loads the image through LoadModel and then checks one area: the scoring
 * order (word bigram, then class bigram plus in-class cost, then backoff), class decoding of words
 * and encoded ids, next-word lists, values forwarded from the internal model, load errors, and
 * creation by type alias. Expectations go through Cost so they follow the quantizer's decoding.
 */
#include "i18n/input/engine/hmm/internal/storage/class_ngram_model_reader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "testing/ngram_model_writers.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::input_engine_testing::ChunkOf;
using ::input_engine_testing::ClassNGramModelImage;
using ::input_engine_testing::SparseBigramModelWriter;
using ::input_engine_testing::WordIdTableImage;
using ::testing::ElementsAre;

// The unknown word's id, passed as such to WordIdTableImage and given its own class delta below.
constexpr uint32_t kUnk = 0;
constexpr uint32_t kFirstClass = 20;  // classes 20 to 25

// Bigram costs (decoded with multiplier 2) and in-class costs (multiplier 1) share the values.
float Cost(int q) { return Quantizer().Decode(q); }

// Words 0 to 9: 4 and 5 in class 21, the unknown word in class 22, the others in class 20.
std::string ModelImage(const std::string& internal_type = "ClassBigramModel",
                       size_t map_words = 10) {
  // 26 ids, kFirstClass plus the 6 classes, so that class ids 20 to 25 have room beside words 0 to
  // 9.
  SparseBigramModelWriter internal(26);
  // From word 3: a direct word bigram to 4, and class bigrams to 21 (the class of 4 and 5), 22
  // (the unknown word's class) and 25 (the class reached through the encoded id).
  internal.AddBigram(3, 4, 10);
  internal.AddBigram(3, 21, 15);
  internal.AddBigram(3, 22, 25);
  internal.AddBigram(3, 25, 12);
  internal.AddBigram(2, 21, 0);  // a level-0 class bigram
  // Backoff 100 of word 3 plus unigram 60 of word 6 make the "no bigram" case; unigram 33 of word
  // 5 serves the level-0 case.
  internal.SetBackoff(3, 100);
  internal.SetUnigram(6, 60);
  internal.SetUnigram(5, 33);
  // A delta of 0 leaves a word in kFirstClass, -1 puts it in class 21 and -2 in class 22, as
  // GetWordClassId checks below. The level of word 5 (50) is the in-class cost added to its class
  // bigram.
  std::vector<int16_t> deltas(map_words, 0);
  std::vector<uint8_t> levels(map_words, 0);
  deltas[kUnk] = -2;
  deltas[4] = -1;
  deltas[5] = -1;
  levels[4] = 30;
  levels[5] = 50;
  return ClassNGramModelImage(
      internal_type, kFirstClass, 6, deltas, levels,
      internal.Image(WordIdTableImage({9, 1, 2, kUnk, 8, 7, kFirstClass, kFirstClass + 5})));
}

std::unique_ptr<ClassNGramModelReader> LoadModel() {
  auto lm = std::make_unique<ClassNGramModelReader>();
  const std::string image = ModelImage();
  // The load is expected to consume the whole image, not a prefix of it.
  const absl::StatusOr<size_t> used = lm->LoadFromMemoryChunk(ChunkOf(image), "");
  EXPECT_TRUE(used.ok()) << used.status();
  EXPECT_EQ(used.value_or(0), image.size());
  return lm;
}

TEST(ClassNGramModelReaderTest, ScoresWordBigramsThenClassBigramsThenBackoff) {
  auto lm = LoadModel();
  // Bit 23 marks an encoded class member: 5 in bits 8 and up selects class kFirstClass + 5, and 40
  // in the low bits is its in-class level, as ClassesOfWordsAndEncodedIds checks.
  const uint32_t encoded = (1u << 23) | (5u << 8) | 40;
  struct Case {
    const char* what;
    std::vector<uint32_t> ids;
    float score;
    int matched;
  };
  for (const Case& c : std::vector<Case>{
           {"stored word bigram ignores the class", {3, 4}, -Cost(10), 2},
           {"class bigram plus in-class cost", {3, 5}, -Cost(15) - Cost(50), 2},
           {"unknown word", {3, kUnk}, -Cost(25) - 20.0f, 2},
           {"encoded class member", {3, encoded}, -Cost(12) - Cost(40), 2},
           {"no word or class bigram", {3, 6}, -(Cost(100) + Cost(60)), 1},
           {"level-0 class bigram is absent", {2, 5}, -Cost(33), 1},
           {"one id", {6}, -Cost(60), 1},
           {"only the last two count", {9, 9, 3, 4}, -Cost(10), 2}}) {
    // Sentinels: matched must be overwritten, and history must come back unchanged at 77.
    int matched = -1;
    uint64_t history = 77;
    EXPECT_FLOAT_EQ(
        lm->LookupNGram(c.ids.data(), static_cast<int>(c.ids.size()), &history, &matched),
        c.score)
        << c.what;
    EXPECT_EQ(matched, c.matched) << c.what;
    EXPECT_EQ(history, 77u) << c.what;
  }
}

TEST(ClassNGramModelReaderTest, ClassesOfWordsAndEncodedIds) {
  auto lm = LoadModel();
  // Words 4 and 5 have delta -1, the unknown word has -2, and word 7 keeps delta 0 and so the
  // first class.
  EXPECT_EQ(lm->GetWordClassId(4), kFirstClass + 1);
  EXPECT_EQ(lm->GetWordClassId(kUnk), kFirstClass + 2);
  EXPECT_EQ(lm->GetWordClassId(7), kFirstClass);
  uint32_t class_id = 0;
  float score = 1;
  lm->DecodeClassID((1u << 23) | (5u << 8) | 40, &class_id, &score);
  EXPECT_EQ(class_id, kFirstClass + 5);
  EXPECT_FLOAT_EQ(score, -Cost(40));
  // Without bit 23: the first class, level 0; other bits are ignored.
  lm->DecodeClassID((5u << 8) | 40 | (1u << 30), &class_id, &score);
  EXPECT_EQ(class_id, kFirstClass);
  // An exact compare, since a level of 0 must add no cost at all.
  EXPECT_EQ(score, 0.0f);
}

TEST(ClassNGramModelReaderTest, NextWordsDropClassIdsAndAppend) {
  auto lm = LoadModel();
  // Preset entries check that results are appended: 99, 1 and 7 stay in front.
  std::vector<uint32_t> words = {99};
  std::vector<float> scores = {1};
  std::vector<int> orders = {7};
  int count = -1;
  const uint32_t context[] = {3};
  lm->LookupNGramNextWordsContinuedBackoff(context, 1, 0, &count, &words, &scores, &orders);
  // count covers only the new entry, and the class ids 21, 22 and 25 stored after word 3 are left
  // out.
  EXPECT_EQ(count, 1);
  EXPECT_THAT(words, ElementsAre(99, 4));
  EXPECT_THAT(orders, ElementsAre(7, 2));
  EXPECT_FLOAT_EQ(scores[1], -Cost(10));
}

TEST(ClassNGramModelReaderTest, ForwardsTheInternalModelsVocabulary) {
  auto lm = LoadModel();
  EXPECT_EQ(lm->MaxTermID(), 9u);
  EXPECT_EQ(lm->VocSize(), 10u);
  EXPECT_EQ(lm->StoredMaxOrder(), 2);
  EXPECT_EQ(lm->NullHistory(), 0xFFFFFFFFu);
  EXPECT_FALSE(lm->IsHistorySupported());
  // Id 8 is under the vocabulary size but still reported invalid.
  EXPECT_FALSE(lm->IsValidWordId(8));
  EXPECT_EQ(lm->StringPiece2WordID("!!!CLSTR_-0-1"), kFirstClass + 1);
  EXPECT_EQ(lm->LMType(), "i18n_input.engine.hmm.ClassNgramModelReader");
  // The base Lookup decodes the history through the internal model.
  EXPECT_FLOAT_EQ(lm->Lookup(3, 4, nullptr, nullptr), -Cost(10));
}

TEST(ClassNGramModelReaderTest, RefusesBrokenImages) {
  struct Case {
    const char* what;
    std::string image;
    absl::Status status;
  };
  // Cut variants of this image reach the later load stages.
  const std::string good = ModelImage();
  for (const Case& c : std::vector<Case>{
           {"wrong internal type", ModelImage("ClassNGramModel"),
            absl::InternalError("[ClassNGramModelReader] Incorrect internal model type.")},
           {"no meta data", "\x05", absl::InternalError(
                                        "[ClassNGramModelReader] Can't read meta data string.")},
           {"bad meta data", std::string("\x02\0\0\0\xFF\xFF\0\0", 8),
            absl::InternalError("[ClassNGramModelReader] Can't parse meta data.")},
           {"cut map", good.substr(0, 40),
            absl::InternalError("[ClassNGramModelReader] Load word to class map failed.")},
           {"map shorter than the vocabulary", ModelImage("ClassBigramModel", 9),
            absl::InternalError(
                "[ClassNGramModelReader] Word to class map does not cover the vocabulary.")},
           {"cut internal model", good.substr(0, good.size() - 8),
            absl::InternalError("[BigramModelReader] Insufficient data to load magic number.")}}) {
    ClassNGramModelReader lm;
    EXPECT_EQ(lm.LoadFromMemoryChunk(ChunkOf(c.image), "").status(), c.status) << c.what;
  }
  ClassNGramModelReader lm;
  EXPECT_EQ(lm.LoadFromFile("/nonexistent", ""),
            absl::UnimplementedError("[ClassNGramModelReader] LoadFromFile not implemented."));
}

TEST(ClassNGramModelReaderTest, CreatedByItsAlias) {
  // The alias "ClassNGramModel" must yield this reader type.
  std::unique_ptr<DataModelInterface> model(DataModelFactory::CreateByTypeName("ClassNGramModel"));
  EXPECT_NE(dynamic_cast<ClassNGramModelReader*>(model.get()), nullptr);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

/*
 * Builds a five-word model image with the test writer and loads it. Checks LookupNGram against a
 * table of scores and match counts, then the fixed answers of a model without histories, the load
 * refusals and creation through the factory alias. Each expected score is written as a sum of
 * negated decoded levels, so every case shows which bigram, back-off and unigram levels the reader
 * has to combine.
 */
#include "i18n/input/engine/hmm/internal/storage/array_bigram_model_reader.h"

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

using ::input_engine_testing::ArrayBigramModelWriter;
using ::input_engine_testing::ChunkOf;
using ::input_engine_testing::WordIdTableImage;

constexpr uint32_t kUnk = 0;

// The cost of level q as Quantizer(2) decodes it; the cases negate and add these values as the
// reader is expected to.
float Cost(int q) { return Quantizer(2).Decode(q); }

// Words 0 to 4 (0 unknown); the bigrams 3 4 and <unk> 4, unigrams of 1 and 4 and the unknown
// word, a back-off for 3.
std::string ModelImage() {
  ArrayBigramModelWriter writer(5);
  writer.SetBigram(3, 4, 10);
  writer.SetBigram(kUnk, 4, 12);
  // A bigram whose predicted word is the unknown word: the case {3, kUnk} expects its cost but a
  // match count of 0.
  writer.SetBigram(3, kUnk, 14);
  writer.SetUnigram(1, 30);
  writer.SetUnigram(4, 40);
  writer.SetUnigram(kUnk, 50);
  // Word 3 has no bigram to word 1, so {3, 1} expects back-off 5 plus the unigram of 1 (-Cost(5) -
  // Cost(30)) and a match count of 1.
  writer.SetBackoff(3, 5);
  // The first id in the table is the highest (V = 5) and the fourth is the unknown word; the
  // refusal test breaks each of these in turn.
  return writer.Image(WordIdTableImage({4, 1, 2, kUnk, 5, 6}));
}

// The image has no trailing bytes, so the size the load reports must equal the whole image.
std::unique_ptr<ArrayBigramModelReader> LoadModel() {
  auto lm = std::make_unique<ArrayBigramModelReader>();
  const std::string image = ModelImage();
  const absl::StatusOr<size_t> used = lm->LoadFromMemoryChunk(ChunkOf(image), "");
  EXPECT_TRUE(used.ok()) << used.status();
  EXPECT_EQ(used.value_or(0), image.size());
  return lm;
}

TEST(ArrayBigramModelReaderTest, ScoresBigramsAndBacksOff) {
  auto lm = LoadModel();
  struct Case {
    std::vector<uint32_t> ids;
    float score;
    int matched;
  };
  // {3, 3} has no bigram and word 3 has no unigram, so it adds 3's back-off to -100. {2, 3} gets
  // only -100 because word 2 has no back-off. {9} lies above MaxTermID 4, so it is read as the
  // unknown word and gets its unigram.
  for (const Case& c : std::vector<Case>{
           {{3, 4}, -Cost(10), 2},
           // A history above MaxTermID is the unknown word: its bigram counts once.
           {{77, 4}, -Cost(12), 1},
           {{3, kUnk}, -Cost(14), 0},
           {{3, 1}, -Cost(5) - Cost(30), 1},
           // No bigram, unigram or back-off.
           {{2, 3}, -100.0f, 0},
           {{3, 3}, -Cost(5) - 100.0f, 0},
           {{4}, -Cost(40), 1},
           {{kUnk}, -Cost(50), 0},
           {{9}, -Cost(50), 0},
           {{2}, -100.0f, 0},
           // Only the last two ids count.
           {{2, 2, 3, 4}, -Cost(10), 2}}) {
    // Starting at -1 and 42 proves that the reader always writes the match count and leaves the
    // history untouched.
    int matched = -1;
    uint64_t history = 42;
    EXPECT_FLOAT_EQ(lm->LookupNGram(c.ids.data(), static_cast<int>(c.ids.size()), &history,
                                    &matched),
                    c.score)
        << ::testing::PrintToString(c.ids);
    EXPECT_EQ(matched, c.matched) << ::testing::PrintToString(c.ids);
    EXPECT_EQ(history, 42u);
  }
}

TEST(ArrayBigramModelReaderTest, HasNoHistoriesAndNoNextWords) {
  auto lm = LoadModel();
  EXPECT_FALSE(lm->IsHistorySupported());
  EXPECT_FALSE(lm->has_lookup_nextwords());
  EXPECT_EQ(lm->NullHistory(), 0u);
  EXPECT_EQ(lm->VocSize(), 5u);
  EXPECT_EQ(lm->StoredMaxOrder(), 2);
  EXPECT_EQ(lm->UsedMaxOrder(), -1);
  uint32_t words[2];
  int n = 0;
  EXPECT_FALSE(lm->FindHistory(0, words, &n));
  // With V = 5 the valid ids are 0 to 4.
  EXPECT_FALSE(lm->IsValidWordId(5));
  EXPECT_TRUE(lm->IsValidWordId(4));
  EXPECT_EQ(lm->LMType(), "i18n_input.engine.hmm.ArrayBigramModelReader");
}

TEST(ArrayBigramModelReaderTest, RefusesShortChunksAndBrokenTables) {
  const std::string image = ModelImage();
  ArrayBigramModelReader lm;
  // Cutting one byte leaves the word id table whole but the three byte arrays one byte short.
  EXPECT_EQ(lm.LoadFromMemoryChunk(ChunkOf(image.substr(0, image.size() - 1)), "").status(),
            absl::InternalError(
                "[ArrayBigramModelReader] Insufficient chunk to load language model. "));
  // Ten bytes are not enough for the word id table itself.
  EXPECT_EQ(lm.LoadFromMemoryChunk(ChunkOf(image.substr(0, 10)), "").status(),
            absl::InternalError("[ArrayBigramModelReader] Failed to load word id table."));
  const char* const kBrokenTable =
      "[ArrayBigramModelReader] Word id table lacks a valid highest or unknown word id.";
  // Without a highest id V would wrap to 0.
  EXPECT_EQ(lm.LoadFromMemoryChunk(
                  ChunkOf(WordIdTableImage({0xFFFFFFFF, 1, 2, kUnk, 5, 6}) + "xxxxxxxx"), "")
                .status(),
            absl::InternalError(kBrokenTable));
  // Out-of-vocabulary ids are read as the unknown word, which needs a row.
  EXPECT_EQ(lm.LoadFromMemoryChunk(ChunkOf(ArrayBigramModelWriter(5).Image(
                                       WordIdTableImage({4, 1, 2, 9, 5, 6}))),
                                   "")
                .status(),
            absl::InternalError(kBrokenTable));
  // Only chunk loading is supported; the path is never opened.
  EXPECT_EQ(lm.LoadFromFile("/nonexistent", ""),
            absl::UnimplementedError("[ArrayBigramModelReader] LoadFromFile is not supported."));
}

TEST(ArrayBigramModelReaderTest, CreatedByItsAlias) {
  // The reader is also reachable through the short type name, not only through its class name.
  std::unique_ptr<DataModelInterface> model(DataModelFactory::CreateByTypeName("ArrayBigramModel"));
  EXPECT_NE(dynamic_cast<ArrayBigramModelReader*>(model.get()), nullptr);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

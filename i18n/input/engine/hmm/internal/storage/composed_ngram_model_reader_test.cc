/*
 * Tests ComposedNGramModelReader on an image joining a bare sparse bigram main model with one
 * header-wrapped sparse bigram ancillary model. The ancillary model covers ids 100 to 199 behind
 * class word 9. Tests load it through LoadModel and check the scoring routes, next-word filtering,
 * string lookups and forwarded values, load errors, the nesting and model-count caps, appending
 * loads, and the fatal history path. The id packing helpers are tested as well. Hand-built images
 * through SharedEntries place many entries on one shared sub-image, to check the per-load model
 * cap.
 */
#include "i18n/input/engine/hmm/internal/storage/composed_ngram_model_reader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_utils.h"
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "testing/ngram_model_writers.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::input_engine_testing::AncillaryModel;
using ::input_engine_testing::Bytes;
using ::input_engine_testing::ChunkOf;
using ::input_engine_testing::ComposedNGramModelImage;
using ::input_engine_testing::SparseBigramModelWriter;
using ::input_engine_testing::WithNameHeader;
using ::input_engine_testing::WordIdTableImage;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr uint32_t kUnk = 0;
constexpr uint32_t kClassWord = 9;  // stands for the ancillary words 100 to 199

// The quantizer that decodes the stored costs in both sub-models.
float Cost(int q) { return Quantizer(2).Decode(q); }

// The main model: a bare sparse bigram over the words "a" and "b" (ids 3, 4) and the class word.
std::string MainImage() {
  // 10 ids, so that class word 9 fits. From word 3 there is a bigram to the class word (cost 10)
  // and one to word 4 (cost 20).
  SparseBigramModelWriter main(10);
  main.AddBigram(3, kClassWord, 10);
  main.AddBigram(3, 4, 20);
  return main.Image(WordIdTableImage({9, 1, 2, kUnk, 8, 7}, {"a", "b"}, 3));
}

// The ancillary model: a sparse bigram with a type-name header over the word "x" (id 101).
std::string AncillaryImage() {
  // 110 ids, so that 101 fits. 3 → 101 serves the class-word route and 101 → 4 the
  // ancillary-context route.
  SparseBigramModelWriter ancillary(110);
  ancillary.AddBigram(3, 101, 30);
  ancillary.AddBigram(101, 4, 40);
  // The named header sends this image through the factory path of CreateModel, while the main
  // image takes the bare-bigram path.
  return WithNameHeader(
      "BigramModel", ancillary.Image(WordIdTableImage({199, 1, 2, kUnk, 8, 7}, {"x"}, 101)));
}

std::string ModelImage() {
  // One entry: ids 100 to 199 stand behind kClassWord.
  return ComposedNGramModelImage(MainImage(), {{AncillaryImage(), 100, 199, kClassWord}});
}

std::unique_ptr<ComposedNGramModelReader> LoadModel() {
  auto lm = std::make_unique<ComposedNGramModelReader>();
  const std::string image = ModelImage();
  const absl::StatusOr<size_t> used = lm->LoadFromMemoryChunk(ChunkOf(image), "");
  EXPECT_TRUE(used.ok()) << used.status();
  EXPECT_EQ(used.value_or(0), image.size());
  return lm;
}

TEST(ComposedNGramModelReaderTest, AncillaryWordsScoreThroughTheirClassWord) {
  auto lm = LoadModel();
  int matched = -1;
  uint64_t history = 0;
  const uint32_t ancillary_word[] = {3, 101};
  // The main model scores 3 → 9 (-Cost(10)) and the ancillary model scores 3 → 101 (-Cost(30)).
  // matched and history come from the ancillary lookup alone.
  EXPECT_FLOAT_EQ(lm->LookupNGram(ancillary_word, 2, &history, &matched), -Cost(10) - Cost(30));
  EXPECT_EQ(matched, 2);
  EXPECT_EQ(history, 101u);
  const uint32_t main_words[] = {3, 4};
  EXPECT_FLOAT_EQ(lm->LookupNGram(main_words, 2, nullptr, nullptr), -Cost(20));
  EXPECT_EQ(lm->GetAncillaryModelId(150), 0);
  EXPECT_EQ(lm->GetAncillaryModelId(200), -1);
  // Neither 3 nor 4 lies in a range.
  EXPECT_EQ(lm->GetAncillaryModelId(main_words, 2), -1);
}

TEST(ComposedNGramModelReaderTest, AnAncillaryWordInTheHistorySendsTheLookupToItsModelAlone) {
  auto lm = LoadModel();
  // The main model holds no "101 4"; the ancillary model does.
  const uint32_t ids[] = {101, 4};
  EXPECT_FLOAT_EQ(lm->LookupNGram(ids, 2, nullptr, nullptr), -Cost(40));
}

TEST(ComposedNGramModelReaderTest, NextWordsHoldNoClassWords) {
  auto lm = LoadModel();
  std::vector<uint32_t> words;
  std::vector<float> scores;
  std::vector<int> orders;
  int count = -1;
  const uint32_t main_context[] = {3};
  // The main list for context 3 holds 9 and 4. Class word 9 is removed, leaving 4 with order 2.
  lm->LookupNGramNextWordsContinuedBackoff(main_context, 1, 0, &count, &words, &scores, &orders);
  EXPECT_EQ(count, 1);
  EXPECT_THAT(words, ElementsAre(4));
  EXPECT_THAT(orders, ElementsAre(2));
  EXPECT_FLOAT_EQ(scores[0], -Cost(20));
  const uint32_t ancillary_context[] = {101};
  // The list comes from the ancillary model unfiltered. A null `orders` is accepted.
  lm->LookupNGramNextWordsContinuedBackoff(ancillary_context, 1, 0, &count, &words, &scores,
                                           nullptr);
  EXPECT_EQ(count, 1);
  EXPECT_THAT(words, ElementsAre(4));
}

TEST(ComposedNGramModelReaderTest, StringsComeFromTheMainModelFirst) {
  auto lm = LoadModel();
  EXPECT_EQ(lm->StringPiece2WordID("a"), 3u);
  EXPECT_EQ(lm->StringPiece2WordID("x"), 101u);
  // Unknown to both models, so the main model's unknown id is returned.
  EXPECT_EQ(lm->StringPiece2WordID("nothing"), kUnk);
  EXPECT_EQ(lm->WordID2String(4), "b");
  EXPECT_EQ(lm->WordID2String(101), "x");
  // 150 lies in the ancillary range, but neither model has a string for it.
  EXPECT_EQ(lm->WordID2String(150), "");
  EXPECT_EQ(lm->MaxTermID(), 9u);
  EXPECT_EQ(lm->StoredMaxOrder(), 2);
  EXPECT_FALSE(lm->IsHistorySupported());
  EXPECT_EQ(lm->LMType(), "i18n_input.engine.hmm.ComposedNGramModelReader");
}

TEST(ComposedNGramModelReaderTest, RefusesBrokenImages) {
  const std::string main = MainImage();
  struct Case {
    const char* what;
    std::string image;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {"empty", "", "[ComposedNGramModelReader] Empty chunk."},
           {"twelve bytes", std::string(12, '\0'),
            "[ComposedNGramModelReader] Chunk size is not aligned by 8 bytes."},
           {"no room for the header", std::string(8, '\0'),
            "[ComposedNGramModelReader] Insufficient chunk for the header."},
           {"more entries than bytes", Bytes(uint32_t{2}) + std::string(28, '\0'),
            "[ComposedNGramModelReader] Insufficient chunk for the header."},
           // The 64-bit sum of offset and size lies past the chunk: an empty image.
           {"range past the chunk",
            Bytes(uint32_t{0}) + Bytes(uint32_t{0xFFFFFFF8}) + Bytes(uint32_t{16}) +
                std::string(4, '\0'),
            "[BigramModelReader] Empty chunk."},
           {"not a language model",
            ComposedNGramModelImage(WithNameHeader("WordIDTable", WordIdTableImage(
                                                                      {9, 1, 2, 0, 8, 7})),
                                    {}),
            "[ComposedNGramModelReader] Sub-model is not a language model."},
           {"broken ancillary model",
            ComposedNGramModelImage(
                main, {{WordIdTableImage({9, 1, 2, kUnk, 8, 7}) + Bytes(uint32_t{5}) +
                            std::string(4, '\0'),
                        100, 199, kClassWord}}),
            "[BigramModelReader] Insufficient data to load offset, unigram and backoff "
            "tables."}}) {
    ComposedNGramModelReader lm;
    EXPECT_EQ(lm.LoadFromMemoryChunk(ChunkOf(c.image), "").status(),
              absl::InternalError(c.message))
        << c.what;
  }
  ComposedNGramModelReader lm;
  EXPECT_EQ(lm.LoadFromFile("/nonexistent", ""),
            absl::UnimplementedError("[ComposedNGramModelReader] LoadFromFile not implemented."));
}

TEST(ComposedNGramModelReaderTest, NestedComposedModelsLoadUpToALimit) {
  std::string inner = MainImage();
  // Each round wraps the previous image in a composed header, so round `depth` holds `depth`
  // composed levels.
  for (int depth = 1; depth <= 10; ++depth) {
    const std::string image = ComposedNGramModelImage(inner, {});
    ComposedNGramModelReader lm;
    const absl::StatusOr<size_t> used = lm.LoadFromMemoryChunk(ChunkOf(image), "");
    // Eight composed models, one inside the other, load; a ninth level is refused.
    EXPECT_EQ(used.ok(), depth <= 8) << depth << ": " << used.status();
    inner = WithNameHeader("ComposedNGramModelReader", image);
  }
}

// A composed image whose main model and `k` ancillary entries all name the one image `sub`.
std::string SharedEntries(const std::string& sub, uint32_t k) {
  // The header plus entries, rounded up to a multiple of 8. For k = 40: 12 + 800 = 812, padded to
  // 816; for k = 20: 412, padded to 416.
  const uint32_t offset = 12 + 20 * k + (8 - (12 + 20 * k) % 8) % 8;
  const uint32_t size = static_cast<uint32_t>(sub.size());
  std::string image = Bytes(k) + Bytes(offset) + Bytes(size);
  for (uint32_t i = 0; i < k; ++i) {
    // The ranges 1000i to 1000i + 1 do not overlap, and all of them share the class word.
    image += Bytes(offset) + Bytes(size) + Bytes(1000 * i) + Bytes(1000 * i + 1) +
             Bytes(kClassWord);
  }
  // Pads to the offset, then the total to a multiple of 8, as the loader requires.
  image.resize(offset, '\0');
  image += sub;
  image.resize(image.size() + (8 - image.size() % 8) % 8, '\0');
  return image;
}

TEST(ComposedNGramModelReaderTest, RepeatedEntriesCannotMultiplyWithoutEnd) {
  // Two levels (21 entries naming an image of 41) make 21 + 21 * 41 = 882 models; three levels
  // of 41 would make 70,000.
  const std::string one_level = SharedEntries(MainImage(), 40);
  const std::string two_levels =
      SharedEntries(WithNameHeader("ComposedNGramModelReader", one_level), 20);
  ComposedNGramModelReader small;
  EXPECT_TRUE(small.LoadFromMemoryChunk(ChunkOf(two_levels), "").ok());
  const std::string three_levels =
      SharedEntries(WithNameHeader("ComposedNGramModelReader",
                                   SharedEntries(WithNameHeader("ComposedNGramModelReader",
                                                                one_level),
                                                 40)),
                    40);
  // The inner load that reaches the cap fails; the levels above report their own failure.
  ComposedNGramModelReader large;
  EXPECT_FALSE(large.LoadFromMemoryChunk(ChunkOf(three_levels), "").ok());
  // The cap is per outermost load: the same reader loads a small image again.
  EXPECT_TRUE(large.LoadFromMemoryChunk(ChunkOf(two_levels), "").ok());
}

TEST(ComposedNGramModelReaderTest, ASecondLoadAppendsAncillaryModels) {
  auto lm = LoadModel();
  // The main model is replaced, and the new ancillary model becomes index 1 with ids 300 to 399.
  const std::string second = ComposedNGramModelImage(MainImage(), {{AncillaryImage(), 300, 399, 9}});
  ASSERT_TRUE(lm->LoadFromMemoryChunk(ChunkOf(second), "").ok());
  EXPECT_EQ(lm->GetAncillaryModelId(150), 0);
  EXPECT_EQ(lm->GetAncillaryModelId(350), 1);
}

TEST(ComposedNGramModelReaderDeathTest, HistoryLookupsNeedAHistoryWidth) {
  auto lm = LoadModel();
  // The width is unset, so NullHistory unpacks to no ids, and packing the newest id at width 0
  // aborts.
  EXPECT_DEATH(lm->Lookup(lm->NullHistory(), 3, nullptr, nullptr), "Word ID is not less than");
}

TEST(LanguageModelUtilsTest, PacksIdsPlusOneOldestHighest) {
  const uint32_t words[] = {7, 9};
  // Ids are stored plus one, oldest in the higher bits: 7 → 8 and 9 → 10 give 0x0008000A at 16
  // bits.
  EXPECT_EQ(language_model_utils::PackWordIds(words, 2, 16), 0x0008000Au);
  std::vector<uint32_t> back = {1};
  // Unpacking replaces the vector's contents; the preset 1 is gone.
  language_model_utils::UnpackWordIds(0x0008000A, 16, &back);
  EXPECT_THAT(back, ElementsAre(7, 9));
  EXPECT_EQ(language_model_utils::PackWordIds(words, 1, 64), 8u);
  language_model_utils::UnpackWordIds(8, 64, &back);
  EXPECT_THAT(back, ElementsAre(7));
  // Width 0 yields no ids.
  language_model_utils::UnpackWordIds(0x1234, 0, &back);
  EXPECT_TRUE(back.empty());
  // With 3 bits, ids must be below 7, so id 7 aborts.
  EXPECT_DEATH(language_model_utils::PackWordIds(words, 2, 3),
               HasSubstr("Word ID is not less than 7"));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

/*
 * Tests the bigram reader against images built by a sparse model writer: stored, backed-off and
 * default scores, history handling, next-word lists, refused data sections, file loading and
 * factory registration. Most tests load one fixed model with five rows through Load, which also
 * checks that the load consumes the whole image. Expected scores come from Cost, the same
 * quantizer's decoding of a level, negated. The broken-image cases change a copy of the writer's
 * data section, then append it to the same word id table.
 */
#include "i18n/input/engine/hmm/internal/storage/bigram_model_reader.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "testing/ngram_model_writers.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::input_engine_testing::Bytes;
using ::input_engine_testing::ChunkOf;
using ::input_engine_testing::SparseBigramModelWriter;
using ::input_engine_testing::WordIdTableImage;
using ::testing::ElementsAre;
using ::testing_util::ScopedLogCollector;

constexpr uint32_t kUnk = 7;  // no row: history 0 is an ordinary word
constexpr uint32_t kStart = 1;
constexpr uint32_t kEnd = 6;  // at or above N: no row of its own

// Decodes a level with the reader's quantizer setting; a reader's score is the negation of this.
float Cost(int q) { return Quantizer(2).Decode(q); }

// This table gives the highest term id 9, which the FindHistory checks below depend on.
std::string TableImage() { return WordIdTableImage({9, kStart, kEnd, kUnk, 8, 9}); }

// Rows for words 0 to 4.
SparseBigramModelWriter Writer() {
  // Five rows: row 3 holds successors 1, 2 and 4 at levels 5, 10 and 0, row 4 holds 2 and 3 at
  // level 10, and row 0 holds 4 at level 20, so E is 6.
  SparseBigramModelWriter writer(5);
  writer.SetDefaults(/*unigram=*/90, /*backoff=*/80);
  writer.AddBigram(3, 4, 0);  // a stored level 0
  writer.AddBigram(3, 2, 10);
  writer.AddBigram(3, 1, 5);
  writer.AddBigram(0, 4, 20);
  writer.AddBigram(4, 2, 10);
  writer.AddBigram(4, 3, 10);
  writer.SetBackoff(3, 100);
  writer.SetUnigram(2, 200);
  writer.SetUnigram(kStart, 77);
  writer.SetUnigram(4, 40);
  return writer;
}

template <typename Reader = BigramModelReader>
std::unique_ptr<Reader> Load(const std::string& image) {
  auto lm = std::make_unique<Reader>();
  // Load also checks that the returned byte count covers the whole image.
  const absl::StatusOr<size_t> used = lm->LoadFromMemoryChunk(ChunkOf(image), "");
  EXPECT_TRUE(used.ok()) << used.status();
  EXPECT_EQ(used.value_or(0), image.size());
  return lm;
}

TEST(BigramModelReaderTest, ALevelZeroBigramScoresMinusZeroWithoutBackoff) {
  auto lm = Load(Writer().Image(TableImage()));
  const uint32_t stored[] = {3, 4};
  int matched = -1;
  const float score = lm->GetScaledConnectScoreNoBackoff(stored, 2, 0, &matched);
  // Level 0 decodes to zero and negation gives -0.0, so the score alone cannot tell a stored pair
  // from an absent one; only `matched` does.
  EXPECT_EQ(score, 0.0f);
  EXPECT_TRUE(std::signbit(score));
  EXPECT_EQ(matched, 2);
  const uint32_t absent[] = {3, 3};
  EXPECT_EQ(lm->GetScaledConnectScoreNoBackoff(absent, 2, 0, &matched), 0.0f);
  EXPECT_EQ(matched, 0);
}

TEST(BigramModelReaderTest, BackoffAddsLevelsBeforeDecoding) {
  auto lm = Load(Writer().Image(TableImage()));
  int matched = -1;
  uint64_t history = 0;
  EXPECT_EQ(lm->Lookup(3, 2, &history, &matched), -Cost(10));  // stored
  EXPECT_EQ(matched, 2);
  // The pair 4 4 is not stored, so the result is row 4's back-off (0) plus word 4's unigram (40),
  // with found 1.
  EXPECT_EQ(lm->Lookup(4, 4, &history, &matched), -Cost(0 + 40));  // back-off of 4 is 0
  EXPECT_EQ(matched, 1);
  const uint32_t ids[] = {3, 0};
  // Word 0 has no unigram set, so only row 3's back-off of 100 counts.
  EXPECT_FLOAT_EQ(lm->LookupNGram(ids, 2, &history, &matched), -Cost(100 + 0));
  // Back-off 100 plus unigram 200.
  const uint32_t high[] = {3, 2};
  // The summed level 300 exceeds one byte, so the expected value is computed directly instead of
  // through Cost.
  EXPECT_FLOAT_EQ(lm->GetScaledBackoffScore(high, 2, 0, &matched), -(300 * 20.0f / 255));
  EXPECT_EQ(matched, 1);
  // Ids without a row take the defaults.
  const uint32_t outside[] = {7, 9};
  // Both ids are at or above N = 5, so the default back-off 80 and default unigram 90 apply, and
  // the history becomes the last id.
  EXPECT_FLOAT_EQ(lm->LookupNGram(outside, 2, &history, &matched), -Cost(80 + 90));
  EXPECT_EQ(matched, 0);
  EXPECT_EQ(history, 9u);
}

TEST(BigramModelReaderTest, SentenceEndWithoutARowTakesTheSentenceStartsUnigram) {
  auto lm = Load(Writer().Image(TableImage()));
  const uint32_t ids[] = {3, kEnd};
  // Row 3's back-off of 100 plus word 1's unigram of 77, borrowed because the sentence end has no
  // row.
  EXPECT_FLOAT_EQ(lm->LookupNGram(ids, 2, nullptr, nullptr), -Cost(100 + 77));
}

TEST(BigramModelReaderTest, HistoryZeroIsWordZero) {
  auto lm = Load(Writer().Image(TableImage()));
  int matched = -1;
  uint64_t history = 0;
  // History 0 is word 0, whose row stores 4 at level 20, and not the null history.
  EXPECT_FLOAT_EQ(lm->Lookup(0, 4, &history, &matched), -Cost(20));
  EXPECT_EQ(matched, 2);
  EXPECT_EQ(history, 4u);
  EXPECT_FLOAT_EQ(lm->Lookup(lm->NullHistory(), 4, &history, &matched), -Cost(40));
  EXPECT_EQ(matched, 1);
  EXPECT_EQ(lm->NullHistory(), 0xFFFFFFFFu);
  EXPECT_EQ(lm->SentenceStartHistory(), kStart);
  uint32_t words[2];
  int n = -1;
  EXPECT_TRUE(lm->FindHistory(lm->NullHistory(), words, &n));
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(lm->FindHistory(9, words, &n));
  EXPECT_EQ(words[0], 9u);
  // 10 is above the highest term id 9.
  EXPECT_FALSE(lm->FindHistory(10, words, &n));
  EXPECT_EQ(lm->GetHistoryFromNGram(words, 0), 0xFFFFFFFFu);
}

TEST(BigramModelReaderTest, ThreeIdsScoreZeroAndKeepTheHistory) {
  auto lm = Load(Writer().Image(TableImage()));
  const uint32_t ids[] = {3, 4, 2};
  uint64_t history = 123;
  int matched = -1;
  // Neither one nor two ids, so nothing is scored and the history passed in is left alone.
  EXPECT_EQ(lm->LookupNGram(ids, 3, &history, &matched), 0.0f);
  EXPECT_EQ(history, 123u);
  EXPECT_EQ(matched, 0);
}

TEST(BigramModelReaderTest, NextWordsListTheRowBestFirst) {
  auto lm = Load(Writer().Image(TableImage()));
  const uint32_t context[] = {9, 3};
  std::vector<uint32_t> words;
  std::vector<float> scores;
  std::vector<int> orders = {5};
  int count = -1;
  // max_words 0 returns all of row 3, ordered by level 0, 5, 10; the stale entry in `orders` is
  // replaced.
  lm->LookupNGramNextWordsContinuedBackoff(context, 2, 0, &count, &words, &scores, &orders);
  EXPECT_EQ(count, 3);
  EXPECT_THAT(words, ElementsAre(4, 1, 2));
  EXPECT_THAT(orders, ElementsAre(2, 2, 2));
  EXPECT_FLOAT_EQ(scores[1], -Cost(5));
  // Ties on the level: the lower id first.
  const uint32_t tied[] = {4};
  // Row 4's two successors share level 10, so with one slot the lower id 2 wins.
  lm->LookupNGramNextWordsContinuedBackoff(tied, 1, 1, &count, &words, &scores, nullptr);
  EXPECT_EQ(count, 1);
  EXPECT_THAT(words, ElementsAre(2));
  // An empty row leaves the outputs alone.
  const uint32_t empty_row[] = {2};
  // Row 2 is empty, so `words` still holds the previous result.
  lm->LookupNGramNextWordsContinuedBackoff(empty_row, 1, 5, &count, &words, &scores, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_THAT(words, ElementsAre(2));
}

// The image with the data section changed by `change`.
std::string WithData(void (*change)(std::string*)) {
  std::string data = Writer().DataSection();
  change(&data);
  return TableImage() + data;
}

TEST(BigramModelReaderTest, RefusesBrokenDataSections) {
  struct Case {
    const char* what;
    void (*change)(std::string*);
    const char* message;
    bool logs;
  };
  for (const Case& c : std::vector<Case>{
           {"no row count", [](std::string* d) { d->resize(3); },
            "[BigramModelReader] Insufficient data to load bigram num limit.", true},
           {"no tables", [](std::string* d) { d->resize(20); },
            "[BigramModelReader] Insufficient data to load offset, unigram and backoff tables.",
            true},
           {"no successors", [](std::string* d) { d->resize(40); },
            "[BigramModelReader] Insufficient data to load w2 index and conditional prob table.",
            true},
           {"no magic", [](std::string* d) { d->resize(d->size() - 8); },
            "[BigramModelReader] Insufficient data to load magic number.", false},
           {"wrong magic", [](std::string* d) { (*d)[d->size() - 3] = 'x'; },
            "[BigramModelReader] Unexpected bigram model magic string.", false},
           {"falling row ends",
            [](std::string* d) {
              // Row 2 ends at 1, so ending row 3 at 0 makes the ends fall.
              const int32_t end = 0;
              std::memcpy(&(*d)[4 + 4 * 3], &end, 4);  // row 3 ends before row 2
            },
            "[BigramModelReader] Row ends of the bigram table fall.", false},
           {"negative row end",
            [](std::string* d) {
              // Row 0 ending at -1 falls below the required start of 0.
              const int32_t end = -1;
              std::memcpy(&(*d)[4], &end, 4);
            },
            "[BigramModelReader] Row ends of the bigram table fall.", false}}) {
    ScopedLogCollector log;
    BigramModelReader lm;
    EXPECT_EQ(lm.LoadFromMemoryChunk(ChunkOf(WithData(c.change)), "").status(),
              absl::InternalError(c.message))
        << c.what;
    // Only the three size checks log an ERROR line.
    EXPECT_EQ(log.texts(absl::LogSeverity::kError).size(), c.logs ? 1u : 0u) << c.what;
  }
  BigramModelReader lm;
  // Too short for the word id table, which the loader reports as an empty chunk.
  EXPECT_EQ(lm.LoadFromMemoryChunk(ChunkOf("short"), "").status(),
            absl::InternalError("[BigramModelReader] Empty chunk."));
}

TEST(BigramModelReaderTest, SizeErrorsLogBothSizes) {
  ScopedLogCollector log;
  BigramModelReader lm;
  // The data section holds only N = 5, so 4 bytes are present where 36 are needed.
  EXPECT_FALSE(lm.LoadFromMemoryChunk(ChunkOf(TableImage() + Bytes(uint32_t{5})), "").ok());
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("chunk doesn't have enough data: 4:36"));
}

TEST(BigramModelReaderTest, NoRowsMeanNoStoredBigrams) {
  auto lm = Load(SparseBigramModelWriter(0).Image(TableImage()));
  const uint32_t ids[] = {0, 1};
  int matched = -1;
  // With no rows the default levels apply; the expected Cost(0) shows they are zero in this image,
  // and word 0 reports found 0.
  EXPECT_FLOAT_EQ(lm->LookupNGram(ids, 2, nullptr, &matched), -Cost(0));
  EXPECT_EQ(matched, 0);
}

TEST(BigramModelReaderTest, LoadsFromAFile) {
  const std::string path = ::testing::TempDir() + "/bigram_model_reader_test.model";
  std::ofstream(path, std::ios::binary) << Writer().Image(TableImage());
  BigramModelReader lm;
  ASSERT_TRUE(lm.LoadFromFile(path, "").ok());
  EXPECT_FLOAT_EQ(lm.Lookup(3, 1, nullptr, nullptr), -Cost(5));
  // A path that does not exist fails at mapping, before any parsing.
  EXPECT_EQ(lm.LoadFromFile(path + ".missing", ""),
            absl::InternalError("[BigramModelReader] Create memory chunk from file failed."));
}

TEST(BigramModelReaderTest, ClassFormReadsTheClassIdSlots) {
  // Extra table entries fill the class-id slots that only the class form reads.
  auto lm = Load<ClassBigramModelReader>(
      Writer().Image(WordIdTableImage({9, kStart, kEnd, kUnk, 8, 9, 100, 109})));
  // The class name resolves through those slots to id 103.
  EXPECT_EQ(lm->StringPiece2WordID("!!!CLSTR_-0-3"), 103u);
  EXPECT_EQ(lm->LMType(), "i18n_input.engine.hmm.BigramModelReader");
  EXPECT_FLOAT_EQ(lm->Lookup(3, 1, nullptr, nullptr), -Cost(5));
}

TEST(BigramModelReaderTest, CreatedByItsAliases) {
  for (const char* name : {"BigramModelReader", "BigramModel", "SimpleBigramModel"}) {
    std::unique_ptr<DataModelInterface> model(DataModelFactory::CreateByTypeName(name));
    auto* lm = dynamic_cast<BigramModelReader*>(model.get());
    ASSERT_NE(lm, nullptr) << name;
    // The plain names must create the base reader, not the class form.
    EXPECT_EQ(dynamic_cast<ClassBigramModelReader*>(lm), nullptr) << name;
  }
  for (const char* name : {"ClassBigramModelReader", "ClassBigramModel"}) {
    std::unique_ptr<DataModelInterface> model(DataModelFactory::CreateByTypeName(name));
    EXPECT_NE(dynamic_cast<ClassBigramModelReader*>(model.get()), nullptr) << name;
  }
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

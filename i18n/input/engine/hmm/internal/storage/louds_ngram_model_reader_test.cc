/*
 * Tests for the LOUDS n-gram reader, run on images built by LoudsNgramModelWriter. N-grams are
 * added with one-byte cost levels and back-off levels, Parts turns them into image parts for a
 * given maximum order and word id table, and Image lays those parts out for a chosen label array.
 * Expected scores use Cost, so they follow the quantizer. The typed suite runs the scoring cases
 * on all three variants; later tests cover narrowing, unusual metadata, cut or inconsistent
 * images, registration and file loading.
 */
#include "i18n/input/engine/hmm/internal/storage/louds_ngram_model_reader.h"

#include <cstdint>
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
#include "testing/proto_fill.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::input_engine_testing::ChunkOf;
using ::input_engine_testing::LoudsNgramModelWriter;
using ::input_engine_testing::LoudsNgramParts;
using ::input_engine_testing::WordIdTableImage;
using ::testing::ElementsAre;
using ::testing_util::ScopedLogCollector;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Special ids that match the table built by TableImage.
constexpr uint32_t kUnk = 0;
constexpr uint32_t kStart = 1;

// The cost of level q.
float Cost(int q) { return Quantizer().Decode(q); }

// Words 0 to 9 (0 unknown, 1 and 2 sentence start and end, 8 none); an order-3 model with
// unigrams 3, 4, 5 and the unknown word, the bigrams 3 4 and 4 5, the trigram 3 4 5.
LoudsNgramModelWriter TrigramWriter() {
  // Unigram 6 is never added; the scoring test expects such a unigram to cost level 0.
  LoudsNgramModelWriter writer(9);
  writer.Add({kUnk}, 60);
  writer.Add({3}, 30);
  writer.Add({4}, 40);
  writer.Add({5}, 50);
  writer.Add({3, 4}, 10);
  writer.Add({4, 5}, 8);
  writer.Add({3, 4, 5}, 7);
  // Back-off levels only for 3, 4 and "3 4"; with order 3 the trigram is of the highest order and
  // never a history.
  writer.SetBackoff({3}, 5);
  writer.SetBackoff({4}, 6);
  writer.SetBackoff({3, 4}, 9);
  return writer;
}

std::string TableImage(uint32_t max_term_id = 9) {
  // The six special ids in the table's order, max_term_id first; 8 is the none id.
  return WordIdTableImage({max_term_id, kStart, 2, kUnk, 8, 7});
}

template <typename Reader>
std::unique_ptr<Reader> Load(const std::string& image) {
  auto reader = std::make_unique<Reader>();
  // Loading also checks that the reader consumed the whole image.
  const absl::StatusOr<size_t> used = reader->LoadFromMemoryChunk(ChunkOf(image), "");
  EXPECT_TRUE(used.ok()) << used.status();
  if (!used.ok()) return nullptr;
  EXPECT_EQ(*used, image.size());
  return reader;
}

template <typename Reader>
class LoudsNgramModelReaderTest : public ::testing::Test {};

using Readers =
    ::testing::Types<Louds8NgramModelReader, Louds16NgramModelReader, CompactLoudsNgramModelReader>;
TYPED_TEST_SUITE(LoudsNgramModelReaderTest, Readers);

// Picks each reader's label array, so the writer lays out a trie that reader can parse.
template <typename Reader>
struct LabelArray;
template <>
struct LabelArray<Louds8NgramModelReader> {
  using type = SimpleArray<unsigned char>;
};
template <>
struct LabelArray<Louds16NgramModelReader> {
  using type = SimpleArray<unsigned short>;
};
template <>
struct LabelArray<CompactLoudsNgramModelReader> {
  using type = FlatVector<32>;
};

template <typename Reader>
std::string TrigramImage(bool use_unk_score = false) {
  return TrigramWriter().Parts(3, TableImage(), use_unk_score).template Image<
      typename LabelArray<Reader>::type>();
}

TYPED_TEST(LoudsNgramModelReaderTest, ScoresWalkDownTheTrieAndBackOff) {
  const LoudsNgramModelWriter writer = TrigramWriter();
  auto lm = Load<TypeParam>(TrigramImage<TypeParam>());
  ASSERT_NE(lm, nullptr);
  EXPECT_EQ(lm->StoredMaxOrder(), 3);
  EXPECT_EQ(lm->VocSize(), 10u);
  // The start word 1 is never added as an n-gram, yet its node is expected, because the reader
  // derives a unigram node as id + 1.
  EXPECT_EQ(lm->SentenceStartHistory(), static_cast<uint64_t>(writer.NodeId({kStart})));

  uint64_t history = lm->NullHistory();
  // From the null history, 3 goes straight to its unigram node with level 30.
  EXPECT_FLOAT_EQ(lm->Lookup(history, 3, &history, nullptr), -Cost(30));
  EXPECT_EQ(history, static_cast<uint64_t>(writer.NodeId({3})));
  EXPECT_FLOAT_EQ(lm->Lookup(history, 4, &history, nullptr), -Cost(10));
  EXPECT_EQ(history, static_cast<uint64_t>(writer.NodeId({3, 4})));
  const uint64_t after_3_4 = history;
  // The trigram is of the highest order: the history continues from its suffix "4 5".
  EXPECT_FLOAT_EQ(lm->Lookup(after_3_4, 5, &history, nullptr), -Cost(7));
  EXPECT_EQ(history, static_cast<uint64_t>(writer.NodeId({4, 5})));
  // 6 follows neither "3 4" nor "4": both back-off costs, then the unigram (level 0).
  EXPECT_FLOAT_EQ(lm->Lookup(after_3_4, 6, &history, nullptr), -Cost(9) - Cost(6) - Cost(0));
  // The history becomes the unigram node of 6, not a node under "3 4".
  EXPECT_EQ(history, static_cast<uint64_t>(writer.NodeId({6})));
}

TYPED_TEST(LoudsNgramModelReaderTest, OutOfVocabularyWordsScoreTheBackoffSumMinusFifty) {
  auto lm = Load<TypeParam>(TrigramImage<TypeParam>());
  ASSERT_NE(lm, nullptr);
  uint64_t history = 123;
  // 10 is past max_term_id 9; from the root nothing is paid, so the score is exactly -50 and the
  // history resets to 0.
  EXPECT_EQ(lm->Lookup(lm->NullHistory(), 10, &history, nullptr), -50.0f);
  EXPECT_EQ(history, 0u);
  const uint64_t after_3_4 = TrigramWriter().NodeId({3, 4});
  history = 123;
  // Backing off from "3 4" pays levels 9 and 6 before the root refuses 1000.
  EXPECT_FLOAT_EQ(lm->Lookup(after_3_4, 1000, &history, nullptr), -Cost(9) - Cost(6) - 50.0f);
  EXPECT_EQ(history, 0u);
}

TYPED_TEST(LoudsNgramModelReaderTest, UnknownWordTakesUnkScoreOnlyWithTheFlag) {
  auto plain = Load<TypeParam>(TrigramImage<TypeParam>(/*use_unk_score=*/false));
  auto adjusted = Load<TypeParam>(TrigramImage<TypeParam>(/*use_unk_score=*/true));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(adjusted, nullptr);
  EXPECT_FLOAT_EQ(plain->Lookup(0, kUnk, nullptr, nullptr), -Cost(60));
  // The metadata's default unk_score of -14 is added only when the flag is set.
  EXPECT_FLOAT_EQ(adjusted->Lookup(0, kUnk, nullptr, nullptr), -Cost(60) - 14.0f);
  // Other words are not adjusted.
  EXPECT_FLOAT_EQ(adjusted->Lookup(0, 3, nullptr, nullptr), -Cost(30));
}

TYPED_TEST(LoudsNgramModelReaderTest, LookupNGramUsesAtMostMaxOrderIds) {
  auto lm = Load<TypeParam>(TrigramImage<TypeParam>());
  ASSERT_NE(lm, nullptr);
  const uint32_t unigram[] = {3};
  // One id means an empty context, so only the unigram is scored.
  EXPECT_FLOAT_EQ(lm->LookupNGram(unigram, 1, nullptr, nullptr), -Cost(30));
  // Only "3 4 5" counts: the leading 9 lies beyond the order.
  const uint32_t four[] = {9, 3, 4, 5};
  uint64_t history = 0;
  // start is 4 - 3 = 1; the trigram node is not a history node, so the returned history is "4 5".
  EXPECT_FLOAT_EQ(lm->LookupNGram(four, 4, &history, nullptr), -Cost(7));
  EXPECT_EQ(history, static_cast<uint64_t>(TrigramWriter().NodeId({4, 5})));
  // Back-off costs met while building the context are not counted: "9 4" is no node, the
  // context is "4", and 5 follows it.
  const uint32_t context_backs_off[] = {9, 4, 5};
  EXPECT_FLOAT_EQ(lm->LookupNGram(context_backs_off, 3, nullptr, nullptr), -Cost(8));
}

TYPED_TEST(LoudsNgramModelReaderTest, NextWordsContinueIntoShorterContexts) {
  LoudsNgramModelWriter writer(9);
  writer.Add({3, 4}, 10);
  writer.Add({3, 5}, 20);
  writer.Add({3, 4, 6}, 5);
  writer.Add({4, 6}, 30);
  writer.Add({4, 7}, 40);
  writer.SetBackoff({3, 4}, 3);
  auto lm = Load<TypeParam>(writer.Parts(3, TableImage()).template Image<
                            typename LabelArray<TypeParam>::type>());
  ASSERT_NE(lm, nullptr);
  std::vector<uint32_t> words = {99};
  std::vector<float> scores = {1.0f};
  std::vector<int> orders = {42};
  int count = -1;
  const uint32_t context[] = {3, 4};
  // Order 3 makes both ids the context; max_words 10 never fills, so the walk runs all the way to
  // the root.
  lm->LookupNGramNextWordsContinuedBackoff(context, 2, 10, &count, &words, &scores, &orders);
  // "3 4" lists 6; backing off to "4" adds 7 (6 was met already); the root is never listed.
  EXPECT_EQ(count, 2);
  EXPECT_THAT(words, ElementsAre(6, 7));
  // Words listed from "3 4" carry no back-off cost; words from "4" carry the back-off level 3 of
  // "3 4".
  EXPECT_FLOAT_EQ(scores[0], -Cost(5));
  EXPECT_FLOAT_EQ(scores[1], -Cost(3) - Cost(40));
  EXPECT_THAT(orders, ElementsAre(42));  // never touched

  // One of two after "4": 7 scores below 6 and is dropped.
  lm->LookupNGramNextWordsContinuedBackoff(context + 1, 1, 1, &count, &words, &scores, nullptr);
  EXPECT_EQ(count, 1);
  EXPECT_THAT(words, ElementsAre(6));

  // max_words 0 clears the outputs before anything else happens.
  lm->LookupNGramNextWordsContinuedBackoff(context, 2, 0, &count, &words, &scores, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_THAT(words, IsEmpty());
  EXPECT_THAT(scores, IsEmpty());

  // The null context and out-of-vocabulary contexts list nothing.
  const uint32_t unknown[] = {1000};
  // 1000 is outside the vocabulary, so the context node is the root and nothing is expanded.
  lm->LookupNGramNextWordsContinuedBackoff(unknown, 1, 5, &count, &words, &scores, nullptr);
  EXPECT_EQ(count, 0);
  // nwords 0 gives an empty context, which is also the root.
  lm->LookupNGramNextWordsContinuedBackoff(context, 0, 5, &count, &words, &scores, nullptr);
  EXPECT_EQ(count, 0);
}

TEST(LoudsNgramModelReaderHeapTest, FullListsKeepTheBestInHeapOrder) {
  LoudsNgramModelWriter writer(9);
  writer.Add({3, 4}, 40);
  writer.Add({3, 5}, 10);
  writer.Add({3, 6}, 30);
  writer.Add({3, 7}, 20);
  auto lm = Load<Louds16NgramModelReader>(
      writer.Parts(2, TableImage()).Image<SimpleArray<unsigned short>>());
  ASSERT_NE(lm, nullptr);
  std::vector<uint32_t> words;
  std::vector<float> scores;
  int count = 0;
  const uint32_t context[] = {3};
  // Scores are minus costs, so levels 10 (word 5) and 20 (word 7) are the best two of the four.
  lm->LookupNGramNextWordsContinuedBackoff(context, 1, 2, &count, &words, &scores, nullptr);
  EXPECT_EQ(count, 2);
  EXPECT_THAT(words, UnorderedElementsAre(5, 7));
  // A min-heap: the smaller score first.
  EXPECT_EQ(words.front(), 7u);
  EXPECT_LE(scores[0], scores[1]);
}

TEST(LoudsNgramModelReaderTest, Louds8NarrowsWordIdsToEightBitsBelowTheRoot) {
  // The vocabulary reaches 300, so that id does not fit in eight bits.
  LoudsNgramModelWriter writer(300);
  writer.Add({3, 44}, 11);
  const LoudsNgramParts parts = writer.Parts(2, TableImage(300));
  auto narrow = Load<Louds8NgramModelReader>(parts.Image<SimpleArray<unsigned char>>());
  auto wide = Load<Louds16NgramModelReader>(parts.Image<SimpleArray<unsigned short>>());
  ASSERT_NE(narrow, nullptr);
  ASSERT_NE(wide, nullptr);
  const uint64_t after_3 = writer.NodeId({3});
  // Cast to unsigned char, 300 becomes 44, so the narrow reader finds the bigram "3 44".
  EXPECT_FLOAT_EQ(narrow->Lookup(after_3, 300, nullptr, nullptr), -Cost(11));
  // The wide reader finds no child 300, backs off from "3" to the root and lands on unigram node
  // 301; both levels are expected to be 0.
  EXPECT_FLOAT_EQ(wide->Lookup(after_3, 300, nullptr, nullptr), -Cost(0) - Cost(0));
}

TEST(LoudsNgramModelReaderTest, MetaDataWithoutOrderScoresUnigramsAndListsNothing) {
  LoudsNgramParts parts = TrigramWriter().Parts(3, TableImage());
  // Empty metadata parses to the defaults, so max_order is 0.
  parts.metadata = "";
  auto lm = Load<Louds16NgramModelReader>(parts.Image<SimpleArray<unsigned short>>());
  ASSERT_NE(lm, nullptr);
  EXPECT_EQ(lm->StoredMaxOrder(), 0);
  const uint32_t ids[] = {3, 4};
  // With max_order 0 there is no context, so "3 4" scores only the unigram 4.
  EXPECT_FLOAT_EQ(lm->LookupNGram(ids, 2, nullptr, nullptr), -Cost(40));
  std::vector<uint32_t> words;
  std::vector<float> scores;
  int count = -1;
  lm->LookupNGramNextWordsContinuedBackoff(ids, 2, 5, &count, &words, &scores, nullptr);
  EXPECT_EQ(count, 0);
}

TEST(LoudsNgramModelReaderTest, NegativeOrdersScoreUnigrams) {
  LoudsNgramParts parts = TrigramWriter().Parts(3, TableImage());
  const int max_history_node_id = TrigramWriter().NodeId({3, 4});
  // INT32_MIN exercises the 64-bit clamping: no overflow, and the context is empty.
  parts.metadata = ::input_engine_testing::LoudsMetadata(INT32_MIN, max_history_node_id, false);
  auto lm = Load<Louds16NgramModelReader>(parts.Image<SimpleArray<unsigned short>>());
  ASSERT_NE(lm, nullptr);
  const uint32_t ids[] = {3, 4, 5};
  // Only the unigram 5 counts.
  EXPECT_FLOAT_EQ(lm->LookupNGram(ids, 3, nullptr, nullptr), -Cost(50));
  std::vector<uint32_t> words;
  std::vector<float> scores;
  int count = -1;
  lm->LookupNGramNextWordsContinuedBackoff(ids, 3, 5, &count, &words, &scores, nullptr);
  EXPECT_EQ(count, 0);
}

TEST(LoudsNgramModelReaderTest, HistoryDecodingIsNotSupported) {
  auto lm = Load<Louds16NgramModelReader>(TrigramImage<Louds16NgramModelReader>());
  ASSERT_NE(lm, nullptr);
  ScopedLogCollector log;
  uint32_t words[4];
  int n = 0;
  EXPECT_FALSE(lm->FindHistory(4, words, &n));
  EXPECT_EQ(lm->GetHistoryFromNGram(words, 0), 0u);
  lm->SetMaxOrder(2);
  // SetMaxOrder leaves the stored order unchanged.
  EXPECT_EQ(lm->StoredMaxOrder(), 3);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("FindHistory is not implemented.",
                          "GetHistoryFromNGram is not implemented.",
                          "SetMaxOrder is not implemented."));
  EXPECT_TRUE(lm->IsValidWordId(3));
  // 8 is the none id in TableImage.
  EXPECT_FALSE(lm->IsValidWordId(8));
}

// Byte lengths of the image's parts, in order.
std::vector<size_t> PartEnds(const LoudsNgramParts& parts) {
  using ::input_engine_testing::FlatVectorImage;
  using ::input_engine_testing::LengthPrefixed8;
  using ::input_engine_testing::LoudsTrieImage;
  using ::input_engine_testing::StringPiece8;
  // The sizes come from the same helpers that build the image, with the trie laid out using 16-bit
  // labels as in the Louds16 image.
  std::vector<size_t> sizes = {
      StringPiece8(parts.metadata).size(), LengthPrefixed8(parts.ngram_levels).size(),
      LengthPrefixed8(parts.backoff_levels).size(),
      LoudsTrieImage<SimpleArray<unsigned short>>(parts.labels, parts.bits).size(),
      FlatVectorImage(parts.backoff_nodes).size()};
  // The running sum turns each size into the offset where its part ends.
  for (size_t i = 1; i < sizes.size(); ++i) sizes[i] += sizes[i - 1];
  return sizes;
}

TEST(LoudsNgramModelReaderTest, EachCutPartHasItsOwnMessage) {
  const LoudsNgramParts parts = TrigramWriter().Parts(3, TableImage());
  const std::string image = parts.Image<SimpleArray<unsigned short>>();
  const std::vector<size_t> ends = PartEnds(parts);
  struct Case {
    size_t size;
    const char* message;
  };
  // Each cut keeps the earlier parts whole plus four bytes of the next one, so that part is the
  // first to fail; a cut at 2 bytes cannot even hold the metadata's u32 length.
  for (const Case& c : std::vector<Case>{
           {2, "[LoudsNgramModelReader] Can't read meta data string."},
           {ends[0] + 4, "[LoudsNgramModelReader] Failed to read ngram score chunk."},
           {ends[1] + 4, "[LoudsNgramModelReader] Failed to read backoff score chunk."},
           {ends[2] + 4, "[LoudsNgramModelReader] Failed to read louds trie."},
           {ends[3] + 4, "[LoudsNgramModelReader] Failed to read backoff node table."},
           {ends[4] + 4, "[LoudsNgramModelReader] Failed to read word id table."}}) {
    Louds16NgramModelReader lm;
    EXPECT_EQ(lm.LoadFromMemoryChunk(ChunkOf(image.substr(0, c.size)), "").status(),
              absl::InternalError(c.message))
        << "cut at " << c.size;
  }
  LoudsNgramParts bad_metadata = parts;
  // Bytes that do not parse as the metadata message.
  bad_metadata.metadata = "\xFF\xFF";
  Louds16NgramModelReader lm;
  EXPECT_EQ(lm.LoadFromMemoryChunk(
                  ChunkOf(bad_metadata.Image<SimpleArray<unsigned short>>()), "")
                .status(),
            absl::InternalError("[LoudsNgramModelReader] Parse meta data failed."));
}

TEST(LoudsNgramModelReaderTest, PartsThatDisagreeAreRefused) {
  const LoudsNgramModelWriter writer = TrigramWriter();
  const LoudsNgramParts good = writer.Parts(3, TableImage());
  // The bigram node is the target of the back-off link edits below.
  const int bigram_node = writer.NodeId({3, 4});
  struct Case {
    const char* what;
    void (*change)(LoudsNgramParts*, int);
    const char* message;
  };
  // Each case breaks one condition of CheckParts in an otherwise good image, loaded with the
  // 32-bit label variant.
  for (const Case& c : std::vector<Case>{
           {"short n-gram levels", [](LoudsNgramParts* p, int) { p->ngram_levels.pop_back(); },
            "[LoudsNgramModelReader] Fewer ngram scores than trie nodes."},
           {"short back-off links", [](LoudsNgramParts* p, int) { p->backoff_nodes.pop_back(); },
            "[LoudsNgramModelReader] Fewer backoff nodes than trie nodes."},
           {"short back-off levels", [](LoudsNgramParts* p, int) { p->backoff_levels.pop_back(); },
            "[LoudsNgramModelReader] Backoff scores do not cover max_history_node_id."},
           {"vocabulary past the trie",
            [](LoudsNgramParts* p, int) { p->word_id_table = TableImage(20); },
            "[LoudsNgramModelReader] Unigram nodes lie outside the louds trie."},
           {"self-linked back-off",
            [](LoudsNgramParts* p, int node) { p->backoff_nodes[node] = node; },
            "[LoudsNgramModelReader] Backoff node is not below its node."},
           {"back-off link upwards",
            [](LoudsNgramParts* p, int node) { p->backoff_nodes[node] = node + 1; },
            "[LoudsNgramModelReader] Backoff node is not below its node."}}) {
    LoudsNgramParts parts = good;
    c.change(&parts, bigram_node);
    CompactLoudsNgramModelReader lm;
    EXPECT_EQ(lm.LoadFromMemoryChunk(ChunkOf(parts.Image<FlatVector<32>>()), "").status(),
              absl::InternalError(c.message))
        << c.what;
  }
}

TEST(LoudsNGramModelMetadataTest, ClearRestoresTheUnknownWordScore) {
  testing_util::ExpectDefaultsOnNewAndCleared<proto::LoudsNGramModelMetadata>(
      [](const proto::LoudsNGramModelMetadata& metadata) {
        // Defaults the scoring relies on: unk_score -14 and max_order 0 when the metadata is empty
        // or cleared.
        EXPECT_EQ(metadata.unk_score(), -14.0f);
        EXPECT_EQ(metadata.max_order(), 0);
        EXPECT_FALSE(metadata.use_unk_score());
      });
}

TEST(LoudsNgramModelReaderTest, RegisteredUnderItsAliases) {
  struct Case {
    const char* name;
    const char* alias;
  };
  for (const Case& c : std::vector<Case>{
           {"Louds8NgramModelReader", "Louds8NgramModel"},
           {"Louds16NgramModelReader", "Louds16NgramModel"},
           {"CompactLoudsNgramModelReader", "CompactLoudsNgramModel"}}) {
    for (const char* name : {c.name, c.alias}) {
      // Both names must create a reader whose LMType is the alias.
      std::unique_ptr<DataModelInterface> model(DataModelFactory::CreateByTypeName(name));
      auto* lm = dynamic_cast<LanguageModelReaderBase*>(model.get());
      ASSERT_NE(lm, nullptr) << name;
      EXPECT_EQ(lm->LMType(), c.alias);
      // A reader that has never loaded reports kInvalidWordID as its max term id.
      EXPECT_EQ(lm->MaxTermID(), 0xFFFFFFFFu);
    }
  }
}

TEST(LoudsNgramModelReaderTest, LoadFromFileMapsTheFile) {
  Louds16NgramModelReader lm;
  // A missing file fails at mapping, before any image parsing.
  EXPECT_EQ(lm.LoadFromFile(::testing::TempDir() + "/no_such_louds_model", ""),
            absl::InternalError("[LoudsNgramModelReader] Create memory chunk failed."));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

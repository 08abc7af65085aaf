/*
 * Checks the LOUDS reverse n-gram model readers against an order-3 model built by a test writer.
 * It covers the scores, orders and packed histories that Lookup answers, whole-context lookups and
 * next-word listing with back-off. It also covers the 8-bit, 16-bit and compact label variants,
 * reads from several threads at once, and the error status for each truncated or inconsistent part
 * of the image. Each test builds the parts with TrigramWriter, serializes them with a label array
 * type and loads them through Load, which demands that the whole image be consumed. Expected
 * scores are negated decoded costs: a quantized value q given to the writer appears as -Cost(q),
 * and each back-off adds a further negated cost.
 */
#include "i18n/input/engine/hmm/internal/storage/louds_reverse_ngram_model_reader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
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
using ::input_engine_testing::LoudsMetadata;
using ::input_engine_testing::LoudsReverseNgramModelWriter;
using ::input_engine_testing::LoudsReverseParts;
using ::input_engine_testing::WordIdTableImage;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Word id 0 is the unknown word; the writer gives it a unigram entry like any other word.
constexpr uint32_t kUnk = 0;

// Turns a quantized value as given to the writer into the float cost the reader decodes; readers
// answer the negation of such costs, so tests compare against -Cost(q).
float Cost(int q) { return Quantizer().Decode(q); }

// An order-3 model over words 0 to 9 (0 unknown, 1 and 2 sentence start and end):
//   unigrams 0, 3, 4, 5, 6, 7; after 3: 4 and 5; after 4: 6 and 7; after 3 4: 5;
//   back-off levels of the contexts 3, 4, 3 4, 5 and 4 5.
LoudsReverseNgramModelWriter TrigramWriter() {
  LoudsReverseNgramModelWriter writer;
  // The second argument of Add is the quantized cost of the n-gram, whose words run from oldest to
  // newest; 0 and 3 to 7 form the unigrams.
  writer.Add({kUnk}, 60);
  writer.Add({3}, 30);
  writer.Add({4}, 40);
  writer.Add({5}, 50);
  writer.Add({6}, 20);
  writer.Add({7}, 70);
  // Bigram entries: {3, 4} costs 10, which is what Lookup answers for 4 after 3.
  writer.Add({3, 4}, 10);
  writer.Add({3, 5}, 11);
  writer.Add({4, 6}, 8);
  writer.Add({4, 7}, 9);
  // The only trigram, so the lookup of 5 after 3 4 answers -Cost(7) with order 3.
  writer.Add({3, 4, 5}, 7);
  // Back-off costs are added when a word is missing after a context: 5 for context 3, 6 for 4 and
  // 9 for 3 4. A word found nowhere after 3 4 therefore costs -Cost(9) - Cost(6) - 50.
  writer.SetBackoff({3}, 5);
  writer.SetBackoff({4}, 6);
  writer.SetBackoff({3, 4}, 9);
  // Contexts 5 and 4 5 hold no continuations but carry back-offs; they still get node ids, which
  // the history after 3 4 5 points to.
  writer.SetBackoff({5}, 2);
  writer.SetBackoff({4, 5}, 3);
  return writer;
}

// The word id table image; Parts stores it as the last part of the image, after the LOUDS trie.
std::string TableImage() { return WordIdTableImage({9, 1, 2, kUnk, 8, 7}); }

template <typename Reader, typename A>
std::unique_ptr<Reader> Load(const LoudsReverseParts& parts) {
  // A chooses how the last words and trie labels are serialized; each test pairs it with the
  // reader of the same label width.
  const std::string image = parts.Image<A>();
  auto reader = std::make_unique<Reader>();
  const absl::StatusOr<size_t> used = reader->LoadFromMemoryChunk(ChunkOf(image), "");
  // A load must succeed and consume exactly the image; on failure nullptr comes back so callers
  // stop at ASSERT_NE instead of dereferencing.
  EXPECT_TRUE(used.ok()) << used.status();
  if (!used.ok()) return nullptr;
  EXPECT_EQ(*used, image.size());
  return reader;
}

// Loads the trigram model into the 16-bit reader, with 3 passed to Parts as the model's order.
std::unique_ptr<LoudsReverse16NgramModelReader> LoadTrigrams() {
  return Load<LoudsReverse16NgramModelReader, SimpleArray<unsigned short>>(
      TrigramWriter().Parts(3, TableImage()));
}

// Packs two node ids the way the readers' histories hold them: low in bits 0 to 31 and high in
// bits 32 to 63, e.g. History(4, 7) is 4 + 7 * 2^32. Both casts come before the shift so the shift
// by 32 is done on 64 bits.
uint64_t History(int low, int high) {
  return static_cast<uint64_t>(low) | static_cast<uint64_t>(high) << 32;
}

TEST(LoudsReverseNgramModelReaderTest, HistoriesKeepTheTwoNewestContexts) {
  const LoudsReverseNgramModelWriter writer = TrigramWriter();
  auto lm = LoadTrigrams();
  ASSERT_NE(lm, nullptr);
  // Starting from the null history, each Lookup writes the next history back into the same
  // variable.
  uint64_t history = lm->NullHistory();
  int order = 0;
  EXPECT_FLOAT_EQ(lm->Lookup(history, 3, &history, &order), -Cost(30));
  EXPECT_EQ(order, 1);
  // After one word the high half is 0, since no two-word context exists yet.
  EXPECT_EQ(history, History(writer.NodeId({3}), 0));
  EXPECT_FLOAT_EQ(lm->Lookup(history, 4, &history, &order), -Cost(10));
  EXPECT_EQ(order, 2);
  // After 3 4 both halves are filled: the newest word's context 4 low, the two-word context 3 4
  // high.
  EXPECT_EQ(history, History(writer.NodeId({4}), writer.NodeId({3, 4})));
  EXPECT_FLOAT_EQ(lm->Lookup(history, 5, &history, &order), -Cost(7));
  EXPECT_EQ(order, 3);
  // After "3 4" and 5: the context "5" low, "4 5" high.
  EXPECT_EQ(history, History(writer.NodeId({5}), writer.NodeId({4, 5})));
}

TEST(LoudsReverseNgramModelReaderTest, WordFoundNowhereScoresTheBackoffSumMinusFifty) {
  const LoudsReverseNgramModelWriter writer = TrigramWriter();
  auto lm = LoadTrigrams();
  ASSERT_NE(lm, nullptr);
  // The history reached after 3 4, built by hand from the writer's node ids.
  const uint64_t after_3_4 = History(writer.NodeId({4}), writer.NodeId({3, 4}));
  int order = 0;
  // Seeded with a non-zero value to show that Lookup overwrites it.
  uint64_t history = 123;
  // 8 has no unigram, so the score walks back from context 3 4 (back-off 9) to 4 (back-off 6) to
  // the empty context and then takes 50 off; the order reported is 1.
  EXPECT_FLOAT_EQ(lm->Lookup(after_3_4, 8, &history, &order), -Cost(9) - Cost(6) - 50.0f);
  EXPECT_EQ(order, 1);
  EXPECT_EQ(history, 0u);  // 8 is no context
}

TEST(LoudsReverseNgramModelReaderTest, UnknownWordAlwaysTakesUnkScore) {
  auto lm = LoadTrigrams();
  ASSERT_NE(lm, nullptr);
  // History 0 is passed, and a null pointer is accepted where the next history would be written.
  // The expected score is the unknown word's unigram cost plus a further 14.
  int order = 0;
  // Meta data field 3 is false here.
  EXPECT_FLOAT_EQ(lm->Lookup(0, kUnk, nullptr, &order), -Cost(60) - 14.0f);
  EXPECT_EQ(order, 1);
}

TEST(LoudsReverseNgramModelReaderTest, AWordAboveANodesRunIsAbsentFromIt) {
  const LoudsReverseNgramModelWriter writer = TrigramWriter();
  auto lm = LoadTrigrams();
  ASSERT_NE(lm, nullptr);
  // "3" lists 4 and 5; the next node's run ("4") begins with 6.
  int order = 0;
  // Binary search in the run of 3's children (4, 5) finds 6 above the last one and fails without
  // reading into the next node's run. The score then adds 3's back-off 5 to the unigram cost of 6,
  // which is 20.
  EXPECT_FLOAT_EQ(lm->Lookup(History(writer.NodeId({3}), 0), 6, nullptr, &order),
                  -Cost(5) - Cost(20));
  EXPECT_EQ(order, 1);
}

TEST(LoudsReverseNgramModelReaderTest, LookupNGramUsesTheWholeContext) {
  auto lm = LoadTrigrams();
  ASSERT_NE(lm, nullptr);
  // LookupNGram takes the whole n-gram with its length, context first and predicted word last,
  // instead of a history.
  const uint32_t ids[] = {3, 4, 5};
  int order = 0;
  EXPECT_FLOAT_EQ(lm->LookupNGram(ids, 3, nullptr, &order), -Cost(7));
  EXPECT_EQ(order, 3);
  const uint32_t unigram[] = {6};
  // A length of 1 scores the bare unigram.
  EXPECT_FLOAT_EQ(lm->LookupNGram(unigram, 1, nullptr, &order), -Cost(20));
  EXPECT_EQ(order, 1);
}

TEST(LoudsReverseNgramModelReaderTest, NextWordsCarryTheirOrders) {
  auto lm = LoadTrigrams();
  ASSERT_NE(lm, nullptr);
  const uint32_t context[] = {3, 4};
  // The output vectors start non-empty; the checks below show they are replaced, not appended to.
  std::vector<uint32_t> words = {99};
  std::vector<float> scores = {1};
  std::vector<int> orders = {42};
  int count = 0;
  // For context 3 4, word 5 comes from the trigram with order 3. Words 6 and 7 come from context 4
  // after adding 3 4's back-off 9, so they score -Cost(9) - Cost(8) and -Cost(9) - Cost(9) with
  // order 2.
  lm->LookupNGramNextWordsContinuedBackoff(context, 2, 10, &count, &words, &scores, &orders);
  EXPECT_EQ(count, 3);
  EXPECT_THAT(words, ElementsAre(5, 6, 7));
  EXPECT_THAT(orders, ElementsAre(3, 2, 2));
  EXPECT_FLOAT_EQ(scores[0], -Cost(7));
  EXPECT_FLOAT_EQ(scores[1], -Cost(9) - Cost(8));
  EXPECT_FLOAT_EQ(scores[2], -Cost(9) - Cost(9));

  std::vector<int> untouched = {42};
  // A null orders pointer is accepted, and the count stays 3.
  lm->LookupNGramNextWordsContinuedBackoff(context, 2, 10, &count, &words, &scores, nullptr);
  EXPECT_EQ(count, 3);
  EXPECT_THAT(untouched, ElementsAre(42));

  const uint32_t unstored[] = {9};
  // 9 is not a context, so nothing is listed, not even the unigrams: count becomes 0 and the
  // vectors are cleared.
  lm->LookupNGramNextWordsContinuedBackoff(unstored, 1, 10, &count, &words, &scores, &orders);
  EXPECT_EQ(count, 0);
  EXPECT_THAT(words, IsEmpty());
  EXPECT_THAT(orders, IsEmpty());
}

TEST(LoudsReverseNgramModelReaderTest, Reverse8ComparesLastWordsAtFullWidth) {
  // The 8-bit reader stores labels as bytes; this checks how ids above 255 behave for the
  // predicted word and for the context.
  auto lm = Load<LoudsReverse8NgramModelReader, SimpleArray<unsigned char>>(
      TrigramWriter().Parts(3, TableImage()));
  ASSERT_NE(lm, nullptr);
  int order = 0;
  // Word 0 is stored as the byte 0; 256 narrowed would be 0 too, but is never found.
  EXPECT_FLOAT_EQ(lm->Lookup(0, 256, nullptr, &order), -50.0f);
  EXPECT_EQ(order, 1);
  // Context ids are narrowed: 259 walks as 3.
  const uint32_t ids[] = {259, 4};
  // 259 narrowed to a byte is 3 (259 - 256), so the bigram 3 4 is found with cost 10.
  EXPECT_FLOAT_EQ(lm->LookupNGram(ids, 2, nullptr, &order), -Cost(10));
  EXPECT_EQ(order, 2);
}

TEST(LoudsReverseNgramModelReaderTest, CompactVariantAnswersAsTheOthers) {
  auto lm = Load<CompactLoudsReverseNgramModelReader, FlatVector<32>>(
      TrigramWriter().Parts(3, TableImage()));
  ASSERT_NE(lm, nullptr);
  const uint32_t ids[] = {3, 4, 5};
  int order = 0;
  // With FlatVector<32> labels the trigram is found just as with the 16-bit reader.
  EXPECT_FLOAT_EQ(lm->LookupNGram(ids, 3, nullptr, &order), -Cost(7));
  EXPECT_EQ(order, 3);
  EXPECT_EQ(lm->SentenceStartHistory(), 0u);  // the sentence start is no context here
  // LMType answers the registered alias, as RegisteredUnderItsAliases checks for all three
  // readers.
  EXPECT_EQ(lm->LMType(), "CompactLoudsReverseNgramModel");
}

TEST(LoudsReverseNgramModelReaderTest, ThreadsLookUpAtOnce) {
  auto lm = LoadTrigrams();
  ASSERT_NE(lm, nullptr);
  std::vector<std::thread> threads;
  std::vector<float> sums(4, 0);
  // Four threads share one loaded reader; each adds into its own slot of sums, so only the reader
  // is shared.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&lm, &sums, t] {
      for (int round = 0; round < 200; ++round) {
        uint64_t history = 0;
        // Each round restarts the walk from history 0; 8 is found nowhere, so every round also
        // takes the back-off path.
        for (uint32_t word : {3u, 4u, 5u, 8u}) sums[t] += lm->Lookup(history, word, &history, nullptr);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The same lookups summed in the same order give bit-identical floats, so every thread must
  // match thread 0.
  for (float sum : sums) EXPECT_FLOAT_EQ(sum, sums[0]);
}

TEST(LoudsReverseNgramModelReaderTest, EachCutPartHasItsOwnMessage) {
  using ::input_engine_testing::FlatVectorImage;
  using ::input_engine_testing::LabelArrayImage;
  using ::input_engine_testing::LengthPrefixed8;
  using ::input_engine_testing::LoudsTrieImage;
  using ::input_engine_testing::StringPiece8;
  using A = SimpleArray<unsigned short>;
  const LoudsReverseParts parts = TrigramWriter().Parts(3, TableImage());
  const std::string image = parts.Image<A>();
  // The byte size of each part's image, in the order the reader takes the parts; the loop below
  // turns the sizes into end offsets.
  std::vector<size_t> ends = {StringPiece8(parts.metadata).size(),
                              LengthPrefixed8(parts.backoff_levels).size(),
                              FlatVectorImage(parts.counts).size(),
                              LabelArrayImage<A>(parts.last_words).size(),
                              LengthPrefixed8(parts.ngram_levels).size(),
                              LoudsTrieImage<A>(parts.labels, parts.bits).size()};
  // Prefix sums: ends[i] becomes the offset just past part i, e.g. sizes 8, 16 and 24 become 8, 24
  // and 48.
  for (size_t i = 1; i < ends.size(); ++i) ends[i] += ends[i - 1];
  struct Case {
    size_t size;
    const char* message;
  };
  // Each cut keeps only 4 bytes of the part after ends[i], too few for it, so the reader must name
  // that part; a 2-byte image is too short even for the metadata.
  for (const Case& c : std::vector<Case>{
           {2, "[LoudsReverseNgramModelReader] Can't read meta data string."},
           {ends[0] + 4, "[LoudsReverseNgramModelReader] Failed to read backoff score chunk."},
           {ends[1] + 4, "[LoudsReverseNgramModelReader] Failed to read index number vector."},
           {ends[2] + 4, "[LoudsReverseNgramModelReader] Failed to read last word index array."},
           {ends[3] + 4, "[LoudsReverseNgramModelReader] Failed to read ngram score chunk."},
           {ends[4] + 4, "[LoudsReverseNgramModelReader] Failed to read louds trie."},
           {ends[5] + 4, "[LoudsReverseNgramModelReader] Failed to read word id table."}}) {
    // A fresh reader per case, so one failure leaves no state for the next.
    LoudsReverse16NgramModelReader lm;
    EXPECT_EQ(lm.LoadFromMemoryChunk(ChunkOf(image.substr(0, c.size)), "").status(),
              absl::InternalError(c.message))
        << "cut at " << c.size;
  }
  LoudsReverseParts bad_metadata = parts;
  // Metadata that is read as a string but does not parse gives the parse error instead of the read
  // error.
  bad_metadata.metadata = "\xFF\xFF";
  LoudsReverse16NgramModelReader lm;
  EXPECT_EQ(lm.LoadFromMemoryChunk(ChunkOf(bad_metadata.Image<A>()), "").status(),
            absl::InternalError("[LoudsReverseNgramModelReader] Parse meta data failed."));
}

TEST(LoudsReverseNgramModelReaderTest, PartsThatDisagreeAreRefused) {
  const LoudsReverseParts good = TrigramWriter().Parts(3, TableImage());
  struct Case {
    const char* what;
    void (*change)(LoudsReverseParts*);
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {"fewer counts than nodes", [](LoudsReverseParts* p) { p->counts.pop_back(); },
            "Fewer backoff scores or index numbers than nodes."},
           {"fewer back-off levels", [](LoudsReverseParts* p) { p->backoff_levels.pop_back(); },
            "Fewer backoff scores or index numbers than nodes."},
           {"totals above the last words", [](LoudsReverseParts* p) { p->counts[0] += 1; },
            "Index numbers disagree with the last words and ngram scores."},
           {"fewer n-gram levels", [](LoudsReverseParts* p) { p->ngram_levels.pop_back(); },
            "Index numbers disagree with the last words and ngram scores."},
           {"overflowing totals", [](LoudsReverseParts* p) { p->counts[1] = 0xFFFFFFFF; },
            "Index numbers overflow."},
           {"order 1", [](LoudsReverseParts* p) { p->metadata = LoudsMetadata(1, 0, false); },
            "max_order is below 2."},
           {"trie deeper than the order",
            [](LoudsReverseParts* p) { p->metadata = LoudsMetadata(2, 0, false); },
            "Louds trie is deeper than max_order - 1."},
           {"a root that is its own child",
            [](LoudsReverseParts* p) {
              // These bits lack the 10 prefix that begins a well-formed LOUDS sequence.
              p->bits = "010";
              p->labels = {3};
            },
            "Louds trie is deeper than max_order - 1."}}) {
    // Each case starts from a copy of the good parts and changes one thing, so the status names
    // that one inconsistency.
    LoudsReverseParts parts = good;
    c.change(&parts);
    LoudsReverse16NgramModelReader lm;
    // The expected message is the case's text behind the reader's prefix.
    EXPECT_EQ(lm.LoadFromMemoryChunk(ChunkOf(parts.Image<SimpleArray<unsigned short>>()), "")
                  .status(),
              absl::InternalError(std::string("[LoudsReverseNgramModelReader] ") + c.message))
        << c.what;
  }
}

TEST(LoudsReverseNgramModelReaderTest, RefusesACountTableLongerThanTheNodes) {
  using ::input_engine_testing::Bytes;
  using ::input_engine_testing::LabelArrayImage;
  using ::input_engine_testing::LengthPrefixed8;
  using ::input_engine_testing::LoudsTrieImage;
  using ::input_engine_testing::StringPiece8;
  using A = SimpleArray<unsigned short>;
  // The image is put together by hand so that the count table's part can be swapped for two 32-bit
  // words alone.
  const LoudsReverseParts parts = TrigramWriter().Parts(3, TableImage());
  // 2^32 - 1 entries of width 0 take no bytes.
  const std::string image = StringPiece8(parts.metadata) + LengthPrefixed8(parts.backoff_levels) +
                            Bytes(uint32_t{0xFFFFFFFF}) + Bytes(uint32_t{0}) +
                            LabelArrayImage<A>(parts.last_words) +
                            LengthPrefixed8(parts.ngram_levels) +
                            LoudsTrieImage<A>(parts.labels, parts.bits) + parts.word_id_table;
  LoudsReverse16NgramModelReader lm;
  // The reader refuses it with the same message as a count table that is shorter than the nodes.
  EXPECT_EQ(lm.LoadFromMemoryChunk(ChunkOf(image), "").status(),
            absl::InternalError("[LoudsReverseNgramModelReader] Fewer backoff scores or index "
                                "numbers than nodes."));
}

TEST(LoudsReverseNgramModelReaderTest, RegisteredUnderItsAliases) {
  struct Case {
    const char* name;
    const char* alias;
  };
  for (const Case& c : std::vector<Case>{
           {"LoudsReverse8NgramModelReader", "LoudsReverse8NgramModel"},
           {"LoudsReverse16NgramModelReader", "LoudsReverse16NgramModel"},
           {"CompactLoudsReverseNgramModelReader", "CompactLoudsReverseNgramModel"}}) {
    // Both the reader's class name and its model alias must create it through the factory.
    for (const char* name : {c.name, c.alias}) {
      std::unique_ptr<DataModelInterface> model(DataModelFactory::CreateByTypeName(name));
      // The factory answers a DataModelInterface; the cast shows the object is a language model
      // reader.
      auto* lm = dynamic_cast<LanguageModelReaderBase*>(model.get());
      ASSERT_NE(lm, nullptr) << name;
      // LMType is the alias whichever name created the reader.
      EXPECT_EQ(lm->LMType(), c.alias);
    }
  }
  LoudsReverse16NgramModelReader lm;
  // LoadFromFile returns a plain status; a path that does not exist fails when the memory chunk is
  // made.
  EXPECT_EQ(lm.LoadFromFile(::testing::TempDir() + "/no_such_reverse_model", ""),
            absl::InternalError("[LoudsReverseNgramModelReader] Create memory chunk failed."));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

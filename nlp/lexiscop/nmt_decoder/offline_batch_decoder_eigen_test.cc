/*
 * Tests the batch decoder on a small random model. It checks that each bad batching setting is
 * refused with its exact message before the model is looked at, where the bucket boundaries fall,
 * how full buckets split into batches, where blank inputs land, that batched output matches
 * one-at-a-time output with and without a pool, and which verbose log lines each path writes.
 * GenerateBatches and CalculateBatchIdx are called directly to inspect the bucketing.
 */
#include "nlp/lexiscop/nmt_decoder/offline_batch_decoder_eigen.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/globals.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/lexiscop/nmt_decoder/offline_greedy_decoder_eigen.h"
#include "testing/nmt_decoder/graph_blob_writer.h"
#include "testing/podvault/status_matchers.h"
#include "testing/scoped_log_collector.h"
#include "thread/threadpool.h"

namespace varok_nmt {
namespace {

using nmt_decoder_testing::DecoderModel;
using nmt_decoder_testing::GraphShape;
using podvault_testing::StatusIs;
using testing_util::ScopedLogCollector;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using DecodeOuts = std::vector<std::unique_ptr<translating::offline::DecodeOut>>;
using Batch = OfflineBatchDecoderEigen::Batch;

constexpr GraphShape kShape{4, 8, 8};

// Sets the module's verbosity for the test's lifetime.
class ScopedVerbosity {
 public:
  // SetVLogLevel returns the level it replaces, and the destructor puts that level back.
  explicit ScopedVerbosity(int level)
      : previous_(absl::SetVLogLevel("offline_batch_decoder_eigen", level)) {}
  ~ScopedVerbosity() { absl::SetVLogLevel("offline_batch_decoder_eigen", previous_); }

 private:
  int previous_;
};

class BatchDecoderTest : public ::testing::Test {
 protected:
  BatchDecoderTest() : model_(nmt_decoder_testing::RandomDecoderModel(kShape, 21)) {}

  // On failure, records a test failure and returns null, so each caller asserts non-null before
  // use.
  std::unique_ptr<OfflineBatchDecoderEigen> MustCreate() {
    absl::StatusOr<std::unique_ptr<OfflineBatchDecoderEigen>> decoder =
        OfflineBatchDecoderEigen::Create(model_.BatchSpec());
    EXPECT_TRUE(decoder.ok()) << decoder.status();
    return decoder.ok() ? *std::move(decoder) : nullptr;
  }

  // `count` inputs of `tokens` tokens each.
  static std::vector<std::string> Inputs(int count, int tokens) {
    // Every token is "w3", so the inputs of one call are identical and differ only in length.
    std::string input;
    for (int i = 0; i < tokens; ++i) input += (i == 0 ? "" : " ") + std::string("w3");
    return std::vector<std::string>(count, input);
  }

  DecoderModel model_;
};

TEST_F(BatchDecoderTest, BatchingSettingsAreCheckedBeforeTheModel) {
  struct Case {
    std::function<void(nlp::NMTDecoderOptions*)> change;
    const char* error;
  };
  const std::vector<Case> cases = {
      {[](nlp::NMTDecoderOptions* o) { o->set_num_buckets(0); }, "spec_.num_buckets > 0"},
      {[](nlp::NMTDecoderOptions* o) { o->clear_num_buckets(); }, "spec_.num_buckets > 0"},
      {[](nlp::NMTDecoderOptions* o) { o->set_num_buckets(70000); },
       "spec_.num_buckets <= 65536"},
      {[](nlp::NMTDecoderOptions* o) { o->set_min_length(1); }, "spec_.min_length > 1"},
      {[](nlp::NMTDecoderOptions* o) { o->set_log_length_factor(0.0f); },
       "spec_.log_length_factor > 0.0"},
      {[](nlp::NMTDecoderOptions* o) { o->set_log_length_factor(std::nanf("")); },
       "spec_.log_length_factor > 0.0"},
  };
  for (const Case& c : cases) {
    // Each case works on its own copy, so the changes do not accumulate.
    DecoderModel model = model_;
    // With the blob emptied, any model read would fail. The batching messages therefore show that
    // these checks come first.
    model.blob.clear();
    c.change(&model.options);
    EXPECT_THAT(OfflineBatchDecoderEigen::Create(model.BatchSpec()).status(),
                StatusIs(absl::StatusCode::kInvalidArgument, c.error));
  }
  // An empty options segment: every field unset.
  EXPECT_THAT(
      OfflineBatchDecoderEigen::Create(OfflineBatchDecoderSpec(nlp::NMTDecoderOptions())).status(),
      StatusIs(absl::StatusCode::kInvalidArgument, "spec_.num_buckets > 0"));
  // Valid batching settings with a bad layer count reach the graph decoder's count check, so its
  // message comes back through Create.
  model_.options.set_num_lstms(3);
  EXPECT_THAT(OfflineBatchDecoderEigen::Create(model_.BatchSpec()).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "spec_.num_lstms == 2"));
}

TEST_F(BatchDecoderTest, BucketsWidenLogarithmically) {
  const auto decoder = MustCreate();
  ASSERT_NE(decoder, nullptr);
  struct Case {
    int length, bucket;
  };
  // The cases fit min_length 10, four buckets and a factor near 0.5. For example, 16 words give
  // floor(ln 1.6 / 0.5) + 1 = 1, 17 give 2, and 28 give 3, which is the last bucket, where 100000
  // also stays.
  for (const Case& c : std::vector<Case>{{1, 0}, {9, 0}, {10, 1}, {16, 1}, {17, 2}, {27, 2},
                                         {28, 3}, {100000, 3}}) {
    EXPECT_EQ(decoder->CalculateBatchIdx(c.length), c.bucket) << c.length;
  }
}

TEST_F(BatchDecoderTest, TinyLogFactorStaysInTheLastBucket) {
  // ln 1.1 divided by 1e-30 is about 1e29, far beyond any int, and the float comparison caps it at
  // bucket 3. Nine words are still below min_length and so stay in bucket 0.
  model_.options.set_log_length_factor(1e-30f);
  const auto decoder = MustCreate();
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->CalculateBatchIdx(11), 3);
  EXPECT_EQ(decoder->CalculateBatchIdx(9), 0);
}

TEST_F(BatchDecoderTest, FullBatchesStartNewOnes) {
  model_.options.set_max_batch_size(2);
  const auto decoder = MustCreate();
  ASSERT_NE(decoder, nullptr);
  std::vector<std::vector<Batch>> batches;
  int num_batches = -1;
  // Three tokens plus the end marker make 4 words, so all five inputs fall into bucket 0. A limit
  // of 2 splits them into batches of 2, 2 and 1.
  decoder->GenerateBatches(Inputs(5, 3), &batches, &num_batches);
  EXPECT_EQ(num_batches, 3);
  ASSERT_EQ(batches.size(), 4u);
  ASSERT_EQ(batches[0].size(), 3u);
  EXPECT_THAT(batches[0][0].input_indices, ElementsAre(0, 1));
  EXPECT_THAT(batches[0][1].input_indices, ElementsAre(2, 3));
  EXPECT_THAT(batches[0][2].input_indices, ElementsAre(4));
  EXPECT_THAT(batches[0][2].inputs, ElementsAre(ElementsAre("w3", "w3", "w3", "</s>")));
}

TEST_F(BatchDecoderTest, WithoutALimitEachBucketHoldsOneBatch) {
  const auto decoder = MustCreate();
  ASSERT_NE(decoder, nullptr);
  std::vector<std::string> inputs = Inputs(3, 2);
  // Two tokens make 3 words (bucket 0) and nine tokens make 10 words (bucket 1). With no batch
  // limit, each bucket holds one batch.
  for (const std::string& input : Inputs(2, 9)) inputs.push_back(input);
  std::vector<std::vector<Batch>> batches;
  int num_batches = -1;
  decoder->GenerateBatches(inputs, &batches, &num_batches);
  EXPECT_EQ(num_batches, 2);
  EXPECT_THAT(batches[0].at(0).input_indices, ElementsAre(0, 1, 2));
  EXPECT_THAT(batches[1].at(0).input_indices, ElementsAre(3, 4));
  EXPECT_THAT(batches[2], IsEmpty());
}

TEST_F(BatchDecoderTest, BlankInputIsTheEndMarkerInBucketZero) {
  const auto decoder = MustCreate();
  ASSERT_NE(decoder, nullptr);
  std::vector<std::vector<Batch>> batches;
  int num_batches = -1;
  // Blank and empty inputs reduce to the end marker alone, which is one word and so falls into
  // bucket 0.
  decoder->GenerateBatches({"  ", ""}, &batches, &num_batches);
  EXPECT_EQ(num_batches, 1);
  EXPECT_THAT(batches[0].at(0).inputs, ElementsAre(ElementsAre("</s>"), ElementsAre("</s>")));
}

TEST_F(BatchDecoderTest, OutputsKeepTheInputOrderWithAndWithoutAPool) {
  const auto decoder = MustCreate();
  ASSERT_NE(decoder, nullptr);
  // With the end marker these are 13, 2, 17 and 3 words, so they spread over buckets 1, 0 and 2,
  // with inputs 1 and 3 sharing bucket 0.
  const std::vector<std::string> inputs = {"w3 w4 w5 w6 w7 w3 w4 w5 w6 w7 w3 w4", "w5",
                                           "w7 w6 w5 w4 w3 w7 w6 w5 w4 w3 w7 w6 w5 w4 w3 w7",
                                           "w4 w4"};
  std::vector<std::vector<std::string>> want;
  // The expected tokens come from the single-input path, so the batched path must give the same
  // translation per sentence.
  for (const std::string& input : inputs) {
    DecodeOuts single;
    decoder->Decode({input}, nullptr, &single);
    ASSERT_EQ(single.size(), 1u);
    want.push_back(single[0]->target_tokens);
  }
  ThreadPool pool("nmt_test", 3);
  // Decode needs a pool whose workers have started.
  pool.StartWorkers();
  for (ThreadPool* p : {static_cast<ThreadPool*>(nullptr), &pool}) {
    DecodeOuts outs;
    decoder->Decode(inputs, p, &outs);
    ASSERT_EQ(outs.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
      ASSERT_NE(outs[i], nullptr);
      EXPECT_EQ(outs[i]->target_tokens, want[i]) << "input " << i << (p ? " with a pool" : "");
      // One attention row per prepared source word, end marker included.
      EXPECT_EQ(outs[i]->attention.size(), OfflineGreedyDecoderEigen::ToWords(inputs[i]).size());
    }
  }
}

TEST_F(BatchDecoderTest, LogsTheSingleInputPathAtVerbosityOne) {
  const auto decoder = MustCreate();
  ASSERT_NE(decoder, nullptr);
  ScopedVerbosity verbosity(1);
  {
    ScopedLogCollector log;
    DecodeOuts outs;
    // An empty request returns before either log line.
    decoder->Decode({}, nullptr, &outs);
    EXPECT_THAT(outs, IsEmpty());
    EXPECT_THAT(log.texts(), IsEmpty());
  }
  ScopedLogCollector log;
  DecodeOuts outs;
  decoder->Decode({"w3 w4"}, nullptr, &outs);
  EXPECT_EQ(outs.size(), 1u);
  EXPECT_THAT(log.texts(), Contains("Translating single input."));
  // Two words each put both inputs into one batch in bucket 0. Decode clears `outs` before filling
  // it.
  decoder->Decode({"w3", "w4"}, nullptr, &outs);
  EXPECT_THAT(log.texts(), Contains("Batch translating 2 sentences in bucket 0"));
}

}  // namespace
}  // namespace varok_nmt

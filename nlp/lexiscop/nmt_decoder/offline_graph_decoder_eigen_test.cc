/*
 * Tests the graph decoder in three areas: parsing of single data blocks, the checks Create makes
 * on counts, shapes and quantization ranges, and the numbers Init and Predict produce on small
 * random models. Each model is a set of blocks that the test helper writes into a blob; the spec
 * only points into that blob, so the blob must outlive the Create call. States are sized with the
 * same formulas the greedy search uses, so the tests run on the buffers a real search would get.
 * Attention checks expect exact zeros for padded positions, exact ones for a lone position, and
 * batch independence within a tolerance.
 */
#include "nlp/lexiscop/nmt_decoder/offline_graph_decoder_eigen.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/nmt_decoder/graph_blob_writer.h"
#include "testing/podvault/status_matchers.h"

namespace varok_nmt {
namespace {

using nmt_decoder_testing::GraphBlocks;
using nmt_decoder_testing::GraphShape;
using podvault_testing::StatusIs;
using ::testing::HasSubstr;

// Fields in order: 4 nodes, 8 source ids and 8 target ids, as the count errors in
// CountsAreCheckedBeforeAnyBlock show.
constexpr GraphShape kShape{4, 8, 8};

// The returned spec holds a raw pointer into `blob`, so the caller must keep `blob` alive while
// the spec is used.
OfflineGraphDecoderSpec SpecOf(const GraphShape& shape, const std::string& blob) {
  OfflineGraphDecoderSpec spec(nmt_decoder_testing::GraphOptions(shape));
  spec.graph_data = reinterpret_cast<const uint8_t*>(blob.data());
  spec.graph_data_size = blob.size();
  return spec;
}

// A State sized as the greedy search sizes it.
std::unique_ptr<OfflineGraphDecoderEigen::State> NewState(const OfflineGraphDecoderEigen& decoder,
                                                          int src_len, int batch) {
  // Worked sizes for kShape (n = 4, t = 8), src_len 5 and batch 2: 4*4*2 = 32, 2*max(16, 8) = 32,
  // and 2*max(32, 6*6, 8) = 72.
  const int64_t n = decoder.num_nodes(), t = decoder.trg_vocab_size();
  return std::make_unique<OfflineGraphDecoderEigen::State>(
      src_len, batch, decoder.num_nodes(), decoder.num_lstms(), 4 * n * batch,
      batch * std::max(4 * n, t), batch * std::max({8 * n, (n + 2) * (src_len + 1), t}));
}

class GraphDecoderTest : public ::testing::Test {
 protected:
  std::unique_ptr<OfflineGraphDecoderEigen> MustCreate(const GraphBlocks& blocks,
                                                       const GraphShape& shape = kShape) {
    // The blob is kept in the fixture because the decoder is created from a spec that only points
    // into it.
    blob_ = nmt_decoder_testing::WriteGraphBlob(blocks);
    absl::StatusOr<std::unique_ptr<OfflineGraphDecoderEigen>> decoder =
        OfflineGraphDecoderEigen::Create(SpecOf(shape, blob_));
    EXPECT_TRUE(decoder.ok()) << decoder.status();
    // Returns null on failure so that callers can stop with ASSERT_NE instead of dereferencing an
    // empty StatusOr.
    return decoder.ok() ? *std::move(decoder) : nullptr;
  }

  std::string blob_;
};

// Each block has a 16-byte header with the data behind it, padded up to a multiple of 16: size 16
// gives 16 + 16 = 32, size 1 gives 32, size 0 gives only the header's 16, and size 33 gives 16 +
// 48 = 64.
TEST(ReadGraphDataBlockTest, BlocksArePaddedToSixteenBytes) {
  struct Case {
    int size;
    uint64_t block_size;
  };
  for (const Case& c : {Case{16, 32}, Case{1, 32}, Case{0, 16}, Case{33, 64}}) {
    nmt_decoder_testing::GraphBlock block;
    block.min = -2.0f;
    block.max = 3.0f;
    block.data = std::string(c.size, 'x');
    const std::string bytes = nmt_decoder_testing::WriteGraphBlock(block);
    ASSERT_EQ(bytes.size(), c.block_size);
    float min, max;
    int size;
    const uint8_t* data;
    uint64_t block_size;
    ASSERT_TRUE(OfflineGraphDecoderEigen::ReadGraphDataBlock(bytes.data(), bytes.size(), &min,
                                                             &max, &size, &data, &block_size));
    EXPECT_EQ(min, -2.0f);
    EXPECT_EQ(max, 3.0f);
    EXPECT_EQ(size, c.size);
    // The data starts right after the 16-byte header, inside the caller's bytes.
    EXPECT_EQ(data, reinterpret_cast<const uint8_t*>(bytes.data()) + 16);
    EXPECT_EQ(block_size, c.block_size);
    // One byte short of the padded size must be refused even when the data itself would still fit,
    // as with size 16 in 31 bytes.
    EXPECT_FALSE(OfflineGraphDecoderEigen::ReadGraphDataBlock(
        bytes.data(), bytes.size() - 1, &min, &max, &size, &data, &block_size))
        << "the padding must lie within the data, size " << c.size;
  }
}

// With kUnlimited as the remaining size, only the sign of the declared size can cause the refusal.
// Size 65 pads to 80 data bytes, so its block needs 96 bytes, more than the 80 allowed.
TEST(ReadGraphDataBlockTest, RefusesNegativeSizesAndSizesBeyondTheBytes) {
  struct Case {
    int32_t declared;
    uint64_t remain_size;
  };
  constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();
  for (const Case& c : {Case{-1, kUnlimited}, Case{-16, kUnlimited},
                        Case{std::numeric_limits<int32_t>::min(), kUnlimited},
                        Case{std::numeric_limits<int32_t>::max(), 80}, Case{65, 80}}) {
    nmt_decoder_testing::GraphBlock block;
    block.declared_size = c.declared;
    // The 64 trailing zero bytes leave room behind the header, so the refusal comes from the
    // declared size.
    const std::string bytes = nmt_decoder_testing::WriteGraphBlock(block) + std::string(64, '\0');
    float min, max;
    int size;
    const uint8_t* data;
    uint64_t block_size;
    EXPECT_FALSE(OfflineGraphDecoderEigen::ReadGraphDataBlock(
        bytes.data(), c.remain_size, &min, &max, &size, &data, &block_size))
        << c.declared;
  }
}

TEST(GraphDecoderCreateTest, MalformedBlobsAreRefusedWithTheirCondition) {
  // Every malformed variant must fail with INVALID_ARGUMENT and the exact condition text listed
  // for it.
  for (const auto& variant : nmt_decoder_testing::MalformedGraphBlobs(kShape, 3)) {
    EXPECT_THAT(OfflineGraphDecoderEigen::Create(SpecOf(kShape, variant.blob)).status(),
                StatusIs(absl::StatusCode::kInvalidArgument, variant.error))
        << variant.description;
  }
}

TEST(GraphDecoderCreateTest, CountsAreCheckedBeforeAnyBlock) {
  struct Case {
    GraphShape shape;
    int num_lstms;
    const char* error;
  };
  // The blob is empty, so getting these messages instead of a block error shows that the counts
  // are checked first.
  for (const Case& c : {Case{kShape, 3, "spec_.num_lstms == 2"},
                        Case{GraphShape{0, 8, 8}, 2, "spec_.num_nodes > 0"},
                        Case{GraphShape{4, 0, 8}, 2, "spec_.src_vocab_size > 0"},
                        Case{GraphShape{4, 8, -1}, 2, "spec_.trg_vocab_size > 0"}}) {
    OfflineGraphDecoderSpec spec = SpecOf(c.shape, "");
    spec.num_lstms = c.num_lstms;
    EXPECT_THAT(OfflineGraphDecoderEigen::Create(spec).status(),
                StatusIs(absl::StatusCode::kInvalidArgument, c.error));
  }
}

// The blob is written for 8 source and 8 target ids. Claiming 9 source ids expects 9 * 4 = 36
// embedding values where 8 * 4 = 32 are stored.
TEST(GraphDecoderCreateTest, SizesOfAnotherShapeAreRefused) {
  const std::string blob =
      nmt_decoder_testing::WriteGraphBlob(nmt_decoder_testing::RandomGraphBlocks(kShape, 1));
  EXPECT_THAT(OfflineGraphDecoderEigen::Create(SpecOf(GraphShape{4, 9, 8}, blob)).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "enc_emb_size == spec_.src_vocab_size * spec_.num_nodes"));
  EXPECT_THAT(OfflineGraphDecoderEigen::Create(SpecOf(GraphShape{4, 8, 7}, blob)).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "dec_emb_size == spec_.trg_vocab_size * spec_.num_nodes"));
}

TEST(GraphDecoderCreateTest, RangesWithoutAFiniteScaleAreRefused) {
  struct Case {
    float min, max;
  };
  // The ranges are infinite, NaN, or only the smallest denormal wide. Only the softmax_b block is
  // changed, so the message must name that block.
  for (const Case& c : {Case{-std::numeric_limits<float>::infinity(), 1.0f},
                        Case{std::nanf(""), 1.0f},
                        Case{-1.0f, std::numeric_limits<float>::infinity()},
                        Case{-std::numeric_limits<float>::denorm_min(), 0.0f}}) {
    GraphBlocks blocks = nmt_decoder_testing::RandomGraphBlocks(kShape, 1);
    blocks[nmt_decoder_testing::kSoftmaxB].min = c.min;
    blocks[nmt_decoder_testing::kSoftmaxB].max = c.max;
    const std::string blob = nmt_decoder_testing::WriteGraphBlob(blocks);
    EXPECT_THAT(OfflineGraphDecoderEigen::Create(SpecOf(kShape, blob)).status(),
                StatusIs(absl::StatusCode::kInvalidArgument,
                         HasSubstr("of softmax_b gives no finite positive scale")))
        << c.min << " " << c.max;
  }
}

// With one source position the softmax over positions must give exactly 1.0, both after Init and
// after a step.
TEST_F(GraphDecoderTest, OneSentenceOfOneIdAttendsItsOnlyPosition) {
  const auto decoder = MustCreate(nmt_decoder_testing::RandomGraphBlocks(kShape, 2));
  ASSERT_NE(decoder, nullptr);
  auto state = NewState(*decoder, 1, 1);
  decoder->Init({{2}}, state.get());
  EXPECT_EQ(state->atten_prob(0, 0), 1.0f);
  decoder->Predict({1}, state.get());
  EXPECT_EQ(state->atten_prob(0, 0), 1.0f);
  EXPECT_EQ(state->atten_prob_argmax[0], 0);
  // Only the range is checked; the random weights decide which target id wins.
  EXPECT_GE(state->predict_prob_argmax[0], 0);
  EXPECT_LT(state->predict_prob_argmax[0], kShape.trg_vocab_size);
}

// Sentence 0 has 3 ids in a state built for 5, so positions 3 and 4 are padding for it. Sentence 1
// fills all 5 positions.
TEST_F(GraphDecoderTest, PositionsBeyondASentenceGetExactlyNoWeight) {
  const auto decoder = MustCreate(nmt_decoder_testing::RandomGraphBlocks(kShape, 4));
  ASSERT_NE(decoder, nullptr);
  auto state = NewState(*decoder, 5, 2);
  decoder->Init({{3, 4, 2}, {5, 6, 7, 3, 2}}, state.get());
  for (int step = 0; step < 3; ++step) {
    for (int t = 0; t < 5; ++t) {
      // The paddings are indexed by position first and sentence second: 1.0 marks padding and 0.0
      // a real id.
      EXPECT_EQ(state->src_paddings(t, 0), t >= 3 ? 1.0f : 0.0f);
      EXPECT_EQ(state->src_paddings(t, 1), 0.0f);
    }
    // Exact zero, not merely small, is required at every step, including the one before the first
    // Predict.
    EXPECT_EQ(state->atten_prob(0, 3), 0.0f) << "step " << step;
    EXPECT_EQ(state->atten_prob(0, 4), 0.0f) << "step " << step;
    EXPECT_LT(state->atten_prob_argmax[0], 3);
    decoder->Predict({1, 1}, state.get());
  }
}

// The same sentence {4, 5, 2} runs alone in a 3-position state and as the second sentence of a
// 6-position batch. Its results must not depend on its neighbor or on the extra padded positions.
TEST_F(GraphDecoderTest, ASentenceDecodesAloneAsInABatch) {
  const auto decoder = MustCreate(nmt_decoder_testing::RandomGraphBlocks(kShape, 5));
  ASSERT_NE(decoder, nullptr);
  auto alone = NewState(*decoder, 3, 1);
  auto batch = NewState(*decoder, 6, 2);
  decoder->Init({{4, 5, 2}}, alone.get());
  decoder->Init({{7, 3, 6, 6, 4, 2}, {4, 5, 2}}, batch.get());
  std::vector<int> alone_last = {1};
  std::vector<int> batch_last = {1, 1};
  for (int step = 0; step < 5; ++step) {
    decoder->Predict(alone_last, alone.get());
    decoder->Predict(batch_last, batch.get());
    ASSERT_EQ(alone->predict_prob_argmax[0], batch->predict_prob_argmax[1]) << "step " << step;
    EXPECT_EQ(alone->atten_prob_argmax[0], batch->atten_prob_argmax[1]);
    for (int t = 0; t < 3; ++t) {
      // Only the first 3 positions are compared because the batch copy has padding beyond them;
      // sums in a different order allow 1e-5 of drift.
      EXPECT_NEAR(alone->atten_prob(0, t), batch->atten_prob(1, t), 1e-5) << step << " " << t;
    }
    // Both copies are fed the alone prediction so they follow the same path, while the other batch
    // sentence follows its own prediction.
    alone_last[0] = batch_last[1] = alone->predict_prob_argmax[0];
    batch_last[0] = batch->predict_prob_argmax[0];
  }
}

// Ids 6 and 4 are forced into the blocks; the expected 4 for both sentences means a tie resolves
// to the lower id.
TEST_F(GraphDecoderTest, EqualLargestSumsPickTheLowerId) {
  GraphBlocks blocks = nmt_decoder_testing::RandomGraphBlocks(kShape, 6);
  nmt_decoder_testing::ForcePrediction({6, 4}, &blocks);
  const auto decoder = MustCreate(blocks);
  ASSERT_NE(decoder, nullptr);
  auto state = NewState(*decoder, 2, 2);
  decoder->Init({{3, 2}, {2}}, state.get());
  decoder->Predict({1, 1}, state.get());
  EXPECT_THAT(state->predict_prob_argmax, ::testing::ElementsAre(4, 4));
}

// With flat attention each of the 4 positions gets 1/4, and the argmax over equal weights must
// pick position 0.
TEST_F(GraphDecoderTest, FlatAttentionAttendsTheFirstPosition) {
  GraphBlocks blocks = nmt_decoder_testing::RandomGraphBlocks(kShape, 7);
  nmt_decoder_testing::FlattenAttention(&blocks);
  const auto decoder = MustCreate(blocks);
  ASSERT_NE(decoder, nullptr);
  auto state = NewState(*decoder, 4, 1);
  decoder->Init({{3, 4, 5, 2}}, state.get());
  decoder->Predict({1}, state.get());
  EXPECT_EQ(state->atten_prob_argmax[0], 0);
  EXPECT_FLOAT_EQ(state->atten_prob(0, 3), 0.25f);
}

// An id equal to the source vocabulary size is one past the last embedding row, and -1 is before
// the first. Both must abort in the embedding gather of the encoder or decoder. The parentheses
// are escaped because the death message is a regular expression.
TEST_F(GraphDecoderTest, IdsOutsideTheModelStopTheProcess) {
  const auto decoder = MustCreate(nmt_decoder_testing::RandomGraphBlocks(kShape, 8));
  ASSERT_NE(decoder, nullptr);
  auto state = NewState(*decoder, 1, 1);
  EXPECT_DEATH(decoder->Init({{kShape.src_vocab_size}}, state.get()),
               "Gather\\(enc_lstm_0_b_emb_feat_quant_");
  decoder->Init({{2}}, state.get());
  EXPECT_DEATH(decoder->Predict({-1}, state.get()), "Gather\\(dec_lstm_0_emb_feat_quant_");
}

}  // namespace
}  // namespace varok_nmt

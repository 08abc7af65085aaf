/*
 * Tests the greedy decoder end to end on a small random model with 8-entry vocabularies. It covers
 * ToWords preparation, the shared length limit, empty results when the end id comes first,
 * attention rows put back into input order, out-of-vocabulary ids replaced by attended source
 * words, the source vocabulary standing in for a missing target one, and the refusals of Create.
 * Most tests force a prediction into the blocks before building the decoder, so each outcome
 * follows from the forced id and not from the random weights.
 */
#include "nlp/lexiscop/nmt_decoder/offline_greedy_decoder_eigen.h"

#include <cmath>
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
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using DecodeOuts = std::vector<std::unique_ptr<translating::offline::DecodeOut>>;

constexpr GraphShape kShape{4, 8, 8};
// Source ids: <unk> 0, <s> 1, </s> 2, a 3, b 4, c 5, d 6, e 7.
const std::vector<std::string> kSourceWords = {"a", "b", "c", "d", "e"};
// Target ids: <unk> 0, <s> 1, </s> 2, x 3, y 4, "k_<unk>_s" 5, z 6.
const std::vector<std::string> kTargetWords = {"x", "y", "k_<unk>_s", "z"};
// Target id of "x", the word the length and attention tests force.
constexpr int kX = 3;
// Target id of "k_<unk>_s", which the out-of-vocabulary test expects to be treated like id 0.
constexpr int kUnkClass = 5;
// Target id of "</s>"; forcing it ends every sentence at the first step.
constexpr int kEos = 2;

class GreedyDecoderTest : public ::testing::Test {
 protected:
  GreedyDecoderTest()
      : blocks_(nmt_decoder_testing::RandomGraphBlocks(kShape, 11)),
        src_vocab_(nmt_decoder_testing::VocabText(kSourceWords)),
        trg_vocab_(nmt_decoder_testing::VocabText(kTargetWords)) {}

  // Rewrites the blob from blocks_ on each call, so changes made to blocks_ by a test take effect.
  // The blob is stored in the fixture so the spec's pointer stays valid.
  OfflineGreedyDecoderSpec Spec(float max_length_factor = 2.0f) {
    blob_ = nmt_decoder_testing::WriteGraphBlob(blocks_);
    nlp::NMTDecoderOptions options = nmt_decoder_testing::GraphOptions(kShape);
    options.set_max_length_factor(max_length_factor);
    OfflineGreedyDecoderSpec spec(options);
    spec.graph_spec.graph_data = reinterpret_cast<const uint8_t*>(blob_.data());
    spec.graph_spec.graph_data_size = blob_.size();
    spec.src_vocab_data = src_vocab_.data();
    spec.src_vocab_size = src_vocab_.size();
    // An emptied trg_vocab_ leaves the target vocabulary fields at their defaults, so the decoder
    // falls back to the source vocabulary.
    if (!trg_vocab_.empty()) {
      spec.trg_vocab_data = trg_vocab_.data();
      spec.trg_vocab_size = trg_vocab_.size();
    }
    return spec;
  }

  std::unique_ptr<OfflineGreedyDecoderEigen> MustCreate(float max_length_factor = 2.0f) {
    absl::StatusOr<std::unique_ptr<OfflineGreedyDecoderEigen>> decoder =
        OfflineGreedyDecoderEigen::Create(Spec(max_length_factor));
    EXPECT_TRUE(decoder.ok()) << decoder.status();
    return decoder.ok() ? *std::move(decoder) : nullptr;
  }

  DecodeOuts Search(const OfflineGreedyDecoderEigen& decoder,
                    const std::vector<std::string>& inputs) {
    DecodeOuts outs;
    decoder.Search(absl::MakeConstSpan(inputs), &outs);
    return outs;
  }

  GraphBlocks blocks_;
  std::string blob_;
  std::string src_vocab_;
  std::string trg_vocab_;
};

TEST(ToWordsTest, Table) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  // Splitting is at single spaces only, so "b\n" keeps its newline while whitespace-only pieces
  // vanish. Only one trailing end marker is dropped.
  for (const Case& c : std::vector<Case>{{"a b c", {"c", "b", "a", "</s>"}},
                                         {"a b </s>", {"b", "a", "</s>"}},
                                         {"a </s> </s>", {"</s>", "a", "</s>"}},
                                         {"", {"</s>"}},
                                         {"   ", {"</s>"}},
                                         {" a \t  b\n ", {"b\n", "a", "</s>"}}}) {
    EXPECT_EQ(OfflineGreedyDecoderEigen::ToWords(c.text), c.words) << c.text;
  }
}

TEST_F(GreedyDecoderTest, LengthLimitComesFromTheLongestSentence) {
  nmt_decoder_testing::ForcePrediction({kX}, &blocks_);
  const auto decoder = MustCreate(1.5f);
  ASSERT_NE(decoder, nullptr);
  // 4 ids: M = max(10, 6) = 10, so 9 tokens.
  DecodeOuts outs = Search(*decoder, {"a b c"});
  ASSERT_EQ(outs.size(), 1u);
  EXPECT_EQ(outs[0]->target_tokens.size(), 9u);
  EXPECT_EQ(outs[0]->target_tokens[0], "x");
  // 20 ids: M = 30, shared by the shorter sentence.
  const std::string long_input = "a b c d e a b c d e a b c d e a b c d";
  outs = Search(*decoder, {"a", long_input});
  ASSERT_EQ(outs.size(), 2u);
  EXPECT_EQ(outs[0]->target_tokens.size(), 29u);
  EXPECT_EQ(outs[1]->target_tokens.size(), 29u);
  // 19 tokens plus the end marker give 20 rows, each with one weight per emitted token.
  EXPECT_EQ(outs[1]->attention.size(), 20u);
  for (const std::vector<float>& row : outs[1]->attention) EXPECT_EQ(row.size(), 29u);
}

TEST_F(GreedyDecoderTest, EndIdFirstGivesNothing) {
  nmt_decoder_testing::ForcePrediction({kEos}, &blocks_);
  const auto decoder = MustCreate();
  ASSERT_NE(decoder, nullptr);
  const DecodeOuts outs = Search(*decoder, {"a b", "c"});
  ASSERT_EQ(outs.size(), 2u);
  EXPECT_THAT(outs[0]->target_tokens, IsEmpty());
  // "a b" prepares to 3 words and "c" to 2. The rows exist, but Advance adds no column when the
  // end id comes first.
  EXPECT_THAT(outs[0]->attention, ElementsAre(IsEmpty(), IsEmpty(), IsEmpty()));
  EXPECT_THAT(outs[1]->attention, ElementsAre(IsEmpty(), IsEmpty()));
}

TEST_F(GreedyDecoderTest, AttentionRowsFollowTheInputTokens) {
  nmt_decoder_testing::ForcePrediction({kX}, &blocks_);
  const auto decoder = MustCreate();
  ASSERT_NE(decoder, nullptr);
  const DecodeOuts outs = Search(*decoder, {"a b c"});
  ASSERT_EQ(outs.size(), 1u);
  const auto& attention = outs[0]->attention;
  ASSERT_EQ(attention.size(), 4u);

  // The model reads c b a </s>; replay it to see the weight of each position.
  auto graph = OfflineGraphDecoderEigen::Create(Spec().graph_spec);
  ASSERT_TRUE(graph.ok()) << graph.status();
  const int64_t n = kShape.num_nodes;
  // Same sizes the greedy search computes for 4 ids in a batch of 1: 16, max(16, 8) = 16, and
  // max(32, 6 * 5) = 32.
  OfflineGraphDecoderEigen::State state(4, 1, 4, 2, 4 * n, std::max<int64_t>(4 * n, 8),
                                        std::max<int64_t>(8 * n, (n + 2) * 5));
  (*graph)->Init({{5, 4, 3, 2}}, &state);
  int last = 1;
  for (size_t step = 0; step < outs[0]->target_tokens.size(); ++step) {
    (*graph)->Predict({last}, &state);
    // The first step consumes the begin id 1; every later step consumes x, as in the search, where
    // every prediction is x.
    last = kX;
    // Exact equality holds because both runs perform the same computation on the same blob.
    EXPECT_EQ(attention[0][step], state.atten_prob(0, 2)) << "a, step " << step;
    EXPECT_EQ(attention[1][step], state.atten_prob(0, 1)) << "b, step " << step;
    EXPECT_EQ(attention[2][step], state.atten_prob(0, 0)) << "c, step " << step;
    EXPECT_EQ(attention[3][step], state.atten_prob(0, 3)) << "</s>, step " << step;
  }
}

TEST_F(GreedyDecoderTest, OutOfVocabularyIdsEmitTheAttendedSourceWord) {
  nmt_decoder_testing::FlattenAttention(&blocks_);
  // Id 0 and id 5 are both expected to count as out-of-vocabulary target ids.
  for (const int id : {0, kUnkClass}) {
    nmt_decoder_testing::ForcePrediction({id}, &blocks_);
    const auto decoder = MustCreate();
    ASSERT_NE(decoder, nullptr);
    // Reversed: "Zürich" "a" "</s>"; flat attention picks position 0.
    const DecodeOuts outs = Search(*decoder, {"a Zürich"});
    ASSERT_EQ(outs.size(), 1u);
    ASSERT_FALSE(outs[0]->target_tokens.empty());
    // "Zürich" is not in the source vocabulary, yet the emitted token is the original source word,
    // not a vocabulary entry.
    EXPECT_EQ(outs[0]->target_tokens[0], "Zürich") << "id " << id;
  }
}

TEST_F(GreedyDecoderTest, SourceVocabularyServesBothSidesWithoutATargetOne) {
  trg_vocab_.clear();
  nmt_decoder_testing::ForcePrediction({kX}, &blocks_);
  const auto decoder = MustCreate();
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(&decoder->trg_vocab(), &decoder->src_vocab());
  const DecodeOuts outs = Search(*decoder, {"b"});
  ASSERT_EQ(outs.size(), 1u);
  // With the source vocabulary on both sides, forced id 3 maps to the source word "a".
  EXPECT_EQ(outs[0]->target_tokens[0], "a");
}

TEST_F(GreedyDecoderTest, SpacesAloneDecodeFromTheEndMarker) {
  const auto decoder = MustCreate();
  ASSERT_NE(decoder, nullptr);
  const DecodeOuts spaces = Search(*decoder, {"   "});
  const DecodeOuts end_marker = Search(*decoder, {"</s>"});
  ASSERT_EQ(spaces.size(), 1u);
  ASSERT_EQ(end_marker.size(), 1u);
  EXPECT_EQ(spaces[0]->attention.size(), 1u);
  // Spaces alone prepare to just "</s>", and "</s>" loses its trailing marker before it is
  // appended again, so both inputs become the same single word.
  EXPECT_EQ(spaces[0]->target_tokens, end_marker[0]->target_tokens);
  EXPECT_EQ(spaces[0]->attention, end_marker[0]->attention);
}

TEST_F(GreedyDecoderTest, PreparedWordListsAreUsedUnchanged) {
  const auto decoder = MustCreate();
  ASSERT_NE(decoder, nullptr);
  DecodeOuts from_text = Search(*decoder, {"a b", "c d e"});
  DecodeOuts from_words;
  const std::vector<std::vector<std::string>> words = {{"b", "a", "</s>"},
                                                       {"e", "d", "c", "</s>"}};
  // These lists equal what ToWords gives for the texts above, so the results must match exactly.
  decoder->Search(absl::MakeConstSpan(words), &from_words);
  ASSERT_EQ(from_words.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(from_words[i]->target_tokens, from_text[i]->target_tokens);
    EXPECT_EQ(from_words[i]->attention, from_text[i]->attention);
  }
  // An empty span must also clear the results already in the vector.
  decoder->Search(absl::Span<const std::string>(), &from_words);
  EXPECT_THAT(from_words, IsEmpty());
}

TEST_F(GreedyDecoderTest, CreationRefusesWhatCannotBeDecoded) {
  struct Case {
    std::function<void(OfflineGreedyDecoderSpec*)> change;
    std::string error;
  };
  // Expected to exceed the model's 8 source and target rows. no_eos lacks an end-of-sentence
  // entry, which Vocab::Create refuses.
  const std::string too_big = nmt_decoder_testing::NumberedVocabText(9);
  const std::string no_eos = "<unk>\n<s>\n";
  const std::vector<Case> cases = {
      {[](OfflineGreedyDecoderSpec* s) { s->src_vocab_data = nullptr; },
       "decoder_spec.src_vocab_data != nullptr"},
      {[](OfflineGreedyDecoderSpec* s) { s->src_vocab_size = 0; },
       "decoder_spec.src_vocab_size > 0"},
      {[](OfflineGreedyDecoderSpec* s) { s->trg_vocab_data = nullptr; },
       "decoder_spec.trg_vocab_size == 0"},
      {[&](OfflineGreedyDecoderSpec* s) {
         s->src_vocab_data = too_big.data();
         s->src_vocab_size = too_big.size();
       },
       "src_vocab_->size() <= spec_.src_vocab_size"},
      {[&](OfflineGreedyDecoderSpec* s) {
         s->trg_vocab_data = too_big.data();
         s->trg_vocab_size = too_big.size();
       },
       "trg_vocab_->size() <= spec_.trg_vocab_size"},
      {[&](OfflineGreedyDecoderSpec* s) {
         s->trg_vocab_data = no_eos.data();
         s->trg_vocab_size = no_eos.size();
       },
       "-1 != eos_id_"},
      {[](OfflineGreedyDecoderSpec* s) { s->max_length_factor = 0.0f; },
       "0.0 < max_length_factor_"},
      {[](OfflineGreedyDecoderSpec* s) { s->max_length_factor = std::nanf(""); },
       "0.0 < max_length_factor_"},
      {[](OfflineGreedyDecoderSpec* s) { s->graph_spec.graph_data_size -= 16; },
       "ReadGraphDataBlock(current_address, remain_size, &softmax_b_min, &softmax_b_max, "
       "&softmax_b_size, &softmax_b_data, &softmax_b_block_size)"},
  };
  for (const Case& c : cases) {
    OfflineGreedyDecoderSpec spec = Spec();
    c.change(&spec);
    EXPECT_THAT(OfflineGreedyDecoderEigen::Create(spec).status(),
                StatusIs(absl::StatusCode::kInvalidArgument, c.error));
  }
}

}  // namespace
}  // namespace varok_nmt

/*
 * Tests NGramViterbiDecoderDelegate against a fake n-gram model that records each lookup. They
 * cover weight clamping, interpolation against an exact double-precision log-add, sentence-start
 * padding of n-grams and history lookups. They also cover the fallback quota in either call order,
 * an unknown combining mode, scoring without a model, beam narrowing, final states and the model's
 * order. Paths are built as chains of Viterbi nodes, starting from a stateless root and ending at
 * the state to score.
 */
#include "i18n/input/engine/hmm/internal/decoder/ngram_viterbi_decoder_delegate.h"

#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"
#include "testing/fake_ngram_model.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using language_model_testing::FakeNGramModel;
using ::testing::ElementsAre;
using Node = lib::viterbi::Node<DecodingState>;
using NGram = lib::viterbi::NGram<DecodingState>;

// A state decoder that only answers a fixed candidate type; everything else is a no-op, so
// IsFinalState can be tested on a DecodingState pointing at it.
class TypedDecoder : public StateDecoderBase {
 public:
  explicit TypedDecoder(proto::CandidateStatus_Type type) : type_(type) {}
  bool GetWord(const DecodingState*, std::string*) const override { return false; }
  bool GetWordFingerprint(const DecodingState*, uint16_t*) const override { return false; }
  int GetPrimaryDataSource(const DecodingState*) const override { return 0; }
  proto::CandidateStatus_Type GetCandidateType(const DecodingState*) const override {
    return type_;
  }
  void DecodeVertexPreViterbi(int) override {}
  void DecodeFromPostViterbi(int, int*) override {}
  void ResetFrom(int) override {}
  void SetTokenDictionary(const TokenDictionaryInterface*) override {}

 private:
  proto::CandidateStatus_Type type_;
};

// A decoding state with just the fields GetHmmScore reads.
DecodingState State(uint32_t word_id, float channel, float word, float extra = 0.0f) {
  DecodingState state;
  state.word_id = word_id;
  state.channel_score = channel;
  state.word_score = word;
  state.extra_score = extra;
  return state;
}

// A path of the given states after the root node; ngram() extends it by the last one.
class PathBuilder {
 public:
  // A deque keeps earlier nodes at their addresses while later ones are appended, so each prev
  // pointer stays valid; the first node is a default node with no state.
  explicit PathBuilder(const std::vector<const DecodingState*>& states) {
    nodes_.emplace_back();
    for (const DecodingState* state : states) {
      Node node;
      node.state = state;
      node.prev = &nodes_.back();
      nodes_.push_back(node);
    }
  }
  NGram ngram(uint64_t history = 0) const {
    NGram n;
    // When it looks up without a history, the delegate replaces this order with its own, so 3 here
    // does not limit the model.
    n.order = 3;
    n.node = &nodes_.back();
    n.history = history;
    return n;
  }

 private:
  std::deque<Node> nodes_;
};

// Reference for Interpolate, in double precision and without the fast exp and log approximations.
float ExactLogAdd(float a, float b) {
  return static_cast<float>(std::log(std::exp(double{a}) + std::exp(double{b})));
}

TEST(NGramViterbiDecoderDelegateTest, InterpolationWeightIsClamped) {
  NGramViterbiDecoderDelegate delegate;
  struct Case {
    float weight, kept;
  };
  // A weight below 0.0001 or above 0.9999 is clamped; one inside is kept.
  for (const Case& c : std::vector<Case>{{0.0f, 0.0001f}, {1.5f, 0.9999f}, {0.25f, 0.25f}}) {
    delegate.ResetDecoderSetting(proto::DecoderSetting::INTERPOLATION, 10, c.weight);
    EXPECT_FLOAT_EQ(delegate.lm_weight(), c.kept) << c.weight;
    EXPECT_FLOAT_EQ(delegate.log_lm_weight(), std::log(c.kept)) << c.weight;
    EXPECT_FLOAT_EQ(delegate.log_one_minus_lm_weight(), std::log(1.0f - c.kept)) << c.weight;
  }
}

TEST(NGramViterbiDecoderDelegateTest, InterpolatesWordAndLanguageModelScores) {
  FakeNGramModel lm(2, false);
  const uint32_t w = lm.AddWord("w");
  lm.SetScore({FakeNGramModel::kSentenceStartId, w}, -2.0f);
  NGramViterbiDecoderDelegate delegate;
  proto::DecoderSetting setting;
  setting.set_lm_interpolation_weight(0.25f);
  delegate.ResetDecoderSetting(setting);
  delegate.SetNGramModelReader(&lm);
  const DecodingState state = State(w, -1.0f, -3.0f, 0.5f);
  PathBuilder path({&state});
  // With w = 0.25: -1 + log-add(-4.386, -2.288) + 0.5 ≈ -1 - 2.172 + 0.5 = -2.672; the model's
  // score of start, w is -2.
  const float want = -1.0f + ExactLogAdd(-3.0f + std::log(0.25f), -2.0f + std::log(0.75f)) + 0.5f;
  EXPECT_NEAR(delegate.GetHmmScore(path.ngram(), nullptr, nullptr), want, 1e-3);

  // a and b more than 87.3 apart: exactly the larger.
  const DecodingState far = State(w, -1.0f, -300.0f);
  PathBuilder far_path({&far});
  // a ≈ -301.39 and b ≈ -2.288 are about 299 apart, so the result is exactly -1 + b and EXPECT_EQ
  // can compare it; there is no extra score here.
  EXPECT_EQ(delegate.GetHmmScore(far_path.ngram(), nullptr, nullptr),
            -1.0f + (-2.0f + std::log(0.75f)));
}

TEST(NGramViterbiDecoderDelegateTest, NGramsArePaddedWithSentenceStarts) {
  FakeNGramModel lm(3, false);
  const uint32_t a = lm.AddWord("a");
  const uint32_t b = lm.AddWord("b");
  const uint32_t c = lm.AddWord("c");
  NGramViterbiDecoderDelegate delegate;
  delegate.SetNGramModelReader(&lm);
  const DecodingState sa = State(a, 0, 0), sb = State(b, 0, 0), sc = State(c, 0, 0);
  const uint32_t bos = FakeNGramModel::kSentenceStartId;
  struct Case {
    std::vector<const DecodingState*> states;
    std::vector<uint32_t> looked_up;
  };
  // With an order-3 model, one state is padded with two sentence starts, two states with one, and
  // four states keep only the newest three words.
  for (const Case& test : std::vector<Case>{{{&sa}, {bos, bos, a}},
                                            {{&sa, &sb}, {bos, a, b}},
                                            {{&sa, &sb, &sc, &sa}, {b, c, a}}}) {
    PathBuilder path(test.states);
    delegate.GetHmmScore(path.ngram(), nullptr, nullptr);
    ASSERT_FALSE(lm.lookups().empty());
    EXPECT_EQ(lm.lookups().back(), test.looked_up) << test.states.size() << " states";
  }
}

TEST(NGramViterbiDecoderDelegateTest, HistoriesAreLookedUpWhenAsked) {
  FakeNGramModel lm(2, true);
  const uint32_t w = lm.AddWord("w");
  lm.SetScore({FakeNGramModel::kSentenceStartId, w}, -1.25f);
  NGramViterbiDecoderDelegate delegate;
  delegate.ResetDecoderSetting(proto::DecoderSetting::INTERPOLATION, 10, 0.9999f);
  delegate.SetNGramModelReader(&lm);
  EXPECT_TRUE(delegate.IsHistorySupported());
  const DecodingState state = State(w, 0.0f, -50.0f);
  PathBuilder path({&state});
  uint64_t history = 0;
  // Passing a history pointer takes the history route: the lookup is start, w, and the new history
  // written back holds w alone.
  delegate.GetHmmScore(path.ngram(delegate.SentenceStartHistory()), &history, nullptr);
  EXPECT_EQ(lm.lookups().back(), (std::vector<uint32_t>{FakeNGramModel::kSentenceStartId, w}));
  uint32_t words[4];
  int count = 0;
  ASSERT_TRUE(lm.FindHistory(history, words, &count));
  EXPECT_EQ(std::vector<uint32_t>(words, words + count), std::vector<uint32_t>{w});
}

TEST(NGramViterbiDecoderDelegateTest, FallbackReplacesTheUnknownWordsShare) {
  FakeNGramModel lm(1, false);
  const uint32_t w = lm.AddWord("w");
  lm.SetScore({w}, -2.0f);
  // The known word scores -2 and the unknown word -9, so the quota becomes 9.
  lm.SetScore({FakeNGramModel::kUnkId}, -9.0f);
  NGramViterbiDecoderDelegate delegate;
  delegate.SetNGramModelReader(&lm);
  // Model before mode: here ResetDecoderSetting computes the quota.
  delegate.ResetDecoderSetting(proto::DecoderSetting::FALLBACK, 10, 0.5f);
  EXPECT_FLOAT_EQ(delegate.log_lm_weight(), 9.0f);
  EXPECT_FLOAT_EQ(delegate.log_one_minus_lm_weight(), 0.0f);

  const DecodingState known = State(w, -1.0f, -7.0f, 0.25f);
  PathBuilder known_path({&known});
  // Known word: the model's -2 stands and the word score -7 is left out, giving -1 - 2 + 0.25 =
  // -2.75.
  EXPECT_FLOAT_EQ(delegate.GetHmmScore(known_path.ngram(), nullptr, nullptr), -1.0f - 2.0f + 0.25f);
  const DecodingState unknown = State(FakeNGramModel::kUnkId, -1.0f, -7.0f, 0.25f);
  PathBuilder unknown_path({&unknown});
  // Unknown word: -9 + 9 cancels and the word score -7 enters, giving -1 - 7 + 0.25 = -7.75.
  EXPECT_FLOAT_EQ(delegate.GetHmmScore(unknown_path.ngram(), nullptr, nullptr),
                  -1.0f + (-9.0f + 9.0f - 7.0f) + 0.25f);

  // Setting the model after the mode computes the quota as well.
  NGramViterbiDecoderDelegate late;
  late.ResetDecoderSetting(proto::DecoderSetting::FALLBACK, 10, 0.5f);
  late.SetNGramModelReader(&lm);
  EXPECT_FLOAT_EQ(late.log_lm_weight(), 9.0f);
}

TEST(NGramViterbiDecoderDelegateTest, UnknownModeIsLoggedAndCombinesToZero) {
  FakeNGramModel lm(1, false);
  NGramViterbiDecoderDelegate delegate;
  delegate.SetNGramModelReader(&lm);
  testing_util::ScopedLogCollector log;
  // 5 is outside the enum; it is logged once here.
  delegate.ResetDecoderSetting(5, 10, 0.5f);
  const DecodingState state = State(0, -1.0f, -7.0f, 0.5f);
  PathBuilder path({&state});
  // Combined is 0, so -1 + 0 + 0.5 = -0.5, and the scoring call logs a second line.
  EXPECT_FLOAT_EQ(delegate.GetHmmScore(path.ngram(), nullptr, nullptr), -0.5f);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Unknown LM score combining mode: 5",
                          "Unknown LM score combining mode: 5"));
}

TEST(NGramViterbiDecoderDelegateTest, WithoutAModelScoresChannelAndWord) {
  NGramViterbiDecoderDelegate delegate;
  delegate.ResetDecoderSetting(proto::DecoderSetting::INTERPOLATION, 10, 0.5f);
  const DecodingState state = State(3, -1.0f, -7.0f, 100.0f);
  PathBuilder path({&state});
  // -1 - 7 = -8; without a model the extra 100 is left out.
  EXPECT_FLOAT_EQ(delegate.GetHmmScore(path.ngram(), nullptr, nullptr), -8.0f);
  EXPECT_EQ(delegate.GetNgramOrder(), 1);
  EXPECT_FALSE(delegate.IsHistorySupported());
  EXPECT_EQ(delegate.SentenceStartHistory(), 0u);
  EXPECT_TRUE(delegate.PrecheckNGram(path.ngram()));
}

TEST(NGramViterbiDecoderDelegateTest, BeamNarrowsWithTheVertex) {
  NGramViterbiDecoderDelegate delegate;
  delegate.ResetDecoderSetting(proto::DecoderSetting::INTERPOLATION, 100, 0.5f);
  std::vector<int> widths;
  for (int vertex : {0, 1, 2, 3, 6, 10}) widths.push_back(delegate.GetBeamWidth(vertex));
  // (0.6 / v + 0.1) × 100, truncated; vertices 0 and 1 keep the full width.
  EXPECT_THAT(widths, ElementsAre(100, 100, 40, 30, 20, 16));
  delegate.ResetDecoderSetting(proto::DecoderSetting::INTERPOLATION, 10, 0.5f);
  // 0.25 × 10 = 2.5 truncates to 2.
  EXPECT_EQ(delegate.GetBeamWidth(4), 2);
}

TEST(NGramViterbiDecoderDelegateTest, OnlyAutoCompletionsEndPaths) {
  // Here a decoder of type 4 makes a state final, type 2 does not, and neither does a state with
  // no decoder.
  TypedDecoder completion(static_cast<proto::CandidateStatus_Type>(4));
  TypedDecoder state_decoder(static_cast<proto::CandidateStatus_Type>(2));
  DecodingState completed, plain, orphan;
  completed.decoder = &completion;
  plain.decoder = &state_decoder;
  NGramViterbiDecoderDelegate delegate;
  EXPECT_TRUE(delegate.IsFinalState(&completed));
  EXPECT_FALSE(delegate.IsFinalState(&plain));
  EXPECT_FALSE(delegate.IsFinalState(&orphan));
}

TEST(NGramViterbiDecoderDelegateTest, ModelAnswersOrderAndHistories) {
  FakeNGramModel lm(3, true);
  NGramViterbiDecoderDelegate delegate;
  delegate.SetNGramModelReader(&lm);
  EXPECT_EQ(delegate.GetNgramOrder(), 3);
  EXPECT_EQ(delegate.SentenceStartHistory(), lm.SentenceStartHistory());
  // Dropping the model returns the order to 1.
  delegate.SetNGramModelReader(nullptr);
  EXPECT_EQ(delegate.GetNgramOrder(), 1);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

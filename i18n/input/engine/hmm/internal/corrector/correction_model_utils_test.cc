/*
 * Tests the shared helpers of the correction models, VertexMap, the model registry and the token
 * Viterbi delegate. Input edges come from a small factory with fixed scores. The language-model
 * tests use a fake model that records its lookups and returns preset n-gram scores.
 */
#include "i18n/input/engine/hmm/internal/corrector/correction_model_utils.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/corrector/correction_edge.h"
#include "i18n/input/engine/hmm/internal/corrector/correction_model_interface.h"
#include "i18n/input/engine/hmm/internal/corrector/token_state.h"
#include "i18n/input/engine/hmm/internal/corrector/token_viterbi_decoder_delegate.h"
#include "i18n/input/engine/lib/viterbi/viterbi_decoder.h"
#include "testing/fake_token_language_model.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using ::token_language_model_testing::FakeTokenLanguageModel;

// Both scores are -1 and the text is passed twice; by default the edge is confident NORMAL_INPUT,
// so only text and language decide IsValidInputEdge.
InputEdge Edge(const std::string& text, int language, int start, int end,
               InputType type = NORMAL_INPUT, bool confident = true) {
  return InputEdge(-1.0f, -1.0f, confident, type, text, text, /*category=*/-1, language,
                   static_cast<int16_t>(start), static_cast<int16_t>(end));
}

// Packing 3 with no second edge puts 3 in the low half and 0xFFFF in the high half, and decoding
// returns both.
TEST(CorrectionModelUtilsTest, EdgeIndexRoundTrips) {
  const uint32_t code =
      CorrectionModelUtils::EncodeEdgeIndex(3, CorrectionModelUtils::kInvalidEdgeIndex);
  EXPECT_EQ(code & 0xFFFF, 3u);
  EXPECT_EQ(code >> 16, 0xFFFFu);
  unsigned first = 0;
  unsigned second = 0;
  CorrectionModelUtils::DecodeEdgeIndex(code, &first, &second);
  EXPECT_EQ(first, 3u);
  EXPECT_EQ(second, 0xFFFFu);
  // Only the low 16 bits of either half survive; null outputs are skipped.
  EXPECT_EQ(CorrectionModelUtils::EncodeEdgeIndex(0x12345, 0x10007), 0x00072345u);
  // With a null first output only second is written: the high half 0x0007 gives 7.
  CorrectionModelUtils::DecodeEdgeIndex(0x00072345u, nullptr, &second);
  EXPECT_EQ(second, 7u);
}

// Each row is an edge, the asked language, an optional character list and the expected answer. The
// first five rows cover language matching, then come empty text, a non-normal input type and the
// character list.
TEST(CorrectionModelUtilsTest, ValidInputEdgeTable) {
  const std::vector<std::string> characters = {"a", "b", "c"};
  struct Case {
    InputEdge edge;
    int language;
    const std::vector<std::string>* characters;
    bool want;
  };
  const std::vector<Case> cases = {
      {Edge("a", 26, 0, 1), 9, nullptr, true},
      {Edge("a", 9, 0, 1), 9, nullptr, true},
      {Edge("a", 16, 0, 1), 9, nullptr, false},
      {Edge("a", 16, 0, 1), -1, nullptr, true},
      {Edge("a", 16, 0, 1), 26, nullptr, true},
      {Edge("", 9, 0, 1), 9, nullptr, false},
      {Edge("a", 9, 0, 1, SOURCE_TOKEN_INPUT), 9, nullptr, false},
      {Edge("b", 9, 0, 1), 9, &characters, true},
      {Edge("d", 9, 0, 1), 9, &characters, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(CorrectionModelUtils::IsValidInputEdge(cases[i].edge, cases[i].language,
                                                     cases[i].characters),
              cases[i].want)
        << "case " << i;
  }
}

// In-edges of vertex 1, in order: unconfident x, confident but empty, then confident y, so index 2
// is the first that passes; vertex 2 has only z at index 0.
TEST(CorrectionModelUtilsTest, FindConfidentInputIndex) {
  InputLattice lattice(8);
  lattice.AddEdge(Edge("x", 26, 0, 1, NORMAL_INPUT, /*confident=*/false));
  lattice.AddEdge(Edge("", 26, 0, 1));
  lattice.AddEdge(Edge("y", 26, 0, 1));
  lattice.AddEdge(Edge("z", 26, 1, 2));
  // 77 shows that a failed lookup leaves the index untouched.
  unsigned index = 77;
  EXPECT_FALSE(CorrectionModelUtils::FindConfidentInputIndex(lattice, 0, nullptr, &index));
  // Vertex 0 is refused outright; vertex 3 has no in-edges added, so the scan finds nothing.
  EXPECT_FALSE(CorrectionModelUtils::FindConfidentInputIndex(lattice, 3, nullptr, &index));
  EXPECT_EQ(index, 77u);
  ASSERT_TRUE(CorrectionModelUtils::FindConfidentInputIndex(lattice, 1, nullptr, &index));
  EXPECT_EQ(index, 2u);
  const std::vector<std::string> only_x = {"x"};
  // Only x is allowed, y is filtered out and x is not confident, so nothing matches.
  EXPECT_FALSE(CorrectionModelUtils::FindConfidentInputIndex(lattice, 1, &only_x, &index));
  // Asking language 9 still accepts z, because z carries language 26.
  ASSERT_TRUE(CorrectionModelUtils::FindConfidentInputIndex(lattice, 2, 9, nullptr, &index));
  EXPECT_EQ(index, 0u);
}

// Sorting b (2, 0), a (1, -5) and c (1, -1) gives c, a, b: start vertex decides first, so b's best
// score does not move it ahead.
TEST(CorrectionModelUtilsTest, StartVertexAndScoreComparator) {
  TokenEdge a;
  a.start_vertex = 1;
  a.score = -5.0f;
  TokenEdge b;
  b.start_vertex = 2;
  b.score = 0.0f;
  TokenEdge c;
  c.start_vertex = 1;
  c.score = -1.0f;
  std::vector<TokenEdge> edges = {b, a, c};
  std::sort(edges.begin(), edges.end(), CorrectionModelUtils::StartVertexAndScoreComparator);
  EXPECT_EQ(edges[0].score, -1.0f);
  EXPECT_EQ(edges[1].score, -5.0f);
  EXPECT_EQ(edges[2].start_vertex, 2);
  // A strict weak order must never put an element before itself.
  EXPECT_FALSE(CorrectionModelUtils::StartVertexAndScoreComparator(a, a));
}

// Setting index 1 truncates the four entries to two; setting index 4 then pads slots 2 and 3 with
// -1.
TEST(VertexMapTest, ResizeAndSetPadsWithUnmapped) {
  std::vector<int32_t> vector = {0, 1, 2, 3};
  VertexMap::ResizeAndSet(&vector, 1, 9);
  EXPECT_THAT(vector, ElementsAre(0, 9));
  VertexMap::ResizeAndSet(&vector, 4, 5);
  EXPECT_THAT(vector, ElementsAre(0, 9, -1, -1, 5));
}

// Input vertices 1, 3 and 4 map to correction vertices 1, 2 and 3, so input vertex 2 has no
// correction vertex.
TEST(VertexMapTest, ResetFromSourceVertexKeepsTheLastMappedVertexBelow) {
  VertexMap map;
  map.MapSourceToCorrection(1, 1);
  map.MapCorrectionToSource(1, 1);
  map.MapSourceToCorrection(3, 2);  // vertex 2 unmapped
  map.MapCorrectionToSource(2, 3);
  map.MapSourceToCorrection(4, 3);
  map.MapCorrectionToSource(3, 4);
  map.ResetFromSourceVertex(9);  // beyond: nothing
  EXPECT_EQ(map.source_to_correction().size(), 5u);
  // The walk from 2 skips the unmapped vertex down to 1, so both maps keep only entries up to
  // correction vertex 1.
  map.ResetFromSourceVertex(3);
  EXPECT_THAT(map.source_to_correction(), ElementsAre(0, 1));
  EXPECT_THAT(map.correction_to_source(), ElementsAre(0, 1));
  EXPECT_EQ(map.SourceToCorrection(3), -1);
  map.ResetFromSourceVertex(0);
  EXPECT_THAT(map.source_to_correction(), ElementsAre(0));
  EXPECT_THAT(map.correction_to_source(), ElementsAre(0));
}

// Each registered name must create a model from a default setting, and an unknown name must not be
// listed.
TEST(CorrectionModelRegistryTest, ModelsAreRegistered) {
  for (const char* name :
       {"KoreanCorrectionModel", "LatinCorrectionModel", "PinyinCorrectionModel"}) {
    ASSERT_TRUE(CorrectionModelRegisterer::Contains(name)) << name;
    std::unique_ptr<CorrectionModelInterface> model(CorrectionModelRegisterer::CreateByNameOrDie(
        name, proto::CorrectionModelSetting()));
    EXPECT_NE(model, nullptr) << name;
  }
  EXPECT_FALSE(CorrectionModelRegisterer::Contains("NoSuchCorrectionModel"));
}

// Without a language model the score is -100 and history is not touched. The order reported is 1,
// and the beam width is the 7 given at construction whatever is asked.
TEST(TokenViterbiDecoderDelegateTest, WithoutALanguageModel) {
  TokenViterbiDecoderDelegate delegate(7);
  TokenState state{3, -2.0f, 0, 1};
  lib::viterbi::Node<TokenState> root;
  lib::viterbi::Node<TokenState> node;
  node.state = &state;
  node.prev = &root;
  lib::viterbi::NGram<TokenState> ngram;
  ngram.order = 2;
  ngram.node = &node;
  uint64_t history = 5;
  EXPECT_EQ(delegate.GetHmmScore(ngram, &history, nullptr), -100.0f);
  EXPECT_EQ(history, 5u);
  EXPECT_EQ(delegate.GetNgramOrder(), 1);
  EXPECT_EQ(delegate.GetBeamWidth(123), 7);
  EXPECT_TRUE(delegate.PrecheckNGram(ngram));
  EXPECT_FALSE(delegate.IsHistorySupported());
  EXPECT_FALSE(delegate.IsFinalState(&state));
  EXPECT_EQ(delegate.SentenceStartHistory(), 0u);
}

// ni, hao and ma chain back to the root; the n-gram's node names its newest state.
TEST(TokenViterbiDecoderDelegateTest, ScoresTheNewestStateAfterTheOlderOnes) {
  FakeTokenLanguageModel lm({"ni", "hao", "ma"}, /*order=*/2);
  lm.SetScore({"ni", "hao"}, -0.5f);
  TokenViterbiDecoderDelegate delegate(4);
  delegate.language_model_ = &lm;
  EXPECT_EQ(delegate.GetNgramOrder(), 2);
  TokenState ni{1, -1.0f, 0, 1};
  TokenState hao{2, -2.0f, 1, 2};
  TokenState ma{3, -3.0f, 2, 3};
  lib::viterbi::Node<TokenState> root;
  lib::viterbi::Node<TokenState> first{&ni, &root};
  lib::viterbi::Node<TokenState> second{&hao, &first};
  lib::viterbi::Node<TokenState> third{&ma, &second};
  lib::viterbi::NGram<TokenState> ngram;
  ngram.order = 2;
  ngram.node = &second;
  // The expected -2.5 is hao's own -2 plus the -0.5 set for (ni, hao).
  EXPECT_FLOAT_EQ(delegate.GetHmmScore(ngram, nullptr, nullptr), -2.5f);
  ngram.node = &first;  // the root holds no state
  EXPECT_FLOAT_EQ(delegate.GetHmmScore(ngram, nullptr, nullptr), -11.0f);
  ngram.node = &third;  // only the last two states count
  delegate.GetHmmScore(ngram, nullptr, nullptr);
  // The newest lookup holds the ids of hao and ma only: at order 2, ni falls outside it.
  EXPECT_THAT(lm.lookups.back(), ElementsAre(2u, 3u));
}

// States are added vertex by vertex, and each vertex is closed with FinishAddState before the next
// one. The best of two paths must be the single state ab rather than a followed by b.
TEST(TokenViterbiDecoderDelegateTest, DrivesTheGenericDecoder) {
  FakeTokenLanguageModel lm({"a", "b", "ab"}, /*order=*/2);
  lm.SetScore({"ab"}, -1.0f);
  TokenViterbiDecoderDelegate delegate(4);
  delegate.language_model_ = &lm;
  lib::viterbi::ViterbiDecoder<TokenState> decoder;
  lib::viterbi::ViterbiDecoderOptions options;
  options.nbest = 2;
  decoder.Initialize(options, &delegate);
  TokenState a{1, 0.0f, 0, 1};
  TokenState b{2, 0.0f, 1, 2};
  TokenState ab{3, 0.0f, 0, 2};
  decoder.AddState(0, 1, &a);
  decoder.FinishAddState(1);
  decoder.AddState(1, 2, &b);
  decoder.AddState(0, 2, &ab);
  decoder.FinishAddState(2);
  std::vector<lib::viterbi::Path<TokenState>> paths;
  decoder.GetBestPaths(2, &paths);
  ASSERT_FALSE(paths.empty());
  ASSERT_EQ(paths[0].states.size(), 1u);
  EXPECT_EQ(paths[0].states[0], &ab);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

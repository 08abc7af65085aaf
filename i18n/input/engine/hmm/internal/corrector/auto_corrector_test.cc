/*
 * Tests the auto-corrector both directly and through the BFS token decoder. Each direct test
 * builds a small forward token dictionary, types letters into the fixture's input lattice and
 * calls FillCorrectionTokens vertex by vertex. It then checks what the corrector left behind: the
 * token edges, the correction lattice, the vertex map, the minimum edit distances and the stored
 * input paths. A test model registered under its own name produces an input path that names a
 * missing edge. The decoder tests check when ResetDecoderSetting yields a corrector, and that
 * decoding puts the corrected tokens after the ordinary ones at a vertex.
 */
#include "i18n/input/engine/hmm/internal/corrector/auto_corrector.h"

#include <memory>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_token_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/token_decoder_base.h"
#include "i18n/input/engine/hmm/internal/storage/forward_token_dictionary.h"
#include "testing/forward_token_dictionary_fixtures.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::forward_token_dictionary_testing::BuildForwardTokenDictionary;
using ::forward_token_dictionary_testing::ForwardRows;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The two letters the Korean setting may correct with; the tests type the first and look up keys
// built from both.
constexpr char kKiyeok[] = "\u3131";
constexpr char kLetterA[] = "\u314F";
// Every test token id carries this bit; TokenCodes masks ids down to their low 16 bits, so the
// expected codes read 1, 2, 3 and so on.
constexpr uint64_t kSourceToken = uint64_t{1} << 23;

// Uses the same metadata as the benchmark and the fuzzer; the caller must check the result for
// null before handing it to a corrector.
std::unique_ptr<ForwardTokenDictionary> Dictionary(const ForwardRows& rows) {
  proto::ForwardTokenDictionaryMetaData meta;
  meta.set_category(0);
  meta.set_language(26);
  return BuildForwardTokenDictionary(rows, meta);
}

// One correction costs -4, so a token reached through a single missing-character edge is expected
// to have a ranking score of exactly -4.
proto::CorrectionModelSetting KoreanCorrectorSetting() {
  proto::CorrectionModelSetting setting;
  setting.set_correction_penalty(-4.0f);
  setting.set_correction_chars(std::string(kKiyeok) + kLetterA);
  return setting;
}

// With replacement switched off, a Latin path can only use the other kinds of correction; each
// correction costs -2.
proto::CorrectionModelSetting LatinCorrectorSetting() {
  proto::CorrectionModelSetting setting;
  setting.set_correction_penalty(-2.0f);
  setting.set_correction_chars("ab");
  setting.set_enable_replacement_correction(false);
  return setting;
}

class AutoCorrectorTest : public ::testing::Test {
 protected:
  // The corrector borrows the fixture's input lattice, separators, path store and token lattice,
  // which outlive it because the fixture owns it through the returned pointer.
  std::unique_ptr<AutoCorrector> Make(const std::string& model,
                                      const proto::CorrectionModelSetting& setting,
                                      const ForwardTokenDictionary* dictionary,
                                      int max_edit_distance = 2, bool prefer_min = false) {
    return std::make_unique<AutoCorrector>(input_, separators_, dictionary, &paths_, &tokens_,
                                           model, setting, max_edit_distance, prefer_min);
  }

  // Each call adds one NORMAL_INPUT edge from `start` to `start + 1`, so typing at 0, 1, 2 in turn
  // builds vertices 1, 2, 3.
  void Type(const std::string& text, int start, float score = -1.0f) {
    input_.AddEdge(InputEdge(score, score, NORMAL_INPUT, text, static_cast<int16_t>(start),
                             static_cast<int16_t>(start + 1)));
  }

  // The pointers refer into the token lattice's in-edge list and are valid only until that lattice
  // changes; a vertex with no in-edges gives an empty vector.
  std::vector<const TokenEdge*> Tokens(int vertex) const {
    std::vector<const TokenEdge*> out;
    const auto* edges = tokens_.in_edges(static_cast<int16_t>(vertex));
    if (edges == nullptr) return out;
    for (size_t i = 0; i < edges->size(); ++i) out.push_back(&(*edges)[i]);
    return out;
  }

  // The mask drops both the kSourceToken bit and the correction-kind bits 32 to 36, leaving only
  // the code each test gave its token.
  std::vector<uint64_t> TokenCodes(int vertex) const {
    std::vector<uint64_t> codes;
    for (const TokenEdge* edge : Tokens(vertex)) codes.push_back(edge->value.id & 0xFFFF);
    return codes;
  }

  InputLattice input_{16};
  SeparatorManager separators_;
  ObjectSequenceBuckets<short> paths_;
  TokenLattice tokens_{16};
};

// With a maximum edit distance of 0, only correction vertex 0 from construction remains, and no
// token is added.
TEST_F(AutoCorrectorTest, ZeroMaxEditDistanceBuildsNoCorrectionVertex) {
  auto dictionary = Dictionary({{std::string(kKiyeok) + kLetterA, {{kSourceToken | 1}}}});
  ASSERT_NE(dictionary, nullptr);
  auto corrector = Make("KoreanCorrectionModel", KoreanCorrectorSetting(), dictionary.get(), 0);
  Type(kKiyeok, 0);
  corrector->FillCorrectionTokens(1);
  EXPECT_EQ(corrector->correction_lattice().size(), 1u);
  EXPECT_THAT(Tokens(1), IsEmpty());
}

// The key of the typed letter alone needs no correction, so the corrector skips it (ordinary
// tokens are the decoder's job). The two-letter key is reached with one missing-character edge:
// edit distance 1, from start vertex 0. The lattice size of 2 counts correction vertex 0 plus the
// one made for vertex 1.
TEST_F(AutoCorrectorTest, UncorrectedTokensArePrunedAndCorrectedOnesAdded) {
  auto dictionary =
      Dictionary({{kKiyeok, {{kSourceToken | 1}}}, {std::string(kKiyeok) + kLetterA, {{kSourceToken | 2}}}});
  ASSERT_NE(dictionary, nullptr);
  auto corrector = Make("KoreanCorrectionModel", KoreanCorrectorSetting(), dictionary.get());
  Type(kKiyeok, 0, -0.5f);
  corrector->FillCorrectionTokens(1);
  EXPECT_EQ(corrector->correction_lattice().size(), 2u);
  ASSERT_THAT(TokenCodes(1), ElementsAre(2u));
  const TokenEdge& edge = *Tokens(1)[0];
  EXPECT_TRUE(edge.corrected);
  EXPECT_FALSE(edge.confident);
  EXPECT_EQ(edge.edit_distance, 1);
  EXPECT_EQ(edge.start_vertex, 0);
  EXPECT_EQ(edge.ranking_score, -4.0f) << "the missing-character edge's score";
  // MISSING_CORRECTION (4, bit 2) is bit 33 of the id.
  EXPECT_EQ(edge.value.id >> 32, uint64_t{1} << 1);
  // The stored input path of the corrected token has one entry: edge index 0 of the single typed
  // edge.
  const short* path = paths_.GetObjects(1, edge.input_path_offset, edge.input_path_length);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(edge.input_path_length, 1u);
  EXPECT_EQ(path[0], 0);
}

TEST_F(AutoCorrectorTest, TokensWithTheSameStartAndStringGiveOneEdge) {
  // Two keys of one token: the missing-character path (-4) beats the replacement (-4.5).
  auto dictionary =
      Dictionary({{std::string(kKiyeok) + kLetterA, {{kSourceToken | 7}}}, {kLetterA, {{kSourceToken | 7}}}});
  ASSERT_NE(dictionary, nullptr);
  auto corrector = Make("KoreanCorrectionModel", KoreanCorrectorSetting(), dictionary.get());
  Type(kKiyeok, 0, -0.5f);
  corrector->FillCorrectionTokens(1);
  // Both keys map to code 7 from start 0, so only one edge survives, and it keeps the better of
  // the two scores.
  ASSERT_THAT(TokenCodes(1), ElementsAre(7u));
  EXPECT_EQ(Tokens(1)[0]->ranking_score, -4.0f);
  // REPLACEMENT_CORRECTION would have set bit 35.
  EXPECT_EQ(Tokens(1)[0]->value.id >> 32, uint64_t{1} << 1);
}

// A hand-added exact token at vertex 1 has edit distance 0. With prefer_min_edit_distance, vertex
// 1's minimum becomes 0, so the corrected token of distance 1 is dropped and the distances read
// {0, 0}.
TEST_F(AutoCorrectorTest, PreferMinEditDistanceSkipsCorrectionsBehindAnExactToken) {
  auto dictionary = Dictionary({{std::string(kKiyeok) + kLetterA, {{kSourceToken | 2}}}});
  ASSERT_NE(dictionary, nullptr);
  auto corrector = Make("KoreanCorrectionModel", KoreanCorrectorSetting(), dictionary.get(), 2,
                        /*prefer_min=*/true);
  Type(kKiyeok, 0);
  TokenValue exact;
  exact.id = kSourceToken | 1;
  tokens_.AddEdge(TokenEdge(exact, exact, true, -0.5f, -0.5f, 0, 1, 0, 1));
  corrector->FillCorrectionTokens(1);
  EXPECT_THAT(TokenCodes(1), ElementsAre(1u));
  EXPECT_THAT(corrector->min_edit_distances(), ElementsAre(0, 0));
}

// With no exact token at vertex 1, the least distance there is the corrected token's 1, so that
// token stays and the distances read {0, 1}.
TEST_F(AutoCorrectorTest, PreferMinEditDistanceKeepsTheLeastDistance) {
  auto dictionary = Dictionary({{std::string(kKiyeok) + kLetterA, {{kSourceToken | 2}}}});
  ASSERT_NE(dictionary, nullptr);
  auto corrector = Make("KoreanCorrectionModel", KoreanCorrectorSetting(), dictionary.get(), 2,
                        /*prefer_min=*/true);
  Type(kKiyeok, 0);
  corrector->FillCorrectionTokens(1);
  EXPECT_THAT(TokenCodes(1), ElementsAre(2u));
  EXPECT_THAT(corrector->min_edit_distances(), ElementsAre(0, 1));
}

// Typing "x" then "y" reaches the key "yx" by swapping the two letters. The token spans vertices 0
// to 2, and its input path has one entry per typed edge, each 0 because every vertex has a single
// in-edge.
TEST_F(AutoCorrectorTest, SwappedLettersCarryTheirCorrectionBits) {
  auto dictionary = Dictionary({{"yx", {{kSourceToken | 3}}}});
  ASSERT_NE(dictionary, nullptr);
  auto corrector = Make("LatinCorrectionModel", LatinCorrectorSetting(), dictionary.get());
  Type("x", 0);
  Type("y", 1);
  corrector->FillCorrectionTokens(1);
  corrector->FillCorrectionTokens(2);
  ASSERT_THAT(TokenCodes(2), ElementsAre(3u));
  const TokenEdge& edge = *Tokens(2)[0];
  // MISORDER_CORRECTION (2, bit 1) is bit 32 of the id.
  EXPECT_EQ(edge.value.id >> 32, 1u);
  EXPECT_EQ(edge.start_vertex, 0);
  const short* path = paths_.GetObjects(2, edge.input_path_offset, edge.input_path_length);
  ASSERT_NE(path, nullptr);
  ASSERT_EQ(edge.input_path_length, 2u);
  EXPECT_EQ(path[0], 0);
  EXPECT_EQ(path[1], 0);
}

// A separator at 1 makes vertex 1 the root for tokens ending at 2, so the swap edge spanning 0 to
// 2 is not fed and no token appears. Without the separator, the root is 0 and the one swapped
// token is added.
TEST_F(AutoCorrectorTest, EdgesSpanningTheRootAreNotFed) {
  for (const bool separator : {false, true}) {
    SCOPED_TRACE(separator ? "separator at 1" : "no separator");
    InputLattice input(16);
    SeparatorManager separators;
    ObjectSequenceBuckets<short> paths;
    TokenLattice tokens(16);
    input.AddEdge(InputEdge(-1.0f, -1.0f, NORMAL_INPUT, "x", 0, 1));
    input.AddEdge(InputEdge(-1.0f, -1.0f, NORMAL_INPUT, "y", 1, 2));
    if (separator) separators.set_separator_at(1, SeparatorManager::TOKEN_SEPARATOR);
    auto dictionary = Dictionary({{"yx", {{kSourceToken | 3}}}});
    ASSERT_NE(dictionary, nullptr);
    AutoCorrector corrector(input, separators, dictionary.get(), &paths, &tokens,
                            "LatinCorrectionModel", LatinCorrectorSetting(), 2, false);
    corrector.FillCorrectionTokens(1);
    corrector.FillCorrectionTokens(2);
    const auto* edges = tokens.in_edges(2);
    EXPECT_EQ(edges != nullptr && edges->size() == 1, !separator);
  }
}

// After three vertices, there is one correction vertex per input vertex plus vertex 0, and they
// map one to one. ResetFrom(2) keeps correction vertices 0 and 1 with their distances.
// ResetFrom(0) keeps only vertex 0.
TEST_F(AutoCorrectorTest, DeletingDropsCorrectionVerticesAndDistances) {
  auto dictionary = Dictionary({{"zz", {{kSourceToken | 3}}}});
  ASSERT_NE(dictionary, nullptr);
  auto corrector =
      Make("LatinCorrectionModel", LatinCorrectorSetting(), dictionary.get(), 2, /*prefer_min=*/true);
  Type("x", 0);
  Type("y", 1);
  Type("z", 2);
  for (int v = 1; v <= 3; ++v) corrector->FillCorrectionTokens(v);
  EXPECT_EQ(corrector->correction_lattice().size(), 4u);
  EXPECT_EQ(corrector->min_edit_distances().size(), 4u);
  EXPECT_THAT(corrector->vertex_map().correction_to_source(), ElementsAre(0, 1, 2, 3));
  corrector->ResetFrom(2);
  EXPECT_EQ(corrector->correction_lattice().size(), 2u);
  EXPECT_EQ(corrector->min_edit_distances().size(), 2u);
  EXPECT_THAT(corrector->vertex_map().source_to_correction(), ElementsAre(0, 1));
  corrector->ResetFrom(0);
  EXPECT_EQ(corrector->correction_lattice().size(), 1u);
  EXPECT_EQ(corrector->min_edit_distances().size(), 1u);
}

// Deleting vertex 2 and retyping "z" from 1 rebuilds correction vertex 2 rather than adding a
// fourth one (size 3), so the new key "az" replaces "ay".
TEST_F(AutoCorrectorTest, DecodingAgainAfterDeletionRebuildsTheVertex) {
  auto dictionary = Dictionary({{"ay", {{kSourceToken | 4}}}, {"az", {{kSourceToken | 5}}}});
  ASSERT_NE(dictionary, nullptr);
  auto corrector = Make("LatinCorrectionModel", LatinCorrectorSetting(), dictionary.get());
  Type("x", 0);
  Type("y", 1);
  corrector->FillCorrectionTokens(1);
  corrector->FillCorrectionTokens(2);
  EXPECT_THAT(TokenCodes(2), ElementsAre(4u));
  input_.ResetFrom(2);
  tokens_.ResetFrom(2);
  corrector->ResetFrom(2);
  Type("z", 1);
  corrector->FillCorrectionTokens(2);
  EXPECT_THAT(TokenCodes(2), ElementsAre(5u));
  EXPECT_EQ(corrector->correction_lattice().size(), 3u);
}

// A weight of -2 equals -max_edit_distance and is kept; -2.5 lies below it and is pruned.
TEST_F(AutoCorrectorTest, PrunesPathsBeyondTheEditLimit) {
  auto dictionary = Dictionary({});
  auto corrector = Make("LatinCorrectionModel", LatinCorrectorSetting(), dictionary.get(), 2);
  EXPECT_FALSE(corrector->CanPrune(0, 1, -2.0f));
  EXPECT_TRUE(corrector->CanPrune(0, 1, -2.5f));
}

// An unregistered name leaves the corrector with no model, no correction vertex beyond 0, and
// exactly one ERROR line that names the model.
TEST_F(AutoCorrectorTest, UnknownModelGivesNoCorrectionAndOneError) {
  auto dictionary = Dictionary({{std::string(kKiyeok) + kLetterA, {{kSourceToken | 2}}}});
  testing_util::ScopedLogCollector log;
  auto corrector = Make("NoSuchModel", KoreanCorrectorSetting(), dictionary.get());
  EXPECT_EQ(corrector->correction_model(), nullptr);
  Type(kKiyeok, 0);
  corrector->FillCorrectionTokens(1);
  EXPECT_EQ(corrector->correction_lattice().size(), 1u);
  const std::vector<std::string> errors = log.texts(absl::LogSeverity::kError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("NoSuchModel"));
}

// A model whose one edge, "ab" over the typed letter, claims an input edge that does not exist
// unless the setting's penalty is 0.
class StrayPathModel : public CorrectionModelInterface {
 public:
  // Any nonzero correction penalty makes the model claim a missing edge.
  explicit StrayPathModel(const proto::CorrectionModelSetting& setting)
      : stray_(setting.correction_penalty() != 0.0f) {}
  // Appends a new correction vertex and a single "ab" edge into it from the correction vertex of v
  // - 1, marked as a missing-character correction.
  void CorrectInputVertex(const InputLattice&, const SeparatorManager&, const VertexMap& map,
                          int v, CorrectionLattice* lattice) override {
    lattice->emplace_back();
    lattice->back().emplace_back(static_cast<int16_t>(map.SourceToCorrection(v - 1)),
                                 static_cast<int16_t>(lattice->size() - 1), -1.0f, v, 0,
                                 NORMAL_INPUT, 26, -1, "ab", 1.0f, true, MISSING_CORRECTION);
  }
  // When stray, the path names edge 9 at the edge's input vertex; the test types only one edge
  // there, so that index does not exist. Otherwise the path names the real edge 0.
  bool GetReversedOriginalInputPath(const InputLattice&, const SeparatorManager&,
                                    const CorrectionEdge& edge,
                                    std::vector<lib::lattice::EdgeStub>* path) const override {
    path->push_back({edge.input_vertex, stray_ ? 9 : 0});
    return true;
  }

 private:
  bool stray_;
};

// Registers the model under the name the test passes to AutoCorrector, so the corrector's lookup
// by name creates it.
const auto kStrayPathModelRegistration =
    util_registration::internal::RegisterStatically<CorrectionModelRegisterer>(
        "StrayPathTestModel", "i18n/input/engine/hmm/internal/corrector/auto_corrector_test",
        util_registration::ClassRegisterer<
            CorrectionModelInterface,
            const proto::CorrectionModelSetting&>::Create<StrayPathModel>);

TEST_F(AutoCorrectorTest, InputPathNamingAMissingEdgeSkipsTheToken) {
  // Two tokens share the one path: neither may take a path summary that failed.
  auto dictionary = Dictionary({{"ab", {{kSourceToken | 1, 0}, {kSourceToken | 2, 1}}}});
  ASSERT_NE(dictionary, nullptr);
  for (const bool stray : {false, true}) {
    SCOPED_TRACE(stray ? "stray path" : "sound path");
    proto::CorrectionModelSetting setting;
    setting.set_correction_penalty(stray ? -1.0f : 0.0f);
    InputLattice input(16);
    ObjectSequenceBuckets<short> paths;
    TokenLattice tokens(16);
    input.AddEdge(InputEdge(-1.0f, -1.0f, NORMAL_INPUT, "a", 0, 1));
    AutoCorrector corrector(input, separators_, dictionary.get(), &paths, &tokens,
                            "StrayPathTestModel", setting, 2, false);
    corrector.FillCorrectionTokens(1);
    const auto* edges = tokens.in_edges(1);
    // The sound path gives both tokens of "ab". The stray path must give neither, not even the
    // second one, which reuses the first token's path.
    EXPECT_EQ(edges == nullptr ? 0u : edges->size(), stray ? 0u : 2u);
  }
}

// ---------------------------------------------------------------------------------------------
// The token decoders' seam.

proto::DecoderSetting CorrectingSetting(const std::string& model, bool with_model_setting) {
  // With `with_model_setting` false, the correction model setting stays unset; the next test shows
  // that the decoder then builds no corrector.
  proto::DecoderSetting setting;
  setting.set_max_token_lattice_in_edges(8);
  proto::CorrectorSetting* corrector = setting.mutable_corrector_setting();
  corrector->set_correction_model_name(model);
  corrector->set_correction_beam(2);
  if (with_model_setting) *corrector->mutable_correction_model_setting() = KoreanCorrectorSetting();
  return setting;
}

class TokenDecoderCorrectionTest : public AutoCorrectorTest {
 protected:
  std::unique_ptr<TokenDecoderBase> MakeDecoder() {
    return std::unique_ptr<TokenDecoderBase>(TokenDecoderBaseRegisterer::CreateByNameOrDie(
        "BFSTokenDecoder", input_, separators_, nullptr, nullptr, proto::TokenDecoderSetting()));
  }
};

// A corrector exists only when both a model name and a model setting are present; dropping either
// one removes it.
TEST_F(TokenDecoderCorrectionTest, CorrectorNeedsModelNameAndModelSetting) {
  auto decoder = MakeDecoder();
  decoder->ResetDecoderSetting(CorrectingSetting("KoreanCorrectionModel", true));
  EXPECT_NE(decoder->corrector(), nullptr);
  decoder->ResetDecoderSetting(CorrectingSetting("KoreanCorrectionModel", false));
  EXPECT_EQ(decoder->corrector(), nullptr);
  proto::DecoderSetting no_name = CorrectingSetting("", true);
  no_name.mutable_corrector_setting()->clear_correction_model_name();
  decoder->ResetDecoderSetting(no_name);
  EXPECT_EQ(decoder->corrector(), nullptr);
}

// Through the decoder, an unregistered model name also gives no corrector and logs exactly one
// ERROR naming it.
TEST_F(TokenDecoderCorrectionTest, UnregisteredModelNameGivesNoCorrectorAndOneError) {
  auto decoder = MakeDecoder();
  testing_util::ScopedLogCollector log;
  decoder->ResetDecoderSetting(CorrectingSetting("NoSuchModel", true));
  EXPECT_EQ(decoder->corrector(), nullptr);
  const std::vector<std::string> errors = log.texts(absl::LogSeverity::kError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("NoSuchModel"));
}

// The dictionary serves as both the token dictionary and the forward-order one. Decoding yields
// the uncorrected single-letter token first, then the corrected two-letter token.
TEST_F(TokenDecoderCorrectionTest, BFSDecoderAddsCorrectedTokens) {
  auto dictionary =
      Dictionary({{kKiyeok, {{kSourceToken | 1}}}, {std::string(kKiyeok) + kLetterA, {{kSourceToken | 2}}}});
  ASSERT_NE(dictionary, nullptr);
  auto decoder = MakeDecoder();
  decoder->ResetDecoderSetting(CorrectingSetting("KoreanCorrectionModel", true));
  decoder->SetTokenDictionary(dictionary.get());
  decoder->SetForwardOrderTokenDictionary(dictionary.get());
  Type(kKiyeok, 0);
  decoder->DecodeFrom(0);
  std::vector<uint64_t> codes;
  std::vector<bool> corrected;
  const auto* edges = decoder->lattice().in_edges(1);
  ASSERT_NE(edges, nullptr);
  for (size_t i = 0; i < edges->size(); ++i) {
    codes.push_back((*edges)[i].value.id & 0xFFFF);
    corrected.push_back((*edges)[i].corrected);
  }
  EXPECT_THAT(codes, ElementsAre(1u, 2u));
  EXPECT_THAT(corrected, ElementsAre(false, true));
  // The corrected token's input path reads through the decoder.
  std::vector<std::string> texts;
  // The decoder's iterator reads the corrected edge's stored input path back to the one letter
  // that was typed.
  for (InputPathIterator it = decoder->GetIterator((*edges)[1]); !it.Done(); it.Next()) {
    texts.push_back(it.edge().input);
  }
  EXPECT_THAT(texts, ElementsAre(kKiyeok));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

/*
 * Tests TokenDecoderBase through a subclass that opens up its protected helpers and finds no
 * tokens itself, so each test places hand-built token edges or unknown tokens into the lattice
 * directly. The fixture builds every decoder over one shared input lattice, separator manager and
 * pair of best-path recorders, so a test can fill the input lattice, decode, and then read back
 * both the recorders and the edges kept at a vertex. The checks cover per-vertex pruning, recorder
 * feeding, unknown tokens, filter choice from the settings, resetting, compaction, saved input
 * paths and debug logging. The expansion fixture enrolls an in-memory token expander through the
 * data and setting managers before any decoder uses it.
 */
#include "i18n/input/engine/hmm/internal/decoder/token_decoder_base.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/globals.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/in_memory_token_expander.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_manager.h"
#include "testing/fake_token_dictionary.h"
#include "testing/scoped_log_collector.h"
#include "testing/token_expander_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// kInitialBit marks the expander's source and target ids; kDroppedBit marks the one target that
// the expansion test expects never to reach the output.
constexpr uint64_t kInitialBit = uint64_t{1} << 21;
constexpr uint64_t kDroppedBit = uint64_t{1} << 25;
// Unknown tokens added by AddUnknownTokenToLattice carry this as both score and ranking score.
constexpr float kLowest = std::numeric_limits<float>::lowest();

// The base with its helpers opened up; it finds no tokens of its own.
class BareTokenDecoder : public TokenDecoderBase {
 public:
  using TokenDecoderBase::TokenDecoderBase;
  using TokenDecoderBase::AddTokenEdgeToLattice;
  using TokenDecoderBase::AddUnknownTokenToLattice;
  using TokenDecoderBase::ExpandTokenEdgeToVector;
  using TokenDecoderBase::FilterAndAddTokenEdges;
  using TokenDecoderBase::SaveInputPath;

  // Only clears the lattice from `vertex` on and returns it unchanged, so the lattice holds
  // nothing but what a test adds.
  int DecodeFrom(int vertex) override {
    ResetFrom(vertex);
    return vertex;
  }
  // Stores the pointer in the base's field; the debug dump shows "<N/A>" until it is set and the
  // token's key once it is.
  void SetTokenDictionary(const TokenDictionaryInterface* dictionary) override {
    token_dictionary_ = dictionary;
  }
  void SetTokenSelectionManager(const TokenSelectionManager* /*manager*/) override {}
};

TokenValue Value(uint64_t id, int16_t language = 26) {
  TokenValue value;
  value.id = id;
  value.language = language;
  return value;
}

// The helper takes the ranking score before the score, while the TokenEdge constructor takes them
// the other way round; value and original value share the id.
TokenEdge Edge(uint64_t id, float ranking_score, float score, int16_t start, int16_t end,
               bool confident = true) {
  return TokenEdge(Value(id), Value(id), confident, score, ranking_score, 0, 0, start, end);
}

// Sets only the per-vertex in-edge limit, which becomes the lattice's max_in_edge_num.
proto::DecoderSetting EdgesPerVertex(int n) {
  proto::DecoderSetting setting;
  setting.set_max_token_lattice_in_edges(n);
  return setting;
}

class TokenDecoderBaseTest : public ::testing::Test {
 protected:
  // The setting is applied before returning because it sets the lattice's width and chooses the
  // filters.
  std::unique_ptr<BareTokenDecoder> MakeDecoder(const proto::DecoderSetting& setting,
                                                const proto::TokenDecoderSetting& token_setting =
                                                    proto::TokenDecoderSetting()) {
    auto decoder = std::make_unique<BareTokenDecoder>(input_, separators_, &best_, &scores_,
                                                      token_setting);
    decoder->ResetDecoderSetting(setting);
    return decoder;
  }

  // The (ranking score, score, id) of the visible edges ending at `vertex`, in storage order.
  std::vector<std::vector<float>> Visible(const TokenDecoderBase& decoder, int vertex) {
    std::vector<std::vector<float>> out;
    // A vertex that never received an edge yields nullptr, which gives an empty result here.
    const auto* edges = decoder.lattice().in_edges(static_cast<int16_t>(vertex));
    if (edges == nullptr) return out;
    for (size_t i = 0; i < edges->size(); ++i) {
      const TokenEdge& e = (*edges)[i];
      // The id is stored as a float so that one row holds all three; the small ids used here
      // convert exactly.
      out.push_back({e.ranking_score, e.score, static_cast<float>(e.value.id)});
    }
    return out;
  }

  InputLattice input_{16};
  SeparatorManager separators_;
  // best_ is fed ranking scores, while scores_ is fed token scores only when
  // state_arbiter_float_option is set.
  LatticeBestPathToEndRecorder best_{16};
  LatticeBestPathToEndRecorder scores_{16};
};

// With room for three, the edges with rankings 1, 4 and 3 fill the vertex and ranking 2 then
// displaces ranking 1. The rows are matched unordered because storage order is not part of the
// rule.
TEST_F(TokenDecoderBaseTest, KeepsTheBestNEdgesPerVertexAndDisplacesOnlyStrictlyWorse) {
  auto decoder = MakeDecoder(EdgesPerVertex(3));
  for (float ranking : {1.0f, 4.0f, 3.0f, 2.0f}) {
    // The id equals the ranking, so the third field of each row names the edge.
    decoder->AddTokenEdgeToLattice(Edge(static_cast<uint64_t>(ranking), ranking, 0.0f, 0, 2));
  }
  EXPECT_THAT(Visible(*decoder, 2),
              UnorderedElementsAre(ElementsAre(4.0f, 0.0f, 4.0f), ElementsAre(3.0f, 0.0f, 3.0f),
                                   ElementsAre(2.0f, 0.0f, 2.0f)));

  // Same ranking score, greater score: displaces the kept ranking-2 edge.
  decoder->AddTokenEdgeToLattice(Edge(20, 2.0f, 1.0f, 0, 2));
  EXPECT_THAT(Visible(*decoder, 2),
              UnorderedElementsAre(ElementsAre(4.0f, 0.0f, 4.0f), ElementsAre(3.0f, 0.0f, 3.0f),
                                   ElementsAre(2.0f, 1.0f, 20.0f)));
  // Equal in both: the kept edge stays.
  decoder->AddTokenEdgeToLattice(Edge(21, 2.0f, 1.0f, 0, 2));
  EXPECT_THAT(Visible(*decoder, 2),
              UnorderedElementsAre(ElementsAre(4.0f, 0.0f, 4.0f), ElementsAre(3.0f, 0.0f, 3.0f),
                                   ElementsAre(2.0f, 1.0f, 20.0f)));
}

// With room for one edge per vertex, edge 3 loses to edge 2 at vertex 2, yet both recorders still
// take it into account: scores_ picks edge 3's direct -3 over the -14 through vertex 1.
TEST_F(TokenDecoderBaseTest, RecordersSeeEveryEdgeEvenWhenTheLatticeDropsIt) {
  proto::DecoderSetting setting = EdgesPerVertex(1);
  setting.set_state_arbiter_float_option(0.5f);  // record token scores too
  auto decoder = MakeDecoder(setting);
  decoder->AddTokenEdgeToLattice(Edge(1, -1.0f, -7.0f, 0, 1));
  decoder->AddTokenEdgeToLattice(Edge(2, -1.0f, -7.0f, 1, 2));  // kept at 2
  decoder->AddTokenEdgeToLattice(Edge(3, -5.0f, -3.0f, 0, 2));  // worse: not kept at 2
  ASSERT_EQ(Visible(*decoder, 2).size(), 1u);
  EXPECT_EQ(Visible(*decoder, 2)[0][2], 2.0f);
  // Ranking scores: 0 -> 2 directly (-5) loses to 0 -> 1 -> 2 (-2); scores: -3 beats -14.
  EXPECT_FLOAT_EQ(best_.GetBestScoreToEnd(0), -2.0f);
  EXPECT_FLOAT_EQ(scores_.GetBestScoreToEnd(0), -3.0f);

  // Without a score-pruning margin the token-score recorder is not fed.
  LatticeBestPathToEndRecorder unused(16);
  // No ranking recorder and a default margin: the lattice still grows to vertices 0 and 1 while
  // `unused` stays at vertex 0.
  BareTokenDecoder quiet(input_, separators_, nullptr, &unused, proto::TokenDecoderSetting());
  quiet.ResetDecoderSetting(EdgesPerVertex(3));
  quiet.AddTokenEdgeToLattice(Edge(1, -1.0f, -1.0f, 0, 1));
  EXPECT_EQ(unused.last_vertex(), 0);
  EXPECT_EQ(quiet.lattice().vertex_count(), 2);
}

TEST_F(TokenDecoderBaseTest, UnknownTokenComesFromTheFirstConfidentInEdge) {
  // Neither of the first two edges is confident; the accented edge passes category 3 and language
  // 35, and the last edge uses the short constructor.
  input_.AddEdge(InputEdge(0.0f, 0.0f, /*confident=*/false, NORMAL_INPUT, "x", "x", 0, 1));
  input_.AddEdge(InputEdge(-1.0f, -1.0f, /*confident=*/false, NORMAL_INPUT, "b", "b", 1, 2));
  input_.AddEdge(InputEdge(-2.0f, -2.0f, true, NORMAL_INPUT, "\xC3\xA9", "\xC3\xA9", 3, 35, 1, 2));
  input_.AddEdge(InputEdge(-2.0f, -2.0f, NORMAL_INPUT, "", 2, 3));
  auto decoder = MakeDecoder(EdgesPerVertex(4));

  // Vertex 1's only in-edge, "x", is not confident, so nothing is added.
  decoder->AddUnknownTokenToLattice(1);
  EXPECT_EQ(decoder->lattice().in_edges(1), nullptr) << "no confident in-edge at vertex 1";

  // "b" is not confident and is passed over; the accented edge after it is taken.
  decoder->AddUnknownTokenToLattice(2);
  ASSERT_EQ(Visible(*decoder, 2).size(), 1u);
  const TokenEdge& accented = *decoder->lattice().in_edge_at(2, 0);
  // The id is built from the edge's text, and the value takes the input edge's language and its
  // start vertex.
  EXPECT_EQ(accented.value.id, 0xE9u | 0xF4000000u);
  EXPECT_EQ(accented.original_value.id, accented.value.id);
  EXPECT_EQ(accented.value.encoded_string, "\xC3\xA9");
  EXPECT_EQ(accented.value.language, 35);
  EXPECT_TRUE(accented.confident);
  EXPECT_EQ(accented.score, kLowest);
  EXPECT_EQ(accented.ranking_score, kLowest);
  EXPECT_EQ(accented.start_vertex, 1);
  // The stored input path is the single input edge that produced the token.
  InputPathIterator it = decoder->GetIterator(accented);
  ASSERT_FALSE(it.Done());
  EXPECT_EQ(it.edge().input, "\xC3\xA9");
  it.Next();
  EXPECT_TRUE(it.Done());

  // An empty text still gives an unknown token, with its own fixed low part.
  decoder->AddUnknownTokenToLattice(3);
  const TokenEdge& empty = *decoder->lattice().in_edge_at(3, 0);
  EXPECT_EQ(empty.value.id, 0xF8FFu | 0xF4000000u);
  // Both ids carry the same high bits, which the loop checks one by one.
  for (uint64_t id : {accented.value.id, empty.value.id}) {
    EXPECT_TRUE(id & (uint64_t{1} << 26));
    EXPECT_TRUE(id & (uint64_t{1} << 28));
    EXPECT_EQ(id >> 29, 7u);
  }
}

TEST_F(TokenDecoderBaseTest, UnknownTokenBypassesTheFilters) {
  input_.AddEdge(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "a", 0, 1));
  input_.AddEdge(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "b", 1, 2));
  proto::TokenDecoderSetting token_setting;
  token_setting.set_enable_least_unknown_filter(true);
  // The least-unknown filter comes from the token decoder setting, not the decoder setting.
  auto decoder = MakeDecoder(EdgesPerVertex(4), token_setting);
  // An unknown edge 1 -> 2 of one unit is worse at 2 than the known edge 0 -> 2.
  TokenEdge known = Edge(7, 0.0f, 0.0f, 0, 2);
  TokenEdge unknown = Edge(token_utils::UnknownTokenId('b'), 0.0f, 0.0f, 1, 2);
  // Set by hand so that the filter sees an unknown edge spanning one input unit.
  unknown.input_path_length = 1;
  decoder->FilterAndAddTokenEdges({known, unknown});
  ASSERT_EQ(Visible(*decoder, 2).size(), 1u) << "the filter drops the unknown edge";

  // The same vertex gains an unknown token this way even with the filter on, so it now holds two
  // edges.
  decoder->AddUnknownTokenToLattice(2);
  EXPECT_EQ(Visible(*decoder, 2).size(), 2u);
}

// The least-initial filter comes from field 18 or from the legacy pruning level, but never from
// the moderate or high levels alone; the least-unknown filter comes from the token setting. When
// both are present, the initial filter comes first.
TEST_F(TokenDecoderBaseTest, SettingChoosesTheFilters) {
  struct Case {
    bool least_initial;
    proto::DecoderSetting::PinyinInitialOptimizationLevel level;
    bool least_unknown;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {false, proto::DecoderSetting::MODERATE_OPTIMIZATION, false, {}},
      {false, proto::DecoderSetting::LEGACY_LEAST_INITIAL_PRUNING, false, {"initial"}},
      {true, proto::DecoderSetting::NONE, false, {"initial"}},
      {false, proto::DecoderSetting::NONE, true, {"unknown"}},
      {true, proto::DecoderSetting::HIGH_OPTIMIZATION, true, {"initial", "unknown"}},
  };
  for (const Case& c : cases) {
    proto::DecoderSetting setting;
    setting.set_enable_least_initial_filter(c.least_initial);
    setting.set_pinyin_initial_optimization_level(c.level);
    proto::TokenDecoderSetting token_setting;
    token_setting.set_enable_least_unknown_filter(c.least_unknown);
    auto decoder = MakeDecoder(setting, token_setting);
    std::vector<std::string> got;
    // Filters of other types are skipped, so `want` lists only these two, in filter order.
    for (size_t i = 0; i < decoder->filter_count(); ++i) {
      if (dynamic_cast<const LeastInitialFilter*>(decoder->filter(i)) != nullptr) {
        got.push_back("initial");
      } else if (dynamic_cast<const LeastUnknownFilter*>(decoder->filter(i)) != nullptr) {
        got.push_back("unknown");
      }
    }
    EXPECT_EQ(got, c.want) << "field 18 " << c.least_initial << ", field 74 " << c.level;
  }
}

// Resetting the setting drops every vertex and takes the new width.
TEST_F(TokenDecoderBaseTest, ResetDecoderSettingForgetsTheLattice) {
  auto decoder = MakeDecoder(EdgesPerVertex(3));
  decoder->AddTokenEdgeToLattice(Edge(1, 0.0f, 0.0f, 0, 1));
  decoder->ResetDecoderSetting(EdgesPerVertex(2));
  EXPECT_EQ(decoder->lattice().vertex_count(), 0);
  EXPECT_EQ(decoder->lattice().max_in_edge_num(), 2u);
}

// The lattice has vertices 0 to 3. A range ending at 2 is refused and leaves it untouched; the
// range 0 to 3 drops vertex 1, whose edge continues nowhere, and keeps vertex 2 on the path 0 -> 2
// -> 3.
TEST_F(TokenDecoderBaseTest, CompactOnlyOverARangeEndingAtTheLastVertex) {
  auto decoder = MakeDecoder(EdgesPerVertex(3));
  decoder->AddTokenEdgeToLattice(Edge(1, 0.0f, 0.0f, 0, 1));
  decoder->AddTokenEdgeToLattice(Edge(2, 0.0f, 0.0f, 0, 2));  // vertex 1 leads nowhere
  decoder->AddTokenEdgeToLattice(Edge(3, 0.0f, 0.0f, 2, 3));
  EXPECT_FALSE(decoder->Compact({0, 2}));
  EXPECT_NE(decoder->lattice().in_edges(1), nullptr);
  EXPECT_TRUE(decoder->Compact({0, 3}));
  EXPECT_EQ(decoder->lattice().in_edges(1), nullptr);
  EXPECT_NE(decoder->lattice().in_edges(2), nullptr);
}

TEST_F(TokenDecoderBaseTest, ResetFromForgetsEdgesAndInputPaths) {
  input_.AddEdge(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "a", 0, 1));
  input_.AddEdge(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "b", 1, 2));
  auto decoder = MakeDecoder(EdgesPerVertex(3));
  decoder->AddUnknownTokenToLattice(1);
  decoder->AddUnknownTokenToLattice(2);
  // Copied so that it can still be queried after its vertex is gone.
  const TokenEdge old = *decoder->lattice().in_edge_at(2, 0);
  decoder->ResetFrom(2);
  // Only vertices 0 and 1 remain, and vertex 1's token keeps its input path.
  EXPECT_EQ(decoder->lattice().vertex_count(), 2);
  EXPECT_TRUE(decoder->GetIterator(old).Done()) << "the stored path went with the vertex";
  EXPECT_FALSE(decoder->GetIterator(*decoder->lattice().in_edge_at(1, 0)).Done());
}

// A path must hold between 1 and 255 input edges. The offset tells where each saved path begins in
// shared storage: the first path takes 255 slots, so the next one begins at 255.
TEST_F(TokenDecoderBaseTest, InputPathsBeyondATokenEdgeReachAreRefused) {
  auto decoder = MakeDecoder(EdgesPerVertex(3));
  uint32_t offset = 0;
  EXPECT_FALSE(decoder->SaveInputPath(3, {}, &offset));
  EXPECT_FALSE(decoder->SaveInputPath(3, std::vector<short>(256, 0), &offset));
  EXPECT_TRUE(decoder->SaveInputPath(3, std::vector<short>(255, 0), &offset));
  EXPECT_EQ(offset, 0u);
  EXPECT_TRUE(decoder->SaveInputPath(3, {0}, &offset));
  EXPECT_EQ(offset, 255u);
}

TEST_F(TokenDecoderBaseTest, DebugDumpLogsOnlyAtItsVerbosity) {
  token_dictionary_testing::FakeTokenDictionary dictionary({{"ka", 7, 0.0f}});
  auto decoder = MakeDecoder(EdgesPerVertex(3));
  decoder->AddTokenEdgeToLattice(Edge(7, 0.5f, -1.0f, 0, 1));
  {
    // The collector's scope ends before the verbosity is raised, so it sees only the default-level
    // dump.
    testing_util::ScopedLogCollector log;
    decoder->DebugLogTokenLattice(2);
    EXPECT_TRUE(log.texts().empty());
  }
  // The previous level is restored before any assertion, so a failure leaves the verbosity
  // unchanged for later tests.
  const int previous = absl::SetVLogLevel("token_decoder_base", 2);
  testing_util::ScopedLogCollector log;
  decoder->DebugLogTokenLattice(2);
  decoder->SetTokenDictionary(&dictionary);
  decoder->DebugLogTokenLattice(2);
  absl::SetVLogLevel("token_decoder_base", previous);
  const std::vector<std::string> texts = log.texts();
  // Each dump gives six lines, so texts[10] is the second dump's edge line, matching texts[4]. In
  // it, the dictionary's key "ka" for id 7 takes the place of "<N/A>".
  ASSERT_EQ(texts.size(), 12u);
  EXPECT_EQ(texts[0], ">>>>>>>> Token Lattice >>>>>>>>");
  EXPECT_EQ(texts[1], "token lattice at end vertex 0, size: 0");
  EXPECT_EQ(texts[2], "<<<<<<<< Token Lattice <<<<<<<<");
  EXPECT_EQ(texts[3], "token lattice at end vertex 1, size: 1");
  EXPECT_EQ(texts[4], "[  0] 0 <N/A> " + Edge(7, 0.5f, -1.0f, 0, 1).DebugString() + " score:-1.00");
  EXPECT_EQ(texts[10].substr(0, 12), "[  0] 0 ka i");
}

class TokenDecoderBaseExpansionTest : public TokenDecoderBaseTest {
 protected:
  // kInitial expands to kExpanded with weight -1 and to kDropped with weight -2.
  static constexpr uint64_t kInitial = 4 | kInitialBit;
  static constexpr uint64_t kExpanded = 40 | kInitialBit;
  static constexpr uint64_t kDropped = 41 | kDroppedBit;

  void SetUp() override {
    const InMemoryTokenExpander expander(proto::INITIAL, 26, -1, /*keep_unmatched=*/true,
                                         {{kInitial, {kExpanded, kDropped}, {-1.0f, -2.0f}}});
    // The order matters: data enrolled under "initial", then a setting naming that data id for the
    // "engine"/"user" pair, then a manager over the same pair, then RefreshData to load it.
    ASSERT_TRUE(data_manager_.EnrollData(
        "initial", DataInfo(proto::TOKEN_EXPANDER_DICTIONARY_DATA,
                            token_expander_testing::ChunkOf(
                                token_expander_testing::NamedImageOf(expander)))));
    proto::DataIdList list;
    list.add_data_id("initial");
    ASSERT_TRUE(setting_manager_.EnrollSetting("engine", "user", proto::TOKEN_EXPANDER_DATA_SETTING,
                                               list.SerializeAsString()));
    expanders_ = std::make_unique<TokenExpanderManager>(&data_manager_, &setting_manager_,
                                                         "engine", "user");
    expanders_->RefreshData();
    ASSERT_TRUE(expanders_->IsExpanderSupported(proto::INITIAL));
  }

  // Returns the ids of the output edges and reports the call's own result through `result`.
  std::vector<uint64_t> ExpandedIds(BareTokenDecoder* decoder, const TokenEdge& edge,
                                    bool* result) {
    std::vector<TokenEdge> out;
    *result = decoder->ExpandTokenEdgeToVector(edge, &out);
    std::vector<uint64_t> ids;
    for (const TokenEdge& e : out) ids.push_back(e.value.id);
    return ids;
  }

  // An empty fake dictionary, used only to re-encode expanded values.
  token_dictionary_testing::FakeTokenDictionary dictionary_{{}};
  DataManager data_manager_;
  SettingManager setting_manager_;
  std::unique_ptr<TokenExpanderManager> expanders_;
};

// Without an expander manager the edge comes back as is. With one, kDropped is left out and the
// weight -1 is added to both scores: -1.5 becomes -2.5 and -0.5 becomes -1.5.
TEST_F(TokenDecoderBaseExpansionTest, ExpandsThroughTheExpandersSkippingDroppedTokens) {
  auto decoder = MakeDecoder(EdgesPerVertex(3));
  decoder->SetTokenDictionary(&dictionary_);
  TokenEdge edge = Edge(kInitial, -0.5f, -1.5f, 0, 2);
  edge.value.encoded_string = "own";
  std::vector<TokenEdge> out;
  ASSERT_TRUE(decoder->ExpandTokenEdgeToVector(edge, &out)) << "no expander: the edge itself";
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].value.encoded_string, "own");

  decoder->SetTokenExpanderManager(expanders_.get());
  // `out` already holds one edge from the first call and still holds one afterwards, so the call
  // replaces its contents rather than appending to them.
  ASSERT_TRUE(decoder->ExpandTokenEdgeToVector(edge, &out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].value.id, kExpanded);
  EXPECT_EQ(out[0].original_value.id, kInitial);
  EXPECT_FLOAT_EQ(out[0].score, -2.5f);
  EXPECT_FLOAT_EQ(out[0].ranking_score, -1.5f);
  TokenValue encoded = Value(kExpanded);
  // The expected string comes from the same dictionary, so the test does not depend on its
  // encoding.
  dictionary_.UpdateEncodedString(&encoded);
  EXPECT_EQ(out[0].value.encoded_string, encoded.encoded_string) << "re-encoded by the dictionary";
}

TEST_F(TokenDecoderBaseExpansionTest, NonConfidentExpandedInitialExpandsOnlyWithField22) {
  // The value is kInitial while the original value is 99, and the edge is not confident.
  TokenEdge edge(Value(kInitial), Value(99), /*confident=*/false, -1.0f, -1.0f, 0, 1, 0, 2);
  bool result = true;
  auto decoder = MakeDecoder(EdgesPerVertex(3));
  decoder->SetTokenDictionary(&dictionary_);
  decoder->SetTokenExpanderManager(expanders_.get());
  EXPECT_TRUE(ExpandedIds(decoder.get(), edge, &result).empty());
  EXPECT_FALSE(result);

  proto::DecoderSetting setting = EdgesPerVertex(3);
  setting.set_state_arbiter_int_option(1);
  // The expander manager and dictionary survive the reset, and only field 22 changes.
  decoder->ResetDecoderSetting(setting);
  EXPECT_THAT(ExpandedIds(decoder.get(), edge, &result), ElementsAre(kExpanded));
  EXPECT_TRUE(result);

  // A confident edge expands whatever field 22 says.
  auto plain = MakeDecoder(EdgesPerVertex(3));
  plain->SetTokenExpanderManager(expanders_.get());
  edge.confident = true;
  EXPECT_THAT(ExpandedIds(plain.get(), edge, &result), ElementsAre(kExpanded));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

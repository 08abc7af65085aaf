/*
 * Tests the three registered token decoders, each created by name and run over a shared input
 * lattice, separator manager and pair of recorders. Fake dictionaries feed them: for the
 * depth-first TokenDecoder a key is spelled from the token's end, for the breadth-first decoders
 * from its start. A recording dictionary wraps the breadth-first iterator so the tests can see
 * every input offered to it and can make its status ids fail. The Korean decoder tests load a
 * romanised fake dictionary through the data, setting and token dictionary managers, because the
 * decoder reads its input mode from the manager's meta data.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_token_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/korean_sm_bfs_token_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/token_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/korean_token_data.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_manager.h"
#include "testing/fake_token_dictionary.h"
#include "testing/forward_token_dictionary_fixtures.h"
#include "testing/scoped_log_collector.h"
#include "testing/token_dictionary_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::token_dictionary_testing::FakeTokenDictionary;
using BFSInput = TokenDictionaryBFSIterator::TokenDictBFSIteratorInput;

// The decoder ORs this into the id of a source token whose input edge has language 0.
constexpr uint64_t kNotJoinableBit = uint64_t{1} << 26;

// A fake dictionary whose breadth-first iterator records what it is offered and can be made to
// fail its status ids.
class RecordingDictionary : public FakeTokenDictionary {
 public:
  using FakeTokenDictionary::FakeTokenDictionary;
  using FakeTokenDictionary::GetBFSIterator;

  // Each iterator is wrapped so that its inputs are recorded in this dictionary's fields; they are
  // mutable because this method is const.
  TokenDictionaryBFSIterator* GetBFSIterator(
      const DictionaryIteratorOptions& options) const override {
    return new Recorder(FakeTokenDictionary::GetBFSIterator(options), this);
  }

  mutable std::vector<BFSInput> inputs;
  mutable std::vector<std::string> texts;
  // When set, GetStatusId fails without consulting the wrapped iterator.
  bool fail_status_ids = false;

 private:
  class Recorder : public TokenDictionaryBFSIterator {
   public:
    // Takes ownership of `inner` and keeps a pointer back to the dictionary that receives the
    // records.
    Recorder(TokenDictionaryBFSIterator* inner, const RecordingDictionary* owner)
        : inner_(inner), owner_(owner) {}
    // The input is recorded before it is forwarded, so the records keep the order of the Add
    // calls.
    void Add(const BFSInput& input) override {
      owner_->inputs.push_back(input);
      owner_->texts.emplace_back(input.text);
      inner_->Add(input);
    }
    void PrepareEntries(int vertex) override { inner_->PrepareEntries(vertex); }
    void ResetFrom(int vertex) override { inner_->ResetFrom(vertex); }
    bool GetStatusId(uint64_t* id) const override {
      // The && short-circuits, so the inner iterator is not asked while failing is on.
      return !owner_->fail_status_ids && inner_->GetStatusId(id);
    }
    bool GetReversedLatticeEdgePath(uint64_t id,
                                    std::vector<lib::lattice::EdgeStub>* path) const override {
      return inner_->GetReversedLatticeEdgePath(id, path);
    }
    bool GetPathRange(uint64_t id, lib::lattice::Range* range) const override {
      return inner_->GetPathRange(id, range);
    }
    bool GetPathWeight(uint64_t id, float* weight) const override {
      return inner_->GetPathWeight(id, weight);
    }
    bool GetTokenValue(TokenValue* value) const override { return inner_->GetTokenValue(value); }
    float GetScore() const override { return inner_->GetScore(); }
    void Next() override { inner_->Next(); }
    bool Done() const override { return inner_->Done(); }
    void SetPruner(BFSPrunerInterface* pruner) override { inner_->SetPruner(pruner); }
    void Destroy() override { delete this; }

   private:
    // Holds the wrapped iterator through the iterator deleter.
    std::unique_ptr<TokenDictionaryBFSIterator, TokenDictionaryIteratorDeleter> inner_;
    const RecordingDictionary* owner_;
  };
};

proto::DecoderSetting EdgesPerVertex(int n) {
  proto::DecoderSetting setting;
  setting.set_max_token_lattice_in_edges(n);
  return setting;
}

class TokenDecodersTest : public ::testing::Test {
 protected:
  // Every decoder gets room for eight in-edges per vertex.
  std::unique_ptr<TokenDecoderBase> Make(const std::string& name,
                                         const proto::TokenDecoderSetting& setting =
                                             proto::TokenDecoderSetting()) {
    std::unique_ptr<TokenDecoderBase> decoder(TokenDecoderBaseRegisterer::CreateByNameOrDie(
        name, input_, separators_, &best_, &scores_, setting));
    decoder->ResetDecoderSetting(EdgesPerVertex(8));
    return decoder;
  }

  // The text is used both as input and as the second text; the score comes first and the secondary
  // score second.
  void Push(const std::string& text, float score, float secondary, int start, int end,
            InputType type = NORMAL_INPUT, bool confident = true) {
    input_.AddEdge(InputEdge(score, secondary, confident, type, text, text, start, end));
  }

  std::vector<uint64_t> Ids(const TokenDecoderBase& decoder, int vertex) {
    std::vector<uint64_t> ids;
    const auto* edges = decoder.lattice().in_edges(static_cast<int16_t>(vertex));
    if (edges == nullptr) return ids;
    for (size_t i = 0; i < edges->size(); ++i) ids.push_back((*edges)[i].value.id);
    return ids;
  }

  // The iterator walks the input path from the token's end back to its start, so a token over "k"
  // then "a" reads "a", "k".
  std::vector<std::string> PathTexts(const TokenDecoderBase& decoder, const TokenEdge& edge) {
    std::vector<std::string> texts;
    for (InputPathIterator it = decoder.GetIterator(edge); !it.Done(); it.Next()) {
      texts.push_back(it.edge().input);
    }
    return texts;
  }

  InputLattice input_{8};
  SeparatorManager separators_;
  LatticeBestPathToEndRecorder best_{8};
  LatticeBestPathToEndRecorder scores_{8};
};

// The default decoder name in an unset TokenDecoderSetting is "TokenDecoder", and the registry
// lists at least these three names.
TEST_F(TokenDecodersTest, DecodersAreCreatedByName) {
  EXPECT_NE(dynamic_cast<TokenDecoder*>(Make("TokenDecoder").get()), nullptr);
  auto bfs = Make("BFSTokenDecoder");
  EXPECT_NE(dynamic_cast<BFSTokenDecoder*>(bfs.get()), nullptr);
  EXPECT_EQ(dynamic_cast<KoreanSMBFSTokenDecoder*>(bfs.get()), nullptr);
  EXPECT_NE(dynamic_cast<KoreanSMBFSTokenDecoder*>(Make("KoreanSMBFSTokenDecoder").get()),
            nullptr);
  const proto::TokenDecoderSetting unset;
  EXPECT_EQ(unset.token_decoder_name(), "TokenDecoder");
  EXPECT_NE(dynamic_cast<TokenDecoder*>(Make(unset.token_decoder_name()).get()), nullptr);
  EXPECT_THAT(TokenDecoderBaseRegisterer::GetNames(),
              ::testing::IsSupersetOf({"BFSTokenDecoder", "KoreanSMBFSTokenDecoder",
                                       "TokenDecoder"}));
}

// The score adds the input scores and the dictionary score: -1 + -2 + -3 = -6. The ranking score
// adds only the secondary scores: -0.5 + -0.25 = -0.75, which is also the best ranking score
// recorded from vertex 0.
TEST_F(TokenDecodersTest, TokenDecoderSumsThePathScores) {
  Push("k", -1.0f, -0.5f, 0, 1);
  Push("a", -2.0f, -0.25f, 1, 2);
  // Depth-first rows are spelled from the token's end.
  FakeTokenDictionary dictionary({{"ak", 5, -3.0f}});
  auto decoder = Make("TokenDecoder");
  decoder->SetTokenDictionary(&dictionary);
  EXPECT_EQ(decoder->DecodeFrom(0), 0);
  ASSERT_THAT(Ids(*decoder, 2), ElementsAre(5u));
  const TokenEdge& edge = *decoder->lattice().in_edge_at(2, 0);
  EXPECT_FLOAT_EQ(edge.score, -6.0f);
  EXPECT_FLOAT_EQ(edge.ranking_score, -0.75f);
  EXPECT_EQ(edge.start_vertex, 0);
  EXPECT_TRUE(edge.confident);
  EXPECT_THAT(PathTexts(*decoder, edge), ElementsAre("a", "k"));
  EXPECT_FLOAT_EQ(best_.GetBestScoreToEnd(0), -0.75f);
}

// A token may start at vertex 0 or at a vertex where a token ends. Without "x" nothing ends at 1,
// so "a" is never looked up there.
TEST_F(TokenDecodersTest, TokenDecoderStartsTokensOnlyWhereAnEarlierTokenEnds) {
  Push("x", 0.0f, 0.0f, 0, 1);
  Push("a", 0.0f, 0.0f, 1, 2);
  FakeTokenDictionary without_x({{"a", 5, 0.0f}});
  auto decoder = Make("TokenDecoder");
  decoder->SetTokenDictionary(&without_x);
  decoder->DecodeFrom(0);
  EXPECT_TRUE(Ids(*decoder, 2).empty()) << "nothing ends at vertex 1";

  FakeTokenDictionary with_x({{"a", 5, 0.0f}, {"x", 6, 0.0f}});
  decoder->SetTokenDictionary(&with_x);
  // Decoding again from 0 with the new dictionary rebuilds both vertices.
  decoder->DecodeFrom(0);
  EXPECT_THAT(Ids(*decoder, 1), ElementsAre(6u));
  EXPECT_THAT(Ids(*decoder, 2), ElementsAre(5u));
}

// With no dictionary, or with a null one, the lattice gets no vertex at all and DecodeFrom still
// returns 0.
TEST_F(TokenDecodersTest, TokenDecoderWithoutDictionaryDecodesNothing) {
  Push("a", 0.0f, 0.0f, 0, 1);
  auto decoder = Make("TokenDecoder");
  EXPECT_EQ(decoder->DecodeFrom(0), 0);
  EXPECT_EQ(decoder->lattice().vertex_count(), 0);
  decoder->SetTokenDictionary(nullptr);
  decoder->DecodeFrom(0);
  EXPECT_EQ(decoder->lattice().vertex_count(), 0);
}

TEST_F(TokenDecodersTest, TokenDecoderMarksSourceTokensOfLanguageZeroNotJoinable) {
  // A single source-token edge with language 0, whose text reversed matches the depth-first key
  // "ba", and a second one with language 26.
  input_.AddEdge(InputEdge(0.0f, 0.0f, true, SOURCE_TOKEN_INPUT, "ab", "ab", -1, 0, 0, 1));
  input_.AddEdge(InputEdge(0.0f, 0.0f, true, SOURCE_TOKEN_INPUT, "c", "c", -1, 26, 1, 2));
  FakeTokenDictionary dictionary({{"ba", 5, 0.0f}, {"c", 6, 0.0f}});
  proto::TokenDecoderSetting setting;
  setting.set_enable_least_unknown_filter(true);
  auto decoder = Make("TokenDecoder", setting);
  decoder->SetTokenDictionary(&dictionary);
  decoder->DecodeFrom(0);
  // Only the language-0 token gets the not-joinable bit.
  EXPECT_THAT(Ids(*decoder, 1), ElementsAre(5u | kNotJoinableBit));
  EXPECT_THAT(Ids(*decoder, 2), ElementsAre(6u));
}

TEST_F(TokenDecodersTest, TokenDecoderDropsEdgesAgainstTheSelections) {
  Push("a", 0.0f, 0.0f, 0, 1);
  Push("b", 0.0f, 0.0f, 1, 2);
  FakeTokenDictionary dictionary({{"a", 1, 0.0f}, {"b", 2, 0.0f}, {"ba", 3, 0.0f}});
  auto decoder = Make("TokenDecoder");
  decoder->SetTokenDictionary(&dictionary);
  decoder->DecodeFrom(0);
  // Vertex 2 holds "b" over 1 -> 2 and "ba" over 0 -> 2.
  ASSERT_THAT(Ids(*decoder, 2), ::testing::UnorderedElementsAre(2u, 3u));

  // The selection pins token 1 over the range from 0 to 1 of this decoder's lattice.
  TokenSelectionManager selections(decoder->lattice());
  TokenValue a;
  a.id = 1;
  ASSERT_TRUE(selections.SelectToken({0, 1}, a));
  decoder->SetTokenSelectionManager(&selections);
  // After decoding again from 1, vertex 1 keeps the selected token and vertex 2 loses "ba".
  decoder->DecodeFrom(1);
  EXPECT_THAT(Ids(*decoder, 1), ElementsAre(1u));
  EXPECT_THAT(Ids(*decoder, 2), ElementsAre(2u)) << "the token over 0 -> 2 covers the selection";
}

// Same sums as the depth-first case, but the key is spelled from the start; the input path still
// reads from the end.
TEST_F(TokenDecodersTest, BFSDecoderSumsThePathScores) {
  Push("k", -1.0f, -0.5f, 0, 1);
  Push("a", -2.0f, -0.25f, 1, 2);
  FakeTokenDictionary dictionary({{"ka", 5, -3.0f}});
  auto decoder = Make("BFSTokenDecoder");
  decoder->SetTokenDictionary(&dictionary);
  decoder->DecodeFrom(0);
  ASSERT_THAT(Ids(*decoder, 2), ElementsAre(5u));
  const TokenEdge& edge = *decoder->lattice().in_edge_at(2, 0);
  EXPECT_FLOAT_EQ(edge.score, -6.0f);
  EXPECT_FLOAT_EQ(edge.ranking_score, -0.75f);
  EXPECT_THAT(PathTexts(*decoder, edge), ElementsAre("a", "k"));
}

// The inputs are "k", an epsilon edge offered as empty text, and a source token of category 4 and
// language 35 after a token separator at vertex 2.
TEST_F(TokenDecodersTest, BFSDecoderOffersEpsilonAsEmptyTextWithItsFlags) {
  Push("k", 0.0f, -0.5f, 0, 1);
  Push("<epsilon>", 0.0f, 0.0f, 1, 2);
  input_.AddEdge(InputEdge(0.0f, 0.0f, true, SOURCE_TOKEN_INPUT, "t", "t", 4, 35, 2, 3));
  separators_.set_separator_at(2, SeparatorManager::TOKEN_SEPARATOR);
  RecordingDictionary dictionary({{"k", 5, 0.0f}});
  auto decoder = Make("BFSTokenDecoder");
  decoder->SetTokenDictionary(&dictionary);
  decoder->DecodeFrom(0);
  // Each input edge is offered once, in vertex order, and the epsilon comes through as "".
  EXPECT_THAT(dictionary.texts, ElementsAre("k", "", "t"));
  ASSERT_EQ(dictionary.inputs.size(), 3u);
  const BFSInput& k = dictionary.inputs[0];
  EXPECT_EQ(k.start, 0);
  EXPECT_EQ(k.end, 1);
  // The offered weight is the edge's secondary score, -0.5, not its score 0.
  EXPECT_FLOAT_EQ(k.weight, -0.5f);
  EXPECT_EQ(k.unit_count, 1);
  EXPECT_TRUE(k.can_start);
  EXPECT_TRUE(k.can_continue);
  EXPECT_TRUE(k.continuable);
  EXPECT_TRUE(dictionary.inputs[1].can_start) << "the token k ends at vertex 1";
  const BFSInput& t = dictionary.inputs[2];
  // The empty text lets k spell its token across the epsilon edge too.
  ASSERT_THAT(Ids(*decoder, 2), ElementsAre(5u));
  // The token spans both the "k" edge and the epsilon edge.
  EXPECT_EQ(decoder->lattice().in_edge_at(2, 0)->input_path_length, 2u);
  EXPECT_FALSE(t.can_continue) << "a separator at 2 and a source token";
  EXPECT_FALSE(t.continuable);
  EXPECT_EQ(t.type, SOURCE_TOKEN_INPUT);
  EXPECT_EQ(t.category, 4);
  EXPECT_EQ(t.language, 35);
}

// With the requirement on, a token may start only at vertex 0 or at a vertex with a separator.
TEST_F(TokenDecodersTest, BFSDecoderRequiresASeparatorAtTokenStartWhenAsked) {
  Push("a", 0.0f, 0.0f, 0, 1);
  Push("b", 0.0f, 0.0f, 1, 2);
  Push("c", 0.0f, 0.0f, 2, 3);
  separators_.set_separator_at(2, SeparatorManager::TOKEN_SEPARATOR);
  RecordingDictionary dictionary({{"a", 1, 0.0f}, {"b", 2, 0.0f}, {"c", 3, 0.0f}});
  proto::TokenDecoderSetting setting;
  setting.set_require_separator_at_token_start(true);
  auto decoder = Make("BFSTokenDecoder", setting);
  decoder->SetTokenDictionary(&dictionary);
  decoder->DecodeFrom(0);
  ASSERT_EQ(dictionary.inputs.size(), 3u);
  EXPECT_TRUE(dictionary.inputs[0].can_start);
  EXPECT_FALSE(dictionary.inputs[1].can_start) << "no separator at 1";
  EXPECT_TRUE(dictionary.inputs[2].can_start);
}

// Without field 3, the inputs "x" and "y" over 1 -> 2 match nothing, so vertex 2 stays empty.
TEST_F(TokenDecodersTest, BFSDecoderAddsOneUnknownTokenOnlyWithField3) {
  Push("a", 0.0f, 0.0f, 0, 1);
  Push("x", 0.0f, 0.0f, 1, 2);
  Push("y", 0.0f, 0.0f, 1, 2);
  FakeTokenDictionary dictionary({{"a", 1, 0.0f}});
  auto without = Make("BFSTokenDecoder");
  without->SetTokenDictionary(&dictionary);
  without->DecodeFrom(0);
  EXPECT_THAT(Ids(*without, 1), ElementsAre(1u));
  EXPECT_TRUE(Ids(*without, 2).empty());

  proto::TokenDecoderSetting setting;
  setting.set_enable_least_unknown_filter(true);
  auto with = Make("BFSTokenDecoder", setting);
  with->SetTokenDictionary(&dictionary);
  with->DecodeFrom(0);
  EXPECT_THAT(Ids(*with, 1), ElementsAre(1u)) << "a vertex with a token gets no unknown";
  // The unknown token is made from "x", the first of the two in-edges, and it is the only one
  // added.
  EXPECT_THAT(Ids(*with, 2), ElementsAre(token_utils::UnknownTokenId('x')));

  // Without a dictionary there is nothing but the unknown token.
  auto bare = Make("BFSTokenDecoder", setting);
  bare->DecodeFrom(0);
  EXPECT_THAT(Ids(*bare, 1), ElementsAre(token_utils::UnknownTokenId('a')));
}

// Every status id fails here, so no dictionary token is added. The error is logged, and vertex 2
// still gets its unknown token.
TEST_F(TokenDecodersTest, BFSDecoderLogsAFailingStatusIdAndGoesOn) {
  Push("a", 0.0f, 0.0f, 0, 1);
  Push("b", 0.0f, 0.0f, 1, 2);
  RecordingDictionary dictionary({{"a", 1, 0.0f}, {"b", 2, 0.0f}});
  dictionary.fail_status_ids = true;
  proto::TokenDecoderSetting setting;
  setting.set_enable_least_unknown_filter(true);
  auto decoder = Make("BFSTokenDecoder", setting);
  decoder->SetTokenDictionary(&dictionary);
  testing_util::ScopedLogCollector log;
  decoder->DecodeFrom(0);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), Contains("Error to get status id;"));
  EXPECT_THAT(Ids(*decoder, 2), ElementsAre(token_utils::UnknownTokenId('b')))
      << "decoding went on to the next vertex";
}

TEST_F(TokenDecodersTest, BFSDecoderDecodesAgainFromAVertex) {
  Push("a", 0.0f, 0.0f, 0, 1);
  Push("b", 0.0f, 0.0f, 1, 2);
  FakeTokenDictionary dictionary({{"a", 1, 0.0f}, {"b", 2, 0.0f}, {"ab", 3, 0.0f}});
  auto decoder = Make("BFSTokenDecoder");
  decoder->SetTokenDictionary(&dictionary);
  decoder->DecodeFrom(0);
  ASSERT_THAT(Ids(*decoder, 2), ::testing::UnorderedElementsAre(2u, 3u));
  // Decoding again from 2 or from 1 gives the same edges as the full decode, including "ab", which
  // starts before vertex 1.
  decoder->DecodeFrom(2);
  EXPECT_THAT(Ids(*decoder, 2), ::testing::UnorderedElementsAre(2u, 3u));
  decoder->DecodeFrom(1);
  EXPECT_THAT(Ids(*decoder, 1), ElementsAre(1u));
  EXPECT_THAT(Ids(*decoder, 2), ::testing::UnorderedElementsAre(2u, 3u));
}

TEST_F(TokenDecodersTest, TokenDecoderDecodesThroughAForwardTokenDictionary) {
  Push("k", -1.0f, -1.0f, 0, 1);
  Push("a", -1.0f, -1.0f, 1, 2);
  proto::ForwardTokenDictionaryMetaData meta;
  meta.set_category(2);
  meta.set_language(35);
  // The id is built in the test and expected back unchanged.
  const uint64_t ka = (uint64_t{2} << 29) | 7;
  std::unique_ptr<ForwardTokenDictionary> dictionary =
      forward_token_dictionary_testing::BuildForwardTokenDictionary({{"ka", {{ka}}}}, meta);
  ASSERT_NE(dictionary, nullptr);
  auto decoder = Make("TokenDecoder");
  decoder->SetTokenDictionary(dictionary.get());
  decoder->DecodeFrom(0);
  ASSERT_THAT(Ids(*decoder, 2), ElementsAre(ka));
  const TokenEdge& edge = *decoder->lattice().in_edge_at(2, 0);
  // The language comes from the dictionary's meta data.
  EXPECT_EQ(edge.value.language, 35);
  EXPECT_EQ(edge.start_vertex, 0);
  EXPECT_THAT(PathTexts(*decoder, edge), ElementsAre("a", "k"));
}

// A Korean state-machine dictionary stand-in in romanised mode, loaded through the data manager
// so that a token dictionary manager lists its meta data: "g" and "n" are lead consonants.
constexpr char kRomajaDictionaryType[] = "TestRomajaTokenDictionary";
// The table below shows both ids read as lead jamo and not as Hangul.
constexpr uint64_t kLeadG = (uint64_t{1} << 11) | (uint64_t{1} << 21);
constexpr uint64_t kLeadN = (uint64_t{3} << 11) | (uint64_t{1} << 21);

// Category 0 and language 26. The meta data claims a Korean state-machine dictionary in romanised
// mode, and encoded strings come from KoreanTokenData.
class RomajaDictionary : public FakeTokenDictionary {
 public:
  RomajaDictionary() : FakeTokenDictionary({{"g", kLeadG, 0.0f}, {"n", kLeadN, 0.0f}}, 0, 26) {
    meta_.set_dictionary_type(proto::TokenDictionaryMetaData::KOREAN_SM_TOKEN_DICTIONARY);
    meta_.mutable_korean_sm_meta_data()->set_input_mode(
        proto::KoreanSMTokenDictionaryMetaData::ROMAJA);
  }
  // Accepts any chunk and reports all of it as consumed.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string&) override {
    return chunk.GetSize();
  }
  std::string GetClassName() const override { return kRomajaDictionaryType; }
  bool UpdateEncodedString(TokenValue* value) const override {
    value->encoded_string = KoreanTokenData::GetEncodedStringFromTokenID(value->id);
    return true;
  }
  const proto::TokenDictionaryMetaData* GetTokenDictionaryMetaData() const override {
    return &meta_;
  }

 private:
  proto::TokenDictionaryMetaData meta_;
};

// Registered under its type name so that data enrolled with that type name is built as this class.
REGISTER_DATA_MODEL(kRomajaDictionaryType, RomajaDictionary, kRomajaDictionaryType);

// Per the cases: a lead part alone is lead jamo, lead plus vowel (with or without a tail) is
// Hangul, and a tail without a vowel, a vowel without a lead, any set low bit, or zero is neither.
TEST(KoreanTokenIdTest, LeadJamoAndHangul) {
  struct Case {
    uint64_t id;
    bool lead_jamo;
    bool hangul;
  };
  const uint64_t lead = uint64_t{1} << 11;
  const uint64_t vowel = uint64_t{2} << 6;
  const uint64_t tail = uint64_t{4} << 1;
  for (const Case& c : std::vector<Case>{{lead, true, false},
                                         {kLeadG, true, false},
                                         {lead | vowel, false, true},
                                         {lead | vowel | tail, false, true},
                                         {lead | tail, false, false},
                                         {vowel, false, false},
                                         {lead | 1, false, false},
                                         {0, false, false}}) {
    EXPECT_EQ(KoreanTokenData::IsLeadJamo(c.id), c.lead_jamo) << std::hex << c.id;
    EXPECT_EQ(KoreanTokenData::IsHangul(c.id), c.hangul) << std::hex << c.id;
  }
}

class KoreanSMBFSTokenDecoderTest : public TokenDecodersTest {
 protected:
  // The data is enrolled under the registered type name, a setting lists its id for
  // "engine"/"user", and the manager is refreshed; exactly one meta data entry must then be
  // visible.
  void SetUp() override {
    DataInfo info(proto::SPECIFIED_TYPE_NAME, token_dictionary_testing::ChunkOf("romaja"));
    info.type_name = kRomajaDictionaryType;
    ASSERT_TRUE(data_manager_.EnrollData("romaja", info));
    proto::TokenDictionaryDataSetting setting;
    setting.add_data_id("romaja");
    ASSERT_TRUE(setting_manager_.EnrollSetting("engine", "user",
                                               proto::TOKEN_DICTIONARY_DATA_SETTING,
                                               setting.SerializeAsString()));
    manager_ = std::make_unique<TokenDictionaryManager>(&data_manager_, &setting_manager_,
                                                        "engine", "user", false);
    manager_->RefreshData();
    ASSERT_EQ(manager_->GetTokenDictionaryMetaDatas().size(), 1u);
  }

  DataManager data_manager_;
  SettingManager setting_manager_;
  std::unique_ptr<TokenDictionaryManager> manager_;
};

TEST_F(KoreanSMBFSTokenDecoderTest, TwoLeadConsonantsGiveTheFirstTheSpecialVowel) {
  Push("g", 0.0f, 0.0f, 0, 1);
  Push("n", 0.0f, 0.0f, 1, 2);
  auto decoder = Make("KoreanSMBFSTokenDecoder");
  // Given the manager, the decoder takes its input mode from the listed meta data.
  decoder->SetTokenDictionary(manager_.get());
  EXPECT_EQ(static_cast<KoreanSMBFSTokenDecoder*>(decoder.get())->korean_input_mode(),
            proto::KoreanSMTokenDictionaryMetaData::ROMAJA);
  decoder->DecodeFrom(0);
  ASSERT_EQ(Ids(*decoder, 1).size(), 1u);
  const TokenEdge& first = *decoder->lattice().in_edge_at(1, 0);
  // Followed by another lead consonant, the first token becomes Hangul with vowel bits 19, while
  // its original value stays the plain lead consonant.
  EXPECT_TRUE(KoreanTokenData::IsHangul(first.value.id)) << "g reads with the special vowel";
  EXPECT_EQ((first.value.id >> 6) & 31, 19u);
  EXPECT_EQ(first.original_value.id, kLeadG);
  EXPECT_THAT(Ids(*decoder, 2), ElementsAre(kLeadN)) << "the last consonant stays alone";

  // Deleting the second input takes the vowel back.
  input_.ResetFrom(2);
  decoder->DecodeFrom(2);
  EXPECT_THAT(Ids(*decoder, 1), ElementsAre(kLeadG));
  EXPECT_EQ(decoder->lattice().in_edge_at(1, 0)->value.encoded_string,
            KoreanTokenData::GetEncodedStringFromTokenID(kLeadG));
}

// A dictionary given directly, not through a manager, leaves the mode GENERAL even though its own
// meta data says ROMAJA, so "g" is not changed.
TEST_F(KoreanSMBFSTokenDecoderTest, OtherDictionariesKeepTheGeneralMode) {
  Push("g", 0.0f, 0.0f, 0, 1);
  Push("n", 0.0f, 0.0f, 1, 2);
  RomajaDictionary alone;
  auto decoder = Make("KoreanSMBFSTokenDecoder");
  decoder->SetTokenDictionary(&alone);  // not a dictionary manager
  EXPECT_EQ(static_cast<KoreanSMBFSTokenDecoder*>(decoder.get())->korean_input_mode(),
            proto::KoreanSMTokenDictionaryMetaData::GENERAL);
  decoder->DecodeFrom(0);
  EXPECT_THAT(Ids(*decoder, 1), ElementsAre(kLeadG));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

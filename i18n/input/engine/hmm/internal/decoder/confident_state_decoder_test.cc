/*
 * Exercises ConfidentStateDecoder on the lattices of a StateDecodingFixture, with a
 * FakeGenerationModel whose rows give words to the input strings k, a, b and ka. Each test adds
 * tokens, builds a decoder from a SubSetting, and feeds vertices from 0 upwards through
 * DecodeVertexPreViterbi. It then reads the states at each vertex, their token paths in the
 * fixture's state_paths, and the inputs the model's BFS log recorded. Entries scripted per vertex
 * with SetBFSPath and AddBFSEntry decide whether a vertex gets a dictionary state or a token-path
 * state.
 */
#include "i18n/input/engine/hmm/internal/decoder/confident_state_decoder.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token.h"
#include "i18n/input/engine/hmm/internal/decoder/token_builder.h"
#include "testing/fake_generation_model.h"
#include "testing/fake_token_dictionary.h"
#include "testing/scoped_log_collector.h"
#include "testing/state_decoder_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using generation_model_testing::FakeGenerationModel;
using state_decoder_testing::BracketingTokenBuilder;
using state_decoder_testing::kInitialBit;
using state_decoder_testing::MakeToken;
using state_decoder_testing::StateDecodingFixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using EntryData = GenerationModelInterface::EntryData;
using Row = FakeGenerationModel::Row;
using SubSetting = proto::SubStateDecoderSetting;

// Tokens carrying this bit give their state 0x4 in its flags: 0x30C with it against 0x308 without
// it.
constexpr uint64_t kConfidentTestCharacterBit = uint64_t{1} << 24;
// All 14 low id bits set: the low bits of a token-path state's id. A dictionary state carries its
// primary data source there instead, as in StateId(1, 3).
constexpr uint64_t kTokenPathLowBits = 0x3FFF;

// The state counter plus one sits above the 14 low bits. For example, StateId(1, 0x3FFF) = (2 <<
// 14) | 0x3FFF = 49151, and StateId(1, 3) = 32768 | 3 = 32771.
uint64_t StateId(uint64_t counter, uint64_t low_bits) { return ((counter + 1) << 14) | low_bits; }

// A scripted BFS entry. `path_id` goes into status_id and must match a path given to SetBFSPath;
// an unknown id (7 below) logs "Can't get the reversed lattice edge path". A flags value of 0x1
// makes the entry lose to any unrestricted entry, whatever its scores.
FakeGenerationModel::BFSEntry ConfidentEntry(uint64_t entry_id, uint64_t path_id, float base_score,
                                    float word_score, uint32_t flags = 0) {
  FakeGenerationModel::BFSEntry entry;
  entry.data.entry_id = entry_id;
  entry.data.status_id = path_id;
  entry.data.token_score = base_score;
  entry.data.word_score = word_score;
  entry.data.flags = flags;
  return entry;
}

// A token edge with `confident` cleared. At a vertex that also has a confident in-edge, such an
// edge is never chosen.
TokenEdge Unsure(int start, int end, const std::string& text, float score) {
  TokenEdge edge = MakeToken(start, end, text, score);
  edge.confident = false;
  return edge;
}

// Decoder fixture. The model's readings of "ka" are KA (word score -2) and Ka (-1), so joined k+a
// reads as the better-scored Ka.
class ConfidentStateDecoderTest : public ::testing::Test {
 protected:
  ConfidentStateDecoderTest()
      : model_({Row({"k"}, "K", 1), Row({"a"}, "A", 2), Row({"b"}, "B", 3),
                Row({"ka"}, "KA", 4, Scored(-2.0f), 0, 3),
                Row({"ka"}, "Ka", 5, Scored(-1.0f), 0, 3)}) {}

  // Entry data with only the word score set; the model's rows carry it.
  static EntryData Scored(float word_score) {
    EntryData data;
    data.word_score = word_score;
    return data;
  }

  // Only the decoder type is set. Dictionary lookup stays at its default, which the tests treat as
  // on.
  SubSetting Setting() const {
    SubSetting setting;
    setting.set_type(SubSetting::CONFIDENT_STATE_DECODER);
    return setting;
  }

  // Builds a decoder over the fixture's lattices and recorders with no token builder (the fifth
  // argument), so words of tokens without rows can't be read.
  std::unique_ptr<ConfidentStateDecoder> Make(const SubSetting& setting) {
    return std::make_unique<ConfidentStateDecoder>(
        f_.token_lattice, &model_, f_.separators, f_.token_selections, nullptr, &f_.from_start,
        &f_.state_to_end, &f_.token_to_end, 0u, 0u, 0.0f, 0.0f, 0.0f, false, &f_.state_paths,
        &f_.state_lattice, setting);
  }

  // Dictionary words on but none scripted, so every state is a token-path reading.
  std::unique_ptr<ConfidentStateDecoder> MakeChainDecoder(bool allow_without_word = true) {
    SubSetting setting = Setting();
    setting.set_accept_non_dictionary_paths(allow_without_word);
    return Make(setting);
  }
  std::unique_ptr<ConfidentStateDecoder> MakeWithoutDictionaryWords() {
    SubSetting setting = Setting();
    setting.set_use_dictionary_lookup(false);
    return Make(setting);
  }

  // Vertices must be decoded in order from 0. After a model reset, starting past 0 logs a warning
  // and adds nothing.
  void DecodeUpTo(ConfidentStateDecoder* decoder, int last) {
    for (int v = 0; v <= last; ++v) decoder->DecodeVertexPreViterbi(v);
  }

  // The in-edge indices of a state's token path, from its end backwards.
  std::vector<short> PathOf(const DecodingState& state) const {
    // path_info holds the edge count from bit 24 up and the offset into state_paths in the low 24
    // bits. For example, a two-edge path at offset 5 is (2 << 24) | 5.
    const size_t count = state.path_info >> 24;
    const short* path = f_.state_paths.GetObjects(state.end_vertex, state.path_info & 0xFFFFFF,
                                                  count);
    // A missing path becomes an empty vector, so the matchers fail rather than dereference null.
    return path == nullptr ? std::vector<short>() : std::vector<short>(path, path + count);
  }

  StateDecodingFixture f_;
  FakeGenerationModel model_;
};

// Two confident character tokens and no scripted entries give one token-path state per vertex.
TEST_F(ConfidentStateDecoderTest, TokenPathStateOfTheConfidentChain) {
  f_.AddToken(MakeToken(0, 1, "k", -1.0f, 1 | kConfidentTestCharacterBit));
  f_.AddToken(MakeToken(1, 2, "a", -2.0f, 1 | kConfidentTestCharacterBit));
  auto decoder = MakeChainDecoder();
  DecodeUpTo(decoder.get(), 2);
  ASSERT_EQ(f_.StatesAt(1).size(), 1u);
  ASSERT_EQ(f_.StatesAt(2).size(), 1u);
  // Channel -3 = -1 (k) + -2 (a). The word score is the fixed -80, so ranking = -3 + -80 = -83.
  // The path (0, 0) is in-edge 0 at vertex 2, then in-edge 0 at vertex 1.
  const DecodingState s = f_.StatesAt(2)[0];
  EXPECT_EQ(s.id, StateId(1, kTokenPathLowBits));
  EXPECT_EQ(f_.StatesAt(1)[0].id, StateId(0, kTokenPathLowBits));
  EXPECT_EQ(s.decoder, decoder.get());
  EXPECT_EQ(s.flags, 0x30C);
  EXPECT_EQ(s.word_id, 0u);
  EXPECT_EQ(s.start_vertex, 0);
  EXPECT_EQ(s.end_vertex, 2);
  EXPECT_FLOAT_EQ(s.channel_score, -3.0f);
  EXPECT_FLOAT_EQ(s.word_score, -80.0f);
  EXPECT_FLOAT_EQ(s.ranking_score, -83.0f);
  EXPECT_EQ(s.source, 0x2000000);
  EXPECT_THAT(PathOf(s), ElementsAre(0, 0));
  EXPECT_EQ(decoder->GetCandidateType(&s), proto::CandidateStatus::CONFIDENT_TOKEN_PATH);
  // A token-path state reports no primary source (-1) and leaves the fingerprint untouched.
  EXPECT_EQ(decoder->GetPrimaryDataSource(&s), -1);
  uint16_t fingerprint = 7;
  EXPECT_FALSE(decoder->GetWordFingerprint(&s, &fingerprint));
  EXPECT_EQ(fingerprint, 7);
  EXPECT_THAT(decoder->confident_vertices(), ElementsAre(0, 1));
  // The recorders get -80 for each confident state, whatever its scores.
  EXPECT_FLOAT_EQ(f_.from_start.GetBestScoreFromStart(1), -80.0f);
  EXPECT_FLOAT_EQ(f_.from_start.GetBestScoreFromStart(2), -80.0f) << "both states start at 0";
  EXPECT_FLOAT_EQ(f_.state_to_end.GetBestScoreToEnd(0), -80.0f);
  int first = 0;
  decoder->DecodeFromPostViterbi(2, &first);
  EXPECT_EQ(first, 32767);
}

// A token without the character bit gets 0x308 under the chain setting.
TEST_F(ConfidentStateDecoderTest, NonCharacterTokensClearTheCharacterPathFlag) {
  f_.AddToken(MakeToken(0, 1, "k", -1.0f, 1));
  auto decoder = MakeChainDecoder();
  DecodeUpTo(decoder.get(), 1);
  EXPECT_EQ(f_.StatesAt(1)[0].flags, 0x308);

  // Clears the states so that StatesAt(1)[0] below is the second decoder's. Under this setting the
  // same token gets 0x30C.
  f_.state_lattice.ResetFrom(0);
  SubSetting setting = Setting();
  setting.set_use_dictionary_lookup(false);
  setting.set_accept_non_dictionary_paths(true);
  setting.set_token_path_state_option(true);  // field 16
  auto allowing = Make(setting);
  DecodeUpTo(allowing.get(), 1);
  EXPECT_EQ(f_.StatesAt(1)[0].flags, 0x30C);
}

// In-edge indices follow the order tokens were added at each end vertex. At vertex 1, the
// confident c (index 1, -5) hides u (-0.1). At vertex 2, both edges are unsure, so y (index 1,
// -0.5) wins, and the channel is -5 + -0.5 = -5.5.
TEST_F(ConfidentStateDecoderTest, AConfidentInEdgeHidesTheOthers) {
  f_.AddToken(Unsure(0, 1, "u", -0.1f));
  f_.AddToken(MakeToken(0, 1, "c", -5.0f));
  f_.AddToken(Unsure(1, 2, "x", -3.0f));
  f_.AddToken(Unsure(1, 2, "y", -0.5f));
  auto decoder = MakeChainDecoder();
  DecodeUpTo(decoder.get(), 2);
  EXPECT_THAT(PathOf(f_.StatesAt(1)[0]), ElementsAre(1)) << "only the confident edge counts";
  EXPECT_THAT(PathOf(f_.StatesAt(2)[0]), ElementsAre(1, 1))
      << "without a confident edge every edge counts";
  EXPECT_FLOAT_EQ(f_.StatesAt(2)[0].channel_score, -5.5f);
}

// At vertex 1, k carries an initial, so l wins. It ties with m at -0.1, and the earlier edge is
// kept. At vertex 2, the path runs a (index 0), then l.
TEST_F(ConfidentStateDecoderTest, FewerInitialsBeatAHigherScoreAndTiesKeepTheEarlierEdge) {
  f_.AddToken(MakeToken(0, 1, "k", -0.1f, 1 | kInitialBit));
  f_.AddToken(MakeToken(0, 1, "l", -0.1f));
  f_.AddToken(MakeToken(0, 1, "m", -0.1f));
  f_.AddToken(MakeToken(1, 2, "a", -0.1f));
  f_.AddToken(MakeToken(0, 2, "ka", -9.0f));
  auto decoder = MakeChainDecoder();
  DecodeUpTo(decoder.get(), 2);
  EXPECT_THAT(PathOf(f_.StatesAt(1)[0]), ElementsAre(1))
      << "l has no initial; m ties with it and stays behind";
  EXPECT_THAT(PathOf(f_.StatesAt(2)[0]), ElementsAre(0, 1));

  // Through an initial only: the direct edge without one wins despite its score.
  f_.token_lattice.ResetFrom(0);
  f_.state_lattice.ResetFrom(0);
  f_.AddToken(MakeToken(0, 1, "k", -0.1f, 1 | kInitialBit));
  f_.AddToken(MakeToken(1, 2, "a", -0.1f));
  f_.AddToken(MakeToken(0, 2, "ka", -9.0f));
  auto second = MakeChainDecoder();
  DecodeUpTo(second.get(), 2);
  // The only path through vertex 1 has one initial. The direct ka (index 1, no initial) wins at -9
  // against -0.2.
  EXPECT_THAT(PathOf(f_.StatesAt(2)[0]), ElementsAre(1));
  EXPECT_FLOAT_EQ(f_.StatesAt(2)[0].channel_score, -9.0f);
}

// With dictionary words off, k (-2) is kept over a (-1) and the model is never queried.
TEST_F(ConfidentStateDecoderTest, WithoutDictionaryWordsOnlyTheFirstUsableEdgeCounts) {
  f_.AddToken(MakeToken(0, 1, "k", -2.0f));
  f_.AddToken(MakeToken(0, 1, "a", -1.0f));
  auto decoder = MakeWithoutDictionaryWords();
  DecodeUpTo(decoder.get(), 1);
  EXPECT_THAT(PathOf(f_.StatesAt(1)[0]), ElementsAre(0));
  EXPECT_THAT(model_.bfs_log().inputs, IsEmpty());
}

// With dictionary words on, q (-1) strictly outranks p (-2) and replaces it.
TEST_F(ConfidentStateDecoderTest, StrictlyHigherRankingReplacesTheChain) {
  f_.AddToken(MakeToken(0, 1, "p", -2.0f));
  f_.AddToken(MakeToken(0, 1, "q", -1.0f));
  auto decoder = MakeChainDecoder();
  DecodeUpTo(decoder.get(), 1);
  EXPECT_THAT(PathOf(f_.StatesAt(1)[0]), ElementsAre(1));
}

// A chain of 256 single edges. The 255-edge state is the longest made, so vertex 256 gets none.
TEST_F(ConfidentStateDecoderTest, NoTokenPathStateOverMoreThan255Edges) {
  for (int v = 1; v <= 256; ++v) f_.AddToken(v - 1, v, "x");
  auto decoder = MakeChainDecoder();
  DecodeUpTo(decoder.get(), 256);
  ASSERT_EQ(f_.StatesAt(255).size(), 1u);
  EXPECT_EQ(f_.StatesAt(255)[0].path_info >> 24, 255u);
  EXPECT_THAT(f_.StatesAt(256), IsEmpty());
}

// The separator at vertex 1 starts the chain there. At vertex 3, in-edge 0 is x from 2 and in-edge
// 1 is w from 0.
TEST_F(ConfidentStateDecoderTest, ChainsStartAtTheLastWordBoundary) {
  for (int v = 1; v <= 3; ++v) f_.AddToken(v - 1, v, "x");
  f_.AddToken(0, 3, "w");
  f_.separators.set_separator_at(1, SeparatorManager::WORD_SEPARATOR);
  auto decoder = MakeChainDecoder();
  DecodeUpTo(decoder.get(), 3);
  const DecodingState s = f_.StatesAt(3)[0];
  EXPECT_EQ(s.start_vertex, 1);
  EXPECT_THAT(PathOf(s), ElementsAre(0, 0)) << "the edge from 0 crosses the boundary";
}

// q has no row. With non-dictionary paths refused, vertex 2 gets no state, while k still reads as
// its word K.
TEST_F(ConfidentStateDecoderTest, ChainsNeedSingleTokenWordsUnlessAllowed) {
  f_.AddToken(0, 1, "k");
  f_.AddToken(1, 2, "q");  // no word
  auto decoder = MakeChainDecoder(/*allow_without_word=*/false);
  DecodeUpTo(decoder.get(), 2);
  ASSERT_EQ(f_.StatesAt(1).size(), 1u);
  std::string word;
  ASSERT_TRUE(f_.StatesAt(1)[0].GetWord(&word));
  EXPECT_EQ(word, "K");
  EXPECT_THAT(f_.StatesAt(2), IsEmpty());
}

// "kab" has no row, so vertex 3 joins the single-token words K, A and B.
TEST_F(ConfidentStateDecoderTest, WordsOfTokenPathsComeFromTheDictionary) {
  f_.AddToken(0, 1, "k");
  f_.AddToken(1, 2, "a");
  f_.AddToken(2, 3, "b");
  auto decoder = Make(Setting());  // dictionary words on, no entries scripted
  DecodeUpTo(decoder.get(), 3);
  std::string word;
  ASSERT_TRUE(f_.StatesAt(2)[0].GetWord(&word));
  EXPECT_EQ(word, "Ka") << "the best whole word of the joined tokens";
  ASSERT_TRUE(f_.StatesAt(3)[0].GetWord(&word));
  EXPECT_EQ(word, "KAB") << "no whole word: the single-token words";

  auto without_dictionary = MakeWithoutDictionaryWords();
  // Clears the states so the second decoder refills vertices 0 to 2. Without dictionary words,
  // vertex 2 joins K and A.
  f_.state_lattice.ResetFrom(0);
  DecodeUpTo(without_dictionary.get(), 2);
  ASSERT_TRUE(f_.StatesAt(2)[0].GetWord(&word));
  EXPECT_EQ(word, "KA");
}

// q and r have no rows, so their words come from the builder's input strings.
TEST_F(ConfidentStateDecoderTest, TokensWithoutWordsAreReadAsTheirInputStrings) {
  f_.AddToken(0, 1, "q");
  f_.AddToken(1, 2, "r");
  InputLattice input_lattice(8);
  BracketingTokenBuilder builder(input_lattice, f_.token_lattice, f_.token_selections);
  SubSetting setting = Setting();
  setting.set_accept_non_dictionary_paths(true);
  ConfidentStateDecoder decoder(f_.token_lattice, &model_, f_.separators, f_.token_selections,
                                &builder, &f_.from_start, &f_.state_to_end, &f_.token_to_end, 0u,
                                0u, 0.0f, 0.0f, 0.0f, false, &f_.state_paths, &f_.state_lattice,
                                setting);
  DecodeUpTo(&decoder, 2);
  ASSERT_EQ(f_.StatesAt(2).size(), 1u);
  std::string word;
  EXPECT_FALSE(f_.StatesAt(2)[0].GetWord(&word)) << "no token dictionary yet";
  token_dictionary_testing::FakeTokenDictionary dictionary({});
  // Set after decoding, the dictionary still changes GetWord, so the word is resolved when it is
  // asked for. The builder brackets each input string.
  decoder.SetTokenDictionary(&dictionary);
  ASSERT_TRUE(f_.StatesAt(2)[0].GetWord(&word));
  EXPECT_EQ(word, "<q><r>");
}

// Path 1 spans both in-edges; path 2 starts at vertex 1, so entry 5 is passed over despite its 0
// scores. Entry 4 beats entry 3 by word score, -2 against -3.
TEST_F(ConfidentStateDecoderTest, DictionaryStateOfTheBestEntry) {
  f_.AddToken(MakeToken(0, 1, "k", -1.0f, 1 | kConfidentTestCharacterBit));
  f_.AddToken(MakeToken(1, 2, "a", -1.0f, 1 | kConfidentTestCharacterBit));
  model_.SetBFSPath(1, {{2, 0}, {1, 0}}, -1.5f);
  model_.SetBFSPath(2, {{2, 0}}, -0.5f);  // starts at 1, not at the boundary
  FakeGenerationModel::BFSEntry best = ConfidentEntry(4, 1, -0.5f, -2.0f, 0x2);
  best.data.word_id = 8;
  best.data.aux_id = 9;
  best.data.data_source_mask = 1;
  model_.AddBFSEntry(2, ConfidentEntry(5, 2, 0.0f, 0.0f));
  model_.AddBFSEntry(2, ConfidentEntry(3, 1, -0.5f, -3.0f));
  model_.AddBFSEntry(2, best);
  auto decoder = Make(Setting());
  DecodeUpTo(decoder.get(), 2);
  ASSERT_EQ(f_.StatesAt(2).size(), 1u);
  const DecodingState s = f_.StatesAt(2)[0];
  EXPECT_EQ(s.id, StateId(1, 3)) << "counter 1, primary source 3 of entry 4";
  EXPECT_EQ(decoder->GetPrimaryDataSource(&s), 3);
  EXPECT_EQ(s.word_id, 8u);
  EXPECT_EQ(s.word_aux, 9u);
  EXPECT_EQ(s.start_vertex, 0);
  // Ranking -4 = channel -2 (two tokens at -1 each) + word -2.
  EXPECT_FLOAT_EQ(s.ranking_score, -4.0f);
  EXPECT_FLOAT_EQ(s.word_score, -2.0f);
  EXPECT_FLOAT_EQ(s.channel_score, -2.0f);
  EXPECT_EQ(s.source, 0x2000001);
  EXPECT_EQ(s.flags, kSingleDataSourceState | kViterbiState | kCompleteWordState |
                         kInVocabularyState | kEmojiAnnotationState | kConfirmedTokenPathState);
  EXPECT_THAT(PathOf(s), ElementsAre(0, 0));
  std::string word;
  ASSERT_TRUE(s.GetWord(&word));
  EXPECT_EQ(word, "Ka");

  // The inputs fed: only an edge from the boundary may start a path.
  const auto& inputs = model_.bfs_log().inputs;
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_TRUE(inputs[0].input.can_start);
  EXPECT_FALSE(inputs[1].input.can_start);
  EXPECT_EQ(inputs[1].category, 0);
  EXPECT_EQ(model_.bfs_log().pruner_factory, nullptr);
  EXPECT_EQ(model_.bfs_log().options.path_arbiter, nullptr);
}

// The personal entry (data_source_mask 16) scores 5 and is ignored. The flagged entries score 1
// and 2 but lose to the unrestricted ones. Entries 3 and 5 tie at -4, and the earlier one is kept.
TEST_F(ConfidentStateDecoderTest, UnrestrictedEntriesBeatRestrictedOnesAndPersonalNeverCount) {
  f_.AddToken(0, 1, "k");
  model_.SetBFSPath(1, {{1, 0}}, 0.0f);
  FakeGenerationModel::BFSEntry personal = ConfidentEntry(1, 1, 0.0f, 5.0f);
  personal.data.data_source_mask = 16;
  model_.AddBFSEntry(1, personal);
  model_.AddBFSEntry(1, ConfidentEntry(2, 1, 0.0f, 1.0f, /*flags=*/0x1));
  model_.AddBFSEntry(1, ConfidentEntry(3, 1, 0.0f, -4.0f));
  model_.AddBFSEntry(1, ConfidentEntry(4, 1, 0.0f, 2.0f, /*flags=*/0x1));
  model_.AddBFSEntry(1, ConfidentEntry(5, 1, 0.0f, -4.0f));
  auto decoder = Make(Setting());
  DecodeUpTo(decoder.get(), 1);
  ASSERT_EQ(f_.StatesAt(1).size(), 1u);
  EXPECT_FLOAT_EQ(f_.StatesAt(1)[0].word_score, -4.0f)
      << "entry 3: unrestricted, the earlier of two equal totals";
  EXPECT_EQ(f_.StatesAt(1)[0].flags & 0x4, 0) << "k is no character token";
}

// Mask 16 | 1 still counts as personal. With no other entry, the state's id carries the token-path
// low bits.
TEST_F(ConfidentStateDecoderTest, OnlyPersonalEntriesFallBackToTheTokenPath) {
  f_.AddToken(0, 1, "k");
  model_.SetBFSPath(1, {{1, 0}}, 0.0f);
  FakeGenerationModel::BFSEntry personal = ConfidentEntry(1, 1, 0.0f, 5.0f);
  personal.data.data_source_mask = 16 | 1;
  model_.AddBFSEntry(1, personal);
  auto decoder = Make(Setting());
  DecodeUpTo(decoder.get(), 1);
  ASSERT_EQ(f_.StatesAt(1).size(), 1u);
  EXPECT_EQ(f_.StatesAt(1)[0].id & kTokenPathLowBits, kTokenPathLowBits);
}

// Entry 1's data fails, and entry 2 names the unset path 7. Each failure is logged and skipped,
// and entry 3 (-1) is still used.
TEST_F(ConfidentStateDecoderTest, IteratorFailuresAreLoggedAndSkipped) {
  f_.AddToken(0, 1, "k");
  model_.SetBFSPath(1, {{1, 0}}, 0.0f);
  FakeGenerationModel::BFSEntry broken = ConfidentEntry(1, 1, 0.0f, 0.0f);
  broken.data_fails = true;
  model_.AddBFSEntry(1, broken);
  model_.AddBFSEntry(1, ConfidentEntry(2, 7, 0.0f, 0.0f));
  model_.AddBFSEntry(1, ConfidentEntry(3, 1, 0.0f, -1.0f));
  auto decoder = Make(Setting());
  testing_util::ScopedLogCollector log;
  DecodeUpTo(decoder.get(), 1);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Can't get the entry data.", "Can't get the reversed lattice edge path",
                          "Update token path info fail."));
  ASSERT_EQ(f_.StatesAt(1).size(), 1u);
  EXPECT_FLOAT_EQ(f_.StatesAt(1)[0].word_score, -1.0f);
}

// After SetGenerationModel, vertex 3 first logs a warning and adds nothing. Decoding vertices 1, 2
// and 3 in order then succeeds with no further warning.
TEST_F(ConfidentStateDecoderTest, AfterANewModelDecodingRestartsAtTheStart) {
  for (int v = 1; v <= 3; ++v) f_.AddToken(v - 1, v, "k");
  auto decoder = MakeChainDecoder();
  decoder->SetGenerationModel(&model_);
  testing_util::ScopedLogCollector log;
  decoder->DecodeVertexPreViterbi(3);
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              ElementsAre("Must decode from start vertex if generation model is reset, 3"));
  EXPECT_THAT(f_.StatesAt(3), IsEmpty());
  decoder->DecodeVertexPreViterbi(1);
  decoder->DecodeVertexPreViterbi(2);
  decoder->DecodeVertexPreViterbi(3);
  EXPECT_EQ(f_.StatesAt(1).size(), 1u);
  EXPECT_EQ(f_.StatesAt(3).size(), 1u);
  EXPECT_EQ(log.texts(absl::LogSeverity::kWarning).size(), 1u);
}

// All three tokens start at vertex 0, so vertex 0 is the only confident vertex.
TEST_F(ConfidentStateDecoderTest, ResumingRewritesTheConfidentStatesInPlace) {
  f_.AddToken(0, 1, "k");
  f_.AddToken(0, 2, "ka");
  f_.AddToken(0, 3, "kab");
  auto decoder = MakeChainDecoder();
  DecodeUpTo(decoder.get(), 3);
  EXPECT_THAT(decoder->confident_vertices(), ElementsAre(0));
  const DecodingState* kept = f_.state_lattice.in_edge_at(2, 0);
  ASSERT_NE(kept, nullptr);
  const uint64_t old_id = kept->id;

  // Resuming at vertex 3 rewrites the state at vertex 2 through the same pointer, with a new id.
  // Vertex 3 can then be decoded again.
  f_.state_lattice.ResetFrom(3);
  decoder->ResetFrom(3);
  EXPECT_EQ(f_.StatesAt(1).size(), 1u);
  ASSERT_EQ(f_.StatesAt(2).size(), 1u) << "rewritten, not added";
  EXPECT_EQ(f_.state_lattice.in_edge_at(2, 0), kept);
  EXPECT_NE(kept->id, old_id);
  EXPECT_EQ(kept->decoder, decoder.get());
  EXPECT_EQ(kept->end_vertex, 2);
  EXPECT_THAT(decoder->confident_vertices(), ElementsAre(0));

  decoder->DecodeVertexPreViterbi(3);
  EXPECT_EQ(f_.StatesAt(3).size(), 1u);
}

// o has language 7, n carries bit 26 (an accepted kind), and u carries bit 28. With dictionary
// words off, k at index 3 is the edge chosen, ahead of all three better-scored edges.
TEST_F(ConfidentStateDecoderTest, TokenLanguagesAndUnjoinableEdgesAreIgnored) {
  f_.AddToken(MakeToken(0, 1, "o", -0.1f, 1, /*language=*/7));
  f_.AddToken(MakeToken(0, 1, "n", -0.2f, 1 | (uint64_t{1} << 26)));
  f_.AddToken(MakeToken(0, 1, "u", -0.3f, 1 | (uint64_t{1} << 28)));
  f_.AddToken(MakeToken(0, 1, "k", -0.4f));
  SubSetting setting = Setting();
  setting.set_use_dictionary_lookup(false);
  setting.set_accept_non_dictionary_paths(true);
  setting.add_accepted_token_kind(26);
  auto decoder = Make(setting);
  DecodeUpTo(decoder.get(), 1);
  EXPECT_THAT(PathOf(f_.StatesAt(1)[0]), ElementsAre(3));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

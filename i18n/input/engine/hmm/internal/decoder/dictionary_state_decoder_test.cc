/*
 * Exercises DictionaryStateDecoder and T13nDictionaryStateDecoder against a FakeGenerationModel
 * whose rows map a token-string path to a word, an entry id and its EntryData. Each test adds
 * token edges to the StateDecodingFixture, builds a decoder with Make, decodes vertices from 0 up
 * to the last one in ascending order, and reads back the states that the fixture's state lattice
 * holds at a vertex. The ascending order is required: a word may start only at vertex 0 or where a
 * state already ends, so a vertex has to be decoded before any word that starts there can be
 * found.
 */
#include "i18n/input/engine/hmm/internal/decoder/dictionary_state_decoder.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "i18n/input/engine/hmm.pb.h"
#include "gtest/gtest.h"
#include "testing/fake_generation_model.h"
#include "testing/state_decoder_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using generation_model_testing::FakeGenerationModel;
using state_decoder_testing::kInitialBit;
using state_decoder_testing::MakeToken;
using state_decoder_testing::StateDecodingFixture;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using EntryData = GenerationModelInterface::EntryData;
using Row = FakeGenerationModel::Row;

// Sets only the two scores, the word id and the flags; every other EntryData field keeps its
// default, which the tests that need more set by hand.
EntryData Data(float token_score, float word_score, uint32_t word_id = 0, uint32_t flags = 0) {
  EntryData data;
  data.token_score = token_score;
  data.word_score = word_score;
  data.word_id = word_id;
  data.flags = flags;
  return data;
}

// The defaults give no initial-token penalty, no score offset and no separator rule; each helper
// below changes exactly one field.
struct Options {
  float initial_token_penalty = 0.0f;
  float state_score_offset = 0.0f;
  bool word_start_requires_separator = false;
};

Options Offset(float offset) {
  Options options;
  options.state_score_offset = offset;
  return options;
}
Options InitialPenalty(float penalty) {
  Options options;
  options.initial_token_penalty = penalty;
  return options;
}
Options RequireSeparator() {
  Options options;
  options.word_start_requires_separator = true;
  return options;
}

class DictionaryStateDecoderTest : public ::testing::Test {
 protected:
  template <typename Decoder = DictionaryStateDecoder>
  std::unique_ptr<Decoder> Make(const GenerationModelInterface* model, Options options = {}) {
    return std::make_unique<Decoder>(
        f_.token_lattice, model, f_.separators, f_.token_selections, &f_.from_start,
        &f_.state_to_end, &f_.token_to_end, /*max_expanded_tokens=*/0, /*max_top_states=*/0,
        options.initial_token_penalty, options.state_score_offset, /*score_margin=*/0.0f,
        options.word_start_requires_separator, &f_.state_paths, &f_.state_lattice);
  }

  // Takes the base class so that any state decoder can be driven, always from vertex 0, which is
  // where the first word may start.
  static void DecodeUpTo(StateDecoderBase* decoder, int last) {
    for (int v = 0; v <= last; ++v) decoder->DecodeVertexPreViterbi(v);
  }

  // Words come in the order the fixture lists the states. A state whose word lookup fails records
  // a test failure and still adds its word, which is then the empty string.
  std::vector<std::string> WordsAt(int vertex) {
    std::vector<std::string> words;
    for (const DecodingState& state : f_.StatesAt(vertex)) {
      std::string word;
      EXPECT_TRUE(state.GetWord(&word));
      words.push_back(word);
    }
    return words;
  }

  StateDecodingFixture f_;
};

// The token edges sum to -1.0 + -0.25 = -1.25 and the entry adds its token score -0.5, giving a
// channel score of -1.75. The ranking score adds the word score -2.0 and the offset -0.125 to
// that, for -3.875. The second row makes "k" a word, so vertex 1 holds one state as well.
TEST_F(DictionaryStateDecoderTest, MatchedPathsBecomeStatesWithTheirEntriesScores) {
  EntryData ka = Data(-0.5f, -2.0f, 7);
  ka.aux_id = 8;
  ka.data_source_mask = 2;
  ka.user_score = -3.0f;
  ka.flags = 0x2;
  ka.exact_match = false;
  FakeGenerationModel model({Row({"k", "a"}, "ka", 11, ka, /*fingerprint=*/5, /*source=*/1),
                             Row({"k"}, "k", 12, Data(0.0f, -1.0f))});
  f_.AddToken(0, 1, "k", -1.0f);
  f_.AddToken(1, 2, "a", -0.25f);
  auto decoder = Make(&model, Offset(-0.125f));
  DecodeUpTo(decoder.get(), 2);

  // Only the "k" row ends at vertex 1; "a" alone is not in the model, so vertex 2 holds only "ka".
  ASSERT_EQ(f_.StatesAt(1).size(), 1u);
  const std::vector<DecodingState> states = f_.StatesAt(2);
  ASSERT_EQ(states.size(), 1u);
  const DecodingState& s = states[0];
  EXPECT_EQ(s.id, 11u);
  EXPECT_EQ(s.decoder, decoder.get());
  EXPECT_EQ(s.word_id, 7u);
  EXPECT_EQ(s.word_aux, 8u);
  EXPECT_EQ(s.start_vertex, 0);
  EXPECT_EQ(s.end_vertex, 2);
  EXPECT_FLOAT_EQ(s.channel_score, -1.25f - 0.5f);
  EXPECT_FLOAT_EQ(s.word_score, -2.0f);
  // The best path from the start to vertex 0 scores 0.
  EXPECT_FLOAT_EQ(s.ranking_score, -1.75f - 2.0f - 0.125f);
  EXPECT_EQ(s.extra_score, 0.0f);
  EXPECT_EQ(s.source, 2);
  // Single source, user score, Viterbi (flag bit 2 clear), in-vocabulary, emoji annotation
  // (flag bit 1); not a complete word.
  EXPECT_EQ(s.flags, 0x1 | 0x2 | 0x4 | 0x10 | 0x100);
  // The top 8 bits of path_info hold the path length in tokens (2 here); the low 24 bits address
  // the path in the store's bucket for the end vertex.
  EXPECT_EQ(s.path_info >> 24, 2u);
  EXPECT_EQ(decoder->GetCandidateType(&s), proto::CandidateStatus::STATE);
  uint16_t fingerprint = 0;
  EXPECT_TRUE(s.GetWordFingerprint(&fingerprint));
  EXPECT_EQ(fingerprint, 5);
  EXPECT_EQ(decoder->GetPrimaryDataSource(&s), 1);
  EXPECT_THAT(WordsAt(2), ElementsAre("ka"));

  // The token path, read backwards from the word end: a is in-edge 0 of vertex 2, k of vertex 1.
  const short* path = f_.state_paths.GetObjects(2, s.path_info & 0xFFFFFF, 2);
  ASSERT_NE(path, nullptr);
  EXPECT_THAT(std::vector<short>(path, path + 2), ElementsAre(0, 0));
  // The from-start recorder keeps the best ranking score of any state ending at the vertex, which
  // here is the only state.
  EXPECT_FLOAT_EQ(f_.from_start.GetBestScoreFromStart(2), -1.75f - 2.0f - 0.125f);
  int first = 0;
  // The post-Viterbi pass adds no states and reports 32767 as the first changed vertex.
  decoder->DecodeFromPostViterbi(0, &first);
  EXPECT_EQ(first, 32767);
}

// The first test's entry, without flag 0x4, produced a state with bit 0x4 set; an entry with flag
// 0x4 gives a state with that bit clear and 0x80 set instead.
TEST_F(DictionaryStateDecoderTest, EmojiEntriesAreKeptFromTheViterbiSearch) {
  FakeGenerationModel model({Row({"k"}, "k", 1, Data(0.0f, -1.0f, 0, 0x4))});
  f_.AddToken(0, 1, "k");
  auto decoder = Make(&model);
  DecodeUpTo(decoder.get(), 1);
  ASSERT_EQ(f_.StatesAt(1).size(), 1u);
  EXPECT_EQ(f_.StatesAt(1)[0].flags & (0x4 | 0x80), 0x80);
}

// With only "a" in the model, nothing ends at vertex 1, so "a" cannot start there. Swapping in a
// model that also has "k" and decoding again makes vertex 1 a word end, and "a" appears at vertex
// 2.
TEST_F(DictionaryStateDecoderTest, WordsStartOnlyWhereAnEarlierWordEnded) {
  FakeGenerationModel only_a({Row({"a"}, "a", 1)});
  f_.AddToken(0, 1, "k");
  f_.AddToken(1, 2, "a");
  auto decoder = Make(&only_a);
  DecodeUpTo(decoder.get(), 2);
  EXPECT_TRUE(f_.StatesAt(2).empty()) << "no word ends at vertex 1";

  FakeGenerationModel both({Row({"a"}, "a", 1), Row({"k"}, "k", 2)});
  decoder->SetGenerationModel(&both);
  DecodeUpTo(decoder.get(), 2);
  EXPECT_THAT(WordsAt(2), ElementsAre("a"));
}

// With the separator rule on, a word may start only at a WORD_SEPARATOR vertex: vertex 0 lets "k"
// start, while the TOKEN_SEPARATOR at vertex 1 blocks "a".
TEST_F(DictionaryStateDecoderTest, WordStartCanRequireAWordBoundary) {
  FakeGenerationModel model({Row({"a"}, "a", 1), Row({"k"}, "k", 2)});
  f_.AddToken(0, 1, "k");
  f_.AddToken(1, 2, "a");
  f_.separators.set_separator_at(0, SeparatorManager::WORD_SEPARATOR);
  f_.separators.set_separator_at(1, SeparatorManager::TOKEN_SEPARATOR);
  auto decoder = Make(&model, RequireSeparator());
  DecodeUpTo(decoder.get(), 2);
  EXPECT_THAT(WordsAt(1), ElementsAre("k"));
  EXPECT_TRUE(f_.StatesAt(2).empty()) << "vertex 1 is only a token separator";

  // Empties the state lattice so that the second pass decodes from scratch with vertex 1 raised to
  // a word boundary.
  f_.state_lattice.ResetFrom(0);
  f_.separators.set_separator_at(1, SeparatorManager::WORD_SEPARATOR);
  DecodeUpTo(decoder.get(), 2);
  EXPECT_THAT(WordsAt(2), ElementsAre("a"));
}

// "ka" runs over the "k" edge carrying the initial bit: -1.0 - 1.0 plus the penalty -2.0 gives
// -4.0. "ga" has no initial edge and stays at -2.0.
TEST_F(DictionaryStateDecoderTest, InitialTokenPenaltyLowersOnlyPathsWithAnInitial) {
  FakeGenerationModel model({Row({"k", "a"}, "ka", 1), Row({"g", "a"}, "ga", 2)});
  f_.AddToken(0, 1, "k", -1.0f, 1 | kInitialBit);
  f_.AddToken(0, 1, "g", -1.0f);
  f_.AddToken(1, 2, "a", -1.0f);
  auto decoder = Make(&model, InitialPenalty(-2.0f));
  DecodeUpTo(decoder.get(), 2);
  const std::vector<DecodingState> states = f_.StatesAt(2);
  ASSERT_EQ(states.size(), 2u);
  for (const DecodingState& s : states) {
    EXPECT_FLOAT_EQ(s.channel_score, s.id == 1 ? -4.0f : -2.0f) << "entry " << s.id;
  }
}

// On a path with a corrected edge, the entry with flag 0x1 (entry 1) adds no state; entry 2 adds
// one and carries the corrected bit 0x20.
TEST_F(DictionaryStateDecoderTest, CorrectedPathsSkipSingleSourceFlaggedEntries) {
  FakeGenerationModel model({Row({"k"}, "k", 1, Data(0.0f, -1.0f, 0, /*flags=*/0x1)),
                             Row({"k"}, "k", 2, Data(0.0f, -1.0f))});
  TokenEdge corrected = MakeToken(0, 1, "k");
  corrected.corrected = true;
  f_.AddToken(corrected);
  auto decoder = Make(&model);
  DecodeUpTo(decoder.get(), 1);
  const std::vector<DecodingState> states = f_.StatesAt(1);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].id, 2u);
  EXPECT_NE(states[0].flags & 0x20, 0) << "the corrected bit";
}

// The three paths ending at vertex 3 share their last edge "a". Summed from the end: "a" is -1;
// "ka" adds -2 for -3; "xka" adds -4 for -7. The rows "k" and "x" make vertices 1 and 2 word ends,
// so "ka" and "xka" may start where they do.
TEST_F(DictionaryStateDecoderTest, PathsSharingTheirEndReuseTheCachedSums) {
  FakeGenerationModel model({Row({"a"}, "a", 1, Data(0.0f, 0.0f)),
                             Row({"k", "a"}, "ka", 2, Data(0.0f, 0.0f)),
                             Row({"x", "k", "a"}, "xka", 3, Data(0.0f, 0.0f)),
                             Row({"k"}, "k", 4, Data(0.0f, 0.0f)),
                             Row({"x"}, "x", 5, Data(0.0f, 0.0f))});
  f_.AddToken(0, 1, "x", -4.0f);
  f_.AddToken(1, 2, "k", -2.0f);
  f_.AddToken(2, 3, "a", -1.0f);
  auto decoder = Make(&model);
  DecodeUpTo(decoder.get(), 3);
  std::vector<std::string> got;
  for (const DecodingState& s : f_.StatesAt(3)) {
    std::string word;
    ASSERT_TRUE(s.GetWord(&word));
    got.push_back(word + ":" + std::to_string(static_cast<int>(s.channel_score)));
  }
  EXPECT_THAT(got, UnorderedElementsAre("a:-1", "ka:-3", "xka:-7"));
}

// A chain of 256 "x" edges. Every vertex is a word end thanks to the row {"x"}; the paths of 1 and
// 255 tokens add states, while the 256-token path adds none.
TEST_F(DictionaryStateDecoderTest, PathsLongerThanTheirFieldAllowsAddNoState) {
  const int kTokens = 256;
  FakeGenerationModel model({Row({"x"}, "x", 1),
                             Row(std::vector<std::string>(kTokens - 1, "x"), "x255", 2),
                             Row(std::vector<std::string>(kTokens, "x"), "x256", 3)});
  for (int v = 1; v <= kTokens; ++v) f_.AddToken(v - 1, v, "x", 0.0f);
  auto decoder = Make(&model);
  DecodeUpTo(decoder.get(), kTokens);
  std::vector<std::string> words;
  for (const DecodingState& s : f_.StatesAt(kTokens)) {
    std::string word;
    ASSERT_TRUE(s.GetWord(&word));
    words.push_back(word + "/" + std::to_string(s.path_info >> 24));
  }
  EXPECT_THAT(words, UnorderedElementsAre("x/1", "x255/255"))
      << "a 256-token path cannot be told by its 8-bit length";
}

// "ka%r" loses its mark and reads "kar"; "%%" loses both and reads as the empty string.
TEST_F(DictionaryStateDecoderTest, TransliterationWordsLoseTheirSchwaMarks) {
  FakeGenerationModel model({Row({"k"}, "ka%r", 1), Row({"g"}, "%%", 2)});
  f_.AddToken(0, 1, "k");
  f_.AddToken(0, 1, "g");
  auto decoder = Make<T13nDictionaryStateDecoder>(&model);
  DecodeUpTo(decoder.get(), 1);
  EXPECT_THAT(WordsAt(1), UnorderedElementsAre("kar", ""));
  // No entry has id 99, so GetWord fails and leaves the output string as it was.
  DecodingState missing;
  missing.id = 99;
  std::string word = "untouched";
  EXPECT_FALSE(decoder->GetWord(&missing, &word));
  EXPECT_EQ(word, "untouched");
}

// The constructor makes one token iterator from the first model; SetGenerationModel makes one from
// the second, and decoding then reports the second model's word.
TEST_F(DictionaryStateDecoderTest, NewModelGetsANewTokenIterator) {
  FakeGenerationModel first({Row({"k"}, "k", 1)});
  FakeGenerationModel second({Row({"k"}, "kk", 1)});
  f_.AddToken(0, 1, "k");
  auto decoder = Make(&first);
  EXPECT_EQ(first.token_iterators_made(), 1);
  decoder->SetGenerationModel(&second);
  EXPECT_EQ(second.token_iterators_made(), 1);
  DecodeUpTo(decoder.get(), 1);
  EXPECT_THAT(WordsAt(1), ElementsAre("kk"));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

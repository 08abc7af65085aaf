/*
 * Tests the auto-completion sub decoder on a token lattice and state lattice built by hand in the
 * shared fixture, with a fake secondary generation model, scripted Viterbi paths and scripted
 * words. Each test types a few tokens and adds states whose words ScriptedWordDecoder answers by
 * id. It may also script best paths, then runs DecodeFromPostViterbi and reads back the states the
 * decoder added at the last vertex. Expected channel scores are the prefix score plus
 * kCoverageWeight times (prefix length over word length minus one) plus kCompletionPenalty.
 * Ranking scores add the best from-start score at the prefix's start vertex and the word score.
 */
#include "i18n/input/engine/hmm/internal/decoder/auto_completion_state_decoder.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fake_generation_model.h"
#include "testing/fake_token_dictionary.h"
#include "testing/state_decoder_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using generation_model_testing::FakeGenerationModel;
using state_decoder_testing::MakeToken;
using state_decoder_testing::StateDecodingFixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using EntryData = GenerationModelInterface::EntryData;
using Row = FakeGenerationModel::Row;

// These tests OR this bit into a token's id so that MakeToken builds a character token, the kind
// whose last edge marks where the part being typed begins.
constexpr uint64_t kCompletionTestCharacterBit = uint64_t{1} << 24;
// Id of the first end-of-word token that EndOfWordDictionary's iterator yields; the second is this
// plus one.
constexpr uint64_t kEndOfWordId = 0x7D;
// With a two-letter prefix of a four-letter word, the coverage term is 4 * (2/4 - 1) = -2, and the
// penalty then adds -0.5.
constexpr float kCoverageWeight = 4.0f;
constexpr float kCompletionPenalty = -0.5f;

// Answers the words of the states it is named as producer of, by state id.
class ScriptedWordDecoder : public StateDecoderBase {
 public:
  explicit ScriptedWordDecoder(proto::CandidateStatus_Type type) : type_(type) {}

  // Looks words up by state id only, so states given to one scripted decoder need distinct ids; an
  // unknown id reports no word.
  bool GetWord(const DecodingState* state, std::string* word) const override {
    const auto it = words.find(state->id);
    if (it == words.end()) return false;
    *word = it->second;
    return true;
  }
  bool GetWordFingerprint(const DecodingState*, uint16_t*) const override { return false; }
  int GetPrimaryDataSource(const DecodingState*) const override { return 0; }
  proto::CandidateStatus_Type GetCandidateType(const DecodingState*) const override {
    return type_;
  }
  void DecodeVertexPreViterbi(int) override {}
  void DecodeFromPostViterbi(int, int*) override {}
  void ResetFrom(int) override {}
  void SetTokenDictionary(const TokenDictionaryInterface*) override {}

  std::map<uint64_t, std::string> words;

 private:
  proto::CandidateStatus_Type type_;
};

// Hands out scripted best paths and remembers the vertices asked for.
class ScriptedViterbiDecoder : public ViterbiDecoder {
 public:
  // The vertex only gets recorded: every call returns the whole scripted list, so tests learn
  // where the decoder asked through `asked`.
  void GetBestPaths(int vertex, std::vector<Path>* paths) const override {
    asked.push_back(vertex);
    *paths = scripted;
  }

  std::vector<Path> scripted;
  // Mutable because GetBestPaths is const.
  mutable std::vector<int> asked;
};

// A token dictionary whose depth-first iterator finds the end-of-word token "}".
class EndOfWordDictionary : public token_dictionary_testing::FakeTokenDictionary {
 public:
  EndOfWordDictionary() : FakeTokenDictionary({}) {}

  TokenDictionaryIterator* GetIterator() const override { return new Iterator(); }

 private:
  class Iterator : public TokenDictionaryIterator {
   public:
    // Only the source "}" followed by a separator marks the iterator separated; Done then stays
    // false for positions 0 and 1, so it yields kEndOfWordId and kEndOfWordId + 1.
    bool PushSource(int, int, const absl::string_view& text) override {
      pushed_ = text == "}";
      return pushed_;
    }
    bool PushTarget(int, int, const absl::string_view&) override { return false; }
    bool PushSeparator() override {
      separated_ = pushed_;
      return separated_;
    }
    bool Pop() override { return false; }
    int GetNumQuerySegments() const override { return 1; }
    bool GetTokenValue(TokenValue* value) const override {
      if (Done()) return false;
      value->id = kEndOfWordId + position_;
      return true;
    }
    float GetScore() const override { return 0.0f; }
    bool Done() const override { return !separated_ || position_ >= 2; }
    void Next() override { ++position_; }
    // Clears the flags but not position_, so an iterator pushed again after Reset resumes where
    // Next left it.
    void Reset() override { pushed_ = separated_ = false; }
    void Destroy() override { delete this; }

   private:
    bool pushed_ = false;
    bool separated_ = false;
    uint64_t position_ = 0;
  };
};

// Sets only the word score, which the tests expect as the completion state's word_score and inside
// its ranking score.
EntryData CompletionScored(float word_score) {
  EntryData data;
  data.word_score = word_score;
  return data;
}

class AutoCompletionStateDecoderTest : public ::testing::Test {
 protected:
  // Defaults allow up to 10 prefixes, turn every completion into a state (-1) and set no minimum
  // prefix length; the -0.25 offset appears in the last vertex's from-start score. The decoder
  // keeps &model_, so reassigning model_ later changes what it looks up.
  std::unique_ptr<AutoCompletionStateDecoder> Make(int max_prefixes = 10,
                                                   int max_completions = -1,
                                                   int min_prefix_length = 0) {
    return std::make_unique<AutoCompletionStateDecoder>(
        f_.token_lattice, &model_, &viterbi_, &f_.from_start, &f_.state_to_end,
        /*state_score_offset=*/-0.25f, min_prefix_length, max_prefixes, max_completions,
        kCoverageWeight, kCompletionPenalty, &f_.state_paths, &f_.state_lattice);
  }

  // Adds a state with its token path (in-edge indices from its end backwards).
  const DecodingState* AddState(int start, int end, uint64_t id, const StateDecoderBase* decoder,
                                float channel_score, const std::vector<short>& path) {
    DecodingState state;
    state.id = id;
    state.decoder = decoder;
    state.start_vertex = static_cast<int16_t>(start);
    state.end_vertex = static_cast<int16_t>(end);
    state.channel_score = channel_score;
    // The path goes into the bucket of the end vertex; path_info packs its offset with its count,
    // which the end-of-word test reads back as count >> 24 and offset & 0xFFFFFF.
    const size_t offset = f_.state_paths.SaveObjects(end, path.begin(), path.end());
    state.path_info = MakeStatePathInfo(offset, path.size());
    f_.state_lattice.AddEdge(state);
    const StateLattice::InEdges* states = f_.state_lattice.in_edges(static_cast<int16_t>(end));
    // Returns the newest in-edge at the end vertex, or null when the lattice kept none, as with
    // max_in_edge_num 0.
    return states == nullptr || states->empty() ? nullptr : &(*states)[states->size() - 1];
  }

  // Input "x" (a character token) then "c", "o": the part being typed is [1, 3].
  void TypeXCo() {
    // x is the character token, so the part being typed runs from vertex 1 to vertex 3.
    f_.AddToken(MakeToken(0, 1, "x", -1.0f, 1 | kCompletionTestCharacterBit));
    f_.AddToken(1, 2, "c");
    f_.AddToken(2, 3, "o");
  }

  std::map<std::string, DecodingState> CompletionsAt(const AutoCompletionStateDecoder& decoder,
                                                    int vertex) {
    std::map<std::string, DecodingState> found;
    // Keeps only this decoder's states; a second state with the same word would overwrite the
    // first in the map.
    for (const DecodingState& s : f_.StatesAt(vertex)) {
      if (s.decoder != &decoder) continue;
      std::string word;
      EXPECT_TRUE(s.GetWord(&word));
      found[word] = s;
    }
    return found;
  }

  StateDecodingFixture f_;
  // For prefix "co", cold and coffee complete it, co is only as long as it, and cab does not start
  // with it.
  FakeGenerationModel model_{{Row({}, "cold", 1, CompletionScored(-1.0f)),
                              Row({}, "coffee", 2, CompletionScored(-2.0f)),
                              Row({}, "co", 3, CompletionScored(-0.5f)),
                              Row({}, "cab", 4, CompletionScored(-0.5f))}};
  ScriptedViterbiDecoder viterbi_;
  ScriptedWordDecoder words_{proto::CandidateStatus::STATE};
  // The confident prefix comes from the state this decoder produces at the last vertex.
  ScriptedWordDecoder confident_{proto::CandidateStatus::CONFIDENT_TOKEN_PATH};
};

TEST_F(AutoCompletionStateDecoderTest, ConfidentPrefixCompletesToStatesAtTheLastVertex) {
  TypeXCo();
  words_.words = {{1, "X"}, {2, "o"}};
  // The confident word ends in the end-of-word character, and the prefix looked up is the two
  // letters "co".
  confident_.words = {{9, "co}"}};
  AddState(0, 1, 1, &words_, -1.0f, {0});
  AddState(2, 3, 2, &words_, -1.0f, {0});
  AddState(1, 3, 9, &confident_, -3.0f, {0, 0});
  // Best from-start score -2 at vertex 1, the prefix's start vertex; it enters every ranking score
  // below.
  f_.from_start.AddEdge({0, 1, -2.0f});
  auto decoder = Make();
  int first = 0;
  decoder->DecodeFromPostViterbi(3, &first);
  EXPECT_EQ(first, 3);

  const std::map<std::string, DecodingState> completions = CompletionsAt(*decoder, 3);
  ASSERT_EQ(completions.size(), 2u) << "co is as long as its prefix; cab does not begin with it";
  const DecodingState& cold = completions.at("cold");
  EXPECT_EQ(cold.id, 1u);
  EXPECT_EQ(cold.start_vertex, 1);
  EXPECT_EQ(cold.end_vertex, 3);
  // -3 + 4 * (0.5 - 1) - 0.5 = -5.5, so the ranking is -2 - 5.5 - 1 = -8.5 and vertex 3's best
  // from start becomes -8.75 after the 0.25 offset.
  const float channel = -3.0f + kCoverageWeight * (2.0f / 4.0f - 1.0f) + kCompletionPenalty;
  EXPECT_FLOAT_EQ(cold.channel_score, channel);
  EXPECT_FLOAT_EQ(cold.word_score, -1.0f);
  EXPECT_FLOAT_EQ(cold.ranking_score, -2.0f + channel - 1.0f);
  EXPECT_EQ(cold.flags, kSingleDataSourceState | kInVocabularyState) << "bit 3 clear";
  // StatesAt(3)[1] is the confident state, added after state 2 at vertex 3.
  EXPECT_EQ(cold.path_info, f_.StatesAt(3)[1].path_info) << "the confident state's token path";
  EXPECT_EQ(decoder->GetPrimaryDataSource(&cold), 250);
  EXPECT_EQ(decoder->GetCandidateType(&cold), proto::CandidateStatus::AUTO_COMPLETION);
  EXPECT_TRUE(cold.IsAutoCompletion());
  // -3 + 4 * (2/6 - 1) - 0.5 is about -6.17, below cold because the prefix covers less of the
  // word.
  EXPECT_FLOAT_EQ(completions.at("coffee").channel_score,
                  -3.0f + kCoverageWeight * (2.0f / 6.0f - 1.0f) + kCompletionPenalty);
  EXPECT_FLOAT_EQ(f_.from_start.GetBestScoreFromStart(3), -2.0f + channel - 1.0f - 0.25f);
  EXPECT_THAT(viterbi_.asked, ElementsAre(3)) << "the word at the last vertex keeps it in range";
}

TEST_F(AutoCompletionStateDecoderTest, SwitchedOffOrWithoutAModelNothingIsAdded) {
  TypeXCo();
  confident_.words = {{9, "co"}};
  AddState(1, 3, 9, &confident_, -3.0f, {0, 0});
  struct Case {
    int max_prefixes, max_completions;
  };
  // The first case switches the decoder off through max_prefixes, the second through
  // max_completions.
  for (const Case& c : std::vector<Case>{{0, -1}, {10, 0}}) {
    auto decoder = Make(c.max_prefixes, c.max_completions);
    int first = 0;
    decoder->DecodeFromPostViterbi(3, &first);
    // 32767 marks that the decoder did not run.
    EXPECT_EQ(first, 32767);
    EXPECT_EQ(f_.StatesAt(3).size(), 1u);
  }
  AutoCompletionStateDecoder no_model(f_.token_lattice, nullptr, &viterbi_, &f_.from_start,
                                      &f_.state_to_end, 0.0f, 0, 10, -1, 1.0f, 0.0f,
                                      &f_.state_paths, &f_.state_lattice);
  int first = 0;
  no_model.DecodeFromPostViterbi(3, &first);
  EXPECT_EQ(first, 32767);
  EXPECT_EQ(f_.StatesAt(3).size(), 1u);
  // None of the three decoders opened a word iterator on model_.
  EXPECT_EQ(model_.word_iterators_made(), 0);
}

TEST_F(AutoCompletionStateDecoderTest, CharacterTokenIntoTheLastVertexLeavesNothingToComplete) {
  f_.AddToken(0, 1, "c");
  // The last token edge into vertex 2 is a character token, so the part left to complete is empty.
  f_.AddToken(MakeToken(1, 2, "o", -1.0f, 1 | kCompletionTestCharacterBit));
  confident_.words = {{9, "co"}};
  AddState(0, 2, 9, &confident_, -3.0f, {0, 0});
  auto decoder = Make();
  int first = 0;
  decoder->DecodeFromPostViterbi(2, &first);
  EXPECT_EQ(first, 32767);
  EXPECT_EQ(f_.StatesAt(2).size(), 1u);
}

TEST_F(AutoCompletionStateDecoderTest, StatesOutOfStepWithTheTokenLatticeAddNothing) {
  TypeXCo();
  words_.words = {{1, "X"}};
  // The token lattice reaches vertex 3 but no state ends there yet, so the state lattice is out of
  // step and nothing is added.
  AddState(0, 1, 1, &words_, -1.0f, {0});
  auto decoder = Make();
  int first = 0;
  decoder->DecodeFromPostViterbi(3, &first);
  EXPECT_EQ(first, 32767);
  // Once vertex 3 has a state, asking at vertex 4, past both lattices, still adds nothing.
  AddState(1, 3, 9, &confident_, -3.0f, {0, 0});
  decoder->DecodeFromPostViterbi(4, &first);
  EXPECT_EQ(first, 32767) << "a vertex past the last one";
}

TEST_F(AutoCompletionStateDecoderTest, ASecondPrefixOfTheSameWordOnlyRaisesItsChannelScore) {
  TypeXCo();
  words_.words = {{1, "X"}, {2, "co"}, {3, "c"}, {4, "col"}};
  const DecodingState* x = AddState(0, 1, 1, &words_, -1.0f, {0});
  const DecodingState* co = AddState(1, 3, 2, &words_, -5.0f, {0, 0});
  const DecodingState* c = AddState(2, 3, 3, &words_, -1.0f, {0});
  const DecodingState* col = AddState(1, 3, 4, &words_, -9.0f, {0, 0});
  f_.from_start.AddEdge({0, 1, -2.0f});
  ViterbiDecoder::Path first_path;
  first_path.states = {x, co};
  ViterbiDecoder::Path second_path;
  second_path.states = {x, c};
  ViterbiDecoder::Path third_path;  // a third prefix of cold, with a lower channel score
  third_path.states = {x, col};
  viterbi_.scripted = {first_path, second_path, third_path};
  auto decoder = Make();
  int first = 0;
  decoder->DecodeFromPostViterbi(3, &first);
  const std::map<std::string, DecodingState> completions = CompletionsAt(*decoder, 3);
  ASSERT_EQ(completions.size(), 4u) << "cold and coffee from co; co and cab from c";
  // Prefix "co" from vertex 1: -5 - 2 - 0.5 = -7.5. Prefix "c" from vertex 2: -1 + 4 * (1/4 - 1) -
  // 0.5 = -4.5. Prefix "col": -9 - 1 - 0.5 = -10.5, below both, so it changes nothing.
  const float first_channel = -5.0f + kCoverageWeight * (2.0f / 4.0f - 1.0f) + kCompletionPenalty;
  const float second_channel = -1.0f + kCoverageWeight * (1.0f / 4.0f - 1.0f) + kCompletionPenalty;
  ASSERT_GT(second_channel, first_channel);
  const DecodingState& cold = completions.at("cold");
  EXPECT_EQ(cold.start_vertex, 1) << "the first prefix keeps the suggestion";
  EXPECT_FLOAT_EQ(cold.channel_score, second_channel) << "raised by the second prefix";
  // -2 - 1 - 7.5 = -10.5 uses the from-start score of vertex 1, where the first prefix starts.
  EXPECT_FLOAT_EQ(cold.ranking_score, -2.0f + (-1.0f + first_channel))
      << "the total stays the first prefix's";
  EXPECT_EQ(completions.at("cab").start_vertex, 2);
}

TEST_F(AutoCompletionStateDecoderTest, ARepeatedPrefixTextKeepsItsBetterScore) {
  TypeXCo();
  words_.words = {{1, "X"}, {2, "co"}, {3, "co"}};
  const DecodingState* x = AddState(0, 1, 1, &words_, -1.0f, {0});
  const DecodingState* worse = AddState(1, 3, 2, &words_, -5.0f, {0, 0});
  const DecodingState* better = AddState(1, 3, 3, &words_, -3.0f, {0, 0});
  ViterbiDecoder::Path first_path;
  first_path.states = {x, worse};
  ViterbiDecoder::Path second_path;
  second_path.states = {x, better};
  // Both paths give the prefix text "co" from vertex 1; the better score -3 is used, giving -3 - 2
  // - 0.5 = -5.5.
  viterbi_.scripted = {first_path, second_path};
  auto decoder = Make();
  int first = 0;
  decoder->DecodeFromPostViterbi(3, &first);
  const std::map<std::string, DecodingState> completions = CompletionsAt(*decoder, 3);
  ASSERT_EQ(completions.size(), 2u);
  EXPECT_FLOAT_EQ(completions.at("cold").channel_score,
                  -3.0f + kCoverageWeight * (2.0f / 4.0f - 1.0f) + kCompletionPenalty);
}

TEST_F(AutoCompletionStateDecoderTest, OnlyTheBestCompletionsBecomeStates) {
  TypeXCo();
  std::vector<Row> rows;
  for (int i = 0; i < 10; ++i) {
    // Every word has three letters, so all share one channel score for "co"; only word scores from
    // 0 down to -9 tell them apart.
    rows.push_back(Row({}, "co" + std::to_string(i), 10 + i, CompletionScored(-static_cast<float>(i))));
  }
  // The decoder sees the new rows because it holds a pointer to model_.
  model_ = FakeGenerationModel(rows);
  confident_.words = {{9, "co"}};
  AddState(1, 3, 9, &confident_, -3.0f, {0, 0});
  // Keeps the three best of ten by total score, which here is decided by word score.
  auto decoder = Make(/*max_prefixes=*/10, /*max_completions=*/3);
  int first = 0;
  decoder->DecodeFromPostViterbi(3, &first);
  std::vector<std::string> words;
  for (const auto& [word, state] : CompletionsAt(*decoder, 3)) words.push_back(word);
  EXPECT_THAT(words, UnorderedElementsAre("co0", "co1", "co2"));
}

TEST_F(AutoCompletionStateDecoderTest, ShortViterbiPrefixesAreIgnored) {
  f_.AddToken(MakeToken(0, 1, "x", -1.0f, 1 | kCompletionTestCharacterBit));
  f_.AddToken(1, 2, "zh");
  f_.AddToken(2, 3, "w");
  // The prefix is the word of state 2 over vertices 1 to 3. Its length counts in code points: two
  // meets a minimum of 2 but not 3, though it has six bytes.
  model_ = FakeGenerationModel({Row({}, "中文字", 1, CompletionScored(-1.0f))});
  words_.words = {{1, "X"}, {2, "中文"}};
  const DecodingState* x = AddState(0, 1, 1, &words_, -1.0f, {0});
  const DecodingState* zw = AddState(1, 3, 2, &words_, -1.0f, {0, 0});
  ViterbiDecoder::Path path;
  path.states = {x, zw};
  viterbi_.scripted = {path};
  struct Case {
    int min_prefix_length;
    size_t completions;
  };
  for (const Case& c : std::vector<Case>{{3, 0}, {2, 1}}) {
    auto decoder = Make(10, -1, c.min_prefix_length);
    int first = 0;
    decoder->DecodeFromPostViterbi(3, &first);
    EXPECT_EQ(CompletionsAt(*decoder, 3).size(), c.completions)
        << "two code points (six bytes), minimum " << c.min_prefix_length;
  }
}

TEST_F(AutoCompletionStateDecoderTest, APrefixEndingBeforeTheLastVertexTakesTheEndOfWordEdge) {
  f_.AddToken(MakeToken(0, 1, "x", -1.0f, 1 | kCompletionTestCharacterBit));
  f_.AddToken(1, 2, "c");
  f_.AddToken(2, 3, "d");
  // The second token edge into vertex 3, so its in-edge index is 1; its id is the second
  // end-of-word id.
  TokenEdge end_of_word = MakeToken(2, 3, "}", -1.0f, kEndOfWordId + 1);
  f_.AddToken(end_of_word);
  EndOfWordDictionary dictionary;
  auto decoder = Make();
  decoder->SetTokenDictionary(&dictionary);
  // Both ids the iterator yields.
  EXPECT_THAT(decoder->eos_token_ids(), ElementsAre(kEndOfWordId, kEndOfWordId + 1));

  // Reassigned after Make; the decoder reads it through its pointer.
  model_ = FakeGenerationModel({Row({}, "cat", 1, CompletionScored(-1.0f))});
  words_.words = {{1, "X"}, {2, "c"}, {3, "}"}};
  const DecodingState* x = AddState(0, 1, 1, &words_, -1.0f, {0});
  const DecodingState* c = AddState(1, 2, 2, &words_, -2.0f, {0});
  // The state at vertex 3 is the end-of-word word, whose token path is in-edge 1.
  AddState(2, 3, 3, &words_, -1.0f, {1});
  ViterbiDecoder::Path path;
  path.states = {x, c};
  viterbi_.scripted = {path};
  int first = 0;
  decoder->DecodeFromPostViterbi(3, &first);
  // Because the word at vertex 3 ends a word, the range ends at vertex 2. Prefix "c" spans 1 to 2,
  // one vertex short of the last, so the completion's path gains the end-of-word edge first.
  EXPECT_THAT(viterbi_.asked, ElementsAre(2)) << "the word at the last vertex ends a word";
  EXPECT_EQ(first, 3);
  const std::map<std::string, DecodingState> completions = CompletionsAt(*decoder, 3);
  ASSERT_EQ(completions.size(), 1u);
  const DecodingState& cat = completions.at("cat");
  EXPECT_EQ(cat.start_vertex, 1);
  EXPECT_EQ(cat.end_vertex, 3);
  // The top bits hold the count of saved in-edge indices.
  ASSERT_EQ(cat.path_info >> 24, 2u);
  const short* saved = f_.state_paths.GetObjects(3, cat.path_info & 0xFFFFFF, 2);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved[0], 1) << "the end-of-word edge into the last vertex";
  EXPECT_EQ(saved[1], 0) << "then the token path of c";

  // A null dictionary clears the collected ids.
  decoder->SetTokenDictionary(nullptr);
  EXPECT_THAT(decoder->eos_token_ids(), IsEmpty());
}

TEST_F(AutoCompletionStateDecoderTest, NoStateAtTheLastVertexCountsAsNoWord) {
  TypeXCo();
  model_ = FakeGenerationModel({Row({}, "cat", 1, CompletionScored(-1.0f))});
  words_.words = {{1, "X"}, {2, "c"}};
  const DecodingState* x = AddState(0, 1, 1, &words_, -1.0f, {0});
  const DecodingState* c = AddState(1, 2, 2, &words_, -2.0f, {0});
  // With no state kept at vertex 3, the last vertex counts as having no word. The best paths are
  // then asked at vertex 2, as in the end-of-word case, and the decoder still runs.
  f_.state_lattice.set_max_in_edge_num(0);  // vertex 3 exists but keeps no state
  AddState(2, 3, 3, &words_, -1.0f, {0});
  ViterbiDecoder::Path path;
  path.states = {x, c};
  viterbi_.scripted = {path};
  auto decoder = Make();
  int first = 0;
  decoder->DecodeFromPostViterbi(3, &first);
  EXPECT_THAT(viterbi_.asked, ElementsAre(2));
  EXPECT_EQ(first, 3);
}

TEST_F(AutoCompletionStateDecoderTest, WordsComeFromTheSecondaryModelOnly) {
  auto decoder = Make();
  FakeGenerationModel other({Row({}, "other", 1)});
  // Has no effect; GetWord answers from model_ by state id, and id 1 is cold.
  decoder->SetGenerationModel(&other);
  DecodingState state;
  state.id = 1;
  std::string word;
  ASSERT_TRUE(decoder->GetWord(&state, &word));
  EXPECT_EQ(word, "cold");
  // The pre-search call does nothing, so no word iterator is made.
  decoder->DecodeVertexPreViterbi(0);
  EXPECT_EQ(model_.word_iterators_made(), 0);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

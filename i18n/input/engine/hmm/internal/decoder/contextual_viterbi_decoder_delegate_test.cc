/*
 * Tests the contextual n-gram delegates by extending paths node by node through
 * PolyphonePathBuilder, which calls PrepareContext and then GetHmmScore, as a search does. The
 * delegates read polyphone tokens from ScriptedTokenBuilder and send windows of ids to
 * ScriptedPolyphoneDictionary, which answers from its scripted estimates and records every query.
 * When an estimate is found, the increment gains the estimate minus the polyphone's channel score.
 * A later, longer window changes it only by the difference from the previous estimate, or by the
 * mean when the windows reach back differently. Each node's context packs a polyphone bit, a
 * vertex and an index into that vertex's list of ContextScoreInfo, and ResetFrom cuts those lists.
 */
#include "i18n/input/engine/hmm/internal/decoder/contextual_viterbi_decoder_delegate.h"

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "testing/fake_ngram_model.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using language_model_testing::FakeNGramModel;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using PolyphoneNode = lib::viterbi::Node<DecodingState>;
using PolyphoneNGram = lib::viterbi::NGram<DecodingState>;

// Returned by the dictionary's BeginOfSentence; the delegate puts it at the front of query windows
// that reach before the first state.
constexpr int32_t kBos = 1;
constexpr uint32_t kWordA = 10;
constexpr uint32_t kWordB = 11;
constexpr uint32_t kWordX = 12;
// The only id in the dictionary's default polyphone set, so of the fixture's states only p_ is a
// polyphone.
constexpr uint32_t kPolyphone = 20;

// A polyphone dictionary of order 3 with scripted estimates per (id window, position); records
// every query.
class ScriptedPolyphoneDictionary : public PolyphoneWordDictionaryInterface {
 public:
  // One recorded GetGenerationScore call, holding the arguments as the delegate passed them.
  struct Query {
    int32_t id;
    std::string token;
    int32_t index;
    float channel_score;
    std::vector<int32_t> context;
  };

  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk&, const std::string&) override {
    return 0;
  }
  std::string GetClassName() const override { return "ScriptedPolyphoneDictionary"; }
  bool IsPolyphoneCharacter(int32_t word_id) const override {
    return polyphones.count(word_id) != 0;
  }
  // Records the call first, so queries that find no estimate are still counted, and then looks up
  // the exact (window, index) pair.
  absl::optional<float> GetGenerationScore(int32_t word_id, const std::string& token,
                                           int32_t index, float score,
                                           const std::vector<int32_t>& context) const override {
    queries.push_back({word_id, token, index, score, context});
    const auto it = estimates.find({context, index});
    // With no scripted estimate the delegate keeps the plain score, as the back-off test shows:
    // the increment stays at -3.
    if (it == estimates.end()) return absl::nullopt;
    return it->second;
  }
  void SetFallbackFactor(float) override {}
  bool Persist(StoragePersisterInterface*) const override { return false; }
  size_t GetSerializedSizeInBytes() const override { return 0; }
  // Without a model the delegate's order is this 3; a model of higher order raises it.
  int32_t GetNgramOrder() const override { return 3; }
  int32_t BeginOfSentence() const override { return kBos; }

  std::set<int32_t> polyphones = {static_cast<int32_t>(kPolyphone)};
  // Keyed by the whole id window and the polyphone's index in it, e.g. {{kBos, kWordA,
  // kPolyphone}, 2} answers only a query for that window with index 2.
  std::map<std::pair<std::vector<int32_t>, int32_t>, float> estimates;
  // Mutable because GetGenerationScore is const but still has to append.
  mutable std::vector<Query> queries;
};

// Words of states by state id.
class PolyphoneWordsDecoder : public StateDecoderBase {
 public:
  // Supplies the token text the Rt13n delegate sends, looked up by state id; it answers false for
  // unknown ids.
  bool GetWord(const DecodingState* state, std::string* word) const override {
    const auto it = words.find(state->id);
    if (it == words.end()) return false;
    *word = it->second;
    return true;
  }
  bool GetWordFingerprint(const DecodingState*, uint16_t*) const override { return false; }
  int GetPrimaryDataSource(const DecodingState*) const override { return 0; }
  proto::CandidateStatus_Type GetCandidateType(const DecodingState*) const override {
    return static_cast<proto::CandidateStatus_Type>(2);
  }
  void DecodeVertexPreViterbi(int) override {}
  void DecodeFromPostViterbi(int, int*) override {}
  void ResetFrom(int) override {}
  void SetTokenDictionary(const TokenDictionaryInterface*) override {}

  std::map<uint64_t, std::string> words;
};

// Both factories hand out default iterators, so the TokenBuilder base has no paths of its own and
// every token comes from SetToken.
class NoInputPaths : public TokenEdgePathIteratorFactory {
 public:
  InputPathIterator GetIterator(const TokenEdge&) const override { return InputPathIterator(); }
};
class NoTokenPaths : public DecodingStatePathIteratorFactory {
 public:
  Iterator GetIterator(const DecodingState&) const override { return Iterator(); }
};

// What a TokenBuilder borrows, for one whose tokens are scripted.
struct EmptyTokenBuilderParts {
  InputLattice input_lattice{1};
  TokenLattice token_lattice{1};
  NoInputPaths input_paths;
  NoTokenPaths token_paths;
  TokenSelectionManager selections{token_lattice};
};

// Tokens of states by state id: one token per state, with an input text and a value id.
class ScriptedTokenBuilder : private EmptyTokenBuilderParts, public TokenBuilder {
 public:
  // The private base EmptyTokenBuilderParts is listed first, so its members are built before
  // TokenBuilder is given references to them.
  ScriptedTokenBuilder()
      : TokenBuilder(input_lattice, token_lattice, input_paths, token_paths, selections,
                     nullptr) {}

  // Gives each state one token whose single input unit is a fresh edge. edges_ is a deque, so
  // pushing more edges leaves the stored &edges_.back() valid.
  void SetToken(uint64_t state_id, const std::string& input, uint64_t value_id) {
    edges_.emplace_back(0.0f, 0.0f, NORMAL_INPUT, input, 0, 1);
    Token token;
    token.input_units.emplace_back(&edges_.back());
    token.has_value = true;
    token.value.id = value_id;
    // A second call for the same state id replaces its token, but the earlier edge stays in
    // edges_.
    tokens_[state_id] = token;
  }
  // Appends at most one token and nothing for a state id that has none, so no id means no token
  // for the delegate.
  void GetTokensFromDecodingState(const DecodingState* state,
                                  std::vector<Token>* tokens) const override {
    const auto it = tokens_.find(state->id);
    if (it != tokens_.end()) tokens->push_back(it->second);
  }

 private:
  std::deque<InputEdge> edges_;
  std::map<uint64_t, Token> tokens_;
};

// Builds paths node by node as the search does: prepare the context, then score.
class PolyphonePathBuilder {
 public:
  // The root holds the delegate's default context, so extending the root scores the first state of
  // a path.
  explicit PolyphonePathBuilder(ContextualNGramViterbiDecoderDelegate* delegate)
      : delegate_(delegate) {
    nodes_.emplace_back();
    nodes_.back().context = delegate->GetDefaultContext();
  }
  const PolyphoneNode* root() const { return &nodes_.front(); }

  // The new node after `prev`; `*increment` receives its score increment.
  const PolyphoneNode* Extend(const PolyphoneNode* prev, const DecodingState* state,
                              float* increment) {
    PolyphoneNode node;
    node.state = state;
    node.prev = prev;
    // The context has to be prepared from the state before scoring, because GetHmmScore reads it
    // through the last argument and may rewrite it.
    delegate_->PrepareContext(state, &node.context);
    // The node is stored before scoring so that the n-gram points at its stored copy, whose prev
    // chain the delegate walks. The deque keeps earlier node addresses stable.
    nodes_.push_back(node);
    PolyphoneNode* stored = &nodes_.back();
    *increment = delegate_->GetHmmScore(
        PolyphoneNGram{delegate_->GetNgramOrder(), stored, 0}, nullptr, &stored->context);
    return stored;
  }

 private:
  ContextualNGramViterbiDecoderDelegate* delegate_;
  std::deque<PolyphoneNode> nodes_;
};

// Each state spans a single vertex, from start to start + 1; the decoder is left null unless a
// word lookup is needed.
DecodingState PolyphoneTestState(uint64_t id, uint32_t word_id, int16_t start, float channel,
                                 float word, const StateDecoderBase* decoder = nullptr) {
  DecodingState state;
  state.id = id;
  state.decoder = decoder;
  state.word_id = word_id;
  state.start_vertex = start;
  state.end_vertex = static_cast<int16_t>(start + 1);
  state.channel_score = channel;
  state.word_score = word;
  return state;
}

class ContextualDelegateTest : public ::testing::Test {
 protected:
  // Token state ids 1 to 4 match the ids of x_, a_, p_ and b_; the polyphone's input "pa" is the
  // token text its queries carry.
  ContextualDelegateTest() {
    delegate_.SetPolyphoneWordDictionary(&dictionary_);
    delegate_.SetTokenBuilder(&tokens_);
    tokens_.SetToken(1, "x", kWordX);
    tokens_.SetToken(2, "a", kWordA);
    tokens_.SetToken(3, "pa", kPolyphone);
    tokens_.SetToken(4, "b", kWordB);
  }

  ScriptedPolyphoneDictionary dictionary_;
  ScriptedTokenBuilder tokens_;
  ContextualNGramViterbiDecoderDelegate delegate_;
  // Declared after delegate_, so the delegate exists when the builder's constructor reads its
  // default context.
  PolyphonePathBuilder path_{&delegate_};
  // Without a model a state scores channel + word; the polyphone's channel score is -2.
  const DecodingState x_ = PolyphoneTestState(1, kWordX, 0, -0.5f, -0.5f);
  const DecodingState a_ = PolyphoneTestState(2, kWordA, 0, -1.0f, -1.0f);
  // Ends at vertex 2, the location that GetContextLocation returns for p's context.
  const DecodingState p_ = PolyphoneTestState(3, kPolyphone, 1, -2.0f, -1.0f);
  const DecodingState b_ = PolyphoneTestState(4, kWordB, 2, -0.5f, -0.25f);
};

// Without a polyphone dictionary, the contextual delegate must give every node the same score as
// the plain delegate and leave the prepared context at 0.
TEST(ContextualDelegateNoDictionaryTest, ScoresAsTheNGramDelegate) {
  FakeNGramModel lm(2, false);
  const uint32_t w = lm.AddWord("w");
  lm.SetScore({FakeNGramModel::kSentenceStartId, w}, -3.0f);
  lm.SetScore({w, w}, -1.5f);
  NGramViterbiDecoderDelegate plain;
  ContextualNGramViterbiDecoderDelegate contextual;
  for (NGramViterbiDecoderDelegate* delegate : {&plain, static_cast<NGramViterbiDecoderDelegate*>(
                                                            &contextual)}) {
    delegate->SetNGramModelReader(&lm);
    // Both delegates get the same model and setting, so only their type differs.
    delegate->ResetDecoderSetting(proto::DecoderSetting::INTERPOLATION, 10, 0.5f);
  }
  EXPECT_EQ(contextual.GetNgramOrder(), 2);
  const DecodingState first = PolyphoneTestState(1, w, 0, -1.0f, -2.0f);
  const DecodingState second = PolyphoneTestState(2, w, 1, -0.5f, -1.0f);
  PolyphoneNode root;
  PolyphoneNode one{&first, &root, 0.0f, 0, 0};
  PolyphoneNode two{&second, &one, 0.0f, 0, 0};
  for (const PolyphoneNode* node : {&one, &two}) {
    uint64_t plain_context = 0;
    uint64_t contextual_context = 0;
    contextual.PrepareContext(node->state, &contextual_context);
    EXPECT_FLOAT_EQ(contextual.GetHmmScore(PolyphoneNGram{2, node, 0}, nullptr,
                                           &contextual_context),
                    plain.GetHmmScore(PolyphoneNGram{2, node, 0}, nullptr, &plain_context));
    EXPECT_EQ(contextual_context, 0u);
  }
}

// Without a model the order is the dictionary's 3; a 4-gram model lifts it to 4.
TEST_F(ContextualDelegateTest, OrderIsTheLargerOfModelAndDictionary) {
  EXPECT_EQ(delegate_.GetNgramOrder(), 3);
  FakeNGramModel lm(4, false);
  delegate_.SetNGramModelReader(&lm);
  EXPECT_EQ(delegate_.GetNgramOrder(), 4);
}

// p_ right after the root has only kBos before it, and a window such as (kBos, p) is an invalid
// query, so nothing is sent. The increment is -2 + -1 = -3.
TEST_F(ContextualDelegateTest, SingleStatePathIsNotAdjusted) {
  float increment = 0.0f;
  const PolyphoneNode* node = path_.Extend(path_.root(), &p_, &increment);
  EXPECT_FLOAT_EQ(increment, -3.0f);
  // Context 1 means the polyphone bit is set, with vertex 0 and list 0, which is vertex 0's empty
  // list.
  EXPECT_EQ(node->context, 1u) << "a polyphone without estimates";
  EXPECT_THAT(dictionary_.queries, IsEmpty());
}

// a_ scores -1 + -1 = -2. Then p_ queries (kBos, a, p) at index 2 and its estimate -0.5 replaces
// the channel score -2, so the increment is -3 + 1.5 = -1.5.
TEST_F(ContextualDelegateTest, FirstEstimateReplacesTheChannelScore) {
  dictionary_.estimates[{{kBos, kWordA, kPolyphone}, 2}] = -0.5f;
  float increment = 0.0f;
  const PolyphoneNode* a = path_.Extend(path_.root(), &a_, &increment);
  EXPECT_FLOAT_EQ(increment, -2.0f);
  const PolyphoneNode* p = path_.Extend(a, &p_, &increment);
  EXPECT_FLOAT_EQ(increment, -3.0f + (-0.5f - -2.0f)) << "s - h added";

  ASSERT_EQ(dictionary_.queries.size(), 1u);
  const ScriptedPolyphoneDictionary::Query& query = dictionary_.queries[0];
  EXPECT_EQ(query.id, static_cast<int32_t>(kPolyphone));
  EXPECT_EQ(query.token, "pa");
  EXPECT_EQ(query.index, 2);
  EXPECT_FLOAT_EQ(query.channel_score, -2.0f);
  EXPECT_THAT(query.context, ElementsAre(kBos, kWordA, kPolyphone));

  // The low bit marks the node as a polyphone, and the location is p_'s end vertex 2.
  EXPECT_EQ(p->context & 1, 1u);
  EXPECT_EQ(ContextualNGramViterbiDecoderDelegate::GetContextLocation(p->context),
            static_cast<uint64_t>(p_.end_vertex));
  // Holds one entry for the single estimate: context length 1, score -0.5, accumulated -0.5,
  // offset 0.
  const std::vector<ContextScoreInfo>& infos = delegate_.GetContextScoreInfos(*p);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].context_length, 1);
  EXPECT_FLOAT_EQ(infos[0].score, -0.5f);
  EXPECT_FLOAT_EQ(infos[0].accumulated_score, -0.5f);
  EXPECT_EQ(infos[0].offset, 0);
}

// b_ queries the window (a, p, b), where p sits at index 1, and the answer -0.25 supersedes p's
// earlier -0.5.
TEST_F(ContextualDelegateTest, RescoringWithLongerContextAddsOnlyTheDifference) {
  dictionary_.estimates[{{kBos, kWordA, kPolyphone}, 2}] = -0.5f;
  dictionary_.estimates[{{kWordA, kPolyphone, kWordB}, 1}] = -0.25f;
  float increment = 0.0f;
  const PolyphoneNode* a = path_.Extend(path_.root(), &a_, &increment);
  const PolyphoneNode* p = path_.Extend(a, &p_, &increment);
  // b_'s own score is -0.5 + -0.25 = -0.75, and the estimate moves from -0.5 to -0.25, adding
  // 0.25, so the increment is -0.5.
  const PolyphoneNode* b = path_.Extend(p, &b_, &increment);
  // Both estimates start at the window's first id: the newer one alone counts.
  EXPECT_FLOAT_EQ(increment, -0.75f + (-0.25f - -0.5f));
  const std::vector<ContextScoreInfo>& infos = delegate_.GetContextScoreInfos(*b);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].context_length, 2);
  EXPECT_EQ(infos[0].offset, -1);
  EXPECT_FLOAT_EQ(infos[0].accumulated_score, -0.25f);
  // b_'s context still names the updated list, but its polyphone bit is clear.
  EXPECT_EQ(b->context & 1, 0u) << "b itself is no polyphone";
}

// The first window reaches back to x, while the second starts at a.
TEST_F(ContextualDelegateTest, EstimatesReachingFurtherBackAreAveraged) {
  dictionary_.estimates[{{kWordX, kWordA, kPolyphone}, 2}] = -0.5f;
  dictionary_.estimates[{{kWordA, kPolyphone, kWordB}, 1}] = -0.25f;
  float increment = 0.0f;
  const PolyphoneNode* x = path_.Extend(path_.root(), &x_, &increment);
  const PolyphoneNode* a = path_.Extend(x, &a_, &increment);
  const PolyphoneNode* p = path_.Extend(a, &p_, &increment);
  // The estimate -0.5 replaces the channel score -2: -3 + 1.5 = -1.5.
  EXPECT_FLOAT_EQ(increment, -3.0f + 1.5f);
  // -0.75 + (-0.375 + 0.5) = -0.625.
  path_.Extend(p, &b_, &increment);
  // The older estimate looked one id further back: both weigh 3; mean -0.375.
  EXPECT_FLOAT_EQ(increment, -0.75f + (-0.375f - -0.5f));
}

TEST_F(ContextualDelegateTest, QueriesBackOffButNeverEndOnTheSentenceStart) {
  float increment = 0.0f;
  const PolyphoneNode* a = path_.Extend(path_.root(), &a_, &increment);
  path_.Extend(a, &p_, &increment);
  // No estimate for (BOS, a, p); backing off would give (BOS, BOS, p), which is never sent.
  ASSERT_EQ(dictionary_.queries.size(), 1u);
  // With no estimate, p_ keeps its plain channel + word score.
  EXPECT_FLOAT_EQ(increment, -3.0f);

  dictionary_.queries.clear();
  dictionary_.estimates[{{kBos, kWordA, kPolyphone}, 2}] = -0.5f;
  // A fresh path on the same delegate, now three states deep, so the first window (x, a, p) has no
  // kBos.
  PolyphonePathBuilder longer(&delegate_);
  const PolyphoneNode* x = longer.Extend(longer.root(), &x_, &increment);
  a = longer.Extend(x, &a_, &increment);
  const PolyphoneNode* p = longer.Extend(a, &p_, &increment);
  // (x, a, p) has no estimate, so the query backs off by dropping x to (kBos, a, p), which is
  // answered.
  ASSERT_EQ(dictionary_.queries.size(), 2u);
  EXPECT_THAT(dictionary_.queries[0].context, ElementsAre(kWordX, kWordA, kPolyphone));
  EXPECT_THAT(dictionary_.queries[1].context, ElementsAre(kBos, kWordA, kPolyphone));
  // The backed-off estimate -0.5 replaces -2, just as in a two-state path.
  EXPECT_FLOAT_EQ(increment, -3.0f + 1.5f);
  ASSERT_EQ(delegate_.GetContextScoreInfos(*p).size(), 1u);
  EXPECT_EQ(delegate_.GetContextScoreInfos(*p)[0].context_length, 1) << "one id backed off";
}

// As the cases show, a window is valid only with some non-kBos id before the polyphone and only
// with kBos at its front.
TEST_F(ContextualDelegateTest, QueryValidity) {
  struct Case {
    std::vector<int32_t> ids;
    bool valid;
  };
  for (const Case& c : std::vector<Case>{{{}, false},
                                         {{20}, false},
                                         {{kBos, 20}, false},
                                         {{10, 20}, true},
                                         {{kBos, 10, 20}, true},
                                         {{10, kBos, 20}, false}}) {
    EXPECT_EQ(delegate_.IsValidQuery(c.ids), c.valid) << ::testing::PrintToString(c.ids);
  }
}

// Each returned context packs the list index in bits 32 and up, the vertex shifted left by one,
// and the polyphone bit in bit 0.
TEST_F(ContextualDelegateTest, ResetFromCutsTheEstimateLists) {
  const std::vector<ContextScoreInfo> infos = {{1, -0.5f, -0.5f, 0}};
  // The first list added at vertex 2 gets index 0 and the next one index 1.
  EXPECT_EQ(delegate_.AddContextScoreInfos(2, 1, infos), (uint64_t{0} << 32) | (2 << 1) | 1);
  EXPECT_EQ(delegate_.AddContextScoreInfos(2, 0, infos), (uint64_t{1} << 32) | (2 << 1));
  // At vertex 0 the first added list gets index 1, because index 0 is the empty list that vertex 0
  // already holds.
  EXPECT_EQ(delegate_.AddContextScoreInfos(0, 0, infos), uint64_t{1} << 32)
      << "vertex 0 starts with its empty list";
  delegate_.AddContextScoreInfos(3, 0, infos);

  // Drops the lists of vertices from 3 on: vertex 2 keeps its two lists, so its next index is 2,
  // while vertex 3 restarts at 0.
  delegate_.ResetFrom(3);  // vertex 2 stays
  EXPECT_EQ(delegate_.AddContextScoreInfos(2, 0, infos) >> 32, 2u);
  EXPECT_EQ(delegate_.AddContextScoreInfos(3, 0, infos) >> 32, 0u);

  // After this, vertex 0 holds only its empty list again, so its next list gets index 1 and a list
  // added at vertex 2 restarts at 0.
  delegate_.ResetFrom(0);  // only vertex 0's empty list stays
  EXPECT_EQ(delegate_.AddContextScoreInfos(2, 0, infos) >> 32, 0u);
  EXPECT_EQ(delegate_.AddContextScoreInfos(0, 0, infos) >> 32, 1u);
  PolyphoneNode node;
  // Names vertex 0's list 0, the empty one.
  node.context = 1;
  EXPECT_THAT(delegate_.GetContextScoreInfos(node), IsEmpty());
  // List 7 at vertex 40 was never added; the lookup still gives an empty list.
  node.context = (uint64_t{7} << 32) | (40 << 1);
  EXPECT_THAT(delegate_.GetContextScoreInfos(node), IsEmpty()) << "a context naming no list";
}

// The Rt13n delegate takes the polyphone id from the first token's value, without the high
// kCategoryBits, and the token text from the state's word; the plain delegate checks the state's
// word id instead.
TEST(ContextualRt13nDelegateTest, CharacterOfTheFirstTokenAndTheStatesWord) {
  constexpr uint32_t kCharacter = 0x4E2D;
  constexpr uint64_t kCategoryBits = uint64_t{3} << 29;
  ScriptedPolyphoneDictionary dictionary;
  dictionary.polyphones = {static_cast<int32_t>(kCharacter)};
  // Keyed by the token values without kCategoryBits, which is how the delegate sends them.
  dictionary.estimates[{{kBos, 0x4E00, static_cast<int32_t>(kCharacter)}, 2}] = -0.5f;
  ScriptedTokenBuilder tokens;
  tokens.SetToken(1, "yi", kCategoryBits | 0x4E00);
  tokens.SetToken(2, "zhong", kCategoryBits | kCharacter);
  PolyphoneWordsDecoder words;
  // The query's token is this word of state 2, not the token input "zhong".
  words.words[2] = "zhong-word";
  const DecodingState first = PolyphoneTestState(1, 50, 0, -1.0f, -1.0f, &words);
  // The word id is no polyphone: only the character makes the state one.
  const DecodingState polyphone = PolyphoneTestState(2, 51, 1, -2.0f, -1.0f, &words);

  ContextualRt13nViterbiDecoderDelegate delegate;
  delegate.SetPolyphoneWordDictionary(&dictionary);
  delegate.SetTokenBuilder(&tokens);
  EXPECT_FALSE(delegate.IsPolyphoneState(&first));
  EXPECT_TRUE(delegate.IsPolyphoneState(&polyphone));
  ContextualNGramViterbiDecoderDelegate by_word_id;
  by_word_id.SetPolyphoneWordDictionary(&dictionary);
  by_word_id.SetTokenBuilder(&tokens);
  // Word id 51 is not in the polyphone set, so checking by word id finds no polyphone.
  EXPECT_FALSE(by_word_id.IsPolyphoneState(&polyphone));

  PolyphonePathBuilder path(&delegate);
  float increment = 0.0f;
  const PolyphoneNode* node = path.Extend(path.root(), &first, &increment);
  node = path.Extend(node, &polyphone, &increment);
  // The estimate -0.5 replaces the channel score -2: -3 + 1.5 = -1.5.
  EXPECT_FLOAT_EQ(increment, -3.0f + 1.5f);
  ASSERT_EQ(dictionary.queries.size(), 1u);
  EXPECT_EQ(dictionary.queries[0].id, static_cast<int32_t>(kCharacter));
  EXPECT_EQ(dictionary.queries[0].token, "zhong-word");
  // For a state that is no polyphone, the id still comes from its token value, but the token text
  // is left empty.
  EXPECT_EQ(delegate.GetPolyphoneIdAndToken(*node->prev),
            (std::pair<int32_t, std::string>{0x4E00, ""}))
      << "no token text for a state that is no polyphone";
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

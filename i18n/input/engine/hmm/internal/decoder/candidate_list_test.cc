/*
 * Tests CandidateList, which fills a ranked candidate list over a vertex range from a state
 * lattice and Viterbi best paths, then merges duplicates, prunes by limits, moves emoji and
 * answers per-candidate queries. The fixture owns the lattice, the fake decoder tables (words,
 * types, sources keyed by state id), a fixed best-path table and the decoder setting. Setting
 * changes reach the list only through Apply, and a new generation model only through Rebuild. Save
 * and SavePath append candidates without merging, so ranking, pruning and query methods can be
 * driven directly. Several tests fill once first with a filler state so the list has a range,
 * because candidate ranges and tokens are clipped to it.
 */
#include "i18n/input/engine/hmm/internal/decoder/candidate_list.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/globals.h"
#include "absl/strings/match.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/candidate_ranking.h"
#include "i18n/input/engine/hmm/internal/storage/annotation_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_factory.h"
#include "i18n/input/engine/hmm/internal/storage/lstm_model.h"
#include "testing/composition_fixtures.h"
#include "testing/fake_generation_model.h"
#include "testing/mutable_dictionary_fixtures.h"
#include "testing/scoped_log_collector.h"
#include "testing/state_info_fakes.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using StatePath = lib::lattice::Path<DecodingState>;

// This is the candidate type value the tests expect for a path marked confident. The tests compare
// it after an int cast.
constexpr int kConfidentPathType = 9;

// Spells a state by its decoder's word; accepts the states whose ids are listed as compatible;
// answers a fixed selected text.
class TableCompatibleFilter : public StateCompatibleFilterInterface {
 public:
  // Both overloads look only at the id set, so the bool argument has no effect. A state is
  // compatible only once its id is inserted.
  bool IsStateCompatible(const DecodingState& state, bool) const override {
    return compatible.count(state.id) > 0;
  }
  bool IsStateCompatible(const DecodingState& state) const override {
    return compatible.count(state.id) > 0;
  }
  std::string GetStateCompatibleString(const DecodingState& state) const override {
    std::string word;
    state.GetWord(&word);
    return word;
  }
  void SetIgnoreOverlappedRangeString(bool) override {}
  // Returns `selected` whatever the range. The boost tests set it to choose which text moves to
  // the front.
  std::string GetSelectedCompatibleStringInRange(const lib::lattice::Range&) const override {
    return selected;
  }

  std::set<uint64_t> compatible;
  std::string selected;
};

// Reverses the candidates and records the input text it was given.
class ReversingTwiddler : public CandidateTwiddlerInterface {
 public:
  // Each call records one input, so inputs.size() counts the Twiddle calls.
  void Twiddle(absl::string_view input, CandidateList* list) override {
    inputs.emplace_back(input);
    std::vector<Candidate>* candidates = list->mutable_candidates();
    std::reverse(candidates->begin(), candidates->end());
  }
  std::vector<std::string> inputs;
};

// Scores a sequence by minus its number of words.
class WordCountModel : public LstmModel {
 public:
  // The base is built with null and empty arguments. Initialized is overridden so the list still
  // treats the model as usable.
  WordCountModel() : LstmModel(nullptr, nullptr, "", "", nullptr, 0) {}
  bool Initialized() const override { return true; }
  // A two-word sequence such as {"a", "b"} scores -2 and {"xy"} scores -1. Fewer words rank
  // higher.
  absl::optional<float> EvaluateSequence(const std::vector<std::string>& words) override {
    sequences.push_back(words);
    return -static_cast<float>(words.size());
  }
  std::vector<std::vector<std::string>> sequences;
};

class CandidateListTest : public ::testing::Test {
 protected:
  static constexpr int kStatesPerVertex = 64;

  CandidateListTest() {
    // A nonzero limit keeps multi-state path candidates by default. PathCandidateLimits shows that
    // 0 drops them.
    setting_.set_max_multi_token_candidates(100);
    Rebuild(&viterbi_);
  }

  // A new list over the fixture's data, with `viterbi` (may be null) and the current setting.
  void Rebuild(const ViterbiDecoder* viterbi) {
    // The list is built from the fixture's lattice, recorder, filter, builders and model pointer.
    // Those members are declared before list_, so they are destroyed after it. The model pointer
    // is taken only here, so replacing generation_model_ needs a Rebuild.
    list_ = std::make_unique<CandidateList>(state_lattice_, &recorder_, filter_, viterbi,
                                            f_.token_builder, f_.segment_builder,
                                            generation_model_.get());
    Apply();
  }
  void Apply() { list_->ResetDecoderSetting(setting_); }

  // Adds a state spelling `word` to the state lattice; states are added by ascending end.
  const DecodingState* AddState(int start, int end, const std::string& word, float score = 0.0f,
                                uint16_t flags = 0, int type = 2) {
    // The fresh id is also the key into the decoder's words and types tables, so each word and
    // type lookup finds this state.
    DecodingState state = composition_testing::MakeState(start, end, next_id_, &f_.decoder, flags);
    state.ranking_score = score;
    f_.decoder.words[next_id_] = word;
    f_.decoder.types[next_id_] = type;
    ++next_id_;
    EXPECT_TRUE(state_lattice_.AddEdge(state));
    // The loop scans the in-edges at `end` for the entry with this id. It returns that
    // lattice-owned pointer, or nullptr when the state is not found there.
    for (uint32_t i = 0;; ++i) {
      const DecodingState* kept = state_lattice_.in_edge_at(static_cast<int16_t>(end), i);
      if (kept == nullptr) return nullptr;
      if (kept->id == state.id) return kept;
    }
  }
  // A state outside the lattice, owned by the test.
  const DecodingState* FreeState(int start, int end, const std::string& word, float score = 0.0f,
                                 uint16_t flags = 0, int type = 2) {
    // Each state sits in its own heap allocation, so its address survives growth of free_states_
    // while paths and candidates point to it.
    free_states_.push_back(std::make_unique<DecodingState>(
        composition_testing::MakeState(start, end, next_id_, &f_.decoder, flags)));
    free_states_.back()->ranking_score = score;
    f_.decoder.words[next_id_] = word;
    f_.decoder.types[next_id_] = type;
    ++next_id_;
    return free_states_.back().get();
  }
  void AddPath(int end, std::vector<const DecodingState*> states, float score, int origin = 0) {
    ViterbiDecoder::Path path;
    path.states = std::move(states);
    path.score = score;
    path.origin = origin;
    // Paths are appended per end vertex, so best_paths[end] keeps insertion order.
    viterbi_.best_paths[end].push_back(std::move(path));
  }
  // Appends a candidate over `state` (of the state's type) without merging.
  void Save(const DecodingState* state) {
    // The candidate type is read from the decoder's types table. AddState and FreeState set it to
    // 2 unless told otherwise.
    list_->SaveCandidate(Candidate(static_cast<CandidateType>(f_.decoder.types[state->id]), state),
                         0);
  }
  // Appends a path candidate over `states` without merging.
  void SavePath(std::vector<const DecodingState*> states, float score, bool confident = false) {
    // Each path candidate gets its own vector owned by the fixture, because the Candidate is built
    // from a pointer to it.
    path_vectors_.push_back(std::make_unique<ScoredStatePathVector>());
    Candidate candidate(path_vectors_.back().get());
    candidate.AddViterbiStatePath(states, score, confident);
    list_->SaveCandidate(candidate, 0);
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (int i = 0; i < list_->GetCandidateCount(); ++i) {
      texts.push_back(list_->GetCandidateString(i));
    }
    return texts;
  }

  composition_testing::CompositionFixture f_;
  StateLattice state_lattice_{kStatesPerVertex};
  LatticeBestPathToEndRecorder recorder_;
  TableCompatibleFilter filter_;
  composition_testing::FixedBestPaths viterbi_;
  std::unique_ptr<generation_model_testing::FakeGenerationModel> generation_model_;
  proto::DecoderSetting setting_;
  std::unique_ptr<CandidateList> list_;
  uint64_t next_id_ = 1;
  std::vector<std::unique_ptr<DecodingState>> free_states_;
  std::vector<std::unique_ptr<ScoredStatePathVector>> path_vectors_;
};

// ---------------------------------------------------------------------------------------------
// Filling and merging.

TEST_F(CandidateListTest, RangeEndingAtTheVertexCountKeepsTheOldList) {
  AddState(0, 1, "a", -1.0f);
  AddState(0, 2, "ab", -1.0f);
  ASSERT_TRUE(list_->FillCandidateList({0, 2}));
  const std::vector<std::string> before = Texts();
  ASSERT_FALSE(before.empty());
  // The lattice reaches only vertex 2, so a range ending at 3 is refused. The earlier candidates
  // and range stay as they were.
  EXPECT_FALSE(list_->FillCandidateList({0, 3}));
  EXPECT_EQ(Texts(), before);
  EXPECT_EQ(list_->range().end, 2);
}

TEST_F(CandidateListTest, PathsWithOneTextAndEndBecomeOneCandidate) {
  const DecodingState* ab = AddState(0, 2, "ab", -3.0f);
  const DecodingState* a = FreeState(0, 1, "a");
  const DecodingState* b = FreeState(1, 2, "b");
  // Both paths spell "ab" and end at 2, so the fill merges them into one Viterbi candidate holding
  // two paths.
  AddPath(2, {a, b}, -2.0f);
  AddPath(2, {ab}, -5.0f);
  ASSERT_TRUE(list_->FillCandidateList({0, 2}));
  ASSERT_EQ(list_->GetCandidateCount(), 1);
  const Candidate& merged = list_->candidates()[0];
  EXPECT_EQ(merged.type(), CandidateType::VITERBI);
  ASSERT_NE(merged.GetStatePaths(), nullptr);
  EXPECT_EQ(merged.GetStatePaths()->paths.size(), 2u);
  EXPECT_EQ(merged.score(), -2.0f) << "the better of the two paths";
  // The state ab is already the one-state path of the candidate: not added again.
  EXPECT_EQ(list_->GetCandidateString(0), "ab");
}

TEST_F(CandidateListTest, DuplicatesWithAnotherEnd) {
  // "ab" ends at 2 and, with a zero-width tail, at 3.
  AddState(0, 2, "ab", -1.0f);
  // This "ab" has the same text as the first one but ends at the range end.
  AddState(0, 3, "ab", -4.0f);
  AddState(0, 3, "abc", -2.0f);
  AddState(2, 3, "c", -1.0f);

  // With this setting both "ab" candidates stay and both are reported as duplicated.
  setting_.set_keep_duplicates_with_other_end(true);
  Apply();
  ASSERT_TRUE(list_->FillCandidateList({0, 3}));
  EXPECT_EQ(Texts(), std::vector<std::string>({"abc", "ab", "ab"}));
  std::vector<int> duplicated;
  for (int i = 0; i < list_->GetCandidateCount(); ++i) {
    if (list_->IsCandidateDuplicated(i)) duplicated.push_back(i);
  }
  EXPECT_EQ(duplicated.size(), 2u);
  EXPECT_EQ(list_->duplicated_indices().size(), 2u);

  // Equal priority: the comparator keeps the one that reaches the range end.
  setting_.set_keep_duplicates_with_other_end(false);
  Apply();
  // The vlog level is raised only around the fill so the duplicate message is emitted and
  // captured. The previous level is restored right after.
  const int previous = absl::SetVLogLevel("candidate_list", 1);
  testing_util::ScopedLogCollector log;
  ASSERT_TRUE(list_->FillCandidateList({0, 3}));
  absl::SetVLogLevel("candidate_list", previous);
  EXPECT_EQ(Texts(), std::vector<std::string>({"abc", "ab"}));
  // The surviving "ab" ends at 3, the range end.
  EXPECT_EQ(list_->candidates()[1].GetEndVertexIndex(), 3);
  EXPECT_TRUE(list_->duplicated_indices().empty());
  bool logged = false;
  for (const std::string& text : log.texts()) {
    if (absl::StartsWith(text, "duplicate candidate found :ab")) logged = true;
  }
  EXPECT_TRUE(logged);
}

TEST_F(CandidateListTest, HigherPriorityWinsOverTheComparator) {
  // The corrected "ab" reaching the end has the lower priority and loses to the earlier end.
  AddState(0, 2, "ab", -1.0f);
  // The kCorrectedState flag gives this state the lower priority, which outweighs reaching the
  // range end.
  AddState(0, 3, "ab", -1.0f, kCorrectedState);
  AddState(2, 3, "c", -1.0f);
  ASSERT_TRUE(list_->FillCandidateList({0, 3}));
  ASSERT_EQ(Texts(), std::vector<std::string>({"ab"}));
  EXPECT_EQ(list_->candidates()[0].GetEndVertexIndex(), 2);
}

TEST_F(CandidateListTest, PathCandidateLimits) {
  const DecodingState* a = AddState(0, 1, "a", -1.0f);
  const DecodingState* b = AddState(1, 2, "b", -1.0f);
  const DecodingState* c = AddState(1, 2, "c", -1.0f, kInVocabularyState);
  const DecodingState* x = FreeState(0, 2, "x", 0.0f, kInVocabularyState);
  const DecodingState* y = FreeState(0, 2, "y", 0.0f);
  AddPath(2, {a, b}, -1.0f);
  AddPath(2, {a, c}, -2.0f);
  AddPath(2, {x}, -3.0f);
  AddPath(2, {y}, -4.0f);
  setting_.set_allow_partial_range_candidates(false);

  // With a limit of zero the two-state paths ab and ac are dropped. Only the one-state paths
  // remain.
  setting_.set_max_multi_token_candidates(0);  // the default
  Apply();
  ASSERT_TRUE(list_->FillCandidateList({0, 2}));
  EXPECT_EQ(Texts(), std::vector<std::string>({"x", "y"}));

  setting_.set_max_multi_token_candidates(100);
  // A limit of zero keeps only in-vocabulary candidates. Path ac counts as out of vocabulary here
  // although c is flagged in vocabulary.
  setting_.set_max_oov_candidates(0);
  Apply();
  ASSERT_TRUE(list_->FillCandidateList({0, 2}));
  EXPECT_EQ(Texts(), std::vector<std::string>({"x"})) << "ab, ac and y are out of vocabulary";

  // A limit of -1 removes the out-of-vocabulary cap, so all four paths come back.
  setting_.set_max_oov_candidates(-1);
  Apply();
  ASSERT_TRUE(list_->FillCandidateList({0, 2}));
  EXPECT_EQ(Texts(), std::vector<std::string>({"ab", "ac", "x", "y"}));
}

TEST_F(CandidateListTest, RestrictedWordsLeaveTheLastCandidate) {
  generation_model_testing::FakeGenerationModel::EntryData restricted;
  // The fake model marks x and y restricted through flags 1. The entry for z keeps default data.
  restricted.flags = 1;
  generation_model_ = std::make_unique<generation_model_testing::FakeGenerationModel>(
      std::vector<generation_model_testing::FakeGenerationModel::Row>{
          {{"x"}, "x", 1, restricted}, {{"y"}, "y", 2, restricted}, {{"z"}, "z", 3}});
  Rebuild(&viterbi_);
  AddState(0, 1, "s", -9.0f);
  AddPath(1, {FreeState(0, 1, "x")}, -1.0f);
  AddPath(1, {FreeState(0, 1, "y")}, -2.0f);
  AddPath(1, {FreeState(0, 1, "z")}, -3.0f);
  AddPath(1, {FreeState(0, 1, "w", 0.0f, kInVocabularyState)}, -4.0f);
  ASSERT_TRUE(list_->FillCandidateList({0, 1}));
  // The restricted x and y are dropped. The paths z and w come first, ahead of the lattice state
  // s.
  EXPECT_EQ(Texts(), std::vector<std::string>({"z", "w", "s"}));

  // Only restricted path candidates: the first stays.
  StateLattice lattice{4};
  lattice.AddEdge(composition_testing::MakeState(1, 2, 999, &f_.decoder));
  composition_testing::FixedBestPaths restricted_only;
  ViterbiDecoder::Path x;
  x.states = {FreeState(0, 1, "x")};
  x.score = -1.0f;
  ViterbiDecoder::Path y;
  y.states = {FreeState(0, 1, "y")};
  y.score = -2.0f;
  // y is listed before x, yet x (score -1) is the one kept, so the survivor follows ranking, not
  // table order.
  restricted_only.best_paths[1] = {y, x};
  CandidateList only_paths(lattice, &recorder_, filter_, &restricted_only, f_.token_builder,
                           f_.segment_builder, generation_model_.get());
  only_paths.ResetDecoderSetting(setting_);
  ASSERT_TRUE(only_paths.FillCandidateList({0, 1}));
  ASSERT_EQ(only_paths.GetCandidateCount(), 1);
  EXPECT_EQ(only_paths.GetCandidateString(0), "x");
}

TEST_F(CandidateListTest, SeparatorGoesBeforeTheTextOnly) {
  const DecodingState* a = AddState(0, 1, "a", -1.0f);
  const DecodingState* b = AddState(1, 2, "b", -1.0f);
  // The two tokens differ in language, so the separator registered for the pair 1, 2 goes between
  // a and b.
  Token latin;
  latin.value.language = 1;
  Token other;
  other.value.language = 2;
  f_.token_builder.tokens[a->id] = {latin};
  f_.token_builder.tokens[b->id] = {other};
  AddPath(2, {a, b}, -1.0f);
  list_->AddCandidatesSeparator(26, 1, "<");
  list_->AddCandidatesSeparator(1, 2, "|");
  list_->AddCandidatesSeparator(2, 1, "?");
  ASSERT_TRUE(list_->FillCandidateList({0, 2}));
  ASSERT_GE(list_->GetCandidateCount(), 1);
  EXPECT_EQ(list_->GetCandidateString(0), "<a|b");
  Candidate candidate = list_->candidates()[0];
  // The word sequence holds no separators. They appear only in the candidate string.
  EXPECT_THAT(*list_->GetAndCacheCandidateSequence(&candidate), ElementsAre("a", "b"));

  list_->ClearCandidatesSeparators();
  // Once the separators are cleared, the refilled string is the bare concatenation.
  ASSERT_TRUE(list_->FillCandidateList({0, 2}));
  EXPECT_EQ(list_->GetCandidateString(0), "ab");
}

TEST_F(CandidateListTest, EarlierStatesNeedTheFilter) {
  const DecodingState* early = AddState(0, 3, "early", -1.0f);
  AddState(1, 3, "exact", -2.0f);
  const DecodingState* a = AddState(0, 1, "a", -1.0f);
  (void)a;
  // "early" starts at 0, before the range start 1, and is excluded by default. "a" ends at 1,
  // outside the range.
  ASSERT_TRUE(list_->FillCandidateList({1, 3}));
  EXPECT_EQ(Texts(), std::vector<std::string>({"exact"}));

  setting_.set_allow_early_start_states(true);
  Apply();
  ASSERT_TRUE(list_->FillCandidateList({1, 3}));
  // The setting alone does not admit "early". The state must also pass the filter.
  EXPECT_EQ(Texts(), std::vector<std::string>({"exact"}));
  filter_.compatible.insert(early->id);
  ASSERT_TRUE(list_->FillCandidateList({1, 3}));
  EXPECT_EQ(Texts(), std::vector<std::string>({"early", "exact"}));
}

TEST_F(CandidateListTest, TwiddlerAndRerankModel) {
  const DecodingState* a = AddState(0, 1, "a", -1.0f);
  const DecodingState* b = AddState(1, 2, "b", -1.0f);
  const DecodingState* xy = FreeState(0, 2, "xy");
  AddPath(2, {a, b}, -1.0f);
  AddPath(2, {xy}, -3.0f);
  setting_.set_allow_partial_range_candidates(false);
  // The model scores ab (two words) -2 and xy -1. Its score replaces the ranking score, so xy
  // moves first.
  setting_.set_rerank_viterbi_candidates(true);
  Apply();
  WordCountModel model;
  list_->set_rerank_model(&model);
  ASSERT_TRUE(list_->FillCandidateList({0, 2}));
  EXPECT_EQ(model.sequences.size(), 2u);
  ASSERT_EQ(list_->GetCandidateCount(), 2);
  EXPECT_EQ(list_->GetCandidateRankingScore(0), -1.0f);
  EXPECT_EQ(list_->GetCandidateString(0), "xy");
  EXPECT_EQ(list_->GetCandidateRankingScore(1), -2.0f);

  ReversingTwiddler twiddler;
  list_->set_twiddler(&twiddler);
  // Removing the model and setting a twiddler makes the next fill call Twiddle once with the input
  // text.
  list_->set_rerank_model(nullptr);
  ASSERT_TRUE(list_->FillCandidateList({0, 2}));
  EXPECT_EQ(twiddler.inputs.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Ranking.

TEST_F(CandidateListTest, FullRangeFirstStrategyScores) {
  // This filler makes the lattice reach past vertex 3, so the fill of {0, 3} is accepted.
  AddState(0, 4, "filler");
  list_->FillCandidateList({0, 3});  // sets the range; no candidate ends inside it
  const DecodingState* whole = FreeState(0, 3, "w");
  const DecodingState* completion = FreeState(0, 3, "c", 0.0f, 0, 4);
  const DecodingState* partial = FreeState(0, 2, "p");
  SavePath({partial}, 10.0f);
  Save(completion);
  SavePath({whole}, -10.0f);
  path_vectors_.push_back(std::make_unique<ScoredStatePathVector>());
  Candidate confident(path_vectors_.back().get());
  confident.AddViterbiStatePath({whole}, -10.0f, /*confident_token_path=*/true);
  ASSERT_EQ(static_cast<int>(confident.type()), kConfidentPathType);

  // For range 0 to 3 the strategy gives the whole-range path 3, the type-4 candidate over the
  // whole range 1, and the partial path 0. The confident type adds 3.
  const auto strategy = list_->CreateStrategyScorer(false, false);
  EXPECT_EQ(strategy(list_->candidates()[2]), 3);
  EXPECT_EQ(strategy(list_->candidates()[1]), 1);
  EXPECT_EQ(strategy(list_->candidates()[0]), 0);
  EXPECT_EQ(strategy(confident), 6) << "type 9 gets 3 more";
  // Strategy orders first and the ranking score only within equal strategy, so p stays last
  // despite its score of 10.
  list_->SortCandidateListInternal(strategy, list_->CreateRankingScorer());
  EXPECT_EQ(Texts(), std::vector<std::string>({"w", "c", "p"}));
}

TEST_F(CandidateListTest, CangjieStrategyFavoursConfirmedSingleCharacters) {
  setting_.set_candidate_compare_strategy(proto::DecoderSetting::CANGJIE_COMPARE_STRATEGY);
  Apply();
  AddState(0, 2, "filler");
  list_->FillCandidateList({0, 1});
  const DecodingState* one = FreeState(0, 1, "\xE4\xB8\xAD", -5.0f, kConfirmedTokenPathState);
  const DecodingState* one_completion =
      FreeState(0, 1, "\xE4\xB8\xAD", -5.0f, kConfirmedTokenPathState, 4);
  const DecodingState* unconfirmed = FreeState(0, 1, "\xE4\xB8\xAD", -5.0f);
  // one, one_completion and unconfirmed share a one-character word, while two has two characters.
  // Only the confirmed one-character state reaches the top score of 4.
  const DecodingState* two = FreeState(0, 1, "ab", -5.0f, kConfirmedTokenPathState);
  const auto strategy = list_->CreateStrategyScorer(false, false);
  std::vector<Candidate> candidates = {Candidate(CandidateType::STATE, one),
                                       Candidate(CandidateType::AUTO_COMPLETION, one_completion),
                                       Candidate(CandidateType::STATE, unconfirmed),
                                       Candidate(CandidateType::STATE, two)};
  for (Candidate& candidate : candidates) list_->GetAndCacheCandidateString(&candidate);
  EXPECT_EQ(strategy(candidates[0]), 4);
  EXPECT_EQ(strategy(candidates[1]), 2);
  EXPECT_EQ(strategy(candidates[2]), 0);
  EXPECT_EQ(strategy(candidates[3]), 0);
  path_vectors_.push_back(std::make_unique<ScoredStatePathVector>());
  Candidate path(path_vectors_.back().get());
  path.AddViterbiStatePath({two}, 0.0f, false);
  // A path over the two-character state gets 1, more than the same state saved as a plain
  // candidate.
  EXPECT_EQ(strategy(path), 1);
}

TEST_F(CandidateListTest, CandidatesAfterTheFirstFiveSortByRankingAlone) {
  setting_.set_full_range_first_strategy(true);
  Apply();
  AddState(0, 3, "filler");
  list_->FillCandidateList({0, 2});
  // The first five places go by strategy; below them ranking alone orders, so the partial
  // candidates pass the whole-range one with a poor score.
  for (int i = 0; i < 6; ++i) Save(FreeState(0, 2, "w" + std::to_string(i), i));
  // The partial candidates p0 and p1 score 10 and 11, above every whole-range word.
  for (int i = 0; i < 2; ++i) Save(FreeState(0, 1, "p" + std::to_string(i), 10.0f + i));
  list_->SortCandidateListInternal(list_->CreateStrategyScorer(false, false),
                                   list_->CreateRankingScorer());
  // Strategy takes the top five whole-range words, w5 down to w1. Ranking alone then orders the
  // rest: p1 (11), p0 (10), w0 (0).
  EXPECT_EQ(Texts(), std::vector<std::string>({"w5", "w4", "w3", "w2", "w1", "p1", "p0", "w0"}));
}

TEST_F(CandidateListTest, FullTiesGoBySignedFingerprint) {
  AddState(0, 2, "filler");
  list_->FillCandidateList({0, 1});
  const DecodingState* low = FreeState(0, 1, "low");
  const DecodingState* high = FreeState(0, 1, "high");
  // The ids are overwritten to straddle the top bit of 32 bits, and the words are re-registered
  // under the new ids. The two candidates tie on strategy and ranking, so the order comes from the
  // fingerprint sign.
  free_states_[0]->id = 0x7FFFFFFF;
  free_states_[1]->id = 0x80000000;
  f_.decoder.words[0x7FFFFFFF] = "low";
  f_.decoder.words[0x80000000] = "high";
  Save(low);
  Save(high);
  list_->SortCandidateListInternal(list_->CreateStrategyScorer(false, false),
                                   list_->CreateRankingScorer());
  EXPECT_EQ(Texts(), std::vector<std::string>({"high", "low"}))
      << "a fingerprint with the top bit set is negative";
}

TEST_F(CandidateListTest, SwapCandidateRefusesBadIndices) {
  for (int i = 0; i < 5; ++i) Save(FreeState(0, 1, std::string(1, 'a' + i)));
  // Index 5 equals the count and -1 is negative. Both swaps fail and leave the list unchanged.
  EXPECT_FALSE(list_->SwapCandidate(0, 5));
  EXPECT_FALSE(list_->SwapCandidate(-1, 0));
  EXPECT_EQ(Texts(), std::vector<std::string>({"a", "b", "c", "d", "e"}));
  EXPECT_TRUE(list_->SwapCandidate(0, 4));
  EXPECT_EQ(Texts(), std::vector<std::string>({"e", "b", "c", "d", "a"}));
}

TEST_F(CandidateListTest, SegmentsAndTokensFollowSwappedCandidates) {
  const DecodingState* a = FreeState(0, 1, "a");
  const DecodingState* bc = FreeState(0, 2, "bc");
  Token ta;
  ta.range = {0, 1};
  Token tb;
  tb.range = {0, 1};
  Token tc;
  tc.range = {1, 2};
  f_.token_builder.tokens[a->id] = {ta};
  f_.token_builder.tokens[bc->id] = {tb, tc};
  Save(a);
  Save(bc);
  // bc has one segment but two tokens. a has a single token.
  ASSERT_EQ(list_->GetCandidateSegmentCount(1), 1);
  ASSERT_EQ(list_->GetCandidateTokenCount(1), 2);
  ASSERT_EQ(list_->GetCandidateTokenCount(0), 1);
  ASSERT_TRUE(list_->SwapCandidate(0, 1));
  // After the swap the cached segments and tokens have moved with their candidates.
  EXPECT_EQ(list_->GetCandidateSegment(0, 0)->state(), bc);
  EXPECT_EQ(list_->GetCandidateSegment(1, 0)->state(), a);
  EXPECT_EQ(list_->GetCandidateTokenCount(0), 2);
  EXPECT_EQ(list_->GetCandidateTokenCount(1), 1);

  filter_.selected = "a";
  // Boosting a back to the front keeps each candidate's segments and tokens attached to it.
  EXPECT_TRUE(list_->BoostSelectedCandidateInRange({0, 1}));
  EXPECT_EQ(Texts(), std::vector<std::string>({"a", "bc"}));
  EXPECT_EQ(list_->GetCandidateSegment(0, 0)->state(), a);
  EXPECT_EQ(list_->GetCandidateTokenCount(0), 1);
  EXPECT_EQ(list_->GetCandidateTokenCount(1), 2);
}

TEST_F(CandidateListTest, BoostSelectedCandidate) {
  for (const char* word : {"a", "b", "c"}) Save(FreeState(0, 1, word));
  filter_.selected = "a";
  EXPECT_TRUE(list_->BoostSelectedCandidateInRange({0, 1}));
  EXPECT_EQ(Texts(), std::vector<std::string>({"a", "b", "c"}));
  filter_.selected = "c";
  EXPECT_TRUE(list_->BoostSelectedCandidateInRange({0, 1}));
  // c moves to the front and a and b keep their order behind it. The boost shifts candidates
  // rather than swapping them.
  EXPECT_EQ(Texts(), std::vector<std::string>({"c", "a", "b"}));
  filter_.selected = "z";
  // A text that is not in the list fails, and so does an empty selection. Neither changes the
  // order.
  EXPECT_FALSE(list_->BoostSelectedCandidateInRange({0, 1}));
  filter_.selected = "";
  EXPECT_FALSE(list_->BoostSelectedCandidateInRange({0, 1}));
  EXPECT_EQ(Texts(), std::vector<std::string>({"c", "a", "b"}));
}

// ---------------------------------------------------------------------------------------------
// Pruning.

TEST_F(CandidateListTest, CountLimitsPadAndApplyFromSixteenCandidates) {
  list_->AddCandidatesCountLimits(3, 2);
  // Indices before 3 are padded with 2147483647, the largest int32.
  EXPECT_THAT(list_->count_limits(), ElementsAre(2147483647u, 2147483647u, 2147483647u, 2u));
  list_->ClearCandidatesCountLimits();
  // After clearing, source 0 is limited to one candidate.
  list_->AddCandidatesCountLimits(0, 1);

  for (int n : {15, 16}) {
    list_->Reset();
    for (int i = 0; i < n; ++i) Save(FreeState(0, 1, "w" + std::to_string(i)));
    list_->PruneCandidatesByCountLimits();
    // At 15 candidates nothing is pruned. From 16 the limit cuts source 0 to one.
    EXPECT_EQ(list_->GetCandidateCount(), n == 15 ? 15 : 1) << n;
  }
  // Sources outside the table stay.
  list_->Reset();
  for (int i = 0; i < 16; ++i) {
    const DecodingState* state = FreeState(0, 1, "w" + std::to_string(i));
    // Sources alternate between 0 and 1. Source 1 has no limit in the table, so its 8 candidates
    // stay next to the one kept for source 0: 9 in total.
    f_.decoder.sources[state->id] = i % 2;
    Save(state);
  }
  list_->PruneCandidatesByCountLimits();
  EXPECT_EQ(list_->GetCandidateCount(), 9);
}

TEST_F(CandidateListTest, MultiCharacterWordAndCompletionLimits) {
  // One multi-character non-Viterbi word is allowed. ab is kept, the path xy and the one-character
  // e are exempt, and cd, fg and hi are dropped.
  setting_.set_max_multi_character_word_non_viterbi_candidates(1);
  setting_.set_max_completion_candidates(0);
  Apply();
  Save(FreeState(0, 2, "ab"));
  SavePath({FreeState(0, 2, "xy")}, 0.0f);
  Save(FreeState(0, 2, "cd"));
  Save(FreeState(0, 1, "e"));
  Save(FreeState(0, 2, "fg"));
  Save(FreeState(0, 2, "hi", 0.0f, 0, 4));
  list_->PruneMultiCharacterWordNonViterbiCandidates();
  EXPECT_EQ(Texts(), std::vector<std::string>({"ab", "xy", "e"}));

  list_->Reset();
  Save(FreeState(0, 2, "ab"));
  Save(FreeState(0, 2, "hi", 0.0f, 0, 4));
  SavePath({FreeState(0, 2, "xy", 0.0f, 0, 4)}, 0.0f);
  // A completion limit of 0 removes the type-4 state hi and the path over the type-4 state xy.
  list_->PruneCompletionCandidates();
  EXPECT_EQ(Texts(), std::vector<std::string>({"ab"}));

  // -1 lifts the completion limit. The list is not reset, so ab stays and the newly appended hi
  // survives.
  setting_.set_max_completion_candidates(-1);
  Apply();
  Save(FreeState(0, 2, "hi", 0.0f, 0, 4));
  list_->PruneCompletionCandidates();
  EXPECT_EQ(Texts(), std::vector<std::string>({"ab", "hi"}));
}

TEST_F(CandidateListTest, NonConfidentAndInitialExpansionLimits) {
  proto::SuggestionSetting* suggestion = setting_.mutable_suggestion_setting();
  suggestion->set_max_non_confident_candidates(1);
  suggestion->set_max_initial_expansion_candidates(1);
  Apply();
  Save(FreeState(0, 2, "u1"));
  Save(FreeState(0, 2, "u2"));
  // u2 exceeds the non-confident limit of 1. i1 fills the initial-expansion limit of 1, the
  // one-character i is exempt, and i2 is dropped.
  Save(FreeState(0, 2, "i1", 0.0f, kConfirmedTokenPathState | kInitialTokenState));
  Save(FreeState(0, 2, "i", 0.0f, kConfirmedTokenPathState | kInitialTokenState));
  Save(FreeState(0, 2, "i2", 0.0f, kConfirmedTokenPathState | kInitialTokenState));
  list_->PruneNonConfidentAndInitialExpansionCandidates();
  EXPECT_EQ(Texts(), std::vector<std::string>({"u1", "i1", "i"}))
      << "a one-character initial expansion is not counted";
}

// ---------------------------------------------------------------------------------------------
// Emoji and annotations.

class CandidateListEmojiTest : public CandidateListTest {
 protected:
  CandidateListEmojiTest() {
    // A and C map to X, B to nothing in the list.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"A", "X"}, {"B", "Q"}, {"C", "X"}, {"C", "Y"}};
    std::vector<DictionaryBuilderInterface::Entry> entries;
    for (const auto& [key, value] : values) {
      entries.emplace_back(key, value, mutable_dictionary_testing::ChunkOf("\x01"),
                           mutable_dictionary_testing::ChunkOf("\x01"));
    }
    DictionaryBuilderInterface::Options options;
    options.key_set.trie_type = "MarisaTrie";
    options.value_set.trie_type = "MarisaTrie";
    emoji_.reset(dictionary_builder_utils::BuildDictionary("StaticDictionary", options, &entries));
    list_->set_emoji_dictionary(emoji_.get());
  }

  // Fills the list with words (upper case letters, annotated) and emoji (X, Y, Z) in order.
  void SetList(const std::string& names) {
    list_->Reset();
    for (char name : names) {
      // Names from 'X' upward become emoji states. Earlier letters become words annotated for
      // emoji.
      const bool emoji = name >= 'X';
      Save(
          FreeState(0, 1, std::string(1, name), 0.0f, emoji ? kEmojiState : kEmojiAnnotationState));
    }
  }
  std::string Order() {
    std::string order;
    for (const std::string& text : Texts()) order += text;
    return order;
  }

  std::unique_ptr<DictionaryInterface> emoji_;
};

TEST_F(CandidateListEmojiTest, EmojiStandsAfterItsWord) {
  ASSERT_NE(emoji_, nullptr);
  struct Case {
    const char* list;
    bool keep;
    const char* want;
  };
  // In each case the emoji moves right after the first word that maps to it. An unmatched emoji is
  // dropped unless keep_unmatched_emoji is set. With keep set, the emoji also stays where it was,
  // so ABXD becomes AXBXD.
  for (const Case& c : std::vector<Case>{
           {"ABX", false, "AXB"},
           {"AXB", false, "AXB"},
           {"XAB", false, "AXB"},
           {"ABXD", false, "AXBD"},
           {"ABXD", true, "AXBXD"},  // no candidate is lost
           {"XAB", true, "XAXB"},
           {"ABZ", false, "AB"},  // Z illustrates nothing
           {"ABZ", true, "ABZ"},
           {"ZAX", false, "AX"},
           {"ZBAX", false, "BAX"},
           {"ACX", false, "AXC"},  // C maps to X too, which A already has
           {"CAX", false, "CXA"},  // A's emoji went to C
           {"AB", false, "AB"},
       }) {
    setting_.set_keep_unmatched_emoji(c.keep);
    Apply();
    SetList(c.list);
    list_->AdjustEmojiLocationInCandidateList();
    EXPECT_EQ(Order(), c.want) << c.list << (c.keep ? " keep" : "");
  }
}

TEST_F(CandidateListEmojiTest, MovedCandidatesDropTheirCaches) {
  SetList("ABX");
  ASSERT_EQ(list_->GetCandidateSegmentCount(1), 1);
  ASSERT_EQ(list_->GetCandidateSegment(1, 0)->state()->id,
            list_->candidates()[1].GetDecodingState()->id);
  list_->AdjustEmojiLocationInCandidateList();
  EXPECT_EQ(Order(), "AXB");
  // The segments at indices 1 and 2 match the candidates now there. Moved candidates get fresh
  // caches, not their old ones.
  EXPECT_EQ(list_->GetCandidateSegment(1, 0)->state(), list_->candidates()[1].GetDecodingState());
  EXPECT_EQ(list_->GetCandidateSegment(2, 0)->state(), list_->candidates()[2].GetDecodingState());
}

TEST_F(CandidateListTest, WithoutEmojiDictionaryNothingMoves) {
  Save(FreeState(0, 1, "A", 0.0f, kEmojiAnnotationState));
  Save(FreeState(0, 1, "Z", 0.0f, kEmojiState));
  list_->AdjustEmojiLocationInCandidateList();
  EXPECT_EQ(Texts(), std::vector<std::string>({"A", "Z"}));
  // With no emoji dictionary set, the order stays, and the types follow the state flags.
  EXPECT_EQ(list_->GetCandidateType(1), CandidateType::EMODJI_CANDIDATE);
  EXPECT_EQ(list_->GetCandidateType(0), CandidateType::STATE);
}

TEST_F(CandidateListTest, AnnotationsFromTheDictionary) {
  Save(FreeState(0, 1, "a"));
  Save(FreeState(0, 1, "b"));
  list_->MaybeFillAnnotation();
  EXPECT_EQ(list_->GetCandidateAnnotation(0), "");

  // One record: key "a", value "note", each piece padded to 8 bytes.
  std::string image;
  // Each piece is a 4-byte length in host byte order, then the text, zero-padded to a multiple of
  // 8. "a" takes 4 + 1 bytes padded to 8, and "note" takes exactly 8.
  const auto piece = [&image](const std::string& text) {
    const size_t start = image.size();
    const uint32_t length = static_cast<uint32_t>(text.size());
    image.append(reinterpret_cast<const char*>(&length), 4);
    image.append(text);
    while ((image.size() - start) % 8 != 0) image.push_back('\0');
  };
  piece("a");
  piece("note");
  AnnotationDictionary annotations;
  ASSERT_TRUE(annotations.LoadFromMemoryChunk(mutable_dictionary_testing::ChunkOf(image), "").ok());
  ASSERT_EQ(annotations.size(), 1u);
  list_->set_annotation_dictionary(&annotations);
  list_->MaybeFillAnnotation();
  EXPECT_EQ(list_->GetCandidateAnnotation(0), "note");
  // b has no record, so its annotation stays empty.
  EXPECT_EQ(list_->GetCandidateAnnotation(1), "");
}

// ---------------------------------------------------------------------------------------------
// Queries.

TEST_F(CandidateListTest, RangesScoresAndTokens) {
  // The filler lets the range {0, 2} be set. far ends at 3 and is reported with end 2.
  AddState(0, 3, "filler");
  list_->FillCandidateList({0, 2});
  DecodingState* far = const_cast<DecodingState*>(FreeState(0, 3, "far"));
  far->channel_score = -1.0f;
  far->word_score = -2.0f;
  const DecodingState* a = FreeState(0, 1, "a");
  const DecodingState* b = FreeState(1, 2, "b");
  const_cast<DecodingState*>(a)->channel_score = -0.5f;
  const_cast<DecodingState*>(b)->word_score = -0.25f;
  Save(far);
  SavePath({a, b}, -1.0f);
  EXPECT_EQ(list_->GetCandidateRange(0).start, 0);
  EXPECT_EQ(list_->GetCandidateRange(0).end, 2) << "clipped to the fill range";
  EXPECT_EQ(list_->GetCandidateRange(1).end, 2);
  EXPECT_EQ(list_->GetCandidateChannelScore(0), -1.0f);
  EXPECT_EQ(list_->GetCandidateWordScore(0), -2.0f);
  // The path candidate reports channel -0.5 and word -0.25, which matches the sums over a and b.
  EXPECT_EQ(list_->GetCandidateChannelScore(1), -0.5f);
  EXPECT_EQ(list_->GetCandidateWordScore(1), -0.25f);
  float channel = 1.0f;
  float word = 1.0f;
  list_->GetCandidateDetailedScore(1, &channel, &word);
  EXPECT_EQ(channel, -0.5f);
  EXPECT_EQ(word, -0.25f);

  const int count = list_->GetCandidateTokenCount(1);
  EXPECT_EQ(count, 2);
  EXPECT_NE(list_->GetCandidateToken(1, count - 1), nullptr);
  // An index equal to the token count yields nullptr.
  EXPECT_EQ(list_->GetCandidateToken(1, count), nullptr);
}

TEST_F(CandidateListTest, TokensStartAtTheFillRange) {
  AddState(0, 3, "filler");
  // The fill range starts at 1, so ab's token over 0 to 1 is dropped and only the token from 1 to
  // 2 is reported.
  list_->FillCandidateList({1, 2});
  const DecodingState* ab = FreeState(0, 2, "ab");
  Token first;
  first.range = {0, 1};
  Token second;
  second.range = {1, 2};
  f_.token_builder.tokens[ab->id] = {first, second};
  Save(ab);
  ASSERT_EQ(list_->GetCandidateTokenCount(0), 1);
  EXPECT_EQ(list_->GetCandidateToken(0, 0)->range.start, 1);
}

TEST_F(CandidateListTest, InputLengthStringAndConfidence) {
  // Input "k" spans vertices 0 to 1 and "a" spans 1 to 2. The token below covers both, so ka has
  // input length 2 and input string "ka".
  f_.AddInput(0, 1, "k");
  f_.AddInput(1, 2, "a");
  const DecodingState* ka = FreeState(0, 2, "\xE3\x81\x8B", 0.0f, kInVocabularyState);
  const_cast<DecodingState*>(ka)->word_score = -3.0f;
  const_cast<DecodingState*>(ka)->channel_score = -1.0f;
  const DecodingState* other = FreeState(0, 2, "other");
  const_cast<DecodingState*>(other)->word_score = -1.0f;
  const_cast<DecodingState*>(other)->channel_score = -1.0f;
  Token token;
  token.range = {0, 2};
  token.input_units = {InputUnit(f_.input_lattice.in_edge_at(1, 0)),
                       InputUnit(f_.input_lattice.in_edge_at(2, 0))};
  f_.token_builder.tokens[ka->id] = {token};
  Save(ka);
  Save(other);
  EXPECT_EQ(list_->GetInputLength(0), 2);
  EXPECT_EQ(list_->GetInputString(0), "ka");
  EXPECT_EQ(list_->GetConfidenceLevel(0), 0.0f) << "candidate 0 in vocabulary";
  // level = (-1 - 1) - (-1) - (-3) = 2, capped at 0.
  EXPECT_EQ(list_->GetConfidenceLevel(1), 0.0f);

  // Out of vocabulary with no input under candidate 0: the level is 0, not -infinity.
  list_->Reset();
  Save(other);
  Save(ka);
  // other has no token, so candidate 0 now has no input under it.
  EXPECT_EQ(list_->GetInputLength(0), 0);
  EXPECT_EQ(list_->GetConfidenceLevel(1), 0.0f);
  // With two characters of input the base is -2.4 + 2.76 - 19 = -18.64.
  list_->Reset();
  Save(FreeState(0, 2, "x"));
  // Giving candidate 0 the two-character token makes the base the value for two characters of
  // input.
  f_.token_builder.tokens[list_->candidates()[0].GetDecodingState()->id] = {token};
  Save(ka);
  // ka's total is -3 + -1 = -4. Less the base of -18.64 that gives 14.64, which is capped at 0.
  EXPECT_NEAR(list_->GetConfidenceLevel(1), 0.0f, 1e-6);
  const_cast<DecodingState*>(ka)->word_score = -30.0f;
  // The total is now -30 + -1 = -31. Less the base, that gives -12.36, which is below 0 and not
  // capped.
  EXPECT_NEAR(list_->GetConfidenceLevel(1), -31.0f + 18.64f, 1e-4);
}

TEST_F(CandidateListTest, TokenFeatures) {
  InputEdge confident(0.0f, 0.0f, NORMAL_INPUT, "a", 0, 1);
  InputEdge unsure(0.0f, 0.0f, /*confident=*/false, NORMAL_INPUT, "b", "b", 0, 1);
  InputEdge touch(0.0f, 0.0f, /*confident=*/false, static_cast<InputType>(1), "c", "c", 0, 1);
  Token token;
  EXPECT_FALSE(token.IsSpatialCorrection()) << "no input units";
  token.input_units = {InputUnit(&confident)};
  // Kind 2 stays false with only a confident unit, and turns true once an unconfident normal-input
  // unit is added.
  EXPECT_FALSE(TokenHasFeature(token, 2));
  token.input_units.push_back(InputUnit(&unsure));
  EXPECT_TRUE(TokenHasFeature(token, 2));
  token.input_units = {InputUnit(&touch)};
  EXPECT_FALSE(TokenHasFeature(token, 2)) << "touch input is never a spatial correction";

  Token corrected;
  // The original id and the value id differ, each with a single set bit. Only kinds 1 and 5 report
  // true.
  corrected.original_value.id = uint64_t{1} << 21;
  corrected.value.id = uint64_t{1} << 34;
  EXPECT_TRUE(TokenHasFeature(corrected, 1));
  EXPECT_TRUE(TokenHasFeature(corrected, 5));
  for (int kind : {0, 3, 4, 6, 7, 8, -1}) EXPECT_FALSE(TokenHasFeature(corrected, kind)) << kind;
}

TEST_F(CandidateListTest, DumpShowsTheFirstHundred) {
  SavePath({FreeState(0, 1, "path")}, -1.0f);
  // One path candidate and 149 states make 150 candidates, more than the 100 that are dumped.
  for (int i = 1; i < 150; ++i) Save(FreeState(0, 1, "w" + std::to_string(i)));
  {
    testing_util::ScopedLogCollector log;
    list_->DebugLogCandidateList(1, {0, 3});
    EXPECT_THAT(log.texts(), IsEmpty()) << "verbosity 1 is off";
  }
  const int previous = absl::SetVLogLevel("candidate_list", 1);
  testing_util::ScopedLogCollector log;
  list_->DebugLogCandidateList(1, {0, 3});
  list_->DebugLogStateLattice(1);
  absl::SetVLogLevel("candidate_list", previous);
  const std::vector<std::string> texts = log.texts();
  // There are 5 header lines, 3 lines for the path candidate, 99 lines for candidates 1 to 99, the
  // list footer and 2 lattice lines: 110 in total.
  ASSERT_EQ(texts.size(), 110u);
  EXPECT_EQ(texts[0], ">>>>>>>> Candidate List >>>>>>>>");
  EXPECT_EQ(texts[3], " fmst: boosted since 'full match single token'");
  EXPECT_EQ(texts[4], "Candidate List range:[0 - 3], size:150 (top 100 shown)");
  EXPECT_EQ(texts[5], "[  0] V rs: -1.0000 fmst: N path");
  EXPECT_EQ(texts[6], "      viterbi path [0]:");
  EXPECT_TRUE(absl::StartsWith(texts[7], "        (0x")) << texts[7];
  EXPECT_TRUE(absl::StartsWith(texts[8], "[  1] S rs:  0.0000 fmst: N w1 (0x")) << texts[8];
  EXPECT_TRUE(absl::StartsWith(texts[106], "[ 99] S rs:")) << texts[106];
  EXPECT_EQ(texts[107], "<<<<<<<< Candidate List <<<<<<<<");
  EXPECT_EQ(texts[108], ">>>>>>>> State Lattice >>>>>>>>");
  EXPECT_EQ(texts[109], "<<<<<<<< State Lattice <<<<<<<<");
}

// ---------------------------------------------------------------------------------------------
// Promotions and highlight in a whole fill.

TEST_F(CandidateListTest, ScoreAndConfidencePromotions) {
  // A confident token path "x" sorts first; the plain state "y" in vocabulary scores better.
  const DecodingState* y = AddState(0, 1, "y", -1.0f, kInVocabularyState);
  const DecodingState* x = FreeState(0, 1, "x", 0.0f, kInVocabularyState);
  // Origin 1 makes x a path candidate of the confident type, which sorts it ahead of y despite y's
  // better score.
  AddPath(1, {x}, -5.0f, /*origin=*/1);
  ASSERT_TRUE(list_->FillCandidateList({0, 1}));
  ASSERT_EQ(Texts(), std::vector<std::string>({"x", "y"}));
  EXPECT_EQ(static_cast<int>(list_->GetCandidateType(0)), kConfidentPathType);

  setting_.set_promote_higher_scored_candidate(true);
  Apply();
  // With promotion on, y's ranking score of -1 beats x's -5, so y moves first.
  ASSERT_TRUE(list_->FillCandidateList({0, 1}));
  EXPECT_EQ(Texts(), std::vector<std::string>({"y", "x"}));

  // Out of vocabulary, "x" gives way when "y" is confident enough.
  setting_.set_promote_higher_scored_candidate(false);
  // The old paths are cleared so that only the out-of-vocabulary x is offered.
  viterbi_.best_paths.clear();
  AddPath(1, {FreeState(0, 1, "x")}, -5.0f, /*origin=*/1);
  Apply();
  ASSERT_TRUE(list_->FillCandidateList({0, 1}));
  EXPECT_EQ(Texts(), std::vector<std::string>({"x", "y"}));
  // A threshold of -1 lets y count as confident enough to pass x.
  setting_.set_confidence_promotion_threshold(-1.0f);
  Apply();
  ASSERT_TRUE(list_->FillCandidateList({0, 1}));
  EXPECT_EQ(Texts(), std::vector<std::string>({"y", "x"}));
  (void)y;
}

TEST_F(CandidateListTest, VerbatimInputComesFirst) {
  f_.AddInput(0, 1, "q");
  const DecodingState* p = FreeState(0, 1, "p");
  const DecodingState* q = FreeState(0, 1, "q", 0.0f, kInVocabularyState);
  Token token;
  token.range = {0, 1};
  token.input_units = {InputUnit(f_.input_lattice.in_edge_at(1, 0))};
  f_.token_builder.tokens[p->id] = {token};
  f_.token_builder.tokens[q->id] = {token};
  // This filler makes the lattice reach past vertex 1, so the fill of {0, 1} is accepted.
  AddState(0, 2, "filler");
  AddPath(1, {p}, -1.0f, /*origin=*/1);
  AddPath(1, {q}, -2.0f, /*origin=*/1);
  // q spells its input "q" and comes first although its path scores -2 against p's -1.
  ASSERT_TRUE(list_->FillCandidateList({0, 1}));
  EXPECT_EQ(Texts(), std::vector<std::string>({"q", "p"}));
}

TEST_F(CandidateListTest, HighlightTheSecondCandidate) {
  DecodingState* y = const_cast<DecodingState*>(AddState(0, 1, "y", -0.5f));
  // A word score of 1.0 is checked against the highlight threshold set further down.
  y->word_score = 1.0f;
  AddPath(1, {FreeState(0, 1, "x")}, -1.0f, /*origin=*/1);
  ASSERT_TRUE(list_->FillCandidateList({0, 1}));
  ASSERT_EQ(Texts(), std::vector<std::string>({"x", "y"}));
  EXPECT_EQ(list_->highlighted_index(), 0);

  setting_.set_candidate_highlight_strategy(
      proto::DecoderSetting::DEFAULT_HIGHLIGHT_HIGHEST_NORMALIZED_SCORE);
  Apply();
  ASSERT_TRUE(list_->FillCandidateList({0, 1}));
  EXPECT_EQ(list_->highlighted_index(), 1) << "without the confident bonus y ranks first";
  setting_.mutable_suggestion_setting()->set_highlight_score_threshold(1.0f);
  Apply();
  ASSERT_TRUE(list_->FillCandidateList({0, 1}));
  EXPECT_EQ(list_->highlighted_index(), 0) << "y's word score is not above the threshold";
  // HighlightCandidate sets the index as given, and Reset puts it back to 0.
  list_->HighlightCandidate(3);
  EXPECT_EQ(list_->highlighted_index(), 3);
  list_->Reset();
  EXPECT_EQ(list_->highlighted_index(), 0);
}

TEST_F(CandidateListTest, ProgrammingErrorsAreFatal) {
  ScoredStatePathVector empty;
  Candidate no_paths(&empty);
  // Asking for the string of a candidate over an empty path vector ends the process, and so does
  // sorting with a null strategy scorer.
  EXPECT_DEATH(list_->GetAndCacheCandidateString(&no_paths), "without paths");
  EXPECT_DEATH(list_->SortCandidateListInternal(nullptr, list_->CreateRankingScorer()),
               "empty scorer");
}

TEST_F(CandidateListTest, MaxCandidateCountCutsTheList) {
  // States w0 to w5 score 0 down to -5. The cap of 4 keeps the four best.
  for (int i = 0; i < 6; ++i) AddState(0, 1, "w" + std::to_string(i), -i);
  setting_.set_max_candidate_count(4);
  Apply();
  ASSERT_TRUE(list_->FillCandidateList({0, 1}));
  EXPECT_EQ(Texts(), std::vector<std::string>({"w0", "w1", "w2", "w3"}));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

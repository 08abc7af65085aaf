/*
 * Tests for Candidate. They check how the constructors (from a state, from a type and a state, or
 * from a ScoredStatePathVector) derive the type, score, flags, data sources, priority, vertex
 * indices and fingerprint. They also check how AddViterbiStatePath, AddDecodingState and
 * UpdateViterbiCandidateType change these values afterwards. The fixture's State helper registers
 * each state in a TableStateDecoder under a fresh id, so a test can set the candidate type per
 * state and look up data sources by id. Candidates built on a path vector hold a pointer to it, so
 * states and vectors must outlive the candidates that use them.
 */
#include "i18n/input/engine/hmm/internal/decoder/candidate.h"

#include <climits>
#include <cstdint>
#include <limits>
#include <vector>

#include "gtest/gtest.h"
#include "testing/state_info_fakes.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using composition_testing::kAutoCompletionType;
using composition_testing::MakeState;
using composition_testing::TableStateDecoder;
using StatePath = lib::lattice::Path<DecodingState>;

class CandidateTest : public ::testing::Test {
 protected:
  // A state of the table decoder; `type` is its candidate type.
  DecodingState State(int start, int end, uint16_t flags = 0, int type = 2) {
    // Ids start at 1 and grow, so every state in a test is distinct to the decoder tables.
    const uint64_t id = next_id_++;
    // The decoder reads this per-id type back when a candidate inspects the state.
    decoder_.types[id] = type;
    return MakeState(start, end, id, &decoder_, flags);
  }

  TableStateDecoder decoder_;
  uint64_t next_id_ = 1;
  ScoredStatePathVector paths_;
};

TEST_F(CandidateTest, DefaultCandidateHasNoPath) {
  Candidate candidate;
  EXPECT_EQ(candidate.type(), CandidateType::VITERBI);
  EXPECT_EQ(static_cast<int>(candidate.type()), 1);
  // The lowest float, so any real score beats a default candidate.
  EXPECT_EQ(candidate.score(), -3.4028235e38f);
  EXPECT_EQ(candidate.score(), std::numeric_limits<float>::lowest());
  // INT32_MAX, so the first path added is always shorter.
  EXPECT_EQ(candidate.min_path_length(), 2147483647);
  EXPECT_EQ(candidate.data_source_mask(), 0u);
  EXPECT_EQ(candidate.channel_score_offset(), 0.0f);
  EXPECT_EQ(candidate.GetStatePaths(), nullptr);
  EXPECT_EQ(candidate.GetDecodingState(), nullptr);
  EXPECT_FALSE(candidate.corrected() || candidate.in_vocabulary() || candidate.emoji() ||
               candidate.has_emoji_annotation() || candidate.confirmed() ||
               candidate.single_non_prefix_matched_token());
}

TEST_F(CandidateTest, TypeValuesFollowTheCandidateStatusNumbers) {
  EXPECT_EQ(static_cast<int>(CandidateType::INVALID), 0);
  EXPECT_EQ(static_cast<int>(CandidateType::AUTO_COMPLETION), 4);
  EXPECT_EQ(static_cast<int>(CandidateType::VITERBI_AUTO_COMPLETION), 6);
  EXPECT_EQ(static_cast<int>(CandidateType::EMODJI_CANDIDATE), 8);
  EXPECT_EQ(static_cast<int>(CandidateType::CONFIDENT_TOKEN_PATH_VITERBI_CANDIDATE), 9);
  EXPECT_EQ(static_cast<int>(CandidateType::UNKNOWN_STATE_CANDIDATE), 10);
  // Checks every value 0 to 10: only 1, 6 and 9 (VITERBI, VITERBI_AUTO_COMPLETION,
  // CONFIDENT_TOKEN_PATH_VITERBI_CANDIDATE) are path types.
  for (int type = 0; type <= 10; ++type) {
    EXPECT_EQ(IsPathCandidateType(static_cast<CandidateType>(type)),
              type == 1 || type == 6 || type == 9)
        << type;
  }
}

TEST_F(CandidateTest, SingleStateCandidateCopiesTheState) {
  DecodingState state = State(1, 3, kCorrectedState | kInVocabularyState | kEmojiState |
                                        kEmojiAnnotationState | kConfirmedTokenPathState);
  state.ranking_score = -2.0f;
  state.extra_score = 0.5f;
  state.source = 0x14;
  Candidate candidate(&state);
  EXPECT_EQ(candidate.type(), CandidateType::STATE);
  EXPECT_EQ(candidate.GetDecodingState(), &state);
  EXPECT_EQ(candidate.GetStatePaths(), nullptr);
  // The ranking score plus the extra score: -2 + 0.5 = -1.5.
  EXPECT_EQ(candidate.score(), -1.5f);
  EXPECT_EQ(candidate.data_source_mask(), 0x14u);
  EXPECT_EQ(candidate.min_path_length(), 1);
  EXPECT_TRUE(candidate.corrected());
  EXPECT_TRUE(candidate.in_vocabulary());
  EXPECT_TRUE(candidate.emoji());
  EXPECT_TRUE(candidate.has_emoji_annotation());
  // False even though kConfirmedTokenPathState is set on the state.
  EXPECT_FALSE(candidate.confirmed()) << "single-state candidates are never confirmed";
  EXPECT_EQ(candidate.GetStartVertexIndex(), 1);
  EXPECT_EQ(candidate.GetEndVertexIndex(), 3);
}

TEST_F(CandidateTest, EmojiAnnotationFollowsTheFlagBitOnEveryKindOfState) {
  // Unknown and confident token-path states carry 0x030C and 0x0308.
  DecodingState unknown = State(0, 1, 0x030C);
  DecodingState confident = State(0, 1, 0x0308);
  // The annotation follows the flag word regardless of the type passed in.
  EXPECT_TRUE(Candidate(CandidateType::UNKNOWN_STATE_CANDIDATE, &unknown).has_emoji_annotation());
  EXPECT_TRUE(Candidate(CandidateType::CONFIDENT_TOKEN_PATH, &confident).has_emoji_annotation());
  DecodingState plain = State(0, 1, kConfirmedTokenPathState | kCompleteWordState);
  // Other flags without the annotation bit leave it false.
  EXPECT_FALSE(Candidate(&plain).has_emoji_annotation());
}

TEST_F(CandidateTest, AutoCompletionPathsMakeAViterbiAutoCompletion) {
  DecodingState completion = State(0, 2, 0, kAutoCompletionType);
  DecodingState other_completion = State(0, 2, 0, kAutoCompletionType);
  DecodingState plain = State(0, 2);
  paths_.AddStatePath({&completion}, -1.0f);
  Candidate candidate(&paths_);
  // The type stays VITERBI_AUTO_COMPLETION only while every path ends in an auto-completion; the
  // first plain path turns it into VITERBI.
  EXPECT_EQ(candidate.type(), CandidateType::VITERBI_AUTO_COMPLETION);
  candidate.AddViterbiStatePath({&other_completion}, -2.0f, false);
  EXPECT_EQ(candidate.type(), CandidateType::VITERBI_AUTO_COMPLETION);
  candidate.AddViterbiStatePath({&plain}, -3.0f, false);
  EXPECT_EQ(candidate.type(), CandidateType::VITERBI);
}

TEST_F(CandidateTest, ConfidentTokenPathRaisesTypeAndPriority) {
  struct Case {
    const char* name;
    uint16_t flags;
    int type;
    int want_type;
    int want_priority;
  };
  // 4352 is 4096 + 256, the same 256 that a plain STATE gets and a corrected one loses in
  // PriorityOfSingleStateKinds below.
  for (const Case& c : std::vector<Case>{
           {"plain", 0, 2, 9, 4352},
           {"corrected", kCorrectedState, 2, 9, 4096},
           {"initial token does not count for type 9", kInitialTokenState, 2, 9, 4352},
           {"ends in an auto-completion", 0, kAutoCompletionType, 6, 0},
       }) {
    ScoredStatePathVector paths;
    DecodingState state = State(0, 2, c.flags, c.type);
    Candidate candidate(&paths);
    candidate.AddViterbiStatePath({&state}, -1.0f, /*confident_token_path=*/true);
    EXPECT_EQ(static_cast<int>(candidate.type()), c.want_type) << c.name;
    EXPECT_EQ(candidate.GetPriority(), c.want_priority) << c.name;
  }
  // An auto-completion path added to an ordinary candidate leaves it VITERBI.
  ScoredStatePathVector paths;
  DecodingState plain = State(0, 2);
  DecodingState completion = State(0, 2, 0, kAutoCompletionType);
  Candidate candidate(&paths);
  candidate.AddViterbiStatePath({&plain}, -1.0f, false);
  // A confident path that ends in an auto-completion does not raise an ordinary candidate's type.
  candidate.AddViterbiStatePath({&completion}, -1.0f, true);
  EXPECT_EQ(candidate.type(), CandidateType::VITERBI);
  candidate.AddViterbiStatePath({&plain}, -1.0f, true);
  EXPECT_EQ(candidate.type(), CandidateType::CONFIDENT_TOKEN_PATH_VITERBI_CANDIDATE);
  // The confident type lasts only until the type is recomputed from the paths, which here gives
  // VITERBI.
  candidate.UpdateViterbiCandidateType();
  EXPECT_EQ(candidate.type(), CandidateType::VITERBI) << "recomputed from the paths";
}

TEST_F(CandidateTest, PriorityOfSingleStateKinds) {
  struct Case {
    CandidateType type;
    uint16_t flags;
    int priority;
  };
  // Only an uncorrected STATE or PREDICTION without an initial token gets 256; a
  // CONFIDENT_TOKEN_PATH gets 4352; an AUTO_COMPLETION gets 0.
  for (const Case& c : std::vector<Case>{{CandidateType::STATE, 0, 256},
                                         {CandidateType::STATE, kInitialTokenState, 0},
                                         {CandidateType::STATE, kCorrectedState, 0},
                                         {CandidateType::AUTO_COMPLETION, 0, 0},
                                         {CandidateType::CONFIDENT_TOKEN_PATH, 0, 4352},
                                         {CandidateType::PREDICTION, 0, 256}}) {
    DecodingState state = State(0, 1, c.flags);
    EXPECT_EQ(Candidate(c.type, &state).GetPriority(), c.priority)
        << static_cast<int>(c.type) << " flags " << c.flags;
  }
}

TEST_F(CandidateTest, PathCandidateWithAnInitialTokenLosesThePlainPriority) {
  DecodingState a = State(0, 1);
  DecodingState b = State(1, 2, kInitialTokenState);
  // The initial-token state sits second in the path, so any state of the path counts, not only the
  // lead.
  paths_.AddStatePath({&a, &b}, -1.0f);
  Candidate candidate(&paths_);
  EXPECT_TRUE(candidate.ContainsInitialToken());
  EXPECT_EQ(candidate.GetPriority(), 0);
}

TEST_F(CandidateTest, PathVectorScoreAndSources) {
  DecodingState a = State(0, 1, kInVocabularyState);
  DecodingState b = State(1, 2);
  DecodingState ab = State(0, 2, kInVocabularyState | kUserScoredState);
  a.extra_score = 1.0f;
  b.extra_score = 2.0f;
  a.source = 1;
  ab.source = 4;
  paths_.AddStatePath({&a, &b}, -3.0f);
  paths_.AddStatePath({&ab}, -5.0f);
  Candidate candidate(&paths_);
  // -3 is the better of the two path scores; the 1.5 bonus comes from the extra scores 1 and 2 of
  // `a` and `b`.
  EXPECT_EQ(candidate.score(), -3.0f + 1.5f);
  EXPECT_EQ(candidate.min_path_length(), 1);
  // `a.source` = 1 sits on a two-state path and is ignored; only `ab`'s 4 counts.
  EXPECT_EQ(candidate.data_source_mask(), 4u) << "only one-state paths give sources";
  EXPECT_TRUE(candidate.in_vocabulary());
  // kUserScoredState on `ab` makes the candidate come from the user dictionary.
  EXPECT_TRUE(candidate.IsFromUserDictionary());
  EXPECT_FALSE(candidate.IsOOVCandidate());
  EXPECT_EQ(candidate.GetStartVertexIndex(), 0);
  EXPECT_EQ(candidate.GetEndVertexIndex(), 2);
  // The fingerprint comes from the first state of the first path, `a`, not from `ab`.
  EXPECT_EQ(candidate.GetFingerprint(), static_cast<uint32_t>(a.id));
}

TEST_F(CandidateTest, AddingPathsKeepsTheBestScoreAndShortestLength) {
  DecodingState a = State(0, 1);
  DecodingState b = State(1, 2);
  DecodingState ab = State(0, 2, kInVocabularyState);
  ab.source = 2;
  ab.extra_score = 4.0f;
  Candidate candidate(&paths_);
  candidate.AddViterbiStatePath({&a, &b}, -3.0f, false);
  EXPECT_EQ(candidate.score(), -3.0f);
  EXPECT_EQ(candidate.min_path_length(), 2);
  EXPECT_FALSE(candidate.in_vocabulary());
  EXPECT_EQ(candidate.GetPrimaryDataSource(), -1) << "the shortest path has two states";
  candidate.AddViterbiStatePath({&ab}, -5.0f, false);
  // Adding a path updates the score, length, vocabulary flag and sources at once.
  EXPECT_EQ(candidate.score(), 1.0f) << "-3 kept by the vector, plus the extra 4";
  EXPECT_EQ(candidate.min_path_length(), 1);
  EXPECT_TRUE(candidate.in_vocabulary());
  EXPECT_EQ(candidate.data_source_mask(), 2u);
  // The primary source comes from the decoder's table by id, not from `ab.source` (2), so the call
  // returns 7.
  decoder_.sources[ab.id] = 7;
  EXPECT_EQ(candidate.GetPrimaryDataSource(), 7);
}

TEST_F(CandidateTest, AddDecodingStateAddsAOneStatePath) {
  DecodingState state = State(0, 2, kInVocabularyState);
  state.ranking_score = -2.0f;
  state.extra_score = 0.5f;
  state.source = 8;
  Candidate candidate(&paths_);
  candidate.AddDecodingState(state);
  ASSERT_EQ(paths_.paths.size(), 1u);
  // The path stores the state's address, so the state must outlive `paths_`.
  EXPECT_EQ(paths_.paths[0], StatePath{&state});
  EXPECT_EQ(candidate.score(), -1.5f);
  EXPECT_EQ(candidate.min_path_length(), 1);
  EXPECT_TRUE(candidate.in_vocabulary());
  EXPECT_EQ(candidate.data_source_mask(), 8u);
  EXPECT_EQ(candidate.type(), CandidateType::VITERBI);
}

TEST_F(CandidateTest, PrimaryDataSourceOfSingleStates) {
  DecodingState state = State(0, 1);
  decoder_.sources[state.id] = 3;
  EXPECT_EQ(Candidate(&state).GetPrimaryDataSource(), 3);
  // -1 for a null state and, below, for a state that no decoder produced.
  EXPECT_EQ(Candidate(CandidateType::STATE, nullptr).GetPrimaryDataSource(), -1);
  DecodingState orphan = MakeState(0, 1);
  EXPECT_EQ(Candidate(&orphan).GetPrimaryDataSource(), -1) << "no producing decoder";
}

TEST_F(CandidateTest, OutOfVocabulary) {
  DecodingState known = State(0, 1, kInVocabularyState);
  DecodingState unknown = State(0, 1);
  EXPECT_FALSE(Candidate(&known).IsOOVCandidate());
  EXPECT_TRUE(Candidate(&unknown).IsOOVCandidate());

  DecodingState a = State(0, 1, kInVocabularyState);
  DecodingState b = State(1, 2, kInVocabularyState);
  DecodingState c = State(1, 2);
  ScoredStatePathVector known_words;
  known_words.AddStatePath({&a, &b}, -1.0f);
  EXPECT_FALSE(Candidate(&known_words).IsOOVCandidate()) << "every state in the vocabulary";
  ScoredStatePathVector one_unknown;
  one_unknown.AddStatePath({&a, &c}, -1.0f);
  // One unknown state in the only path makes the candidate out of vocabulary.
  EXPECT_TRUE(Candidate(&one_unknown).IsOOVCandidate());
  one_unknown.AddStatePath({&a, &b}, -2.0f);
  // A second, fully known path clears it; the vector is read when the candidate is built.
  EXPECT_FALSE(Candidate(&one_unknown).IsOOVCandidate());
}

TEST_F(CandidateTest, CorrectedAndConfirmedFromThePaths) {
  DecodingState corrected = State(0, 1, kCorrectedState | kConfirmedTokenPathState);
  DecodingState confirmed = State(1, 2, kConfirmedTokenPathState);
  DecodingState plain = State(1, 2);
  DecodingState completion = State(0, 2, kConfirmedTokenPathState, kAutoCompletionType);

  ScoredStatePathVector paths;
  paths.AddStatePath({&corrected, &confirmed}, -1.0f);
  Candidate candidate(&paths);
  EXPECT_TRUE(candidate.corrected());
  EXPECT_TRUE(candidate.confirmed());
  candidate.AddViterbiStatePath({&plain}, -2.0f, false);
  // `corrected` needs a corrected state on every path, while `confirmed` survives the added plain
  // path.
  EXPECT_FALSE(candidate.corrected()) << "a path without a corrected state";
  EXPECT_TRUE(candidate.confirmed());

  ScoredStatePathVector unconfirmed;
  unconfirmed.AddStatePath({&completion}, -1.0f);
  unconfirmed.AddStatePath({&corrected, &plain}, -1.0f);
  EXPECT_FALSE(Candidate(&unconfirmed).confirmed())
      << "an auto-completion path does not confirm the candidate";
}

TEST_F(CandidateTest, ActualEndVertexShiftsOnlyAutoCompletions) {
  DecodingState state = State(1, 3);
  for (const CandidateType type :
       {CandidateType::STATE, CandidateType::AUTO_COMPLETION, CandidateType::PREDICTION,
        CandidateType::CONFIDENT_TOKEN_PATH, CandidateType::UNKNOWN_STATE_CANDIDATE}) {
    Candidate candidate(type, &state);
    EXPECT_EQ(candidate.GetActualEndVertexIndex(false), 3);
    // With `exclude_last_vertex`, only AUTO_COMPLETION moves its end from 3 to 4; the other
    // single-state types keep 3.
    EXPECT_EQ(candidate.GetActualEndVertexIndex(true),
              type == CandidateType::AUTO_COMPLETION ? 4 : 3)
        << static_cast<int>(type);
  }
  DecodingState completion = State(1, 3, 0, kAutoCompletionType);
  DecodingState plain = State(1, 3);
  ScoredStatePathVector completions;
  completions.AddStatePath({&completion}, -1.0f);
  // A path candidate shifts only when its path ends in an auto-completion state.
  EXPECT_EQ(Candidate(&completions).GetActualEndVertexIndex(true), 4);
  ScoredStatePathVector plains;
  plains.AddStatePath({&plain}, -1.0f);
  EXPECT_EQ(Candidate(&plains).GetActualEndVertexIndex(true), 3);
}

TEST_F(CandidateTest, FingerprintIsTheLowWordOfTheFirstStateId) {
  DecodingState state = MakeState(0, 1, uint64_t{0x1234567890});
  // Only the low 32 bits of the 64-bit id are kept: 0x1234567890 gives 0x34567890.
  EXPECT_EQ(Candidate(&state).GetFingerprint(), 0x34567890u);
}

TEST_F(CandidateTest, SingleDataSource) {
  DecodingState single = State(0, 1, kSingleDataSourceState);
  DecodingState mixed = State(0, 1);
  // Decided by kSingleDataSourceState, for single states and for path vectors alike.
  EXPECT_TRUE(Candidate(&single).IsFromSingleDataSource(false));
  EXPECT_FALSE(Candidate(&mixed).IsFromSingleDataSource(false));
  paths_.AddStatePath({&single}, -1.0f);
  EXPECT_TRUE(Candidate(&paths_).IsFromSingleDataSource(false));
}

TEST_F(CandidateTest, CopiesShareTheBorrowedPaths) {
  DecodingState state = State(0, 1);
  Candidate candidate(&paths_);
  candidate.AddDecodingState(state);
  candidate.set_cached_string("text");
  Candidate copy = candidate;
  // The copy points at the same vector rather than a copy of it, so both candidates see later
  // changes to `paths_`.
  EXPECT_EQ(copy.GetStatePaths(), &paths_);
  EXPECT_EQ(copy.cached_string(), "text");
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

/*
 * Tests the BFS dictionary state decoder, which feeds token-lattice edges into a breadth-first
 * generation-model iterator and turns the entries it reports into DecodingStates on the state
 * lattice. Here FakeGenerationModel scripts the iterator. Each test adds tokens to a shared
 * StateDecodingFixture, scripts dictionary paths with SetBFSPath and entries with AddBFSEntry,
 * linked by path id. It then calls DecodeVertexPreViterbi on vertices in increasing order, so the
 * states and from-start scores of earlier vertices exist when later ones are decoded. Assertions
 * read back the produced states and saved token paths, or the model's BFS log of iterator options
 * and per-edge inputs. Two further suites check the Latin edit-distance pruner and the
 * score-margin path pruner on their own.
 */
#include "i18n/input/engine/hmm/internal/decoder/bfs_dictionary_state_decoder.h"

#include <memory>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_path_arbiters.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_path_pruner.h"
#include "i18n/input/engine/hmm/internal/decoder/state_selection_manager.h"
#include "testing/fake_generation_model.h"
#include "testing/scoped_log_collector.h"
#include "testing/state_decoder_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using generation_model_testing::FakeGenerationModel;
using lib::lattice::EdgeStub;
using state_decoder_testing::kInitialBit;
using state_decoder_testing::MakeToken;
using state_decoder_testing::StateDecodingFixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using EntryData = GenerationModelInterface::EntryData;
using SubSetting = proto::SubStateDecoderSetting;

// A token property bit that the decoder treats as marking a character token. Tests OR it with bit
// 1 in MakeToken's property argument.
constexpr uint64_t kBfsTestCharacterBit = uint64_t{1} << 24;

// An entry of path `path_id` with the given scores; complete, single-source, in vocabulary.
FakeGenerationModel::BFSEntry BfsEntry(uint64_t entry_id, uint64_t path_id, float base_score = 0.0f,
                                    float word_score = -1.0f) {
  // status_id carries the path id, so the entry is matched to the path scripted by SetBFSPath with
  // the same id. base_score lands in token_score, which the decoder adds to the path score to get
  // the channel score.
  FakeGenerationModel::BFSEntry entry;
  entry.data.entry_id = entry_id;
  entry.data.status_id = path_id;
  entry.data.token_score = base_score;
  entry.data.word_score = word_score;
  return entry;
}

FakeGenerationModel::BFSEntry BfsPrefixEntry(uint64_t entry_id, uint64_t path_id,
                                          float word_score = -1.0f) {
  FakeGenerationModel::BFSEntry entry = BfsEntry(entry_id, path_id, 0.0f, word_score);
  // With exact_match off, the entry becomes a completion: the decoder reports it as
  // AUTO_COMPLETION, leaves kCompleteWordState off, and the completion width caps how many such
  // states survive.
  entry.data.exact_match = false;
  return entry;
}

SubSetting BfsSetting() {
  SubSetting setting;
  // Only the type is set, so every other sub-setting field keeps its proto default. Tests copy
  // this setting and change just the fields under test.
  setting.set_type(SubSetting::BFS_DICTIONARY_STATE_DECODER);
  return setting;
}

class BFSDictionaryStateDecoderTest : public ::testing::Test {
 protected:
  // Builds a fresh decoder over the fixture's shared lattices and managers. Tests read
  // bfs_log().options and the iterator counts right after Make, so decoder_setting_ and the
  // sub-setting must be changed before calling it.
  std::unique_ptr<BFSDictionaryStateDecoder> Make(const SubSetting& setting = BfsSetting()) {
    return std::make_unique<BFSDictionaryStateDecoder>(
        f_.token_lattice, &model_, f_.separators, f_.token_selections, &state_selections_,
        &f_.from_start, &f_.state_to_end, &f_.state_paths, &f_.state_lattice, setting,
        decoder_setting_);
  }

  // Makes vertex `vertex` reachable from 0 in the state lattice through one state.
  void ReachInStateLattice(int vertex, const StateDecoderBase* decoder) {
    // A single edge from 0 to `vertex`, owned by `decoder`, is enough for the decoder to treat the
    // vertex as reached by a state. That turns on can_start for edges starting there.
    DecodingState state;
    state.decoder = decoder;
    state.start_vertex = 0;
    state.end_vertex = static_cast<int16_t>(vertex);
    f_.state_lattice.AddEdge(state);
  }

  std::vector<int> StartsAt(int vertex) const {
    std::vector<int> starts;
    // Start vertices of the states ending at `vertex`, in the order the fixture stores them.
    for (const DecodingState& s : f_.StatesAt(vertex)) starts.push_back(s.start_vertex);
    return starts;
  }

  StateDecodingFixture f_;
  // Declared after f_ because members are built in declaration order, so the state lattice it
  // keeps a reference to already exists.
  StateSelectionManager state_selections_{f_.state_lattice};
  FakeGenerationModel model_;
  proto::DecoderSetting decoder_setting_;
};

// Traces one entry from the dictionary path through scoring, flags and saved path. Entry 12 shares
// the same path but keeps default extras, so the two states can be compared.
TEST_F(BFSDictionaryStateDecoderTest, EntriesBecomeStatesOverTheirPaths) {
  f_.AddToken(MakeToken(0, 1, "k", -0.5f));
  f_.AddToken(MakeToken(1, 2, "a", -0.25f));
  model_.SetBFSPath(7, {{2, 0}, {1, 0}}, -0.75f);
  FakeGenerationModel::BFSEntry entry = BfsEntry(11, 7, /*base_score=*/-2.0f, /*word_score=*/-3.0f);
  entry.data.word_id = 5;
  entry.data.aux_id = 6;
  entry.data.data_source_mask = 1;
  entry.data.user_score = -4.0f;
  entry.data.flags = 0x2;
  entry.data.dictionary_mark = true;
  model_.AddBFSEntry(2, entry);
  model_.AddBFSEntry(2, BfsEntry(12, 7, 0.0f, -1.0f));
  decoder_setting_.set_viterbi_state_penalty(-0.5f);
  auto decoder = Make();
  // Vertex 1 is decoded first to keep vertex order. No entries are scripted there, so it adds no
  // states.
  decoder->DecodeVertexPreViterbi(1);
  // This edge into vertex 1 does not change vertex 2's best score, because both states span from 0
  // straight to 2.
  f_.from_start.AddEdge({0, 1, -10.0f});
  decoder->DecodeVertexPreViterbi(2);

  const std::vector<DecodingState> states = f_.StatesAt(2);
  ASSERT_EQ(states.size(), 2u);
  const DecodingState& s = states[0];
  EXPECT_EQ(s.id, 11u);
  EXPECT_EQ(s.decoder, decoder.get());
  EXPECT_EQ(s.word_id, 5u);
  EXPECT_EQ(s.word_aux, 6u);
  EXPECT_EQ(s.start_vertex, 0);
  EXPECT_EQ(s.end_vertex, 2);
  // The dictionary path's score plus the entry's token_score: -0.75 + -2.0 = -2.75.
  EXPECT_FLOAT_EQ(s.channel_score, -2.75f);
  EXPECT_FLOAT_EQ(s.word_score, -3.0f);
  // The ranking score adds word_score and the Viterbi penalty to the channel score; the last term
  // is zero for this entry.
  EXPECT_FLOAT_EQ(s.ranking_score, -0.5f + (-2.75f - 3.0f + 0.0f));
  EXPECT_EQ(s.source, 1);
  // The extra fields set on entry 11 add three bits that entry 12, left at defaults, lacks. Both
  // states get the single-source, complete, in-vocabulary and confirmed-path bits.
  EXPECT_EQ(s.flags, kSingleDataSourceState | kUserScoredState | kViterbiState |
                         kCompleteWordState | kInVocabularyState | kEmojiAnnotationState |
                         kConfirmedTokenPathState);
  EXPECT_EQ(states[1].flags, kSingleDataSourceState | kCompleteWordState | kInVocabularyState |
                                 kConfirmedTokenPathState);
  // One saved path per dictionary path: both states share it.
  EXPECT_EQ(s.path_info, states[1].path_info);
  // path_info packs the saved path: the bits above 24 hold its length in edges (2 here), and the
  // low 24 bits hold its offset in vertex 2's bucket, which GetObjects reads back as one edge
  // index per vertex.
  EXPECT_EQ(s.path_info >> 24, 2u);
  EXPECT_EQ(f_.state_paths.BucketSize(2), 2u);
  const short* path = f_.state_paths.GetObjects(2, s.path_info & 0xFFFFFF, 2);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path[0], 0);
  EXPECT_EQ(path[1], 0);
  // The best from-start score comes from entry 12: path -0.75 + word -1.0 + penalty -0.5 = -2.25.
  // Entry 11 reaches only -0.5 - 2.75 - 3.0 = -6.25.
  EXPECT_FLOAT_EQ(f_.from_start.GetBestScoreFromStart(2), -0.75f - 1.0f - 0.5f);
  EXPECT_EQ(decoder->GetCandidateType(&s), proto::CandidateStatus::STATE);
}

TEST_F(BFSDictionaryStateDecoderTest, PostViterbiAlwaysReportsNothingChanged) {
  f_.AddToken(0, 1, "k");
  model_.SetBFSPath(1, {{1, 0}}, -1.0f);
  model_.AddBFSEntry(1, BfsEntry(1, 1));
  auto decoder = Make();
  decoder->DecodeVertexPreViterbi(1);
  int first = 0;
  decoder->DecodeFromPostViterbi(1, &first);
  // 32767 is the int16 maximum, written to mean that no vertex changed. The call also accepts a
  // null output pointer, and the states stay as they were.
  EXPECT_EQ(first, 32767);
  decoder->DecodeFromPostViterbi(0, nullptr);
  EXPECT_EQ(f_.StatesAt(1).size(), 1u);
}

// Five prefix entries with word scores -1 to -5 and one complete entry share a one-edge path. The
// completion width decides how many prefix states appear.
TEST_F(BFSDictionaryStateDecoderTest, CompletionWidthCapsPrefixEntries) {
  f_.AddToken(0, 1, "k");
  model_.SetBFSPath(1, {{1, 0}}, 0.0f);
  for (uint64_t id = 1; id <= 5; ++id) {
    model_.AddBFSEntry(1, BfsPrefixEntry(id, 1, -static_cast<float>(id)));
  }
  model_.AddBFSEntry(1, BfsEntry(9, 1));
  struct Case {
    int max_completions;  // decoder setting field 31
    size_t prefix_states;
  };
  // Width 0 keeps no prefix state, width 1 keeps two and -1 keeps all five. The single complete
  // entry survives in every case.
  for (const Case& c : std::vector<Case>{{0, 0}, {1, 2}, {-1, 5}}) {
    // Clears the previous case's states; each case then builds a new decoder after changing the
    // width.
    f_.state_lattice.ResetFrom(0);
    decoder_setting_.set_max_completion_candidates(c.max_completions);
    auto decoder = Make();
    decoder->DecodeVertexPreViterbi(1);
    size_t prefix_states = 0;
    size_t complete_states = 0;
    for (const DecodingState& s : f_.StatesAt(1)) {
      if (decoder->GetCandidateType(&s) == proto::CandidateStatus::AUTO_COMPLETION) {
        ++prefix_states;
        EXPECT_EQ(s.flags & kCompleteWordState, 0);
      } else {
        ++complete_states;
      }
    }
    EXPECT_EQ(prefix_states, c.prefix_states) << "field 31 = " << c.max_completions;
    EXPECT_EQ(complete_states, 1u) << "field 31 = " << c.max_completions;
  }
}

// Entries with flags 0x1 survive only as complete words on paths of confident tokens. Id 1 is
// kept, while the prefix id 2 and id 3 (over the unconfident token "c") are dropped. The unflagged
// id 4 on that same unconfident path is kept.
TEST_F(BFSDictionaryStateDecoderTest, RestrictedEntriesNeedACompleteWordOnAConfirmedPath) {
  f_.AddToken(0, 1, "k");
  TokenEdge unconfirmed = MakeToken(0, 1, "c");
  unconfirmed.confident = false;
  f_.AddToken(unconfirmed);
  model_.SetBFSPath(1, {{1, 0}}, 0.0f);
  model_.SetBFSPath(2, {{1, 1}}, 0.0f);
  FakeGenerationModel::BFSEntry restricted = BfsEntry(1, 1);
  restricted.data.flags = 0x1;
  FakeGenerationModel::BFSEntry restricted_prefix = BfsPrefixEntry(2, 1);
  restricted_prefix.data.flags = 0x1;
  FakeGenerationModel::BFSEntry restricted_unconfirmed = BfsEntry(3, 2);
  restricted_unconfirmed.data.flags = 0x1;
  model_.AddBFSEntry(1, restricted);
  model_.AddBFSEntry(1, restricted_prefix);
  model_.AddBFSEntry(1, restricted_unconfirmed);
  model_.AddBFSEntry(1, BfsEntry(4, 2));
  auto decoder = Make();
  decoder->DecodeVertexPreViterbi(1);
  std::vector<uint64_t> ids;
  for (const DecodingState& s : f_.StatesAt(1)) ids.push_back(s.id);
  EXPECT_THAT(ids, UnorderedElementsAre(1u, 4u));
  // Relies on states being stored in entry order, so index 1 is id 4. Its path runs over the
  // unconfident token and lacks the confirmed-path bit.
  EXPECT_EQ(f_.StatesAt(1)[1].flags & kConfirmedTokenPathState, 0);
}

// A prefix entry's channel score sums the path score -1, the sub-setting's entry_score_offset -2
// and the decoder's dictionary_path_score_offset -4, giving -7. The kInitialBit on the token marks
// the state as an initial-token state.
TEST_F(BFSDictionaryStateDecoderTest, CompletionAndInitialPenaltiesAddToTheChannelScore) {
  f_.AddToken(MakeToken(0, 1, "k", -1.0f, 1 | kInitialBit));
  model_.SetBFSPath(1, {{1, 0}}, -1.0f);
  model_.AddBFSEntry(1, BfsPrefixEntry(1, 1));
  SubSetting setting = BfsSetting();
  setting.set_entry_score_offset(-2.0f);
  decoder_setting_.set_dictionary_path_score_offset(-4.0f);
  auto decoder = Make(setting);
  decoder->DecodeVertexPreViterbi(1);
  ASSERT_EQ(f_.StatesAt(1).size(), 1u);
  const DecodingState s = f_.StatesAt(1)[0];
  EXPECT_FLOAT_EQ(s.channel_score, -1.0f - 2.0f - 4.0f);
  EXPECT_NE(s.flags & kInitialTokenState, 0);
}

// Vertex 4 has edges from 3 ("x") and from 0 ("w"), fed in edge order. Only vertex 2 is reached by
// a state, so the edge from 3 cannot start a word, while the edges from 0 and from 2 can. Decoding
// 4 and then 3 shows that reset_from and prepared log one call per decoded vertex, in call order.
TEST_F(BFSDictionaryStateDecoderTest, EdgesFromUnreachedVerticesCannotStartAWord) {
  for (int v = 1; v <= 4; ++v) f_.AddToken(v - 1, v, "x");
  f_.AddToken(0, 4, "w");
  auto decoder = Make();
  ReachInStateLattice(2, decoder.get());
  decoder->DecodeVertexPreViterbi(4);
  decoder->DecodeVertexPreViterbi(3);
  const auto& inputs = model_.bfs_log().inputs;
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[0].input.start, 3);
  EXPECT_FALSE(inputs[0].input.can_start) << "no state path 0 -> 3";
  EXPECT_EQ(inputs[1].input.start, 0);
  EXPECT_TRUE(inputs[1].input.can_start);
  EXPECT_EQ(inputs[2].input.start, 2);
  EXPECT_TRUE(inputs[2].input.can_start) << "a state reaches vertex 2";
  EXPECT_EQ(inputs[0].input.end, 4);
  EXPECT_EQ(inputs[0].text, "x");
  EXPECT_EQ(inputs[0].input.edge_index, 0);
  EXPECT_EQ(inputs[1].input.edge_index, 1);
  EXPECT_FLOAT_EQ(inputs[0].input.weight, -1.0f);
  EXPECT_EQ(inputs[0].input.unit_count, 0) << "exact lookup";
  EXPECT_THAT(model_.bfs_log().reset_from, ElementsAre(4, 3));
  EXPECT_THAT(model_.bfs_log().prepared, ElementsAre(4, 3));
}

// Vertex 1 carries a token separator and vertex 2 a word separator, and both are reached by
// states. With require_selected_path_start, a start at 1 is refused but may continue; a start at 2
// may start but not continue.
TEST_F(BFSDictionaryStateDecoderTest, WordStartsRequireAWordBoundaryWithField28) {
  for (int v = 1; v <= 3; ++v) f_.AddToken(v - 1, v, "x");
  f_.AddToken(0, 3, "w");
  f_.separators.set_separator_at(1, SeparatorManager::TOKEN_SEPARATOR);
  f_.separators.set_separator_at(2, SeparatorManager::WORD_SEPARATOR);
  decoder_setting_.set_require_selected_path_start(true);
  auto decoder = Make();
  ReachInStateLattice(1, decoder.get());
  ReachInStateLattice(2, decoder.get());
  decoder->DecodeVertexPreViterbi(2);
  decoder->DecodeVertexPreViterbi(3);
  const auto& inputs = model_.bfs_log().inputs;
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[0].input.start, 1);
  EXPECT_FALSE(inputs[0].input.can_start) << "level 1 is no word boundary";
  EXPECT_TRUE(inputs[0].input.can_continue);
  EXPECT_EQ(inputs[1].input.start, 2);
  EXPECT_TRUE(inputs[1].input.can_start) << "level 2 keeps the reachability answer";
  EXPECT_FALSE(inputs[1].input.can_continue) << "no joining across a word boundary";
  EXPECT_TRUE(inputs[1].input.continuable);
  EXPECT_TRUE(inputs[2].input.can_start) << "vertex 0 always starts words";

  // A level-2 vertex that no state reaches stays unreachable.
  model_.ClearBFSLog();
  // After the reset only vertex 1 is reached, so the first edge fed for vertex 3, from vertex 2,
  // loses can_start.
  f_.state_lattice.ResetFrom(0);
  ReachInStateLattice(1, decoder.get());
  decoder->DecodeVertexPreViterbi(3);
  ASSERT_EQ(model_.bfs_log().inputs.size(), 2u);
  EXPECT_FALSE(model_.bfs_log().inputs[0].input.can_start);

  // The sub-setting's field 18 replaces field 28.
  SubSetting setting = BfsSetting();
  // The decoder setting still sets field 28 to true; the sub-setting's false wins, so a start at
  // the token-separated vertex 1 is allowed again.
  setting.set_require_selected_path_start(false);
  auto relaxed = Make(setting);
  model_.ClearBFSLog();
  f_.state_lattice.ResetFrom(0);
  ReachInStateLattice(1, relaxed.get());
  relaxed->DecodeVertexPreViterbi(2);
  ASSERT_EQ(model_.bfs_log().inputs.size(), 1u);
  EXPECT_TRUE(model_.bfs_log().inputs[0].input.can_start);
}

// With field 43 on, the character token "c" from vertex 1, where there is no separator, may start
// a word only when field 56 is set. The plain token "d" from the same vertex may start in both
// cases.
TEST_F(BFSDictionaryStateDecoderTest, CharacterTokenBoundariesNeedASeparatorUnlessIgnored) {
  f_.AddToken(0, 1, "x");
  f_.AddToken(MakeToken(1, 2, "c", -1.0f, 1 | kBfsTestCharacterBit));
  f_.AddToken(MakeToken(1, 2, "d", -1.0f, 1));
  decoder_setting_.set_segment_prediction_context_by_viterbi(true);  // field 43
  struct Case {
    bool ignore;  // field 56
    bool character_start;
  };
  for (const Case& c : std::vector<Case>{{true, true}, {false, false}}) {
    decoder_setting_.set_bfs_dictionary_option(c.ignore);
    model_.ClearBFSLog();
    f_.state_lattice.ResetFrom(0);
    auto decoder = Make();
    ReachInStateLattice(1, decoder.get());
    decoder->DecodeVertexPreViterbi(2);
    ASSERT_EQ(model_.bfs_log().inputs.size(), 2u);
    EXPECT_EQ(model_.bfs_log().inputs[0].input.can_start, c.character_start)
        << "ignore = " << c.ignore;
    EXPECT_TRUE(model_.bfs_log().inputs[1].input.can_start) << "not a character token";
  }
}

// Four tokens end at vertex 1: an unconfident one with original_value set, one in language 7, one
// with extra property bits, and an unconfident initial. With enumerate_all_token_edges off,
// accepted kind 26 and moderate initial optimization, only "n" is fed. It reports category 3 and
// cannot continue.
TEST_F(BFSDictionaryStateDecoderTest, EdgeFiltersAndInputFlags) {
  TokenEdge expanded = MakeToken(0, 1, "e");
  expanded.confident = false;
  expanded.original_value.id = 2;
  f_.AddToken(expanded);
  f_.AddToken(MakeToken(0, 1, "o", -1.0f, 1, /*language=*/7));
  f_.AddToken(MakeToken(0, 1, "n", -1.0f, 1 | (uint64_t{1} << 26) | (uint64_t{3} << 29)));
  TokenEdge initial = MakeToken(0, 1, "i", -1.0f, 1 | kInitialBit);
  initial.confident = false;
  f_.AddToken(initial);

  SubSetting setting = BfsSetting();
  setting.set_enumerate_all_token_edges(false);
  setting.add_accepted_token_kind(26);
  decoder_setting_.set_pinyin_initial_optimization_level(
      proto::DecoderSetting::MODERATE_OPTIMIZATION);
  auto decoder = Make(setting);
  decoder->DecodeVertexPreViterbi(1);
  const auto& inputs = model_.bfs_log().inputs;
  ASSERT_EQ(inputs.size(), 1u) << "expanded, other-language and unselected initial are skipped";
  EXPECT_EQ(inputs[0].text, "n");
  EXPECT_FALSE(inputs[0].input.continuable);
  EXPECT_FALSE(inputs[0].input.can_continue);
  EXPECT_EQ(inputs[0].category, 3);

  // The word-iterator type makes the model build a word iterator at construction. With the kind
  // filter and initial optimization cleared, three of the four tokens are fed, and each reports
  // category -1.
  setting.set_generation_model_iterator_type(SubSetting::WORD_ITERATOR);
  setting.clear_accepted_token_kind();
  decoder_setting_.clear_pinyin_initial_optimization_level();
  model_.ClearBFSLog();
  auto words = Make(setting);
  EXPECT_EQ(model_.bfs_log().word_iterators_made, 1);
  words->DecodeVertexPreViterbi(1);
  ASSERT_EQ(model_.bfs_log().inputs.size(), 3u);
  for (const auto& input : model_.bfs_log().inputs) EXPECT_EQ(input.category, -1);
  EXPECT_EQ(model_.bfs_log().inputs[2].input.property_bits, 1) << "has initial";
}

// Vertex 1 is reached, and vertex 2 has an initial from 1, an initial from 0 and a plain token
// from 1. Only under HIGH optimization does the initial starting at 1 lose can_start. The initial
// from vertex 0 and the plain token may start under both levels.
TEST_F(BFSDictionaryStateDecoderTest, HighInitialOptimizationKeepsInitialsInsideTheSelection) {
  f_.AddToken(0, 1, "x");
  f_.AddToken(MakeToken(1, 2, "i", -1.0f, 1 | kInitialBit));
  f_.AddToken(MakeToken(0, 2, "k", -1.0f, 1 | kInitialBit));
  f_.AddToken(MakeToken(1, 2, "a", -1.0f, 1));
  struct Case {
    proto::DecoderSetting::PinyinInitialOptimizationLevel level;
    bool initial_after_selection_starts;
  };
  for (const Case& c : std::vector<Case>{{proto::DecoderSetting::HIGH_OPTIMIZATION, false},
                                         {proto::DecoderSetting::MODERATE_OPTIMIZATION, true}}) {
    decoder_setting_.set_pinyin_initial_optimization_level(c.level);
    model_.ClearBFSLog();
    f_.state_lattice.ResetFrom(0);
    auto decoder = Make();
    ReachInStateLattice(1, decoder.get());
    decoder->DecodeVertexPreViterbi(2);
    const auto& inputs = model_.bfs_log().inputs;
    ASSERT_EQ(inputs.size(), 3u) << "confident initials are fed";
    EXPECT_EQ(inputs[0].input.can_start, c.initial_after_selection_starts) << c.level;
    EXPECT_TRUE(inputs[1].input.can_start) << "from the start of the selected range";
    EXPECT_TRUE(inputs[2].input.can_start) << "not an initial";
  }
}

// A prefix lookup with prefix_length 2 sends PREFIX_MATCH and a minimum of 2 units. Each edge's
// unit_count follows prefix_length_type: 1 for the token count, 4 for input_path_length, and 3 for
// the length of "abc".
TEST_F(BFSDictionaryStateDecoderTest, PrefixLookupOptionsAndPrefixLengths) {
  TokenEdge edge = MakeToken(0, 1, "abc");
  edge.input_path_length = 4;
  f_.AddToken(edge);
  struct Case {
    SubSetting::PrefixLengthType type;
    int32_t unit_count;
  };
  for (const Case& c : std::vector<Case>{{SubSetting::TOKEN_COUNT, 1},
                                         {SubSetting::INPUT_UNIT_COUNT, 4},
                                         {SubSetting::ENCODING_STRING_LENGTH, 3}}) {
    SubSetting setting = BfsSetting();
    setting.set_lookup_type(SubSetting::PREFIX);
    setting.set_prefix_length(2);
    setting.set_prefix_length_type(c.type);
    model_.ClearBFSLog();
    auto decoder = Make(setting);
    const auto& options = model_.bfs_log().options;
    EXPECT_EQ(options.lookup_type, DictionaryInterface::PREFIX_MATCH);
    EXPECT_EQ(options.prefix_match_min_units, 2);
    EXPECT_TRUE(options.allow_epsilon);
    EXPECT_FALSE(options.allow_duplicate);
    EXPECT_FALSE(options.restrict_root_restart);
    EXPECT_EQ(options.path_arbiter, nullptr) << "ratio 0 makes no arbiter";
    decoder->DecodeVertexPreViterbi(1);
    ASSERT_EQ(model_.bfs_log().inputs.size(), 1u);
    EXPECT_EQ(model_.bfs_log().inputs[0].input.unit_count, c.unit_count) << c.type;
  }

  // Exact lookup ignores fields 3 and 9.
  SubSetting exact = BfsSetting();
  // These prefix fields are set on an exact lookup, which still sends EXACT_MATCH, zero minimum
  // units, and unit_count 0 per edge.
  exact.set_prefix_length(2);
  exact.set_prefix_length_type(SubSetting::INPUT_UNIT_COUNT);
  model_.ClearBFSLog();
  auto decoder = Make(exact);
  EXPECT_EQ(model_.bfs_log().options.lookup_type, DictionaryInterface::EXACT_MATCH);
  EXPECT_EQ(model_.bfs_log().options.prefix_match_min_units, 0);
  decoder->DecodeVertexPreViterbi(1);
  EXPECT_EQ(model_.bfs_log().inputs[0].input.unit_count, 0);
}

TEST_F(BFSDictionaryStateDecoderTest, SearchParameterAndScoringOptions) {
  auto defaults = Make();
  // With defaults the options hold wildcard -1 over bytes 0 to 255, no non-exact penalty, no
  // best-path recorder, no cap and no score function.
  GenerationModelInterface::BFSIteratorOptions options = model_.bfs_log().options;
  EXPECT_EQ(options.wildcard_char, -1);
  EXPECT_EQ(options.wildcard_low_byte, 0);
  EXPECT_EQ(options.wildcard_high_byte, 255);
  EXPECT_EQ(options.non_exact_match_penalty, 0.0f);
  EXPECT_EQ(options.best_path_recorder, nullptr);
  EXPECT_EQ(options.max_capped_results, 0);
  EXPECT_FALSE(static_cast<bool>(options.score_function));

  SubSetting setting = BfsSetting();
  setting.set_best_state_limit_b(3);  // without field 21, fields 23 and 24 stay unused
  auto without_21 = Make(setting);
  EXPECT_EQ(model_.bfs_log().options.wildcard_low_byte, 0);

  // Once field 21 is set, limits a, b and c fill wildcard_char, the low byte and the high byte.
  // With the other fields set as well, the penalty is entry_score_offset, the recorder is
  // from_start and the cap is max_state_lattice_in_edges.
  setting.set_best_state_limit_a(7);
  setting.set_best_state_limit_c(99);
  setting.set_use_state_lattice_limits(true);
  setting.set_entry_score_offset(-1.5f);
  decoder_setting_.set_max_state_lattice_in_edges(12);
  auto all = Make(setting);
  options = model_.bfs_log().options;
  EXPECT_EQ(options.wildcard_char, 7);
  EXPECT_EQ(options.wildcard_low_byte, 3);
  EXPECT_EQ(options.wildcard_high_byte, 99);
  EXPECT_EQ(options.non_exact_match_penalty, -1.5f);
  EXPECT_EQ(options.best_path_recorder, &f_.from_start);
  EXPECT_EQ(options.max_capped_results, 12);
}

TEST_F(BFSDictionaryStateDecoderTest, WordBoundariesBeforeTheVertexStopStates) {
  for (int v = 1; v <= 5; ++v) f_.AddToken(v - 1, v, "x");
  f_.separators.set_separator_at(2, SeparatorManager::WORD_SEPARATOR);
  // Path 1 covers the edges ending at 5, 4, 3 and 2, so it starts at 1 and crosses the word
  // separator at 2; its entry is dropped. Path 2 starts at the separator and is kept.
  model_.SetBFSPath(1, {{5, 0}, {4, 0}, {3, 0}, {2, 0}}, -1.0f);  // starts at 1
  model_.SetBFSPath(2, {{5, 0}, {4, 0}, {3, 0}}, -1.0f);          // starts at 2
  model_.AddBFSEntry(5, BfsEntry(1, 1));
  model_.AddBFSEntry(5, BfsEntry(2, 2));
  auto decoder = Make();
  decoder->DecodeVertexPreViterbi(5);
  EXPECT_THAT(StartsAt(5), ElementsAre(2));

  // A separator-start entry starting after 0 needs a word boundary at its own start.
  f_.state_lattice.ResetFrom(0);
  // Entry 3 keeps the default full_word and starts at 3 with no boundary there, so it is dropped.
  // Entry 4 has full_word off and is kept.
  f_.separators.reset_separator_from(0);
  model_.ClearBFSEntries();
  model_.SetBFSPath(3, {{5, 0}, {4, 0}}, -1.0f);  // starts at 3
  model_.AddBFSEntry(5, BfsEntry(3, 3));
  FakeGenerationModel::BFSEntry no_separator_start = BfsEntry(4, 3);
  no_separator_start.data.full_word = false;
  model_.AddBFSEntry(5, no_separator_start);
  decoder->DecodeVertexPreViterbi(5);
  ASSERT_EQ(f_.StatesAt(5).size(), 1u);
  EXPECT_EQ(f_.StatesAt(5)[0].id, 4u);

  // With character token boundaries only the boundary counts.
  f_.state_lattice.ResetFrom(0);
  // With field 43 set, the same entries on a new decoder both become states at vertex 5.
  decoder_setting_.set_segment_prediction_context_by_viterbi(true);
  auto character = Make();
  character->DecodeVertexPreViterbi(5);
  EXPECT_EQ(f_.StatesAt(5).size(), 2u);
}

// max_states_per_length 2 caps the states per span. The two-initial path offers three entries and
// loses the one with word score -3, while the one-token path's two entries are both kept.
TEST_F(BFSDictionaryStateDecoderTest, InitialPathStatesAreCappedPerSpan) {
  f_.AddToken(MakeToken(0, 1, "i", -1.0f, 1 | kInitialBit));
  f_.AddToken(MakeToken(1, 2, "j", -1.0f, 1 | kInitialBit));
  f_.AddToken(MakeToken(0, 2, "k", -1.0f, 1 | kInitialBit));
  model_.SetBFSPath(1, {{2, 0}, {1, 0}}, -1.0f);  // two initials
  model_.SetBFSPath(2, {{2, 1}}, -1.0f);          // one token
  for (uint64_t id = 1; id <= 3; ++id) {
    model_.AddBFSEntry(2, BfsEntry(id, 1, 0.0f, -static_cast<float>(id)));
  }
  model_.AddBFSEntry(2, BfsEntry(4, 2));
  model_.AddBFSEntry(2, BfsEntry(5, 2));
  SubSetting setting = BfsSetting();
  setting.set_max_states_per_length(2);
  auto decoder = Make(setting);
  decoder->DecodeVertexPreViterbi(1);
  decoder->DecodeVertexPreViterbi(2);
  std::vector<uint64_t> ids;
  for (const DecodingState& s : f_.StatesAt(2)) ids.push_back(s.id);
  EXPECT_THAT(ids, UnorderedElementsAre(1u, 2u, 4u, 5u)) << "the worst two-initial state is cut";
  // The best is path -1 + word -1 = -2, shared by entries 1, 4 and 5.
  EXPECT_FLOAT_EQ(f_.from_start.GetBestScoreFromStart(2), -2.0f);
}

// A failing entry logs one error and is skipped. An entry naming the unscripted path 9 logs the
// path error and the path-info error and is skipped. The following entry 3 is still decoded.
TEST_F(BFSDictionaryStateDecoderTest, IteratorFailuresSkipOneEntryOrPath) {
  f_.AddToken(0, 1, "k");
  model_.SetBFSPath(1, {{1, 0}}, -1.0f);
  FakeGenerationModel::BFSEntry broken = BfsEntry(1, 1);
  broken.data_fails = true;
  model_.AddBFSEntry(1, broken);
  model_.AddBFSEntry(1, BfsEntry(2, 9));  // no such path
  model_.AddBFSEntry(1, BfsEntry(3, 1));
  auto decoder = Make();
  testing_util::ScopedLogCollector log;
  decoder->DecodeVertexPreViterbi(1);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Can't get the entry data.", "Can't get the reversed lattice edge path",
                          "Update token path info fail."));
  ASSERT_EQ(f_.StatesAt(1).size(), 1u);
  EXPECT_EQ(f_.StatesAt(1)[0].id, 3u);
}

// Path id 0 is looked up like any other: the state takes its score of -2 and a saved path of
// length 1.
TEST_F(BFSDictionaryStateDecoderTest, PathZeroIsReadLikeAnyOther) {
  f_.AddToken(MakeToken(0, 1, "k", -1.0f));
  model_.SetBFSPath(0, {{1, 0}}, -2.0f);
  model_.AddBFSEntry(1, BfsEntry(1, 0));
  auto decoder = Make();
  decoder->DecodeVertexPreViterbi(1);
  ASSERT_EQ(f_.StatesAt(1).size(), 1u);
  EXPECT_FLOAT_EQ(f_.StatesAt(1)[0].channel_score, -2.0f);
  EXPECT_EQ(f_.StatesAt(1)[0].path_info >> 24, 1u);
}

// Three setups add no states: a model that offers no BFS iterator, a null model (where GetWord
// also fails), and SetGenerationModel(nullptr) after construction. The decoder registers itself as
// the pruner factory, and clearing the model destroys its one iterator.
TEST_F(BFSDictionaryStateDecoderTest, WithoutAnIteratorNothingIsAdded) {
  f_.AddToken(0, 1, "k");
  model_.SetBFSPath(1, {{1, 0}}, -1.0f);
  model_.AddBFSEntry(1, BfsEntry(1, 1));
  model_.SetOffersBFSIterators(false);
  auto no_iterator = Make();
  no_iterator->DecodeVertexPreViterbi(1);
  EXPECT_THAT(f_.StatesAt(1), IsEmpty());

  model_.SetOffersBFSIterators(true);
  auto null_model = std::make_unique<BFSDictionaryStateDecoder>(
      f_.token_lattice, nullptr, f_.separators, f_.token_selections, nullptr, &f_.from_start,
      &f_.state_to_end, &f_.state_paths, &f_.state_lattice, BfsSetting(), decoder_setting_);
  null_model->DecodeVertexPreViterbi(1);
  EXPECT_THAT(f_.StatesAt(1), IsEmpty());
  std::string word;
  DecodingState state;
  EXPECT_FALSE(null_model->GetWord(&state, &word));

  auto decoder = Make();
  EXPECT_EQ(model_.bfs_log().pruner_factory, decoder.get());
  decoder->SetGenerationModel(nullptr);
  decoder->DecodeVertexPreViterbi(1);
  EXPECT_THAT(f_.StatesAt(1), IsEmpty());
  EXPECT_EQ(model_.bfs_log().destroyed, 1);
}

TEST_F(BFSDictionaryStateDecoderTest, GetWordDeletesTheRemovedStrings) {
  // One model row maps the word for entry id 1 to "xi'an". Id 2 has no row.
  FakeGenerationModel model({FakeGenerationModel::Row({"x"}, "xi'an", 1)});
  SubSetting setting = BfsSetting();
  auto plain = std::make_unique<BFSDictionaryStateDecoder>(
      f_.token_lattice, &model, f_.separators, f_.token_selections, nullptr, &f_.from_start,
      &f_.state_to_end, &f_.state_paths, &f_.state_lattice, setting, decoder_setting_);
  // Each listed substring is removed from the word that GetWord returns; the decoder without the
  // list returns the word unchanged.
  setting.add_removed_word_substrings("'");
  auto removing = std::make_unique<BFSDictionaryStateDecoder>(
      f_.token_lattice, &model, f_.separators, f_.token_selections, nullptr, &f_.from_start,
      &f_.state_to_end, &f_.state_paths, &f_.state_lattice, setting, decoder_setting_);
  DecodingState state;
  state.id = 1;
  std::string word;
  ASSERT_TRUE(removing->GetWord(&state, &word));
  EXPECT_EQ(word, "xian");
  ASSERT_TRUE(plain->GetWord(&state, &word));
  EXPECT_EQ(word, "xi'an");
  state.id = 2;
  EXPECT_FALSE(removing->GetWord(&state, &word));

  // The candidate type depends on kCompleteWordState: with the bit it is STATE, without it
  // AUTO_COMPLETION.
  state.flags = kCompleteWordState;
  EXPECT_EQ(removing->GetCandidateType(&state), proto::CandidateStatus::STATE);
  state.flags = 0;
  EXPECT_EQ(removing->GetCandidateType(&state), proto::CandidateStatus::AUTO_COMPLETION);
}

// With field 23 at its default of 0, CreatePruner returns null. A margin of 3 gives a
// BFSPathPruner with that margin, and each call builds a new pruner owned by the caller.
TEST_F(BFSDictionaryStateDecoderTest, CreatePrunerFollowsTheScoreMargin) {
  auto no_margin = Make();
  EXPECT_EQ(no_margin->CreatePruner(), nullptr);
  decoder_setting_.set_state_arbiter_float_option(3.0f);  // field 23
  auto decoder = Make();
  std::unique_ptr<BFSPrunerInterface> pruner(decoder->CreatePruner());
  ASSERT_NE(pruner, nullptr);
  EXPECT_FLOAT_EQ(dynamic_cast<BFSPathPruner&>(*pruner).margin(), 3.0f);
  std::unique_ptr<BFSPrunerInterface> second(decoder->CreatePruner());
  EXPECT_NE(second.get(), pruner.get()) << "one pruner per member search";
}

TEST_F(BFSDictionaryStateDecoderTest, PathBasedStatePrunerByName) {
  SubSetting setting = BfsSetting();
  // The arbiter name selects the Latin pruner. An unknown name logs an error and leaves the
  // decoder with no path pruner.
  setting.set_path_based_pruning_arbiter("LatinPathBasedStatePruner");
  auto latin = Make(setting);
  EXPECT_NE(dynamic_cast<const LatinPathBasedStatePruner*>(latin->path_pruner()), nullptr);

  setting.set_path_based_pruning_arbiter("X");
  testing_util::ScopedLogCollector log;
  auto bad = Make(setting);
  EXPECT_EQ(bad->path_pruner(), nullptr);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Invalid path based pruning arbiter name: X"));
}

TEST_F(BFSDictionaryStateDecoderTest, PrunedPathsMakeNoStates) {
  // A corrected token with edit distance 1 over input length 1 is a case that
  // LatinPathBasedStatePruner prunes, so its entry makes no state.
  TokenEdge corrected = MakeToken(0, 1, "k");
  corrected.corrected = true;
  corrected.edit_distance = 1;
  corrected.input_path_length = 1;
  f_.AddToken(corrected);
  model_.SetBFSPath(1, {{1, 0}}, -1.0f);
  model_.AddBFSEntry(1, BfsEntry(1, 1));
  SubSetting setting = BfsSetting();
  setting.set_path_based_pruning_arbiter("LatinPathBasedStatePruner");
  auto decoder = Make(setting);
  decoder->DecodeVertexPreViterbi(1);
  EXPECT_THAT(f_.StatesAt(1), IsEmpty());
  EXPECT_EQ(f_.state_paths.BucketSize(1), 1u) << "the path is saved before the verdict counts";
}

TEST(LatinPathBasedStatePrunerTest, EditDistanceLimitsByInputLength) {
  struct Case {
    int32_t length, distance;
    bool pruned;
  };
  LatinPathBasedStatePruner pruner;
  // In these cases input length 1 allows distance 0, lengths 2 and 4 allow 1, and length 5 allows
  // 2; length 0 with distance 2 is pruned.
  for (const Case& c : std::vector<Case>{{1, 0, false},
                                         {1, 1, true},
                                         {4, 1, false},
                                         {4, 2, true},
                                         {5, 2, false},
                                         {5, 3, true},
                                         {2, 1, false},
                                         {0, 2, true}}) {
    BFSDictionaryStateDecoder::TokenPathInfo info;
    info.input_length = c.length;
    info.edit_distance = c.distance;
    EXPECT_EQ(pruner.ShouldPrune(info), c.pruned) << c.length << ", " << c.distance;
  }
}

TEST(BFSPathPrunerTest, PrunesPathsFarBehindTheBestToTheSameVertex) {
  // CanPrune(from, to, score) adds score to the best recorded at from, which counts as 0 at vertex
  // 0. It prunes when that sum plus the margin is below the best at to, and otherwise may raise
  // the best at to.
  BFSPathPruner pruner(1.0f);
  EXPECT_FALSE(pruner.CanPrune(0, 1, -1.0f));   // best(1) = -1
  EXPECT_FALSE(pruner.CanPrune(0, 2, -2.0f));   // best(2) = -2
  EXPECT_FALSE(pruner.CanPrune(1, 2, -1.5f));   // -2.5 + 1 >= -2: kept, not raising best(2)
  EXPECT_TRUE(pruner.CanPrune(0, 2, -3.5f));    // -3.5 + 1 < -2
  EXPECT_FALSE(pruner.CanPrune(0, 2, -3.0f));   // -3 + 1 = -2 is not below: kept
  EXPECT_FALSE(pruner.CanPrune(0, 2, -0.5f));   // raises best(2) to -0.5
  EXPECT_TRUE(pruner.CanPrune(1, 2, -1.0f))     // -2 + 1 < -0.5
      << "a better path recorded before makes the same path prunable";
  // Forgets the best recorded at vertex 2 and beyond, while the -1 at vertex 1 stays. The next
  // call records -2 at vertex 2 instead of being pruned.
  pruner.ResetFrom(2);
  EXPECT_FALSE(pruner.CanPrune(1, 2, -1.0f)) << "records from vertex 2 on are forgotten";
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

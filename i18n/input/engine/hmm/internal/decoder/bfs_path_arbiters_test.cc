/*
 * Tests each arbiter's tag arithmetic directly, calling it with hand-built tags and inputs. A
 * final test builds BFSDictionaryStateDecoder on a fixture lattice. It checks that the decoder
 * passes its arbiter to the fake model's breadth-first iterator and that the recorded tags follow
 * the Pinyin rule. A second set of decoder settings yields a LazyDecodingPathArbiter.
 */
#include "i18n/input/engine/hmm/internal/decoder/bfs_path_arbiters.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_dictionary_state_decoder.h"
#include "testing/fake_generation_model.h"
#include "testing/state_decoder_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using generation_model_testing::FakeGenerationModel;
using state_decoder_testing::MakeToken;
using state_decoder_testing::StateDecodingFixture;
using SubSetting = proto::SubStateDecoderSetting;

// An initial ends with the byte 0xFF.
const std::string kInitial = std::string("z") + static_cast<char>(0xFF);
const std::string kSyllable = "zhong";

// Packs a tag in the arbiters' layout: edge count in byte 0, confident count in byte 1 and Pinyin
// state in byte 2.
uint32_t Tag(uint32_t edges, uint32_t confident, uint32_t pinyin_state = 0) {
  return edges | (confident << 8) | (pinyin_state << 16);
}

// Fills only the fields the arbiters read. weight, the flags and property_bits keep their zero
// defaults.
BFSIteratorInput InputOf(int start, int end, int edge_index, const std::string& text) {
  BFSIteratorInput input;
  input.start = start;
  input.end = end;
  input.edge_index = edge_index;
  input.text = text;
  return input;
}

TEST(NormalDecodingPathArbiterTest, PrefixMatchNeedsMoreConfidentEdgesThanTheRatio) {
  TokenLattice lattice(8);
  NormalDecodingPathArbiter arbiter(lattice, 0.5f);
  struct Case {
    uint32_t edges, confident;
    bool fires;
  };
  // Traced against 0.5 x edges < confident: 0 < 0 fails, 1 < 1 fails, 1 < 2 fires, 1.5 < 2 fires,
  // 2 < 2 fails and 0.5 < 1 fires.
  for (const Case& c : std::vector<Case>{{0, 0, false},
                                         {2, 1, false},
                                         {2, 2, true},
                                         {3, 2, true},
                                         {4, 2, false},
                                         {1, 1, true}}) {
    EXPECT_EQ(arbiter.ShouldTriggerPrefixMatch(7, Tag(c.edges, c.confident)), c.fires)
        << c.confident << " of " << c.edges;
  }
  // The ratio is irrelevant to ShouldAppendInput: even a path with five unconfident edges may be
  // extended.
  EXPECT_TRUE(arbiter.ShouldAppendInput(Tag(5, 0), InputOf(0, 1, 0, "k")));
}

TEST(NormalDecodingPathArbiterTest, NewTagsCountEdgesAndConfidentEdges) {
  TokenLattice lattice(8);
  lattice.AddEdge(MakeToken(0, 1, "k"));
  TokenEdge unsure = MakeToken(0, 1, "c");
  unsure.confident = false;
  lattice.AddEdge(unsure);
  NormalDecodingPathArbiter arbiter(lattice, 0.5f);
  // Tag(1,0,2) plus 0x101 gives Tag(2,1,2). Byte 2 passes through the normal arbiter untouched.
  EXPECT_EQ(arbiter.GetNewTag(Tag(1, 0, 2), InputOf(0, 1, 0, "k")), Tag(2, 1, 2));
  EXPECT_EQ(arbiter.GetNewTag(Tag(1, 0), InputOf(0, 1, 1, "c")), Tag(2, 0));
  // The lattice holds only in-edges 0 and 1 at vertex 1, so index 5 finds no edge and only byte 0
  // grows.
  EXPECT_EQ(arbiter.GetNewTag(Tag(1, 0), InputOf(0, 1, 5, "?")), Tag(2, 0))
      << "an edge the lattice does not hold counts as unconfident";
}

TEST(LazyDecodingPathArbiterTest, PrefixMatchFiresOnlyAtTheLastVertexMinusTheOffset) {
  TokenLattice lattice(8);
  // Chains four edges 0 to 1, 1 to 2, 2 to 3 and 3 to 4, so the last vertex holding an edge is 4.
  for (int v = 1; v <= 4; ++v) lattice.AddEdge(MakeToken(v - 1, v, "k"));
  const uint32_t confident = Tag(2, 2);
  // Tag(2,2) passes the ratio (1 < 2), so these checks isolate the vertex test.
  LazyDecodingPathArbiter at_end(lattice, 0.5f, 0);
  EXPECT_TRUE(at_end.ShouldTriggerPrefixMatch(4, confident));
  EXPECT_FALSE(at_end.ShouldTriggerPrefixMatch(3, confident));
  EXPECT_FALSE(at_end.ShouldTriggerPrefixMatch(4, Tag(2, 1))) << "the ratio still applies";
  LazyDecodingPathArbiter before_end(lattice, 0.5f, 1);
  EXPECT_TRUE(before_end.ShouldTriggerPrefixMatch(3, confident));
  EXPECT_FALSE(before_end.ShouldTriggerPrefixMatch(4, confident));

  TokenLattice empty(8);
  LazyDecodingPathArbiter on_empty(empty, 0.5f, 0);
  // With no edges the vertex count is 0 and the last vertex falls back to 0.
  EXPECT_TRUE(on_empty.ShouldTriggerPrefixMatch(0, confident)) << "the last vertex is 0";
}

TEST(PinyinInitialPathArbiterTest, OneChangeBetweenInitialsAndSyllables) {
  PinyinInitialPathArbiter arbiter(nullptr);
  // Walks the tokens as a chain from tag 0. It returns the index of the first token
  // ShouldAppendInput refuses, or -1 when all are taken.
  const auto run = [&](const std::vector<std::string>& tokens) {
    uint32_t tag = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
      const BFSIteratorInput input = InputOf(static_cast<int>(i), static_cast<int>(i) + 1, 0,
                                             tokens[i]);
      if (!arbiter.ShouldAppendInput(tag, input)) return static_cast<int>(i);
      tag = arbiter.GetNewTag(tag, input);
    }
    return -1;
  };
  EXPECT_EQ(run({kInitial, kInitial, kSyllable, kSyllable}), -1);
  EXPECT_EQ(run({kSyllable, kSyllable, kInitial, kInitial}), -1);
  // The state goes 0 to 2 on the syllable and 2 to 4 on the initial. State 4 refuses the syllable
  // at index 2.
  EXPECT_EQ(run({kSyllable, kInitial, kSyllable}), 2) << "refused at the third token";
  EXPECT_EQ(run({kInitial, kSyllable, kInitial}), 2);
  EXPECT_TRUE(arbiter.ShouldTriggerPrefixMatch(3, 0)) << "true without a wrapped arbiter";
  // With no wrapped arbiter the counts stay as given, and only byte 2 moves from 0 to 1.
  EXPECT_EQ(arbiter.GetNewTag(Tag(3, 1, 0), InputOf(0, 1, 0, kInitial)), Tag(3, 1, 1));
}

TEST(PinyinInitialPathArbiterTest, WrappedArbiterDecidesTheRest) {
  TokenLattice lattice(8);
  lattice.AddEdge(MakeToken(0, 1, kSyllable));
  PinyinInitialPathArbiter arbiter(std::make_unique<NormalDecodingPathArbiter>(lattice, 0.5f));
  // The normal arbiter adds 0x101 for the confident lattice edge, and the Pinyin arbiter then sets
  // state 2 for a syllable, giving Tag(1,1,2).
  const uint32_t tag = arbiter.GetNewTag(0, InputOf(0, 1, 0, kSyllable));
  EXPECT_EQ(tag, Tag(1, 1, 2));
  // One confident edge of one gives 0.5 < 1 and fires. One confident edge of two gives 1 < 1 and
  // does not.
  EXPECT_TRUE(arbiter.ShouldTriggerPrefixMatch(1, tag));
  EXPECT_FALSE(arbiter.ShouldTriggerPrefixMatch(1, Tag(2, 1, 2)));
}

// Through the decoder: the iterator is handed the setting's arbiter, and the tags it records
// follow the Pinyin rule along a chain of edges.
TEST(BFSPathArbiterSettingTest, DecoderHandsItsArbiterToTheIterator) {
  StateDecodingFixture f;
  const std::vector<std::string> tokens = {kSyllable, kInitial, kSyllable, kInitial};
  // Builds the chain syllable, initial, syllable, initial over vertices 0 to 4.
  for (int v = 1; v <= 4; ++v) f.AddToken(v - 1, v, tokens[v - 1]);
  FakeGenerationModel model;
  SubSetting setting;
  setting.set_type(SubSetting::BFS_DICTIONARY_STATE_DECODER);
  setting.set_lookup_type(SubSetting::PREFIX);
  setting.set_path_arbiter_threshold(0.5f);
  proto::DecoderSetting decoder_setting;
  decoder_setting.set_pinyin_initial_optimization_level(
      proto::DecoderSetting::MODERATE_OPTIMIZATION);
  BFSDictionaryStateDecoder decoder(f.token_lattice, &model, f.separators, f.token_selections,
                                    nullptr, &f.from_start, &f.state_to_end, &f.state_paths,
                                    &f.state_lattice, setting, decoder_setting);
  const auto* pinyin = dynamic_cast<const PinyinInitialPathArbiter*>(decoder.arbiter());
  ASSERT_NE(pinyin, nullptr);
  EXPECT_NE(dynamic_cast<const NormalDecodingPathArbiter*>(pinyin->wrapped()), nullptr);
  EXPECT_EQ(model.bfs_log().options.path_arbiter, decoder.arbiter());
  for (int v = 1; v <= 4; ++v) decoder.DecodeVertexPreViterbi(v);
  const auto& inputs = model.bfs_log().inputs;
  ASSERT_EQ(inputs.size(), 4u);
  // The first syllable gives state 2 with one confident edge. The initial then moves the state to
  // 4 and counts a second confident edge.
  EXPECT_EQ(inputs[0].tag, Tag(1, 1, 2));
  EXPECT_EQ(inputs[1].tag, Tag(2, 2, 4));
  // In state 4 the following syllable is refused. The fourth token is an initial, which state 4
  // does not refuse.
  EXPECT_TRUE(inputs[2].refused) << "full, initial, full";
  EXPECT_FALSE(inputs[3].refused);

  decoder_setting.set_lazy_decoding(true);  // field 12
  decoder_setting.set_word_based_input(true);  // field 60
  decoder_setting.clear_pinyin_initial_optimization_level();
  BFSDictionaryStateDecoder lazy(f.token_lattice, &model, f.separators, f.token_selections,
                                 nullptr, &f.from_start, &f.state_to_end, &f.state_paths,
                                 &f.state_lattice, setting, decoder_setting);
  const auto* arbiter = dynamic_cast<const LazyDecodingPathArbiter*>(lazy.arbiter());
  ASSERT_NE(arbiter, nullptr);
  // Tag(1,1) passes the ratio (0.5 < 1), so the answers depend only on which vertex the lazy
  // arbiter fires at.
  EXPECT_TRUE(arbiter->ShouldTriggerPrefixMatch(3, Tag(1, 1)));
  EXPECT_FALSE(arbiter->ShouldTriggerPrefixMatch(4, Tag(1, 1)));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

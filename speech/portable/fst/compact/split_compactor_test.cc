/*
 * Checks the split compactor three ways: through its builder, through files that the testing
 * writer produces and OpenFst's generic read parses, and through its per-state view. Most tests
 * build a small FST with `MakeFst`, turn it into file bytes with `SplitCompactFstBytes` or
 * `WriteSplitCompactFile`, read it back with `ReadBytes`, and compare it with the input under the
 * breadth-first renumbering in `ExpectRenumberedCopy`. Refusal tests start from `PartsOf`, whose
 * sections are plain fields, and break one field or one byte at a time. `Weighted` is the shared
 * example whose renumbering the comments trace.
 */
#include "speech/portable/fst/compact/split_compactor.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compat/nlp_fst/openfst.h"
#include "gtest/gtest.h"
#include "speech/portable/fst/compact/binary16.h"
#include "testing/scoped_log_collector.h"
#include "testing/fst/split_compact_fst_writer.h"

namespace speech {
namespace {

using fst_testing::MakeFst;
using fst_testing::SplitCompactType;
using fst_testing::StdVectorFst;
using nlp_fst::StdArc;
using nlp_fst::TropicalWeight;
using Float16Fst = Float16SplitCompactFst<StdArc>;
using UnweightedFst = UnweightedSplitCompactFst<StdArc>;
using Float16Compactor = Float16Fst::Compactor;

// The tropical Zero's value, which is the final weight read back for a state that is not final.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Input state 5 is unreachable. From start 0, the arcs to 2 and then 1 are tree arcs (new ids 1
// and 2); the second arc to 1 is a non-tree arc, as are 1->3 (after 2->3) and the arc back to 0.
StdVectorFst Weighted() {
  // Arguments as used throughout: state count, start state, arcs as {source, input label, output
  // label, weight, next state}, and final {state, weight} pairs. In global arc order, the tree
  // arcs sit at positions 0, 1, 3 and 6, and the non-tree column is {2, 3, 0}.
  return MakeFst(6, 0,
                 {{0, 1, 10, 0.5f, 2},
                  {0, 1, 11, 0.75f, 1},
                  {0, 2, 20, 0.1f, 1},
                  {1, 3, 31, 0.25f, 3},
                  {2, 3, 30, 1.5f, 3},
                  {3, 4, 40, 0.0f, 0},
                  {3, 5, 50, 2.0f, 4},
                  {5, 6, 60, 1.0f, 4}},
                 {{4, 0.1f}, {3, 1.5f}, {5, 0.0f}});
}

// Goes through OpenFst's generic read, so the reader is chosen by the type name in the header of
// the bytes, as for any FST file.
std::unique_ptr<nlp_fst::Fst<StdArc>> ReadBytes(const std::string& bytes) {
  std::istringstream in(bytes);
  return std::unique_ptr<nlp_fst::Fst<StdArc>>(
      nlp_fst::Fst<StdArc>::Read(in, nlp_fst::FstReadOptions("test")));
}

// Arcs come in iterator order, and the compactor keeps each state's input order, so lists from
// input and compact FST compare index by index.
std::vector<StdArc> ArcsOf(const nlp_fst::Fst<StdArc>& fst, int state) {
  std::vector<StdArc> arcs;
  for (fst::ArcIterator<nlp_fst::Fst<StdArc>> it(fst, state); !it.Done(); it.Next()) {
    arcs.push_back(it.Value());
  }
  return arcs;
}

// Round trip through binary16, giving the value a half-precision weight reads back as. For
// example, 1.5 stays 1.5 and 0.1 becomes 0.0999755859375.
float Half(float weight) { return Binary16::ToFloat(Binary16::FromFloat(weight)); }

// Every reached input state comes back under its new id with equal arcs and final weight, the
// weights as their half-precision conversions.
void ExpectRenumberedCopy(const StdVectorFst& input, const nlp_fst::Fst<StdArc>& compact,
                          const std::vector<int>& input_to_bfs_state) {
  // Counts the input states that got a new id, so the state count at the end shows that dropped
  // states left nothing behind.
  int reached = 0;
  for (size_t input_state = 0; input_state < input_to_bfs_state.size(); ++input_state) {
    const int state = input_to_bfs_state[input_state];
    if (state < 0) continue;
    ++reached;
    // This fits only the half-precision type, because the unweighted type reads every final weight
    // back as One.
    EXPECT_EQ(compact.Final(state).Value(), Half(input.Final(input_state).Value()))
        << "final of input state " << input_state;
    const std::vector<StdArc> want = ArcsOf(input, input_state);
    const std::vector<StdArc> got = ArcsOf(compact, state);
    ASSERT_EQ(got.size(), want.size()) << "input state " << input_state;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].ilabel, want[i].ilabel);
      EXPECT_EQ(got[i].olabel, want[i].olabel);
      EXPECT_EQ(got[i].weight.Value(), Half(want[i].weight.Value()));
      // The expected next state is the input arc's target after renumbering, which covers tree and
      // non-tree arcs alike.
      EXPECT_EQ(got[i].nextstate, input_to_bfs_state[want[i].nextstate]);
    }
  }
  EXPECT_EQ(compact.Start(), 0);
  EXPECT_EQ(fst::CountStates(compact), reached);
}

TEST(SplitCompactorTest, TypeNames) {
  EXPECT_EQ(Float16Compactor::Type(), "split_compactor_standard_flt16_weight_comp_tropical");
  EXPECT_EQ(UnweightedFst::Compactor::Type(), "split_compactor_standard_unweight_comp_tropical");
  EXPECT_EQ(Float16Fst().Type(), Float16Compactor::Type());
}

TEST(SplitCompactorTest, RenumbersBreadthFirstAndKeepsArcsAndFinals) {
  const StdVectorFst input = Weighted();
  std::vector<int> input_to_bfs_state;
  // Input 2 is reached first from 0 (new id 1), then input 1 (2). Input 3 is reached through 2->3
  // (3) and input 4 through 3->4 (4).
  auto compactor = std::make_shared<Float16Compactor>(input, nullptr, &input_to_bfs_state);
  // Unreachable input state 5 lies above every reached state and has no entry.
  EXPECT_EQ(input_to_bfs_state, (std::vector<int>{0, 2, 1, 3, 4}));
  // Built around the same compactor without a file, so the built path and the read path are both
  // checked against one renumbering.
  const Float16Fst built(compactor);
  ExpectRenumberedCopy(input, built, input_to_bfs_state);
  // This is input state 4's final weight 0.1 in half precision. Since 0.1 = 1.6 x 2^-4 and 0.6 x
  // 1024 = 614.4 rounds to 614, the value is (1024 + 614) / 16384.
  EXPECT_EQ(built.Final(4).Value(), 0.0999755859375f);

  const std::unique_ptr<nlp_fst::Fst<StdArc>> read =
      ReadBytes(fst_testing::SplitCompactFstBytes(input, SplitCompactType::kFloat16));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Type(), Float16Compactor::Type());
  ExpectRenumberedCopy(input, *read, input_to_bfs_state);
  // A safe copy shares the data but has column readers of its own, and it must read the same as
  // the FST it was copied from.
  const std::unique_ptr<nlp_fst::Fst<StdArc>> safe_copy(read->Copy(/*safe=*/true));
  ExpectRenumberedCopy(input, *safe_copy, input_to_bfs_state);
}

// The labels and weight of the best path through `fst` for the input `labels`.
std::pair<std::vector<int>, float> BestPath(const nlp_fst::Fst<StdArc>& fst,
                                            const std::vector<int>& labels) {
  // A linear acceptor of `labels`, one arc per label and final at its last state, so composing
  // keeps only the paths of `fst` with exactly that input.
  StdVectorFst acceptor;
  acceptor.SetStart(acceptor.AddState());
  for (const int label : labels) {
    const int next = acceptor.AddState();
    acceptor.AddArc(next - 1, StdArc(label, label, 0.0f, next));
  }
  acceptor.SetFinal(acceptor.NumStates() - 1, 0.0f);
  StdVectorFst composed, best;
  // Compose needs one side sorted on the matched labels, and the acceptor, with a single arc per
  // state, is sorted by construction.
  fst::Compose(acceptor, fst, &composed);
  fst::ShortestPath(composed, &best);
  std::vector<int> output;
  float weight = 0;
  // Walks the single best path. Each state of the shortest-path result has at most one arc, and
  // the state without arcs adds its final weight and ends the sum.
  for (int s = best.Start(); s != fst::kNoStateId;) {
    if (best.NumArcs(s) == 0) {
      weight += best.Final(s).Value();
      break;
    }
    const StdArc arc = ArcsOf(best, s)[0];
    output.push_back(arc.olabel);
    weight += arc.weight.Value();
    s = arc.nextstate;
  }
  return {output, weight};
}

TEST(SplitCompactorTest, ComposesAndFindsTheOriginalBestPath) {
  const StdVectorFst input = Weighted();
  const std::unique_ptr<nlp_fst::Fst<StdArc>> read =
      ReadBytes(fst_testing::SplitCompactFstBytes(input, SplitCompactType::kFloat16));
  ASSERT_NE(read, nullptr);
  // The input labels of every Weighted state ascend (1, 1, 2 and 4, 5), and the compactor passes
  // that property on.
  EXPECT_TRUE(read->Properties(fst::kILabelSorted, false));
  for (const std::vector<int>& labels :
       std::vector<std::vector<int>>{{1, 3, 5}, {2, 3, 4, 1, 3}, {1, 3, 4, 2, 3, 5}}) {
    const auto want = BestPath(input, labels);
    const auto got = BestPath(*read, labels);
    EXPECT_EQ(got.first, want.first);
    EXPECT_NEAR(got.second, want.second, 1e-3);
  }
  // For {1, 3, 5}, the path through input state 1 costs 0.75 + 0.25 + 2.0 + 0.1 = 3.1 and outputs
  // 11, 31, 50. The path through input state 2 costs 0.5 + 1.5 + 2.0 + 0.1 = 4.1.
  EXPECT_EQ(BestPath(*read, {1, 3, 5}).first, (std::vector<int>{11, 31, 50}));

  // What the transliteration method does with it: a mutable copy, inverted and sorted.
  StdVectorFst inverted(*read);
  // Inverting swaps the labels, so the mutable copy is sorted again on its new input labels before
  // it is composed.
  fst::Invert(&inverted);
  fst::ArcSort(&inverted, fst::ILabelCompare<StdArc>());
  EXPECT_FALSE(inverted.Properties(fst::kError, false));
  // The inverted FST maps the outputs 11, 31, 50 of the path above back to 1, 3, 5.
  EXPECT_EQ(BestPath(inverted, {11, 31, 50}).first, (std::vector<int>{1, 3, 5}));
}

TEST(SplitCompactorTest, LargeRandomFstComesBack) {
  // Thousands of arcs: rank queries across index blocks and columns of several layouts.
  std::mt19937 random(3);
  StdVectorFst input;
  constexpr int kStates = 700;
  for (int s = 0; s < kStates; ++s) input.AddState();
  input.SetStart(0);
  for (int s = 0; s < kStates; ++s) {
    // Each state's first arc goes to s + 1, wrapping to 0, so every state is reachable and has a
    // non-negative entry in `input_to_bfs_state`, which the epsilon loop below indexes.
    input.AddArc(s, StdArc(random() % 3, random() % 50, 0.5f * (random() % 5), (s + 1) % kStates));
    for (int i = 0; i < 4; ++i) {
      input.AddArc(s, StdArc(random() % 30, random() % 3000, 0.1f * (random() % 40),
                             random() % kStates));
    }
    if (random() % 3 == 0) input.SetFinal(s, 0.25f * (random() % 9));
  }
  // Makes the input FST input-label sorted, a property the compact FST inherits, with epsilon arcs
  // (label 0) first in each state.
  fst::ArcSort(&input, fst::ILabelCompare<StdArc>());
  std::vector<int> input_to_bfs_state;
  // Built only for its renumbering; the arcs compared below come from the file.
  const Float16Compactor compactor(input, nullptr, &input_to_bfs_state);
  const std::unique_ptr<nlp_fst::Fst<StdArc>> read =
      ReadBytes(fst_testing::SplitCompactFstBytes(input, SplitCompactType::kFloat16));
  ASSERT_NE(read, nullptr);
  // Epsilon counts come from the label column of the sorted FST, before any state is expanded.
  for (int s = 0; s < kStates; ++s) {
    EXPECT_EQ(read->NumInputEpsilons(input_to_bfs_state[s]), input.NumInputEpsilons(s)) << s;
  }
  ExpectRenumberedCopy(input, *read, input_to_bfs_state);
}

TEST(SplitCompactorTest, PropertiesOfBuiltAndReadFsts) {
  const StdVectorFst input = Weighted();
  const Float16Fst built(input);
  // kExpanded comes from the compact FST itself; the other properties come from the input, less
  // the ones the compactor's `Properties` clears.
  EXPECT_TRUE(built.Properties(fst::kExpanded, false));
  EXPECT_TRUE(built.Properties(fst::kILabelSorted, false));
  // The breadth-first renumbering can change these, so the compactor clears all four whether they
  // were set or not.
  EXPECT_EQ(built.Properties(fst::kTopSorted | fst::kNotTopSorted | fst::kString |
                                 fst::kNotString,
                             false),
            0u);
  const std::unique_ptr<nlp_fst::Fst<StdArc>> read =
      ReadBytes(fst_testing::SplitCompactFstBytes(input, SplitCompactType::kFloat16));
  ASSERT_NE(read, nullptr);
  // The read FST's properties come from its file, and they must equal those of the FST built in
  // memory.
  EXPECT_EQ(read->Properties(fst::kFstProperties, false),
            built.Properties(fst::kFstProperties, false));
  // With no states, only the null properties and kExpanded remain.
  EXPECT_EQ(Float16Fst().Properties(fst::kFstProperties, false),
            fst::kNullProperties | fst::kExpanded);
}

TEST(SplitCompactorTest, InputInErrorGivesAnFstInError) {
  // OpenFst reports the incompatible input as an error, which is fatal unless told otherwise.
  const bool error_fatal = FLAGS_fst_error_fatal;
  // Restored after the check, so that later tests keep the previous setting.
  FLAGS_fst_error_fatal = false;
  StdVectorFst input = Weighted();
  // Only the error bit is set and the input is otherwise readable, yet the built FST must still
  // report the error.
  input.SetProperties(fst::kError, fst::kError);
  EXPECT_TRUE(Float16Fst(input).Properties(fst::kError, false));
  FLAGS_fst_error_fatal = error_fatal;
}

TEST(BfsTreeVisitTest, NumbersStatesInDiscoveryOrder) {
  // From start 0, arcs to 5 then 3; state 3's later arc to 5 is a non-tree arc. State 4 is
  // unreachable and state 6, above every reached state, gets no entry.
  const StdVectorFst input = MakeFst(7, 0, {{0, 1, 1, 0, 5}, {0, 2, 2, 0, 3}, {3, 3, 3, 0, 5},
                                           {4, 4, 4, 0, 0}, {6, 6, 6, 0, 0}},
                                     {});
  // Input 0 gets id 0, input 5 (first arc) id 1 and input 3 (second arc) id 2. Inputs 1, 2 and 4
  // have no arc from a reached state, so they map to -1.
  const BfsTreeData<StdArc> data = BfsTreeVisit<StdArc>(input);
  EXPECT_EQ(data.num_states, 3);
  EXPECT_EQ(data.state_map, (std::vector<int>{0, -1, -1, 2, -1, 1}));
  ASSERT_EQ(data.arcs_by_state[3].size(), 1u);
  EXPECT_FALSE(data.arcs_by_state[3][0].is_tree_arc);

  std::vector<int> input_to_bfs_state;
  // The compactor's map must be exactly the visit's map, including having no entry for state 6.
  const Float16Compactor compactor(input, nullptr, &input_to_bfs_state);
  EXPECT_EQ(input_to_bfs_state, data.state_map);
  Float16Compactor::State state;
  // New state 2 is input 3. Its single arc sits at global position 2, because state 0 holds
  // positions 0 and 1 and new state 1 holds none. That arc is non-tree and leads to new state 1
  // (input 5).
  compactor.SetState(2, &state);
  ASSERT_EQ(state.NumArcs(), 1u);
  EXPECT_EQ(state.GetArc(0, fst::kArcValueFlags).nextstate, 1);
  EXPECT_FALSE(compactor.arc_types().IsTreeArc(2));
}

TEST(BfsTreeVisitTest, StartSelfLoopIsNonTree) {
  // Both arcs loop on the start state, giving one state and n - 1 = 0 tree arcs, so both next
  // states come from the non-tree column.
  const StdVectorFst input = MakeFst(1, 0, {{0, 1, 1, 0, 0}, {0, 2, 2, 0, 0}}, {{0, 0.0f}});
  const Float16Compactor compactor(input);
  EXPECT_EQ(compactor.NumStates(), 1);
  EXPECT_EQ(compactor.arc_types().NumTreeArcs(), 0u);
  const Float16Compactor::State state(&compactor, 0);
  EXPECT_EQ(state.GetArc(0, fst::kArcValueFlags).nextstate, 0);
  EXPECT_EQ(state.GetArc(1, fst::kArcValueFlags).nextstate, 0);
}

TEST(BfsTreeVisitTest, TreeBitsAndNonTreeColumn) {
  const StdVectorFst input = MakeFst(3, 0, {{0, 1, 1, 0, 1}, {0, 2, 2, 0, 2}, {1, 3, 3, 0, 0}},
                                     {{2, 0.0f}});
  // Arcs 0->1 and 0->2 discover states 1 and 2. Arc 1->0 returns to a state already reached, so it
  // is the only non-tree arc. State 0 holds arcs 0 and 1, state 1 holds arc 2, and state 2 holds
  // none.
  const Float16Compactor::FstData data(input);
  EXPECT_EQ(data.is_tree_arc, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(data.non_tree_next_states, (std::vector<uint64_t>{0}));
  EXPECT_EQ(data.arc_offsets, (std::vector<uint64_t>{0, 2, 3, 3}));
  EXPECT_EQ(data.bfs_to_input_state, (std::vector<int>{0, 1, 2}));
  const Float16Compactor compactor(input);
  const Float16Compactor::State state(&compactor, 1);
  // Arc 0 of state 1 is global position 2, and Rank(2) counts 2 tree arcs before it. Its next
  // state is therefore entry 2 - 2 = 0 of the non-tree column, which holds 0.
  EXPECT_EQ(state.GetArc(0, fst::kArcValueFlags).nextstate, 0);
  EXPECT_EQ(Float16Compactor::State(&compactor, 2).NumArcs(), 0u);
}

TEST(SplitCompactorTest, StateArcWithoutComponents) {
  const Float16Compactor compactor(Weighted());
  const Float16Compactor::State state(&compactor, 0);
  for (uint64_t i = 0; i < 3; ++i) {
    // With flags 0, no label or weight component is read: the labels come back as -1 and the
    // weight as one fixed bit pattern, while next states are still computed from the tree bits and
    // the non-tree column.
    const StdArc arc = state.GetArc(i, 0);
    EXPECT_EQ(arc.ilabel, -1);
    EXPECT_EQ(arc.olabel, -1);
    // The weight is compared bit for bit through memcpy, which checks its exact pattern rather
    // than float equality.
    uint32_t bits;
    const float weight = arc.weight.Value();
    std::memcpy(&bits, &weight, sizeof(bits));
    EXPECT_EQ(bits, 0x7fc00000u);
    // State 0's arcs lead to input 2 (new id 1) and twice to input 1 (new id 2).
    EXPECT_EQ(arc.nextstate, std::vector<int>({1, 2, 2})[i]);
  }
}

TEST(SplitCompactorTest, AcceptorWithWeightsOneStoresNeitherColumn) {
  // Input label equals output label, and every weight, on arcs and on the final state, is 0, the
  // tropical One. The store therefore keeps neither an output label column nor either weight
  // column.
  const StdVectorFst input = MakeFst(2, 0, {{0, 3, 3, 0.0f, 1}, {1, 4, 4, 0.0f, 0}}, {{1, 0.0f}});
  const std::unique_ptr<nlp_fst::Fst<StdArc>> read =
      ReadBytes(fst_testing::SplitCompactFstBytes(input, SplitCompactType::kFloat16));
  ASSERT_NE(read, nullptr);
  const Float16Compactor* compactor = static_cast<const Float16Fst&>(*read).GetCompactor();
  EXPECT_FALSE(compactor->arc_store().HasOutputLabels());
  EXPECT_FALSE(compactor->arc_store().HasWeights());
  EXPECT_FALSE(compactor->final_weights().HasWeightColumn());
  const std::vector<StdArc> arcs = ArcsOf(*read, 1);
  ASSERT_EQ(arcs.size(), 1u);
  // Without an output label column, the output label is read back equal to the input label 4.
  EXPECT_EQ(arcs[0].olabel, 4);
  EXPECT_EQ(arcs[0].weight, TropicalWeight::One());
  EXPECT_EQ(read->Final(1), TropicalWeight::One());
}

TEST(SplitCompactorTest, NegativeLabelsReadBack) {
  std::vector<fst_testing::ArcSpec> arcs;
  // Self-loops on the start state with input labels -1000 down to -8000 and output labels 0 to 7.
  for (int i = 0; i < 8; ++i) arcs.push_back({0, -1000 * (i + 1), i, 0.0f, 0});
  const std::unique_ptr<nlp_fst::Fst<StdArc>> read = ReadBytes(fst_testing::SplitCompactFstBytes(
      MakeFst(1, 0, arcs, {}), SplitCompactType::kFloat16));
  ASSERT_NE(read, nullptr);
  const std::vector<StdArc> got = ArcsOf(*read, 0);
  ASSERT_EQ(got.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(got[i].ilabel, -1000 * (i + 1));
    EXPECT_EQ(got[i].olabel, i);
  }
}

TEST(SplitCompactorTest, UnweightedReadsOne) {
  // State 2's final weight is NaN, which is not Zero, so state 2 counts as final.
  const StdVectorFst input =
      MakeFst(3, 0, {{0, 1, 2, 1.5f, 1}, {1, 2, 2, 0.0f, 2}}, {{1, 2.0f}, {2, NAN}});
  const std::unique_ptr<nlp_fst::Fst<StdArc>> read =
      ReadBytes(fst_testing::SplitCompactFstBytes(input, SplitCompactType::kUnweighted));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Type(), UnweightedFst::Compactor::Type());
  EXPECT_EQ(ArcsOf(*read, 0)[0].weight, TropicalWeight::One());
  // State 0 is not final and reads Zero. States 1 and 2 are final, and the unweighted type reads
  // their final weights back as One.
  EXPECT_EQ(read->Final(0), TropicalWeight::Zero());
  EXPECT_EQ(read->Final(1), TropicalWeight::One());
  EXPECT_EQ(read->Final(2), TropicalWeight::One());
}

TEST(SplitCompactorTest, FinalWeightsOfTheFloat16Type) {
  const StdVectorFst input = MakeFst(4, 0, {{0, 1, 1, 0, 1}, {1, 1, 1, 0, 2}, {2, 1, 1, 0, 3}},
                                     {{1, 1.5f}, {2, NAN}});
  const std::unique_ptr<nlp_fst::Fst<StdArc>> read =
      ReadBytes(fst_testing::SplitCompactFstBytes(input, SplitCompactType::kFloat16));
  ASSERT_NE(read, nullptr);
  // Half precision keeps 1.5 exactly and NaN as NaN. States 0 and 3 are not final and read Zero.
  EXPECT_EQ(read->Final(0).Value(), kInfinity);
  EXPECT_EQ(read->Final(1).Value(), 1.5f);
  EXPECT_TRUE(std::isnan(read->Final(2).Value()));
  EXPECT_EQ(read->Final(3).Value(), kInfinity);
  // One state and no final state at all: Zero comes back without any final entry to read.
  const std::unique_ptr<nlp_fst::Fst<StdArc>> no_finals = ReadBytes(
      fst_testing::SplitCompactFstBytes(MakeFst(1, 0, {}, {}), SplitCompactType::kFloat16));
  ASSERT_NE(no_finals, nullptr);
  EXPECT_EQ(no_finals->Final(0).Value(), kInfinity);
}

TEST(SplitCompactorTest, NoStartStateGivesTheEmptyFst) {
  // With start -1 nothing is reachable, so the header's counts and the FST read back are all
  // empty.
  const StdVectorFst input = MakeFst(2, -1, {{0, 1, 1, 0, 1}}, {{1, 0.0f}});
  const std::string bytes = fst_testing::SplitCompactFstBytes(input, SplitCompactType::kFloat16);
  std::istringstream in(bytes);
  nlp_fst::FstHeader header;
  ASSERT_TRUE(header.Read(in, "test"));
  EXPECT_EQ(header.Start(), -1);
  EXPECT_EQ(header.NumStates(), 0);
  EXPECT_EQ(header.NumArcs(), 0);
  const std::unique_ptr<nlp_fst::Fst<StdArc>> read = ReadBytes(bytes);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Start(), fst::kNoStateId);
  EXPECT_EQ(fst::CountStates(*read), 0);
  // The default compactor holds the single arc offset 0, which means zero states, zero arcs and no
  // start.
  const Float16Compactor empty;
  EXPECT_EQ(empty.NumStates(), 0);
  EXPECT_EQ(empty.NumArcs(), 0u);
  EXPECT_EQ(empty.Start(), fst::kNoStateId);
}

TEST(SplitCompactorTest, AlignOptionChangesOnlyTheHeader) {
  const StdVectorFst input = Weighted();
  // Alignment sets only the header's version and flag. Every block already starts at a multiple of
  // 16, so both bodies must be byte-identical.
  const std::string plain = fst_testing::SplitCompactFstBytes(input, SplitCompactType::kFloat16);
  const std::string aligned =
      fst_testing::SplitCompactFstBytes(input, SplitCompactType::kFloat16, /*align=*/true);
  std::istringstream in(aligned);
  nlp_fst::FstHeader header;
  ASSERT_TRUE(header.Read(in, "test"));
  EXPECT_EQ(header.Version(), 1);
  EXPECT_NE(header.GetFlags() & nlp_fst::FstHeader::IS_ALIGNED, 0);
  EXPECT_EQ(aligned.substr(fst_testing::BodyOffset(aligned)),
            plain.substr(fst_testing::BodyOffset(plain)));
  const std::unique_ptr<nlp_fst::Fst<StdArc>> read = ReadBytes(aligned);
  ASSERT_NE(read, nullptr);
  // Input state 3 keeps id 3 and its two arcs, to 0 and to 4.
  EXPECT_EQ(ArcsOf(*read, 3).size(), 2u);
}

TEST(SplitCompactorTest, FileOfOneTypeIsNotReadAsTheOther) {
  const std::string unweighted =
      fst_testing::SplitCompactFstBytes(Weighted(), SplitCompactType::kUnweighted);
  std::istringstream in(unweighted);
  // The header names the unweighted type, so the float16 type's own read refuses these bytes,
  // while the matching type reads them.
  EXPECT_EQ(Float16Fst::Read(in, nlp_fst::FstReadOptions("test")), nullptr);
  std::istringstream again(unweighted);
  std::unique_ptr<UnweightedFst> read(UnweightedFst::Read(again, nlp_fst::FstReadOptions("t")));
  EXPECT_NE(read, nullptr);
}

// A body that breaks one invariant; each must be refused.
TEST(SplitCompactorTest, RefusesBodiesWhoseSectionsDisagree) {
  using Parts = fst_testing::SplitCompactParts;
  // The unbroken parts must read, so that each refusal below comes from its single change.
  const Parts good = fst_testing::PartsOf(Weighted());
  ASSERT_NE(ReadBytes(fst_testing::WriteSplitCompactFile(good, SplitCompactType::kFloat16)),
            nullptr);
  struct Case {
    const char* name;
    void (*Break)(Parts*);
  };
  // Weighted has 5 states and 7 arcs, with tree bits at positions 0, 1, 3 and 6 (4 = n - 1 tree
  // arcs) and non-tree next states {2, 3, 0}. Each case breaks one of these counts or ranges.
  const std::vector<Case> cases = {
      {"bit count above the arc count", [](Parts* p) { p->bit_count += 1; }},
      {"bit count below the arc count", [](Parts* p) { p->bit_count -= 1; }},
      {"word count above ceil(bits / 64)",
       [](Parts* p) {
         p->word_count += 1;
         p->words.push_back(0);
       }},
      {"word count beyond the stream",
       [](Parts* p) {
         // Here 2^46 bits in 2^40 words agree with each other, so only reading the words can fail,
         // because the stream ends long before them.
         p->bit_count = uint64_t{64} << 40;
         p->word_count = uint64_t{1} << 40;
       }},
      {"a non-tree bit set", [](Parts* p) { p->words[0] |= 1 << 2; }},
      {"a tree bit cleared", [](Parts* p) { p->words[0] &= ~uint64_t{1}; }},
      // Columns of one value fewer, packed into whole words of 64-bit values, so that the last
      // value would lie beyond the words.
      {"an input-label column short of one value",
       [](Parts* p) {
         // Six labels remain while the arc offsets still count seven arcs.
         p->arcs.pop_back();
         for (size_t i = 0; i < p->arcs.size(); ++i) p->arcs[i].ilabel = -1000 * (i + 1);
       }},
      {"a non-tree column short of one value",
       [](Parts* p) { p->non_tree_next_states = {~uint64_t{0} - 1, ~uint64_t{0} - 3}; }},
      {"a non-tree next state not below n", [](Parts* p) { p->non_tree_next_states[1] = 5; }},
      {"final states repeated",
       [](Parts* p) { p->finals.insert(p->finals.begin(), p->finals.front()); }},
      {"a final state not below n", [](Parts* p) { p->finals.back().first = 5; }},
      {"arcs without states",
       [](Parts* p) {
         // A single offset entry means zero states but one arc, which is refused before the other
         // sections are compared.
         p->arc_offsets = {1};
         p->arcs.resize(1);
         p->bit_count = 1;
         p->word_count = 1;
         p->words = {0};
         p->non_tree_next_states = {0};
         p->finals.clear();
       }},
  };
  for (const Case& c : cases) {
    Parts broken = good;
    c.Break(&broken);
    // Each broken body is written under both type names, since both types read the body through
    // the same compactor code.
    for (SplitCompactType type : {SplitCompactType::kFloat16, SplitCompactType::kUnweighted}) {
      EXPECT_EQ(ReadBytes(fst_testing::WriteSplitCompactFile(broken, type)), nullptr) << c.name;
    }
  }
}

TEST(SplitCompactorTest, RefusesChangedMagicVersionAndCutFinalSection) {
  const std::string bytes =
      fst_testing::SplitCompactFstBytes(Weighted(), SplitCompactType::kFloat16);
  const size_t body = fst_testing::BodyOffset(bytes);
  // Flipping one bit in any single magic byte must be enough for the read to refuse the body.
  for (size_t i = 0; i < 8; ++i) {
    std::string broken = bytes;
    broken[body + i] ^= 0x40;
    EXPECT_EQ(ReadBytes(broken), nullptr) << "magic byte " << i;
  }
  std::string version_two = bytes;
  // Byte 8 of the body is the version, right after the 8-byte magic.
  version_two[body + 8] = 2;
  EXPECT_EQ(ReadBytes(version_two), nullptr);

  const std::string final_magic("\xc4\x57\x66\xb7\x51\x14\xe8\x98", 8);
  const size_t final_section = bytes.rfind(final_magic);
  ASSERT_NE(final_section, std::string::npos);
  // Every prefix that ends at or after the last occurrence of these bytes, up to one byte short of
  // the whole, must be refused.
  for (size_t cut = final_section; cut < bytes.size(); ++cut) {
    EXPECT_EQ(ReadBytes(bytes.substr(0, cut)), nullptr) << "cut at " << cut;
  }
}

// Every byte of the body flipped in turn: the refusals log one-line entries only, both those of
// the Elias-Fano decoder and those of the shrunk columns; no refusal carries a stack trace.
TEST(SplitCompactorTest, RefusalsOfDamagedBodiesLogNoStackTrace) {
  const std::string bytes =
      fst_testing::SplitCompactFstBytes(Weighted(), SplitCompactType::kFloat16);
  int refused = 0;
  bool decoder_logged = false;
  bool column_logged = false;
  // Each body byte is flipped in its own copy, with a fresh log collector per read, so each read's
  // lines are checked on their own.
  for (size_t i = fst_testing::BodyOffset(bytes); i < bytes.size(); ++i) {
    std::string broken = bytes;
    broken[i] ^= 0xFF;
    const testing_util::ScopedLogCollector log;
    // Not every flip is refused, because a changed label or weight can leave the sections
    // consistent.
    if (ReadBytes(broken) == nullptr) ++refused;
    for (const std::string& text : log.texts()) {
      EXPECT_EQ(text.find('\n'), std::string::npos) << "byte " << i << " logged " << text;
      decoder_logged |= text.find("RET_CHECK failure (") != std::string::npos;
      column_logged |= text.find("ShrunkDataAndReader::Read: ") != std::string::npos;
    }
  }
  // Each of the two checking paths must be reached by at least one flip, or the one-line check
  // above would prove nothing about it.
  EXPECT_GT(refused, 0);
  EXPECT_TRUE(decoder_logged) << "no flip reached the Elias-Fano decoder's checks";
  EXPECT_TRUE(column_logged) << "no flip reached the shrunk column's checks";
}

TEST(SplitCompactorTest, StoredNextStatesAreIgnored) {
  fst_testing::SplitCompactParts parts = fst_testing::PartsOf(Weighted());
  // The arc store now carries a next-state column of 77s, far beyond the 5 states. GetArc masks
  // that component out, so the read must neither refuse the file nor use those values.
  parts.store_next_states = true;
  for (StdArc& arc : parts.arcs) arc.nextstate = 77;
  const std::unique_ptr<nlp_fst::Fst<StdArc>> read =
      ReadBytes(fst_testing::WriteSplitCompactFile(parts, SplitCompactType::kFloat16));
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(static_cast<const Float16Fst&>(*read).GetCompactor()->arc_store().HasNextStates());
  // The map includes -1 for the unreachable input state 5, which ExpectRenumberedCopy skips.
  ExpectRenumberedCopy(Weighted(), *read, {0, 2, 1, 3, 4, -1});
}

class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    path_ = ::testing::TempDir() + "/split_compactor_test_XXXXXX";
    // mkstemp replaces the trailing Xs in `path_` in place and creates the file. The descriptor is
    // closed at once, and the bytes are written through a file stream opened by name.
    const int fd = mkstemp(path_.data());
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  // The file is removed when the object goes out of scope, whether or not the test passed.
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(SplitCompactorTest, MapModeMapsOnlyReadsByPath) {
  const TempFile file(fst_testing::SplitCompactFstBytes(Weighted(), SplitCompactType::kFloat16));
  nlp_fst::FstReadOptions options(file.path());
  // MAP asks for memory mapping, which the compactor grants only to a file stream.
  options.mode = nlp_fst::FstReadOptions::MAP;
  // As OpenFst reads by path: a file stream of the named file.
  std::ifstream file_stream(file.path(), std::ios::binary);
  const std::unique_ptr<nlp_fst::Fst<StdArc>> by_path(
      nlp_fst::Fst<StdArc>::Read(file_stream, options));
  ASSERT_NE(by_path, nullptr);
  ExpectRenumberedCopy(Weighted(), *by_path, {0, 2, 1, 3, 4, -1});

  // A stream that names the file but holds another FST is read from the stream.
  const StdVectorFst other = MakeFst(2, 0, {{0, 9, 9, 0.5f, 1}}, {{1, 0.0f}});
  // The options name the file, yet this string stream's own bytes, a two-state FST, must be what
  // comes back, not the file's Weighted FST.
  std::istringstream stream(fst_testing::SplitCompactFstBytes(other, SplitCompactType::kFloat16));
  const std::unique_ptr<nlp_fst::Fst<StdArc>> from_stream(
      nlp_fst::Fst<StdArc>::Read(stream, options));
  ASSERT_NE(from_stream, nullptr);
  ExpectRenumberedCopy(other, *from_stream, {0, 1});
}

}  // namespace
}  // namespace speech

// A split-compact FST of 10^4 arcs against the VectorFst it was made from: expanding every state
// (a fresh safe copy each time, so that nothing is cached) and composing with a string acceptor.
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "benchmark/benchmark.h"
#include "compat/nlp_fst/openfst.h"
#include "testing/fst/split_compact_fst_writer.h"

namespace {

using fst_testing::StdVectorFst;
using nlp_fst::StdArc;

// 2000 states with 5 arcs each give 10^4 arcs.
constexpr int kStates = 2000;
constexpr int kArcsPerState = 5;
constexpr int kLabels = 40;

// States reachable from 0 (each state's first arc leads to the next state), arcs sorted by input
// label, weights of a few distinct values.
const StdVectorFst& Input() {
  // Built once and shared by every benchmark and argument.
  static const StdVectorFst* const fst = [] {
    // A fixed seed makes every run build the same FST.
    std::mt19937 random(7);
    auto* built = new StdVectorFst;
    for (int s = 0; s < kStates; ++s) built->AddState();
    built->SetStart(0);
    for (int s = 0; s < kStates; ++s) {
      // Each state's first arc leads to the next state, wrapping at the end, so every state is
      // reachable from 0. Weights take one of eight values, 0 to 1.75 in steps of 0.25.
      built->AddArc(s, StdArc(1 + random() % kLabels, 1 + random() % kLabels,
                              0.25f * (random() % 8), (s + 1) % kStates));
      for (int i = 1; i < kArcsPerState; ++i) {
        built->AddArc(s, StdArc(1 + random() % kLabels, 1 + random() % kLabels,
                                0.25f * (random() % 8), random() % kStates));
      }
      // About one state in four is final, with weight 0.5.
      if (random() % 4 == 0) built->SetFinal(s, 0.5f);
    }
    // Sorting on input labels lets Compose match the acceptor's output labels against this FST's
    // input labels.
    fst::ArcSort(built, fst::ILabelCompare<StdArc>());
    return built;
  }();
  return *fst;
}

const nlp_fst::Fst<StdArc>& Compact() {
  static const nlp_fst::Fst<StdArc>* const fst = [] {
    // Serializes Input with float16 weights and reads it back through the generic Fst::Read.
    std::istringstream in(fst_testing::SplitCompactFstBytes(
        Input(), fst_testing::SplitCompactType::kFloat16));
    return nlp_fst::Fst<StdArc>::Read(in, nlp_fst::FstReadOptions("benchmark"));
  }();
  return *fst;
}

// Argument 0 selects the VectorFst, and any other value selects the split-compact copy.
const nlp_fst::Fst<StdArc>& Subject(bool compact) { return compact ? Compact() : Input(); }

void BM_ExpandEveryState(benchmark::State& state) {
  const nlp_fst::Fst<StdArc>& subject = Subject(state.range(0) != 0);
  for (auto _ : state) {
    std::unique_ptr<nlp_fst::Fst<StdArc>> copy(subject.Copy(/*safe=*/true));
    int64_t sum = 0;
    for (fst::StateIterator<nlp_fst::Fst<StdArc>> states(*copy); !states.Done(); states.Next()) {
      for (fst::ArcIterator<nlp_fst::Fst<StdArc>> arcs(*copy, states.Value()); !arcs.Done();
           arcs.Next()) {
        // Summing next states, and passing the sum to DoNotOptimize, keeps the arc reads from
        // being optimized away.
        sum += arcs.Value().nextstate;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  // Counts 2000 × 5 = 10^4 arcs per iteration.
  state.SetItemsProcessed(state.iterations() * kStates * kArcsPerState);
  state.SetLabel(state.range(0) != 0 ? "split-compact" : "vector");
}
BENCHMARK(BM_ExpandEveryState)->Arg(0)->Arg(1);

void BM_ComposeWithStringAcceptor(benchmark::State& state) {
  const nlp_fst::Fst<StdArc>& subject = Subject(state.range(0) != 0);
  std::mt19937 random(11);
  StdVectorFst acceptor;
  // A chain of 13 states joined by 12 arcs, with random labels drawn from the same label range as
  // the subject.
  acceptor.SetStart(acceptor.AddState());
  for (int i = 0; i < 12; ++i) {
    const int next = acceptor.AddState();
    const int label = 1 + random() % kLabels;
    acceptor.AddArc(next - 1, StdArc(label, label, 0.0f, next));
  }
  acceptor.SetFinal(acceptor.NumStates() - 1, 0.0f);
  for (auto _ : state) {
    std::unique_ptr<nlp_fst::Fst<StdArc>> copy(subject.Copy(/*safe=*/true));
    StdVectorFst composed;
    fst::Compose(acceptor, *copy, &composed);
    benchmark::DoNotOptimize(composed.NumStates());
  }
  state.SetLabel(state.range(0) != 0 ? "split-compact" : "vector");
}
BENCHMARK(BM_ComposeWithStringAcceptor)->Arg(0)->Arg(1);

}  // namespace

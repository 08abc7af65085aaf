// Cost of decoding a lattice with the generic Viterbi decoder: 20 states end at each of 30
// vertices, each starting one or two vertices back, with nbest 20 and bigram recombination.
#include <cstdint>
#include <vector>

#include "benchmark/benchmark.h"
#include "i18n/input/engine/lib/viterbi/viterbi_decoder.h"

namespace i18n_input {
namespace engine {
namespace lib {
namespace viterbi {
namespace {

constexpr int kVertices = 30;
constexpr int kStatesPerVertex = 20;

struct BenchmarkState {
  int start;
  float score;
};

class BigramDelegate : public ViterbiDecoderDelegate<BenchmarkState> {
 public:
  // Subtracts 0.01 for each vertex of the previous state's start from the state's own score. The
  // first state after the root has a null previous state, so nothing is subtracted. For example, a
  // state scoring -0.3 after a state starting at vertex 4 gets -0.34.
  float GetHmmScore(const NGram<BenchmarkState>& ngram, uint64_t*, uint64_t*) override {
    const BenchmarkState* previous = ngram.node->prev->state;
    return ngram.node->state->score - (previous == nullptr ? 0.0f : 0.01f * previous->start);
  }
  int GetBeamWidth(int) override { return 64; }
  bool PrecheckNGram(const NGram<BenchmarkState>&) override { return true; }
  uint64_t SentenceStartHistory() override { return 0; }
  // With histories off, the decoder recombines paths by their last state (order 2) and passes a
  // null history, so both pointers go unused here.
  bool IsHistorySupported() override { return false; }
  int GetNgramOrder() override { return 2; }
  bool IsFinalState(const BenchmarkState*) override { return false; }
};

void BM_AddStateAndFinish(benchmark::State& state) {
  std::vector<std::vector<BenchmarkState>> states(kVertices + 1);
  for (int end = 1; end <= kVertices; ++end) {
    for (int i = 0; i < kStatesPerVertex; ++i) {
      // Even `i` starts one vertex back and odd `i` two back. At end 1 every state starts at
      // vertex 0, the only earlier vertex. `i % 7 + 1` spreads the scores from -0.1 to -0.7; `i` =
      // 9 gives -0.3.
      const int start = (i % 2 == 0 || end == 1) ? end - 1 : end - 2;
      states[end].push_back({start, -0.1f * static_cast<float>(i % 7 + 1)});
    }
  }
  BigramDelegate delegate;
  ViterbiDecoderOptions options;
  options.nbest = 20;
  ViterbiDecoder<BenchmarkState> decoder;
  decoder.Initialize(options, &delegate);
  std::vector<Path<BenchmarkState>> paths;
  for (auto _ : state) {
    // Drops every vertex but the root, so each iteration decodes the whole lattice afresh into the
    // table objects already grown.
    decoder.ResetFrom(0);
    for (int end = 1; end <= kVertices; ++end) {
      for (const BenchmarkState& s : states[end]) decoder.AddState(s.start, end, &s);
      decoder.FinishAddState(end);
    }
    decoder.GetBestPaths(kVertices, &paths);
    benchmark::DoNotOptimize(paths.data());
  }
}
BENCHMARK(BM_AddStateAndFinish);

}  // namespace
}  // namespace viterbi
}  // namespace lib
}  // namespace engine
}  // namespace i18n_input

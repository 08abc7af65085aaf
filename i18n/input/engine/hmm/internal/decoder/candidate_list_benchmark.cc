// Speed of a whole candidate-list fill: 12 vertices of 50 states each and 20 Viterbi paths.

#include <memory>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/candidate_list.h"
#include "testing/composition_fixtures.h"
#include "testing/state_info_fakes.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr int kVertices = 12;
constexpr int kStatesPerVertex = 50;
constexpr int kViterbiPaths = 20;

// Spells a state by its decoder's word.
class WordFilter : public StateCompatibleFilterInterface {
 public:
  bool IsStateCompatible(const DecodingState&, bool) const override { return true; }
  bool IsStateCompatible(const DecodingState&) const override { return true; }
  std::string GetStateCompatibleString(const DecodingState& state) const override {
    std::string word;
    state.GetWord(&word);
    return word;
  }
  void SetIgnoreOverlappedRangeString(bool) override {}
  std::string GetSelectedCompatibleStringInRange(const lib::lattice::Range&) const override {
    return std::string();
  }
};

void BM_FillCandidateList(benchmark::State& benchmark_state) {
  composition_testing::CompositionFixture f;
  StateLattice lattice(kStatesPerVertex);
  LatticeBestPathToEndRecorder recorder;
  WordFilter filter;
  composition_testing::FixedBestPaths viterbi;
  uint64_t id = 1;
  // States ending at every vertex, starting anywhere before it; some words repeat so that the
  // fill merges duplicates.
  for (int end = 1; end <= kVertices; ++end) {
    for (int j = 0; j < kStatesPerVertex; ++j) {
      // Start vertices cycle through 0 to end-1, so at end 3 the 50 states start at 0, 1, 2, 0,
      // and so on. Every third state (j = 0, 3, 6 and so on) is flagged in vocabulary.
      DecodingState state = composition_testing::MakeState(j % end, end, id, &f.decoder,
                                                           j % 3 == 0 ? kInVocabularyState : 0);
      // Ranking falls with both j and end. For end 3 and j 10 the score is -1 - 3 = -4.
      state.ranking_score = -0.1f * static_cast<float>(j) - static_cast<float>(end);
      state.word_score = -0.05f * static_cast<float>(j);
      // The modulo 40 gives j and j + 40 the same word for j from 0 to 9, for example "w3_5" for j
      // 5 and 45. That makes ten same-text pairs per end.
      f.decoder.words[id] = "w" + std::to_string(end) + "_" + std::to_string(j % 40);
      ++id;
      lattice.AddEdge(state);
    }
  }
  // Paths from vertex 0 to the last vertex through kept states.
  std::vector<std::vector<const DecodingState*>> paths;
  for (int p = 0; p < kViterbiPaths; ++p) {
    std::vector<const DecodingState*> path;
    int start = 0;
    while (start < kVertices) {
      // Each step spans 1 to 3 vertices, chosen by (p + start) % 3 and capped at kVertices. For p
      // 0 the path goes 0→1, 1→3, 3→4, and on from there.
      const int end = std::min(kVertices, start + 1 + (p + start) % 3);
      const auto* states = lattice.in_edges(static_cast<int16_t>(end));
      const DecodingState* chosen = nullptr;
      // The search takes the first state in the lattice at `end` that begins at `start`.
      for (size_t k = 0; k < states->size() && chosen == nullptr; ++k) {
        if ((*states)[k].start_vertex == start) chosen = &(*states)[k];
      }
      // If no state matches, the path is cut short, but it is still pushed below.
      if (chosen == nullptr) break;
      path.push_back(chosen);
      start = end;
    }
    paths.push_back(path);
  }
  viterbi.Set(kVertices, paths);
  // Path scores go 0, -1, -2 and so on in path order, so earlier paths rank higher.
  for (size_t p = 0; p < viterbi.best_paths[kVertices].size(); ++p) {
    viterbi.best_paths[kVertices][p].score = -static_cast<float>(p);
  }
  CandidateList list(lattice, &recorder, filter, &viterbi, f.token_builder, f.segment_builder,
                     nullptr);
  proto::DecoderSetting setting;
  setting.set_max_multi_token_candidates(100);
  list.ResetDecoderSetting(setting);
  // Each iteration runs a full refill plus a string lookup. DoNotOptimize keeps both results from
  // being discarded.
  for (auto _ : benchmark_state) {
    benchmark::DoNotOptimize(list.FillCandidateList({0, kVertices}));
    benchmark::DoNotOptimize(list.GetCandidateString(0));
  }
  // This reports the candidate count left by the last iteration.
  benchmark_state.counters["candidates"] = list.GetCandidateCount();
}
BENCHMARK(BM_FillCandidateList);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

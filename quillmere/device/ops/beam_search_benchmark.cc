// Steps per second of a beam search over 8 beams of 4 hypotheses, a vocabulary of 32,000 ids and
// 64 source positions, with attention.
#include <cstdint>
#include <random>
#include <vector>

#include "benchmark/benchmark.h"
#include "quillmere/device/ops/beam_search.h"

namespace quillmere {
namespace device {
namespace ops {
namespace {

// Step limit handed to Initialize. Once the loop has taken this many steps (4,096), the search is
// initialised again, because a step past the limit is refused.
constexpr int kNumBeams = 8;
constexpr int kHypsPerBeam = 4;
constexpr int kNumHyps = kNumBeams * kHypsPerBeam;
constexpr int kVocabSize = 32000;
constexpr int kSourceLength = 64;
constexpr int kMaxSteps = 1 << 12;

void BM_Step(benchmark::State& state) {
  BeamSearchParams params;
  params.set_num_beams(kNumBeams);
  params.set_hyps_per_beam(kHypsPerBeam);
  params.set_end_id(2);
  params.set_alt_end_id(-1);
  params.set_end_margin(1.0f);

  std::mt19937 random(1);
  std::uniform_real_distribution<float> log_prob(-20.0f, 0.0f);
  // One row of random log-probabilities per hypothesis slot, 32 × 32,000 values. They are drawn
  // once from a fixed seed and reused at every step, so the timed work doesn't include generating
  // inputs.
  std::vector<float> log_probs(kNumHyps * kVocabSize);
  for (float& value : log_probs) value = log_prob(random);
  // Uniform attention: each of the 64 source positions gets 1/64 in every row.
  std::vector<float> atten(kNumHyps * kSourceLength, 1.0f / kSourceLength);
  const std::vector<int32_t> source_lengths(kNumBeams, kSourceLength);
  const std::vector<bool> flags(kNumHyps, false);
  std::vector<int32_t> next_ids, parent_ids;

  BeamSearch search;
  // Starting at the limit makes the first iteration initialise the search.
  int step = kMaxSteps;
  for (auto _ : state) {
    if (step == kMaxSteps) {
      // Initialisation runs with timing paused, so only Step calls are measured.
      state.PauseTiming();
      if (!search.Initialize(kSourceLength, kMaxSteps, params).ok()) state.SkipWithError("init");
      step = 0;
      state.ResumeTiming();
    }
    auto done = search.Step(step++, source_lengths, flags, log_probs, atten, &next_ids,
                            &parent_ids);
    benchmark::DoNotOptimize(done);
  }
  // One item per iteration, so the items rate reads as steps per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Step);

}  // namespace
}  // namespace ops
}  // namespace device
}  // namespace quillmere

// Reads arbitrary bytes as a model spec, as a language package supplies it: the spec must survive
// serialisation unchanged, and its beam-search settings (with the sizes bounded) must drive a
// search over log-probabilities taken from the same bytes. Serialisation is deterministic here,
// because map fields (the hybrid model's file names) are otherwise written in no fixed order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/types/span.h"
#include "google/protobuf/io/coded_stream.h"
#include "google/protobuf/io/zero_copy_stream_impl_lite.h"
#include "quillmere/device/mt/embedded/translation_model_spec.pb.h"
#include "quillmere/device/ops/beam_search.h"

namespace {

using ::quillmere::device::mt::embedded::TranslationModelSpec;
using ::quillmere::device::ops::BeamSearch;
using ::quillmere::device::ops::BeamSearchParams;

// Deterministic mode writes map entries in a fixed order, so equal specs give equal bytes. The
// inner scope destroys both streams, which flushes the bytes into wire before it is returned.
std::string DeterministicWire(const TranslationModelSpec& spec) {
  std::string wire;
  {
    google::protobuf::io::StringOutputStream stream(&wire);
    google::protobuf::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    CHECK(spec.SerializePartialToCodedStream(&coded));
  }
  return wire;
}

// Parsing the bytes and writing them again must give the same bytes; any field lost in parsing
// would show as a difference.
void CheckRoundTrip(const TranslationModelSpec& spec) {
  const std::string wire = DeterministicWire(spec);
  TranslationModelSpec again;
  CHECK(again.ParsePartialFromString(wire));
  CHECK(DeterministicWire(again) == wire);
}

void RunSearch(BeamSearchParams params, const uint8_t* data, size_t size) {
  // The unsigned cast keeps the remainder non-negative, so both sizes fall in 1 to 3; for example,
  // 0 becomes 1 and 5 becomes 3.
  params.set_num_beams(1 + static_cast<uint32_t>(params.num_beams()) % 3);
  params.set_hyps_per_beam(1 + static_cast<uint32_t>(params.hyps_per_beam()) % 3);
  constexpr int kAttenWidth = 3;
  constexpr int kMaxSteps = 4;
  constexpr int kVocabSize = 5;
  BeamSearch search;
  if (!search.Initialize(kAttenWidth, kMaxSteps, params).ok()) return;
  const int num_hyps = params.num_beams() * params.hyps_per_beam();
  // Log-probability rows come first, then attention rows. For example, 2 beams × 2 hyps gives 4 ×
  // 5 + 4 × 3 = 32 floats. The memcpy copies at most that many floats' worth of bytes, and the
  // rest stay zero.
  std::vector<float> values(num_hyps * (kVocabSize + kAttenWidth));
  std::memcpy(values.data(), data, std::min(size, values.size() * sizeof(float)));
  const absl::Span<const float> log_probs(values.data(), num_hyps * kVocabSize);
  const absl::Span<const float> atten(values.data() + num_hyps * kVocabSize, num_hyps * kAttenWidth);
  const std::vector<int32_t> source_lengths(params.num_beams(), kAttenWidth);
  const std::vector<bool> flags(num_hyps, true);
  std::vector<int32_t> next_ids, parent_ids;
  // Runs steps 0 to kMaxSteps inclusive, giving attention only on odd steps and an empty span
  // otherwise. The loop stops at the first step that fails.
  for (int step = 0; step <= kMaxSteps; ++step) {
    if (!search.Step(step, source_lengths, flags, log_probs, step % 2 ? atten : absl::Span<const float>(),
                     &next_ids, &parent_ids)
             .ok()) {
      break;
    }
  }
  // No beam may hold more hypotheses than hyps_per_beam; DebugString is called on each to exercise
  // it.
  for (const auto& beam : search.GetTopHypotheses()) {
    CHECK(beam.size() <= static_cast<size_t>(params.hyps_per_beam()));
    for (const BeamSearch::Hypothesis& hypothesis : beam) static_cast<void>(hypothesis.DebugString());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TranslationModelSpec spec;
  if (!spec.ParsePartialFromArray(data, static_cast<int>(size))) return 0;
  CheckRoundTrip(spec);
  // A copy-constructed spec must write the same bytes as the one it was copied from.
  TranslationModelSpec copy(spec);
  CHECK(DeterministicWire(copy) == DeterministicWire(spec));
  RunSearch(spec.model_params().beam_search_params(), data, size);
  return 0;
}

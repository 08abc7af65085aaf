// `speech::FinalWeightStore`: the final states of a split-compact FST and their weights.
//
//   FinalWeightStore<int, Float16WeightCompactor<TropicalWeight>> finals(
//       compactor, {{2, TropicalWeight(1.5)}, {7, TropicalWeight::One()}});
//   finals.GetFinalWeight(2);  // 1.5
//   finals.GetFinalWeight(3);  // Zero: not final
//
// The final state ids are an Elias-Fano array, ascending, each once. Their weights, stored by the
// weight compactor in the low 16 bits, are a shrunk data column in the same order, left out when
// every final weight is 0.0 (One). Nothing is stored for a state that is not final.
//
// In a file the store is one section (little-endian): magic 0x98e81451b76657c4 (8 bytes),
// version 1 (1 byte), the final-state Elias-Fano block, a presence byte (nonzero: present), and
// the weight column when present.
//
// Thread-safety: the weight column's reader keeps a cursor, so a store is used by one thread at a
// time. Copies share the data and have readers of their own.
#ifndef SPEECH_PORTABLE_FST_COMPACT_FINAL_WEIGHT_STORE_H_
#define SPEECH_PORTABLE_FST_COMPACT_FINAL_WEIGHT_STORE_H_

#include <cstdint>
#include <istream>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "speech/portable/fst/compact/block_io.h"
#include "speech/portable/fst/compact/elias_fano_array.h"
#include "speech/portable/fst/compact/shrunk_data_and_reader.h"

namespace speech {

// `StateId` is the FST's state id type; `WeightCompactor` one of weight_compactors.h.
template <class StateId, class WeightCompactor>
class FinalWeightStore {
 public:
  using Weight = typename WeightCompactor::Weight;

  static constexpr uint64_t kMagic = 0x98e81451b76657c4;
  static constexpr uint8_t kVersion = 1;

  // No final states.
  FinalWeightStore() = default;

  // The final states of `finals`, (state, weight) pairs in ascending state order. A pair whose
  // weight is Zero (+inf) makes no final state; any other weight, NaN included, does.
  FinalWeightStore(const WeightCompactor& weight_compactor,
                   const std::vector<std::pair<StateId, Weight>>& finals);

  // Assembles a store read from a file.
  FinalWeightStore(const WeightCompactor& weight_compactor, EliasFanoArray final_states,
                   std::optional<nlp_fst::ShrunkDataAndReader> weights)
      : weight_compactor_(weight_compactor),
        final_states_(std::move(final_states)),
        weights_(std::move(weights)) {}

  // The final weight of `state`; Zero for a state that is not final.
  Weight GetFinalWeight(StateId state) const;

  // Reads a section written by `Write`; the final-state block is mapped from `source` when
  // `memorymap` is set and possible. Returns nothing, and logs nothing itself, on a wrong magic or
  // version or a failed block.
  static std::optional<FinalWeightStore> Read(std::istream& stream, bool memorymap,
                                              const std::string& source,
                                              const WeightCompactor& weight_compactor);
  // Writes the section. False when a block fails to write.
  bool Write(std::ostream& stream) const;

  // For a store read from a file, which the readers trust only after this check: true when the
  // final states ascend strictly and lie below `num_states`, and the weight column holds a value
  // for each. Reads every final state once.
  bool IsConsistent(uint64_t num_states) const;

  uint32_t NumFinalStates() const { return final_states_.Size(); }
  bool HasWeightColumn() const { return weights_.has_value(); }

 private:
  WeightCompactor weight_compactor_;
  EliasFanoArray final_states_;
  std::optional<nlp_fst::ShrunkDataAndReader> weights_;
};

template <class StateId, class WeightCompactor>
FinalWeightStore<StateId, WeightCompactor>::FinalWeightStore(
    const WeightCompactor& weight_compactor, const std::vector<std::pair<StateId, Weight>>& finals)
    : weight_compactor_(weight_compactor) {
  std::vector<uint64_t> states;
  std::vector<uint64_t> stored_weights;
  bool weighted = false;
  for (const auto& [state, weight] : finals) {
    if (weight.Value() == std::numeric_limits<float>::infinity()) continue;
    states.push_back(static_cast<uint64_t>(static_cast<int64_t>(state)));
    stored_weights.push_back(weight_compactor_.Compact(weight));
    // NaN is not equal to 0.0 and so counts as a weight to store.
    if (!(weight.Value() == 0.0f)) weighted = true;
  }
  final_states_ = EliasFanoArray(states, /*fast_lower_bound=*/false);
  if (weighted) weights_.emplace(stored_weights, /*complexity=*/2);
}

template <class StateId, class WeightCompactor>
typename FinalWeightStore<StateId, WeightCompactor>::Weight
FinalWeightStore<StateId, WeightCompactor>::GetFinalWeight(StateId state) const {
  const uint64_t key = static_cast<uint64_t>(static_cast<int64_t>(state));
  const uint32_t k = final_states_.LowerBound(key);
  if (k >= final_states_.Size() || final_states_.Get(k) != key) return Weight::Zero();
  if (!weights_.has_value()) return Weight::One();
  return weight_compactor_.Expand(static_cast<uint16_t>(weights_->reader()->SharedGet(k)));
}

template <class StateId, class WeightCompactor>
std::optional<FinalWeightStore<StateId, WeightCompactor>>
FinalWeightStore<StateId, WeightCompactor>::Read(std::istream& stream, bool memorymap,
                                                 const std::string& source,
                                                 const WeightCompactor& weight_compactor) {
  if (!block_io::ReadMagicAndVersion(stream, kMagic, kVersion)) return std::nullopt;
  std::optional<EliasFanoArray> final_states = EliasFanoArray::Read(stream, memorymap, source);
  if (!final_states.has_value()) return std::nullopt;
  std::optional<nlp_fst::ShrunkDataAndReader> weights;
  if (!block_io::ReadOptionalColumn(stream, memorymap, source, &weights)) return std::nullopt;
  return FinalWeightStore(weight_compactor, *std::move(final_states), std::move(weights));
}

template <class StateId, class WeightCompactor>
bool FinalWeightStore<StateId, WeightCompactor>::Write(std::ostream& stream) const {
  block_io::WriteMagicAndVersion(stream, kMagic, kVersion);
  if (!final_states_.Write(stream)) return false;
  return block_io::WriteOptionalColumn(stream, weights_);
}

template <class StateId, class WeightCompactor>
bool FinalWeightStore<StateId, WeightCompactor>::IsConsistent(uint64_t num_states) const {
  const uint32_t size = final_states_.Size();
  if (weights_.has_value() && !weights_->CanRead(size)) return false;
  for (uint32_t i = 0; i < size; ++i) {
    const uint64_t state = final_states_.Get(i);
    if (state >= num_states) return false;
    if (i > 0 && state <= final_states_.Get(i - 1)) return false;
  }
  return true;
}

}  // namespace speech

#endif  // SPEECH_PORTABLE_FST_COMPACT_FINAL_WEIGHT_STORE_H_

// The arcs of a split-compact FST, in global arc order (all arcs of state 0, then of state 1, ...;
// within a state, the order of the FST that was compacted).
//
// `ComponentMajorArcStore` keeps input labels, output labels and weights in a shrunk data column
// each, and rebuilds any arc's components on demand:
//
//   ComponentMajorArcStore<StdArc, Float16WeightCompactor<TropicalWeight>> store(
//       compactor, arcs, /*store_next_states=*/false, /*complexity=*/3);
//   StdArc arc = store.GetArc(position, kArcILabelValue | kArcWeightValue);
//
// A column whose content follows from another is not stored: output labels when every arc's
// output label equals its input label, weights when every weight is 0.0 (they read as One).
// Labels and next states are stored sign-extended to 64 bits and read back as their low 32 bits.
//
// `BitVectorArcTypeStore` keeps one bit per arc, set for a tree arc (the arc that first reaches
// its next state in the breadth-first numbering), with a rank index: the k-th tree arc leads to
// state k + 1, so a tree arc's next state is never stored.
//
// File sections (little-endian):
//   arc store:  magic 0x9e5b8df1c6648fb9 (8), version 1 (1), the input-label column, then for
//               output labels, weights and next states a presence byte and the column if present.
//   arc types:  magic 0x4d8f865b47ca9d59 (8), version 1 (1), bit count (8), word count (8), the
//               words (8 each; bit p is bit p % 64 of word p / 64).
//
// Thread-safety: column readers keep a cursor, so a store is used by one thread at a time. Copies
// share the data and have readers of their own; the arc-type store is immutable.
#ifndef SPEECH_PORTABLE_FST_COMPACT_ARC_STORES_H_
#define SPEECH_PORTABLE_FST_COMPACT_ARC_STORES_H_

#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "compat/nlp_fst/openfst.h"
#include "speech/portable/fst/compact/block_io.h"
#include "speech/portable/fst/compact/shrunk_data_and_reader.h"

namespace speech {

// `Arc` is the FST's arc type (32-bit labels and state ids); `WeightCompactor` one of
// weight_compactors.h over the arc's weight.
template <class Arc, class WeightCompactor>
class ComponentMajorArcStore {
 public:
  using Label = typename Arc::Label;
  using StateId = typename Arc::StateId;
  using Weight = typename Arc::Weight;

  static constexpr uint64_t kMagic = 0x9e5b8df1c6648fb9;
  static constexpr uint8_t kVersion = 1;

  // No arcs: an empty input-label column and no other.
  ComponentMajorArcStore() : ilabels_(std::vector<uint64_t>(), /*complexity=*/1) {}

  // The arcs `arcs` in global arc order, each column packed with `complexity` (1 to 3). Next
  // states are stored only when `store_next_states` is set.
  ComponentMajorArcStore(const WeightCompactor& weight_compactor, const std::vector<Arc>& arcs,
                         bool store_next_states, int complexity);

  // Assembles a store read from a file.
  ComponentMajorArcStore(const WeightCompactor& weight_compactor,
                         nlp_fst::ShrunkDataAndReader ilabels,
                         std::optional<nlp_fst::ShrunkDataAndReader> olabels,
                         std::optional<nlp_fst::ShrunkDataAndReader> weights,
                         std::optional<nlp_fst::ShrunkDataAndReader> next_states)
      : weight_compactor_(weight_compactor),
        ilabels_(std::move(ilabels)),
        olabels_(std::move(olabels)),
        weights_(std::move(weights)),
        next_states_(std::move(next_states)) {}

  // The arc at global position `position` with the components `flags` asks for (OpenFst's
  // kArc*Value flags). A component not asked for reads -1 (labels, next state) or a quiet NaN
  // (weight, bits 0x7fc00000). An output label without its column is the input label; a weight
  // without its column is One; a next state without its column is -1. `position` must lie below
  // the number of arcs.
  Arc GetArc(uint64_t position, uint32_t flags) const;

  // Reads a section written by `Write`; columns are mapped from `source` when `memorymap` is set
  // and possible. Returns nothing, and logs nothing itself, on a wrong magic or version or a
  // failed column.
  static std::optional<ComponentMajorArcStore> Read(const WeightCompactor& weight_compactor,
                                                    std::istream& stream, bool memorymap,
                                                    const std::string& source);
  // Writes the section. False when a column fails to write.
  bool Write(std::ostream& stream) const;

  // For a store read from a file, which must pass this check before its first arc is read: true
  // when every present column holds `num_arcs` values within its words.
  bool CanRead(uint64_t num_arcs) const;

  bool HasOutputLabels() const { return olabels_.has_value(); }
  bool HasWeights() const { return weights_.has_value(); }
  bool HasNextStates() const { return next_states_.has_value(); }

 private:
  static uint64_t Stored(int32_t value) {
    return static_cast<uint64_t>(static_cast<int64_t>(value));
  }
  static int32_t Unstored(uint64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }

  WeightCompactor weight_compactor_;
  nlp_fst::ShrunkDataAndReader ilabels_;
  std::optional<nlp_fst::ShrunkDataAndReader> olabels_;
  std::optional<nlp_fst::ShrunkDataAndReader> weights_;
  std::optional<nlp_fst::ShrunkDataAndReader> next_states_;
};

class BitVectorArcTypeStore {
 public:
  static constexpr uint64_t kMagic = 0x4d8f865b47ca9d59;
  static constexpr uint8_t kVersion = 1;

  // No bits and no rank index; only for an FST without arcs.
  BitVectorArcTypeStore();
  // One bit per arc, set where `is_tree_arc` is true.
  explicit BitVectorArcTypeStore(const std::vector<bool>& is_tree_arc);
  // The first `num_bits` bits of `words`, which must hold ceil(num_bits / 64) words.
  BitVectorArcTypeStore(std::vector<uint64_t> words, uint64_t num_bits);

  uint64_t num_bits() const { return num_bits_; }
  // Bit `position`, which must lie below `num_bits()`.
  bool IsTreeArc(uint64_t position) const {
    return ((*bits_)[position / 64] >> (position % 64) & 1) != 0;
  }
  // The number of set bits before `position` (at most `num_bits()`).
  uint64_t Rank(uint64_t position) const;
  // The number of set bits among the first `num_bits()`.
  uint64_t NumTreeArcs() const { return Rank(num_bits_); }

  // Reads a section written by `Write` into memory. Returns nothing on a wrong magic or version,
  // a short read, a word count other than ceil(bit count / 64), or more words than the stream
  // holds (checked before anything is allocated).
  static std::optional<BitVectorArcTypeStore> Read(std::istream& stream);
  // Writes the section; returns whether the stream is good afterwards.
  bool Write(std::ostream& stream) const;

 private:
  uint64_t num_bits_ = 0;
  std::shared_ptr<const std::vector<uint64_t>> bits_;
  std::shared_ptr<const nlp_fst::BitmapIndex> rank_index_;
};

template <class Arc, class WeightCompactor>
ComponentMajorArcStore<Arc, WeightCompactor>::ComponentMajorArcStore(
    const WeightCompactor& weight_compactor, const std::vector<Arc>& arcs,
    bool store_next_states, int complexity)
    : weight_compactor_(weight_compactor), ilabels_(std::vector<uint64_t>(), complexity) {
  std::vector<uint64_t> ilabels, olabels, weights, next_states;
  bool acceptor = true;
  bool weighted = false;
  for (const Arc& arc : arcs) {
    ilabels.push_back(Stored(arc.ilabel));
    olabels.push_back(Stored(arc.olabel));
    weights.push_back(weight_compactor_.Compact(arc.weight));
    if (store_next_states) next_states.push_back(Stored(arc.nextstate));
    if (arc.ilabel != arc.olabel) acceptor = false;
    // NaN is not equal to 0.0 and so counts as a weight to store.
    if (!(arc.weight.Value() == 0.0f)) weighted = true;
  }
  ilabels_ = nlp_fst::ShrunkDataAndReader(ilabels, complexity);
  if (!acceptor) olabels_.emplace(olabels, complexity);
  if (weighted) weights_.emplace(weights, complexity);
  if (store_next_states) next_states_.emplace(next_states, complexity);
}

template <class Arc, class WeightCompactor>
Arc ComponentMajorArcStore<Arc, WeightCompactor>::GetArc(uint64_t position,
                                                         uint32_t flags) const {
  constexpr uint32_t kQuietNanBits = 0x7fc00000;
  float nan;
  std::memcpy(&nan, &kQuietNanBits, sizeof(nan));
  Arc arc(fst::kNoLabel, fst::kNoLabel, Weight(nan), fst::kNoStateId);
  if (flags & fst::kArcILabelValue) arc.ilabel = Unstored(ilabels_.reader()->Get(position));
  if (flags & fst::kArcOLabelValue) {
    if (olabels_.has_value()) {
      arc.olabel = Unstored(olabels_->reader()->Get(position));
    } else {
      arc.olabel = (flags & fst::kArcILabelValue) ? arc.ilabel
                                                  : Unstored(ilabels_.reader()->Get(position));
    }
  }
  if (flags & fst::kArcWeightValue) {
    arc.weight = weights_.has_value() ? weight_compactor_.Expand(static_cast<uint16_t>(
                                            weights_->reader()->Get(position)))
                                      : Weight::One();
  }
  if ((flags & fst::kArcNextStateValue) && next_states_.has_value()) {
    arc.nextstate = Unstored(next_states_->reader()->Get(position));
  }
  return arc;
}

template <class Arc, class WeightCompactor>
std::optional<ComponentMajorArcStore<Arc, WeightCompactor>>
ComponentMajorArcStore<Arc, WeightCompactor>::Read(const WeightCompactor& weight_compactor,
                                                   std::istream& stream, bool memorymap,
                                                   const std::string& source) {
  if (!block_io::ReadMagicAndVersion(stream, kMagic, kVersion)) return std::nullopt;
  std::optional<nlp_fst::ShrunkDataAndReader> ilabels =
      nlp_fst::ShrunkDataAndReader::Read(stream, memorymap, source, /*aligned=*/false);
  if (!ilabels.has_value()) return std::nullopt;
  std::optional<nlp_fst::ShrunkDataAndReader> olabels, weights, next_states;
  if (!block_io::ReadOptionalColumn(stream, memorymap, source, &olabels) ||
      !block_io::ReadOptionalColumn(stream, memorymap, source, &weights) ||
      !block_io::ReadOptionalColumn(stream, memorymap, source, &next_states)) {
    return std::nullopt;
  }
  return ComponentMajorArcStore(weight_compactor, *std::move(ilabels), std::move(olabels),
                                std::move(weights), std::move(next_states));
}

template <class Arc, class WeightCompactor>
bool ComponentMajorArcStore<Arc, WeightCompactor>::Write(std::ostream& stream) const {
  block_io::WriteMagicAndVersion(stream, kMagic, kVersion);
  return ilabels_.Write(stream) && block_io::WriteOptionalColumn(stream, olabels_) &&
         block_io::WriteOptionalColumn(stream, weights_) &&
         block_io::WriteOptionalColumn(stream, next_states_);
}

template <class Arc, class WeightCompactor>
bool ComponentMajorArcStore<Arc, WeightCompactor>::CanRead(uint64_t num_arcs) const {
  for (const std::optional<nlp_fst::ShrunkDataAndReader>* column :
       {&olabels_, &weights_, &next_states_}) {
    if (column->has_value() && !(*column)->CanRead(num_arcs)) return false;
  }
  return ilabels_.CanRead(num_arcs);
}

}  // namespace speech

#endif  // SPEECH_PORTABLE_FST_COMPACT_ARC_STORES_H_

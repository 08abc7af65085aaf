// The split-compact FST: a read-only, column-wise storage form of an FST over the standard arc,
// plugged into OpenFst's `CompactFst` as its compactor.
//
//   // Read any FST file; split-compact files find their reader by the type in their header.
//   std::unique_ptr<nlp_fst::Fst<StdArc>> model(nlp_fst::Fst<StdArc>::Read(path));
//   // Build one from any FST and write it.
//   Float16SplitCompactFst<StdArc> compact(vector_fst);
//   compact.Write(path);
//
// States are renumbered breadth-first from the start state (bfs_tree_visit.h): the start state is
// 0, and every other state is first reached by one tree arc; the k-th tree arc in global arc order
// leads to state k + 1, so only the next states of the other arcs, the non-tree arcs, are stored.
// States the start state cannot reach are dropped. Each state keeps its arcs in their input order,
// so a compact FST is sorted exactly when the FST it was made from was. The compactor holds:
//
//   arc_offsets_            Elias-Fano array: entry s is state s's first arc, the last entry the
//                           number of arcs
//   arc_store_              labels and weights in columns (arc_stores.h)
//   arc_types_              one bit per arc, set for tree arcs, with a rank index
//   non_tree_next_states_   the next states of the non-tree arcs, in global arc order
//   final_weights_          final states and weights (final_weight_store.h)
//
// The weight compactor (weight_compactors.h) decides how weights are kept: `Float16SplitCompactFst`
// keeps half-precision weights, `UnweightedSplitCompactFst` reads every weight back as One. The
// FST type name is the compactor's: "split_compactor_standard_flt16_weight_comp_tropical" and
// "split_compactor_standard_unweight_comp_tropical". Both types are entered into OpenFst's FST
// register when the library loads (split_compact_fst_register.cc).
//
// File body, after OpenFst's header and symbol tables (little-endian): magic 0x4796b2b78b0d308f
// (8 bytes), version 1 (1 byte), the arc-offset Elias-Fano block, the arc store section, the arc
// type section, the non-tree next-state column and the final weight section. Every block's data
// starts at a stream position that is a multiple of 16, so that a mapped file is used in place.
//
// Reading checks more than magic numbers and versions: a body whose sections disagree (bit count
// and arc count, n - 1 tree arcs for n states, columns too short for their counts, stored next
// states or final states out of range, final states not ascending, arc offsets descending) is
// refused, so that no read goes outside the data. Map mode (`FstReadOptions::MAP`) maps only reads
// from a file stream, as a read by path makes.
//
// Thread-safety: a compact FST is not safe for concurrent use, even for reading (OpenFst's cache
// and the column readers' cursors). Each thread takes OpenFst's safe copy (`Copy(true)`), which
// shares the data and gives it readers of its own.
#ifndef SPEECH_PORTABLE_FST_COMPACT_SPLIT_COMPACTOR_H_
#define SPEECH_PORTABLE_FST_COMPACT_SPLIT_COMPACTOR_H_

#include <cstdint>
#include <istream>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/log.h"
#include "compat/nlp_fst/openfst.h"
#include "speech/portable/fst/compact/arc_stores.h"
#include "speech/portable/fst/compact/bfs_tree_visit.h"
#include "speech/portable/fst/compact/block_io.h"
#include "speech/portable/fst/compact/elias_fano_array.h"
#include "speech/portable/fst/compact/final_weight_store.h"
#include "speech/portable/fst/compact/shrunk_data_and_reader.h"
#include "speech/portable/fst/compact/weight_compactors.h"

namespace speech {

// Meets OpenFst 1.7.9's compactor concept (compact-fst.h) for `CompactFst<Arc, SplitCompactor>`.
template <class A, class WeightCompactor>
class SplitCompactor {
 public:
  using Arc = A;
  using Label = typename Arc::Label;
  using StateId = typename Arc::StateId;
  using Weight = typename Arc::Weight;

  static constexpr uint64_t kMagic = 0x4796b2b78b0d308f;
  static constexpr uint8_t kVersion = 1;

  // The view of one state that OpenFst's compact FST counts and rebuilds arcs through.
  class State {
   public:
    // No state (kNoStateId).
    State() = default;
    State(const SplitCompactor* compactor, StateId state);

    StateId GetStateId() const { return state_id_; }
    Weight Final() const { return compactor_->final_weights_.GetFinalWeight(state_id_); }
    size_t NumArcs() const { return num_arcs_; }
    // The state's arc `i` (below `NumArcs()`) with the label and weight components `flags` asks
    // for (see ComponentMajorArcStore::GetArc); the next state is always computed.
    Arc GetArc(uint64_t i, uint32_t flags) const;

   private:
    friend class SplitCompactor;

    const SplitCompactor* compactor_ = nullptr;
    StateId state_id_ = fst::kNoStateId;
    uint64_t first_arc_ = 0;
    uint64_t num_arcs_ = 0;
  };

  // What the builder gathers from an FST before packing it.
  struct FstData {
    explicit FstData(const fst::Fst<Arc>& fst);

    // Input state id of each new state.
    std::vector<StateId> bfs_to_input_state;
    // All arcs in global arc order, next states renumbered to new ids.
    std::vector<Arc> arcs;
    // One per arc in global arc order.
    std::vector<bool> is_tree_arc;
    // New next state of each non-tree arc, in global arc order.
    std::vector<uint64_t> non_tree_next_states;
    // First arc of each new state, then the number of arcs.
    std::vector<uint64_t> arc_offsets;
    // New id and weight of each final state, ascending by new id.
    std::vector<std::pair<StateId, Weight>> final_weights;
    // New id of each input state (-1: dropped), as `BfsTreeData::state_map`.
    std::vector<StateId> input_to_bfs_state;
  };

  // The FST with no states.
  SplitCompactor();
  // Copies share all data; every column gets a reader of its own.
  SplitCompactor(const SplitCompactor&) = default;
  SplitCompactor& operator=(const SplitCompactor&) = delete;

  // Compacts `fst`. `unused` is OpenFst's compactor argument, which this compactor has no use for.
  // When `input_to_bfs_state` is given it receives the new id of each input state (-1: dropped).
  explicit SplitCompactor(const fst::Fst<Arc>& fst,
                          std::shared_ptr<SplitCompactor> unused = nullptr,
                          std::vector<StateId>* input_to_bfs_state = nullptr);
  // Packs gathered build data.
  explicit SplitCompactor(FstData&& data, std::vector<StateId>* input_to_bfs_state = nullptr);

  // "split_compactor_", the arc type's name, "_" and the weight compactor's type name.
  static const std::string& Type();

  StateId Start() const { return arc_offsets_.Size() > 1 ? 0 : fst::kNoStateId; }
  StateId NumStates() const { return static_cast<StateId>(arc_offsets_.Size()) - 1; }
  size_t NumArcs() const { return arc_offsets_.Get(arc_offsets_.Size() - 1); }

  void SetState(StateId s, State* state) const {
    if (state->compactor_ != this || state->GetStateId() != s) *state = State(this, s);
  }

  // Every FST over the arc type can be compacted.
  bool IsCompatible(const fst::Fst<Arc>& /*fst*/) const { return true; }
  // The properties of a compact FST made from an FST with properties `props`: the same, less the
  // ones the breadth-first renumbering may change (top-sorted, string and their negations).
  uint64_t Properties(uint64_t props) const {
    return props & ~(fst::kTopSorted | fst::kNotTopSorted | fst::kString | fst::kNotString);
  }
  // The compactor has no failure of its own.
  bool Error() const { return false; }

  // The stores, for inspection.
  const ComponentMajorArcStore<Arc, WeightCompactor>& arc_store() const { return arc_store_; }
  const BitVectorArcTypeStore& arc_types() const { return arc_types_; }
  const FinalWeightStore<StateId, WeightCompactor>& final_weights() const {
    return final_weights_;
  }

  // Writes the body. False when a block fails or the stream is not good at the end.
  bool Write(std::ostream& stream, const fst::FstWriteOptions& options) const;
  // Reads the body that follows OpenFst's header `header` and the symbol tables. Returns a new
  // compactor that the caller owns, or null (logging at most one line of its own) on any mismatch.
  static SplitCompactor* Read(std::istream& stream, const fst::FstReadOptions& options,
                              const fst::FstHeader& header);

 private:
  SplitCompactor(EliasFanoArray arc_offsets, ComponentMajorArcStore<Arc, WeightCompactor> arc_store,
                 BitVectorArcTypeStore arc_types,
                 nlp_fst::ShrunkDataAndReader non_tree_next_states,
                 FinalWeightStore<StateId, WeightCompactor> final_weights)
      : arc_offsets_(std::move(arc_offsets)),
        arc_store_(std::move(arc_store)),
        arc_types_(std::move(arc_types)),
        non_tree_next_states_(std::move(non_tree_next_states)),
        final_weights_(std::move(final_weights)) {}

  // For a compactor read from a file: whether its sections agree, so that every state, arc and
  // final weight reads inside the data.
  bool IsConsistent() const;

  WeightCompactor weight_compactor_;
  EliasFanoArray arc_offsets_;
  ComponentMajorArcStore<Arc, WeightCompactor> arc_store_;
  BitVectorArcTypeStore arc_types_;
  nlp_fst::ShrunkDataAndReader non_tree_next_states_;
  FinalWeightStore<StateId, WeightCompactor> final_weights_;
};

// The two split-compact FST types, used with the standard arc.
template <class Arc>
using Float16SplitCompactFst =
    fst::CompactFst<Arc, SplitCompactor<Arc, Float16WeightCompactor<typename Arc::Weight>>>;
template <class Arc>
using UnweightedSplitCompactFst =
    fst::CompactFst<Arc, SplitCompactor<Arc, UnweightedWeightCompactor<typename Arc::Weight>>>;

// Implementation.

template <class A, class WC>
SplitCompactor<A, WC>::State::State(const SplitCompactor* compactor, StateId state)
    : compactor_(compactor), state_id_(state) {
  first_arc_ = compactor->arc_offsets_.Get(state);
  num_arcs_ = compactor->arc_offsets_.Get(state + 1) - first_arc_;
}

template <class A, class WC>
A SplitCompactor<A, WC>::State::GetArc(uint64_t i, uint32_t flags) const {
  const uint64_t position = first_arc_ + i;
  // The next state never comes from the arc store: a next-state column in a file is ignored.
  Arc arc = compactor_->arc_store_.GetArc(position, flags & ~fst::kArcNextStateValue);
  const BitVectorArcTypeStore& types = compactor_->arc_types_;
  const uint64_t tree_arcs_before = types.Rank(position);
  arc.nextstate = types.IsTreeArc(position)
                      ? static_cast<StateId>(tree_arcs_before + 1)
                      : static_cast<StateId>(compactor_->non_tree_next_states_.reader()->Get(
                            position - tree_arcs_before));
  return arc;
}

template <class A, class WC>
SplitCompactor<A, WC>::FstData::FstData(const fst::Fst<Arc>& fst) {
  BfsTreeData<Arc> visit = BfsTreeVisit(fst);
  bfs_to_input_state.assign(visit.num_states, fst::kNoStateId);
  for (size_t input = 0; input < visit.state_map.size(); ++input) {
    if (visit.state_map[input] != fst::kNoStateId) {
      bfs_to_input_state[visit.state_map[input]] = static_cast<StateId>(input);
    }
  }
  for (StateId state = 0; state < visit.num_states; ++state) {
    const StateId input = bfs_to_input_state[state];
    arc_offsets.push_back(arcs.size());
    for (const auto& tagged : visit.arcs_by_state[input]) {
      Arc arc = tagged.arc;
      arc.nextstate = visit.state_map[arc.nextstate];
      arcs.push_back(arc);
      is_tree_arc.push_back(tagged.is_tree_arc);
      if (!tagged.is_tree_arc) non_tree_next_states.push_back(arc.nextstate);
    }
    // Any final weight but Zero, NaN included, makes the state final.
    const Weight final_weight = fst.Final(input);
    if (final_weight.Value() != std::numeric_limits<float>::infinity()) {
      final_weights.emplace_back(state, final_weight);
    }
  }
  arc_offsets.push_back(arcs.size());
  input_to_bfs_state = std::move(visit.state_map);
}

template <class A, class WC>
SplitCompactor<A, WC>::SplitCompactor()
    : arc_offsets_(std::vector<uint64_t>{0}, /*fast_lower_bound=*/false),
      non_tree_next_states_(std::vector<uint64_t>(), /*complexity=*/3) {}

template <class A, class WC>
SplitCompactor<A, WC>::SplitCompactor(const fst::Fst<Arc>& fst,
                                      std::shared_ptr<SplitCompactor> /*unused*/,
                                      std::vector<StateId>* input_to_bfs_state)
    : SplitCompactor(FstData(fst), input_to_bfs_state) {}

template <class A, class WC>
SplitCompactor<A, WC>::SplitCompactor(FstData&& data, std::vector<StateId>* input_to_bfs_state)
    : arc_offsets_(data.arc_offsets, /*fast_lower_bound=*/false),
      arc_store_(weight_compactor_, data.arcs, /*store_next_states=*/false, /*complexity=*/3),
      arc_types_(data.is_tree_arc),
      non_tree_next_states_(data.non_tree_next_states, /*complexity=*/3),
      final_weights_(weight_compactor_, data.final_weights) {
  if (input_to_bfs_state != nullptr) *input_to_bfs_state = std::move(data.input_to_bfs_state);
}

template <class A, class WC>
const std::string& SplitCompactor<A, WC>::Type() {
  static const std::string* const type =
      new std::string("split_compactor_" + Arc::Type() + "_" + WC::Type());
  return *type;
}

template <class A, class WC>
bool SplitCompactor<A, WC>::Write(std::ostream& stream,
                                  const fst::FstWriteOptions& /*options*/) const {
  block_io::WriteMagicAndVersion(stream, kMagic, kVersion);
  if (!arc_offsets_.Write(stream) || !arc_store_.Write(stream) || !arc_types_.Write(stream) ||
      !non_tree_next_states_.Write(stream) || !final_weights_.Write(stream)) {
    return false;
  }
  return static_cast<bool>(stream);
}

template <class A, class WC>
SplitCompactor<A, WC>* SplitCompactor<A, WC>::Read(std::istream& stream,
                                                   const fst::FstReadOptions& options,
                                                   const fst::FstHeader& header) {
  const bool memorymap = block_io::MayMapFile(stream, options);
  const std::string& source = options.source;
  const WC weight_compactor;
  if (!block_io::ReadMagicAndVersion(stream, kMagic, kVersion)) return nullptr;
  std::optional<EliasFanoArray> arc_offsets = EliasFanoArray::Read(stream, memorymap, source);
  if (!arc_offsets.has_value()) return nullptr;
  std::optional<ComponentMajorArcStore<Arc, WC>> arc_store =
      ComponentMajorArcStore<Arc, WC>::Read(weight_compactor, stream, memorymap, source);
  if (!arc_store.has_value()) return nullptr;
  std::optional<BitVectorArcTypeStore> arc_types = BitVectorArcTypeStore::Read(stream);
  if (!arc_types.has_value()) return nullptr;
  const bool aligned = (header.GetFlags() & fst::FstHeader::IS_ALIGNED) != 0;
  std::optional<nlp_fst::ShrunkDataAndReader> non_tree_next_states =
      nlp_fst::ShrunkDataAndReader::Read(stream, memorymap, source, aligned);
  if (!non_tree_next_states.has_value()) return nullptr;
  std::optional<FinalWeightStore<StateId, WC>> final_weights =
      FinalWeightStore<StateId, WC>::Read(stream, memorymap, source, weight_compactor);
  if (!final_weights.has_value() || !stream) return nullptr;
  std::unique_ptr<SplitCompactor> compactor(new SplitCompactor(
      *std::move(arc_offsets), *std::move(arc_store), *std::move(arc_types),
      *std::move(non_tree_next_states), *std::move(final_weights)));
  if (!compactor->IsConsistent()) {
    LOG(ERROR) << "SplitCompactor::Read: Inconsistent sections: " << source;
    return nullptr;
  }
  return compactor.release();
}

template <class A, class WC>
bool SplitCompactor<A, WC>::IsConsistent() const {
  constexpr uint64_t kMaxId = std::numeric_limits<StateId>::max();
  // State ids and arc positions are 32-bit signed.
  const uint32_t num_entries = arc_offsets_.Size();
  if (num_entries == 0 || num_entries - 1 > kMaxId) return false;
  const uint64_t num_states = num_entries - 1;
  uint64_t previous = 0;
  for (uint32_t s = 0; s < num_entries; ++s) {
    const uint64_t offset = arc_offsets_.Get(s);
    if (offset < previous) return false;
    previous = offset;
  }
  const uint64_t num_arcs = previous;
  if (num_arcs > kMaxId || (num_states == 0 && num_arcs != 0)) return false;
  if (!arc_store_.CanRead(num_arcs) || arc_types_.num_bits() != num_arcs) return false;
  const uint64_t num_tree_arcs = arc_types_.NumTreeArcs();
  if (num_tree_arcs != (num_states == 0 ? 0 : num_states - 1)) return false;
  const uint64_t num_non_tree_arcs = num_arcs - num_tree_arcs;
  if (!non_tree_next_states_.CanRead(num_non_tree_arcs)) return false;
  for (uint64_t i = 0; i < num_non_tree_arcs; ++i) {
    if (non_tree_next_states_.reader()->Get(i) >= num_states) return false;
  }
  return final_weights_.IsConsistent(num_states);
}

}  // namespace speech

#endif  // SPEECH_PORTABLE_FST_COMPACT_SPLIT_COMPACTOR_H_

// InputDecoder: where everything the engine's user appends enters decoding. It owns the input
// lattice, whose vertices are input positions 0, 1, 2, ... and whose edges (InputEdge) each carry
// one scored alternative of the input between two positions.
//
//   InputDecoder decoder;
//   decoder.ResetDecoderSetting(setting);           // in-edge limit, bulk options, capacity
//   decoder.Push({{"a", -0.1f}, {"e", -2.0f}}, NORMAL_INPUT);   // edges 0->1, returns 1
//   decoder.lattice().in_edge_at(1, 0);
//
// Bulk input (pre-segmented token sequences) is laid out by a BulkInputLatticeBuilder, with this
// decoder as its delegate: a bulk input opens at the end of the lattice and stays open while
// further BulkInput calls replace it over the same range; any other input closes it.
//
// Vertices are 16-bit: input that would pass vertex 32767 is refused. Not thread-safe: one
// engine calls it on its own thread. Readers get the lattice read-only.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_INPUT_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_INPUT_DECODER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/bulk_input_lattice_builder.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/scored_input.h"
#include "i18n/input/engine/hmm/lib/lattice/scored_edge.h"
#include "i18n/input/engine/lib/lattice/lattice.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class InputDecoder : public BulkInputLatticeBuilderDelegate {
 public:
  using InputLattice = lib::lattice::Lattice<InputEdge, ScoredEdgeComparator, true>;

  InputDecoder();
  InputDecoder(const InputDecoder&) = delete;
  InputDecoder& operator=(const InputDecoder&) = delete;
  ~InputDecoder() override = default;

  // Empties the lattice and applies the setting: the in-edge limit per vertex, the bulk
  // builder's options and the lattice capacity for bulk input.
  void ResetDecoderSetting(const proto::DecoderSetting& setting);

  // Appends one input position with an edge per alternative (the first alternative with the
  // highest score above -10000 is the confident one) and returns the new last vertex; an empty
  // vector adds nothing. Closes an open bulk input.
  int Push(const std::vector<ScoredInput>& alternatives, InputType input_type);

  // Adds one edge ending at the last vertex or one past it, and returns the new last vertex.
  // Anything else (or start < 0, start >= end) logs an error and returns -1, changing nothing.
  // The confident text is the input's own when `confident`, else `*confident_input` (or empty).
  int AddInputEdge(int start_vertex, int end_vertex, const ScoredInput& input,
                   InputType input_type, bool confident, const std::string* confident_input);
  int AddInputEdge(int start_vertex, int end_vertex, const ScoredInput& input,
                   InputType input_type) {
    return AddInputEdge(start_vertex, end_vertex, input, input_type, true, nullptr);
  }

  // Removes every vertex from `vertex` on; closes an open bulk input.
  void ResetFrom(int vertex);
  void EndBulkInput();

  // Adds (range.start = range.end = last vertex) or replaces (the open bulk input's range) a bulk
  // input. On success `*range` becomes the bulk input's range and `*changed_vertex`, when given,
  // the first vertex the update changed. False for another range or when the sequences hold
  // more tokens than the lattice capacity allows; the lattice is then unchanged.
  bool BulkInput(const std::vector<ScoredTokenSequence>& sequences, InputType input_type,
                 lib::lattice::Range* range, int* changed_vertex);
  bool IsValidBulkInputRange(const lib::lattice::Range& range) const;

  // When range.end is the last vertex, drops the edges into every vertex strictly inside the range
  // from which the last vertex cannot be reached (vertex numbers stay) and returns true;
  // otherwise returns false and changes nothing.
  bool Compact(const lib::lattice::Range& range);

  const InputLattice& lattice() const { return lattice_; }
  // The vertex count minus 1, or 0 when the lattice is empty.
  int last_vertex() const;

  // BulkInputLatticeBuilderDelegate; vertices are relative to the bulk input's start.
  void OnBulkInputEdgeAdded(const InputToken& token, InputType input_type, bool confident,
                            int start, int end) override;
  void OnBulkInputUpdateFinished(const std::vector<LeafNodeInfo>& leaves,
                                 int changed_vertex) override;
  void OnBulkInputResetFrom(int vertex) override;

 private:
  // Stores `edge` unless its end would pass the 16-bit vertex range.
  bool AddEdge(float score, float secondary_score, bool confident, InputType input_type,
               const std::string& text, const std::string& confident_text, int32_t language,
               int start, int end);

  InputLattice lattice_;
  BulkInputLatticeBuilder bulk_builder_;
  int32_t bulk_start_vertex_ = -1;  // -1: no bulk input open
  int32_t lattice_capacity_ = 0;
  int32_t bulk_changed_vertex_ = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_INPUT_DECODER_H_

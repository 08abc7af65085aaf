// CorrectionEdge: one proposed edge of the correction lattice, the parallel lattice in which the
// correction models (korean_correction_model.h, latin_correction_model.h,
// pinyin_correction_model.h) offer what the user may have meant to type; CorrectionType, the edit
// it stands for; and VertexMap, which pairs input vertices with correction vertices.
//
// The auto-corrector (auto_corrector.h) builds one correction vertex per input vertex it corrects.
// A correction edge ends at the correction vertex being built and starts at the correction vertex
// of the input vertex where the corrected text begins (-1 when that input vertex has none). It
// remembers up to two input edges it stands for, packed by CorrectionModelUtils::EncodeEdgeIndex.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_CORRECTION_EDGE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_CORRECTION_EDGE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// Which edit a correction edge makes. Single bits: a token found through several corrections
// carries the union.
enum CorrectionType : uint8_t {
  NO_CORRECTION = 0,
  MISORDER_CORRECTION = 2,     // two characters swapped
  MISSING_CORRECTION = 4,      // a character inserted
  REDUNDANCY_CORRECTION = 8,   // a character dropped
  REPLACEMENT_CORRECTION = 16,  // a character replaced, or its case changed
  FUZZY_CORRECTION = 32,       // a string replaced through the model's mapping table
};

// A plain copyable value.
struct CorrectionEdge {
  CorrectionEdge(int16_t start_vertex, int16_t end_vertex, float score, int32_t input_vertex,
                 uint32_t input_edge_code, InputType input_type, int32_t language,
                 int32_t category, std::string text, float edit_distance, bool start_new_root,
                 CorrectionType correction_type)
      : start_vertex(start_vertex),
        end_vertex(end_vertex),
        score(score),
        input_vertex(input_vertex),
        input_edge_code(input_edge_code),
        input_type(input_type),
        language(language),
        category(category),
        text(std::move(text)),
        edit_distance(edit_distance),
        start_new_root(start_new_root),
        correction_type(correction_type) {}

  int16_t start_vertex;  // correction vertex; -1 when the input start has none
  int16_t end_vertex;    // correction vertex being built
  float score;           // input edge scores plus penalties
  int32_t input_vertex;  // input vertex at which the corrected input ends
  // Low 16 bits: the last input edge (in-edge index at `input_vertex`); high 16 bits: the one
  // before it (in-edge index at the last edge's start); 0xFFFF for none.
  uint32_t input_edge_code;
  InputType input_type;
  int32_t language;
  int32_t category;
  std::string text;     // what the edge spells
  float edit_distance;  // 0 for an uncorrected copy, 1 for one edit
  bool start_new_root;  // a token may start with this edge
  CorrectionType correction_type;
};

// The correction lattice: for each correction vertex the edges that end there.
using CorrectionLattice = std::vector<std::vector<CorrectionEdge>>;

// Input vertex <-> correction vertex. Both directions start with vertex 0 mapped to vertex 0; -1
// marks an unmapped index.
class VertexMap {
 public:
  VertexMap() : source_to_correction_(1, 0), correction_to_source_(1, 0) {}

  // Makes `vector` exactly index + 1 long (truncating, or padding with -1) and stores `value` at
  // `index`. Nothing for a negative index.
  static void ResizeAndSet(std::vector<int32_t>* vector, int index, int32_t value);

  // The correction vertex of input vertex `v`; -1 when unmapped or outside.
  int SourceToCorrection(int v) const { return At(source_to_correction_, v); }
  // The input vertex of correction vertex `c`; -1 when unmapped or outside.
  int CorrectionToSource(int c) const { return At(correction_to_source_, c); }

  void MapSourceToCorrection(int v, int c) { ResizeAndSet(&source_to_correction_, v, c); }
  void MapCorrectionToSource(int c, int v) { ResizeAndSet(&correction_to_source_, c, v); }

  // Forgets the input vertices from `v` on and the correction vertices after the last input
  // vertex below `v` that is still mapped. `v` 0 keeps only vertex 0.
  void ResetFromSourceVertex(int v);

  const std::vector<int32_t>& source_to_correction() const { return source_to_correction_; }
  const std::vector<int32_t>& correction_to_source() const { return correction_to_source_; }

 private:
  static int At(const std::vector<int32_t>& vector, int i) {
    return i < 0 || static_cast<size_t>(i) >= vector.size() ? -1 : vector[i];
  }

  std::vector<int32_t> source_to_correction_;
  std::vector<int32_t> correction_to_source_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_CORRECTION_EDGE_H_

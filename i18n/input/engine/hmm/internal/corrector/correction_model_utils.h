// CorrectionModelUtils: constants and helpers shared by the correction models: which input edges
// they may correct, where the confident input edge of a vertex is, how two in-edge indexes are
// packed into one integer, and the order in which corrected tokens are ranked.
//
//   uint32_t code = CorrectionModelUtils::EncodeEdgeIndex(last, CorrectionModelUtils::kInvalidEdgeIndex);
//   unsigned first, second;
//   CorrectionModelUtils::DecodeEdgeIndex(code, &first, &second);   // last, 0xFFFF
//
// Stateless; every function may be called from any thread.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_CORRECTION_MODEL_UTILS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_CORRECTION_MODEL_UTILS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_lattice.h"
#include "i18n/input/engine/lib/lattice/edge_stub.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class CorrectionModelUtils {
 public:
  static constexpr int32_t kInvalidLanguageId = -1;
  // A half of a packed edge index that names no edge.
  static constexpr uint32_t kInvalidEdgeIndex = 0xFFFF;
  static constexpr uint32_t kEdgeIndexBitsNum = 16;
  static constexpr float kInvalidLogProb = -100.0f;
  static constexpr int32_t kMaxEditDistance = 32767;

  // Whether a correction model may work on `edge`: NORMAL_INPUT with a non-empty text, of
  // `language` or language 26 (any) unless `language` is -1 or 26, and, when `characters` is
  // given, a text found in it. `characters` must be sorted byte-wise (binary search).
  static bool IsValidInputEdge(const InputEdge& edge, int language,
                               const std::vector<std::string>* characters);

  // The position, among the kept in-edges of `vertex`, of the first one that is valid (as above)
  // and confident. False (and `index` untouched) when there is none, or when `vertex` is 0 or
  // beyond the lattice's last vertex.
  static bool FindConfidentInputIndex(const InputLattice& lattice, const short& vertex,
                                      int language, const std::vector<std::string>* characters,
                                      unsigned* index);
  static bool FindConfidentInputIndex(const InputLattice& lattice, const short& vertex,
                                      const std::vector<std::string>* characters,
                                      unsigned* index);

  // (second << 16) | (first & 0xFFFF), in 32 bits.
  static uint32_t EncodeEdgeIndex(unsigned first, unsigned second);
  // The two halves of `code`; a null pointer is skipped.
  static void DecodeEdgeIndex(unsigned code, unsigned* first, unsigned* second);

  // Ascending start vertex, then descending score; a strict weak order.
  static bool StartVertexAndScoreComparator(const TokenEdge& a, const TokenEdge& b);
};

// Appends to `path` the stub (start vertex of in-edge `last` of `vertex`, `before`) when `before`
// names an edge (is not kInvalidEdgeIndex). When in-edge `last` does not exist nothing is
// appended: the caller's path then ends at a stub that its own bounds check refuses.
void AppendEdgeBefore(const InputLattice& lattice, int vertex, unsigned last, unsigned before,
                      std::vector<lib::lattice::EdgeStub>* path);

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_CORRECTION_MODEL_UTILS_H_

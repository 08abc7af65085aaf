/*
 * Defines the per-length false-positive flag and instantiates the structured map and both
 * affix-map directions for word ids mapped to 64-bit values.
 */
#include "nlp/approx_map/internal/structured_map.h"

ABSL_FLAG(std::string, increase_false_pos_rate, "",
          "Comma-separated false-positive rate increases of structured approximate maps, one per "
          "key length");

namespace nlp {

template class StructuredMap<uint32_t, uint64_t, OfflineNGramHash>;
template class AffixMap<uint32_t, uint64_t, OfflineNGramHash, ForwardIter>;
template class AffixMap<uint32_t, uint64_t, OfflineNGramHash, ReverseIter>;

}  // namespace nlp

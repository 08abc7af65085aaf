// The lattice types of word decoding: the state lattice the state decoders fill (a decoding state
// is an edge from its start to its end vertex, a vertex keeping its best states under
// DecodingStateScoreComparator) and the store of the token paths under the states.
//
// A state refers to its token path by `path_info`: the low 24 bits are the offset of the path in
// the store's bucket of the state's end vertex, the high 8 bits its number of tokens. The path is
// the in-edge indices of its token edges read backwards from the word end.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_LATTICE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_LATTICE_H_

#include <cstddef>
#include <cstdint>

#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/object_sequence_buckets.h"
#include "i18n/input/engine/lib/lattice/lattice.h"

namespace i18n_input {
namespace engine {
namespace hmm {

using StateLattice = lib::lattice::Lattice<DecodingState, DecodingStateScoreComparator, true>;
using StatePathStore = ObjectSequenceBuckets<short>;

// The most tokens a state's path may hold, and the first offset its bucket cannot address.
inline constexpr size_t kMaxStatePathLength = 0xFF;
inline constexpr size_t kMaxStatePathOffset = 0xFFFFFF;

// `path_info` of a path of `length` tokens at `offset`.
inline uint32_t MakeStatePathInfo(size_t offset, size_t length) {
  return static_cast<uint32_t>((offset & kMaxStatePathOffset) | (length << 24));
}
inline size_t StatePathOffset(uint32_t path_info) { return path_info & kMaxStatePathOffset; }
inline size_t StatePathLength(uint32_t path_info) { return path_info >> 24; }

// Whether a path of `length` tokens can still be appended to the bucket of `end_vertex` and be
// addressed by `path_info`.
inline bool CanSaveStatePath(const StatePathStore& paths, int end_vertex, size_t length) {
  return length <= kMaxStatePathLength && paths.BucketSize(end_vertex) <= kMaxStatePathOffset;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_LATTICE_H_

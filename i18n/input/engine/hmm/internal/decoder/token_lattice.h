// The lattice types of token decoding: the input lattice the token decoders read, the token
// lattice they fill, and the factory that gives the input path under a token edge.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_LATTICE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_LATTICE_H_

#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/lattice_path_iterator.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"
#include "i18n/input/engine/hmm/lib/lattice/scored_edge.h"
#include "i18n/input/engine/lib/lattice/lattice.h"

namespace i18n_input {
namespace engine {
namespace hmm {

using InputLattice = lib::lattice::Lattice<InputEdge, ScoredEdgeComparator, true>;
using TokenLattice = lib::lattice::Lattice<TokenEdge, RankingScoreFirstComparator, true>;
// Gives the input edges a token edge covers, from the last to the first.
using TokenEdgePathIteratorFactory = LatticePathIteratorFactory<TokenEdge, InputLattice>;
using InputPathIterator = TokenEdgePathIteratorFactory::Iterator;

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_LATTICE_H_

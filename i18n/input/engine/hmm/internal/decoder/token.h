// Token: the engine user's view of one token of a decoded text: its vertex range, the input units
// it covers, its confident text, and (when made from a token edge) its token value and whether
// that edge is selected. TokenBuilder (token_builder.h) makes tokens from token edges, from the
// token paths of decoding states and from bare vertex ranges.
//
// A plain copyable value. Its input units refer to edges of the input lattice and are valid only
// while the lattice keeps them.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_H_

#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/input_unit.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class TokenBuilder;

struct Token {
  // No input units, range (0, 0), no value, not selected, confident.
  Token() = default;
  // The token of `edge`, as `builder` makes it.
  Token(const TokenBuilder& builder, const TokenEdge& edge);
  // The token over `range`, as `builder` makes it.
  Token(const TokenBuilder& builder, const lib::lattice::Range& range);

  // The units' texts (their confident texts when `confident`) joined in input order.
  std::string GetString(bool confident) const;
  // The input type of the first unit's edge; NORMAL_INPUT without units.
  InputType GetInputType() const;
  // Whether the token is normal input of which some covered input edge is not the confident
  // alternative (a spatial correction); false for a token without input units.
  bool IsSpatialCorrection() const {
    if (input_units.empty() || GetInputType() != NORMAL_INPUT) return false;
    for (const InputUnit& unit : input_units) {
      if (unit.edge() != nullptr && !unit.edge()->confident) return true;
    }
    return false;
  }

  std::vector<InputUnit> input_units;  // in input order
  lib::lattice::Range range;
  bool has_value = false;  // made from a token edge
  bool selected = false;   // the token edge is selected
  TokenValue value;
  TokenValue original_value;  // before expansion or correction
  bool confident = true;      // every covered input edge is confident
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_H_

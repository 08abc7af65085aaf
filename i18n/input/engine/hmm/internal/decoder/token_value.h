// TokenValue: one token as every stage of the input engine names it: its encoded string (the
// form its dictionary writes and word dictionaries store), its 64-bit token id and its language.
//
// Token id bits: 0-20 the token's code in its dictionary (a Unicode code point when bit 24 or 28
// is set); 24 character token; 28 unknown token (also resolved as a character); 29-31 the
// category of the producing dictionary. A plain copyable value.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_VALUE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_VALUE_H_

#include <cstdint>
#include <string>

namespace i18n_input {
namespace engine {
namespace hmm {

struct TokenValue {
  // The order of sorted token values: by language, then id; a value that was not prefix-matched
  // comes before one that was. The encoded string takes no part.
  bool LessThan(const TokenValue& other) const {
    if (language != other.language) return language < other.language;
    if (id != other.id) return id < other.id;
    return !prefix_matched && other.prefix_matched;
  }

  std::string encoded_string;
  uint64_t id = 0;
  int16_t language = 26;  // UNKNOWN_LANGUAGE
  bool prefix_matched : 1;

  TokenValue() : prefix_matched(false) {}
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_VALUE_H_

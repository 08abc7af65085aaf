// TokenValue: one token as every stage of the input engine names it: its encoded string (the
// form its dictionary writes and word dictionaries store), its 64-bit token id and its language.
//
// Token id bits: 0-20 the token's code in its dictionary (a Unicode code point when bit 24 or 28
// is set); 21 initial (an incomplete syllable); 23 source token; 24 character token; 25 dropped
// by expansion; 26 not joinable; 28 unknown token (also resolved as a character); 29-31 the
// category of the producing dictionary; 32-36 the corrections that made the token. A plain
// copyable value; TokenValueComparator orders sets and maps of them.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_VALUE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_VALUE_H_

#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// The token that stands for no output at all.
inline constexpr absl::string_view kEmptyToken = "%";
// Word begin and end markers.
inline constexpr absl::string_view kBOWToken = "{";
inline constexpr absl::string_view kEOWToken = "}";

namespace token_utils {

// The fields of a token id, as the token dictionaries write and read them.
inline constexpr uint32_t kTokenCodeMask = 0x1FFFFF;                  // bits 0-20: the code
inline constexpr uint64_t kSourceTokenBit = uint64_t{1} << 23;        // a source token
inline constexpr uint64_t kCharacterTokenBit = uint64_t{1} << 24;     // a character token
inline constexpr uint64_t kUnknownTokenBit = uint64_t{1} << 28;       // an unknown token
inline constexpr int kCategoryShift = 29;                             // bits 29-31: category
// Categories and the language a dictionary or a query may carry.
inline constexpr int32_t kAnyCategory = -1;
inline constexpr int32_t kNoCategory = -2;
inline constexpr int32_t kUnknownLanguage = 26;

// Bit 21: the token is an incomplete syllable.
inline bool IsInitial(uint64_t id) { return (id >> 21) & 1; }
// Bit 28: input that no dictionary explains.
inline bool IsUnknown(uint64_t id) { return (id >> 28) & 1; }

// Category 7, not joinable (bit 26) and unknown (bit 28): the bits of every unknown token id.
inline constexpr uint64_t kUnknownTokenIdBits = 0xF4000000;
// The code point that stands for an empty input.
inline constexpr uint32_t kEmptyInputCodePoint = 0xF8FF;

// The id of the unknown token of an input whose first code point is `code_point`.
inline uint64_t UnknownTokenId(uint32_t code_point) {
  return (code_point & kTokenCodeMask) | kUnknownTokenIdBits;
}

}  // namespace token_utils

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

// Orders token values by TokenValue::LessThan, for sets and maps.
struct TokenValueComparator {
  bool operator()(const TokenValue& a, const TokenValue& b) const { return a.LessThan(b); }
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_VALUE_H_

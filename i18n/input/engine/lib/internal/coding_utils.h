// Decoding strings of base-128 varints of 32-bit values: at most 5 bytes each, least
// significant group first, the high bit of a byte marking that another follows; a fifth byte
// above 15 would not fit in 32 bits and is refused. Stateless and thread-safe.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_CODING_UTILS_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_CODING_UTILS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace i18n_input {
namespace engine {
namespace coding_utils {

// Decodes the whole of `s` as consecutive varints into `*out` (cleared first; may be null to
// only test `s`). False when a varint is malformed or cut off by the end of `s`; the values
// decoded before it stay in `*out`.
bool DecodeUint32sFromString(const std::string& s, std::vector<uint32_t>* out);

// Decodes one varint at `*position` and moves the position past it. False, with nothing
// changed, when the position lies outside `s` or the varint is malformed or cut off.
bool DecodeUint32FromString(const std::string& s, int* position, uint32_t* value);

}  // namespace coding_utils
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_CODING_UTILS_H_

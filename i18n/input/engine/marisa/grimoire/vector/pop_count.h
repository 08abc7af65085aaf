// Counting the 1 bits of a 64-bit word, inline on every target.
//
// Where the compiler may use a population-count instruction, the builtin becomes one; elsewhere it
// would be a library call, so the word is counted by bit arithmetic instead.
#ifndef I18N_INPUT_ENGINE_MARISA_GRIMOIRE_VECTOR_POP_COUNT_H_
#define I18N_INPUT_ENGINE_MARISA_GRIMOIRE_VECTOR_POP_COUNT_H_

#include <cstddef>
#include <cstdint>

namespace marisa {
namespace grimoire {
namespace vector {

inline std::size_t PopCount(std::uint64_t unit) {
#if defined(__POPCNT__) || defined(__aarch64__)
  return static_cast<std::size_t>(__builtin_popcountll(unit));
#else
  unit -= (unit >> 1) & 0x5555555555555555ULL;
  unit = (unit & 0x3333333333333333ULL) + ((unit >> 2) & 0x3333333333333333ULL);
  unit = (unit + (unit >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<std::size_t>((unit * 0x0101010101010101ULL) >> 56);
#endif
}

}  // namespace vector
}  // namespace grimoire
}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_GRIMOIRE_VECTOR_POP_COUNT_H_

// lib::lattice::Range: a half-open range [start, end) of vertices of an input lattice. A range
// whose start is not below its end is empty. Ranges order by their start vertex alone.
#ifndef I18N_INPUT_ENGINE_LIB_LATTICE_RANGE_H_
#define I18N_INPUT_ENGINE_LIB_LATTICE_RANGE_H_

#include <cstdint>

namespace i18n_input {
namespace engine {
namespace lib {
namespace lattice {

struct Range {
  int32_t start = 0;
  int32_t end = 0;
};

// Compares the start vertex only, so an ordered map keyed by ranges holds one entry per start.
inline bool operator<(const Range& a, const Range& b) { return a.start < b.start; }

}  // namespace lattice
}  // namespace lib
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_LATTICE_RANGE_H_

// Operations on lattice vertex ranges (lib/lattice/range.h).
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_RANGE_UTILS_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_RANGE_UTILS_H_

#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input {
namespace engine {
namespace lib {
namespace lattice {

// Whether `a` and `b` overlap; when they do and `out` is given, `*out` becomes the overlap.
// `*out` is untouched otherwise.
bool IntersectRange(const Range& a, const Range& b, Range* out);

}  // namespace lattice
}  // namespace lib
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_RANGE_UTILS_H_

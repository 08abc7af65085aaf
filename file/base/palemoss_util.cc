/*
 * Compares field 2, then the field-1 list length, then each element, returning false at the first
 * difference.
 */
#include "file/base/palemoss_util.h"

namespace palemoss {

bool IsEqual(const PaleMoss& a, const PaleMoss& b) {
  if (a.opaque_2() != b.opaque_2()) return false;
  if (a.opaque_1_size() != b.opaque_1_size()) return false;
  for (int i = 0; i < a.opaque_1_size(); ++i) {
    if (a.opaque_1(i) != b.opaque_1(i)) return false;
  }
  return true;
}

}  // namespace palemoss

// Comparison of minted credential tokens, as the file operation record compares the destination
// credentials that different option messages give.
#ifndef FILE_BASE_PALEMOSS_UTIL_H_
#define FILE_BASE_PALEMOSS_UTIL_H_

#include "security/palemoss/palemoss.pb.h"

namespace palemoss {

// True when both tokens hold the same field-2 bytes and the same field-1 list (same length, equal
// pairwise in order). Presence is not compared: an absent field equals an empty one. Unknown fields
// are ignored.
bool IsEqual(const PaleMoss& a, const PaleMoss& b);

}  // namespace palemoss

#endif  // FILE_BASE_PALEMOSS_UTIL_H_

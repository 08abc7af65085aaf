/*
 * Converts between the int attribute bits and the three boolean fields of a StatProto, and
 * normalizes and compares attribute values, treating kUnsetAttributes as a value of its own rather
 * than as a set of bits.
 */
#include "file/base/attributes.h"

namespace file {

Attr_t AttributesFromStatProto(const tech::file::StatProto& stat) {
  if (!stat.has_immutable() && !stat.has_protected_() && !stat.has_sticky()) {
    return kUnsetAttributes;
  }
  return (stat.protected_() ? kProtectedAttribute : 0) |
         (stat.immutable() ? kImmutableAttribute : 0) | (stat.sticky() ? kStickyAttribute : 0);
}

void SetStatProtoAttributes(Attr_t attributes, tech::file::StatProto* stat) {
  if (attributes == kUnsetAttributes) {
    stat->clear_protected_();
    stat->clear_immutable();
    stat->clear_sticky();
    return;
  }
  stat->set_protected_((attributes & kProtectedAttribute) != 0);
  stat->set_immutable((attributes & kImmutableAttribute) != 0);
  stat->set_sticky((attributes & kStickyAttribute) != 0);
}

Attr_t NormalizeAttributes(Attr_t attributes) {
  return attributes == kUnsetAttributes ? attributes : attributes & kSignificantAttributes;
}

bool AttributesEqual(Attr_t a, Attr_t b) {
  // The unset check must come first: 0x7fffffff masked with 0x2a gives 0x2a, so without it unset
  // would equal a value with all three attributes set. Bits outside the mask are ignored, so 3 and
  // 2 compare equal.
  if (a == kUnsetAttributes || b == kUnsetAttributes) return a == b;
  return (a & kSignificantAttributes) == (b & kSignificantAttributes);
}

}  // namespace file

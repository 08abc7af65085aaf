// `Attr_t`: a file's attribute bits as an int, and the helpers that move them into and out of a
// `tech::file::StatProto`. The bits are 2 protected, 8 immutable and 32 sticky; only the mask 0x2a
// is significant. The value 0x7fffffff (INT_MAX) means that no attributes are given.
#ifndef FILE_BASE_ATTRIBUTES_H_
#define FILE_BASE_ATTRIBUTES_H_

#include "file/base/stat.pb.h"

typedef int Attr_t;

namespace file {

// No attributes given.
constexpr Attr_t kUnsetAttributes = 0x7fffffff;
constexpr Attr_t kProtectedAttribute = 2;
constexpr Attr_t kImmutableAttribute = 8;
constexpr Attr_t kStickyAttribute = 32;
constexpr Attr_t kSignificantAttributes = 0x2a;

// The attribute bits of `stat` when any of `immutable`, `protected` and `sticky` is present (absent
// ones count as false); kUnsetAttributes when none is present.
Attr_t AttributesFromStatProto(const tech::file::StatProto& stat);

// kUnsetAttributes clears the three fields; any other value sets all three from its bits.
void SetStatProtoAttributes(Attr_t attributes, tech::file::StatProto* stat);

// kUnsetAttributes stays; any other value is masked to the significant bits.
Attr_t NormalizeAttributes(Attr_t attributes);

// Equality of attribute sets: two unset values are equal, unset and set differ, and two set values
// are equal when they agree on the significant bits. (Attr_t is an int, so this cannot be ==.)
bool AttributesEqual(Attr_t a, Attr_t b);

}  // namespace file

#endif  // FILE_BASE_ATTRIBUTES_H_

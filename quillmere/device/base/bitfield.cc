/*
 * Walks the name table as the header describes, greedily claiming each entry whose bits are all
 * still set.
 */
#include "quillmere/device/base/bitfield.h"

#include "absl/strings/str_cat.h"

namespace quillmere {
namespace device {

std::string FormatBitfieldValue(uint32_t value, absl::Span<const BitfieldValue> names) {
  std::string text;
  uint32_t remaining = value;
  for (const BitfieldValue& entry : names) {
    // An entry of zero bits would match every value, so it is skipped.
    if (entry.bits == 0 || (remaining & entry.bits) != entry.bits) continue;
    if (!text.empty()) text += "|";
    text += entry.name;
    remaining &= ~entry.bits;
  }
  if (remaining != 0) {
    if (!text.empty()) text += "|";
    absl::StrAppend(&text, absl::Hex(remaining), "h");
  }
  return text;
}

}  // namespace device
}  // namespace quillmere

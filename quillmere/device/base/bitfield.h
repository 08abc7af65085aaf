// `FormatBitfieldValue`: the text form of the engine's bit sets (memory types, accesses, usages,
// queue capabilities).
//
// The table is walked in order; every entry whose bits are all still present in the value is
// printed and its bits removed, entries joined by "|"; any bits left over follow as lower-case
// hexadecimal with an "h" suffix. Combined names therefore come first in a table:
//
//   static constexpr BitfieldValue kNames[] = {{6, "kHostLocal"}, {2, "kHostVisible"}, ...};
//   FormatBitfieldValue(0x26, kNames);  // "kHostLocal|20h"
//
// A value of 0 prints as the empty string.
#ifndef QUILLMERE_DEVICE_BASE_BITFIELD_H_
#define QUILLMERE_DEVICE_BASE_BITFIELD_H_

#include <cstdint>
#include <string>

#include "absl/types/span.h"

namespace quillmere {
namespace device {

// One named bit combination of a bit set.
struct BitfieldValue {
  uint32_t bits;
  const char* name;
};

std::string FormatBitfieldValue(uint32_t value, absl::Span<const BitfieldValue> names);

}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_BASE_BITFIELD_H_

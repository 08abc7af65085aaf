// Decimal text of integers, written into memory the caller provides, with no terminating zero.
//
//   char buffer[20];
//   char* end = write_int_internal::WriteDec(uint64_t{12345}, buffer);  // "12345"
//
// The caller provides enough room: at most 10 digits for 32 bits, 20 for 64 bits and 39 for
// 128 bits, one more for a minus sign, or the width when that is larger. Digits are produced two
// at a time from a table of pairs.
#ifndef SKARNEL_BYTES_WRITE_INT_H_
#define SKARNEL_BYTES_WRITE_INT_H_

#include <cstddef>
#include <cstdint>

#include "absl/numeric/int128.h"

namespace skarnel {
namespace write_int_internal {

// The pairs "00" to "99", indexed by value.
extern const char kTwoDigits[100][2];

// Writes the digits of `value` (a '-' first for a negative value) at `dest` and returns the
// position just past the last one.
char* WriteDec(uint32_t value, char* dest);
char* WriteDec(uint64_t value, char* dest);
char* WriteDec(absl::uint128 value, char* dest);
char* WriteDec(int32_t value, char* dest);
char* WriteDec(int64_t value, char* dest);
char* WriteDec(absl::int128 value, char* dest);

// The same, padded with leading '0' characters to at least `width` characters; a minus sign
// counts as one of them.
char* WriteDec(uint32_t value, char* dest, size_t width);
char* WriteDec(uint64_t value, char* dest, size_t width);
char* WriteDec(absl::uint128 value, char* dest, size_t width);
char* WriteDec(int32_t value, char* dest, size_t width);
char* WriteDec(int64_t value, char* dest, size_t width);
char* WriteDec(absl::int128 value, char* dest, size_t width);

// Writes the digits so that the last one ends just before `dest_end`; returns the position of
// the first character.
char* WriteDecBackward(uint32_t value, char* dest_end);
char* WriteDecBackward(uint64_t value, char* dest_end);
char* WriteDecBackward(absl::uint128 value, char* dest_end);
char* WriteDecBackward(int32_t value, char* dest_end);
char* WriteDecBackward(int64_t value, char* dest_end);
char* WriteDecBackward(absl::int128 value, char* dest_end);

}  // namespace write_int_internal
}  // namespace skarnel

#endif  // SKARNEL_BYTES_WRITE_INT_H_

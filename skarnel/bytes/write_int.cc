/*
 * Writes integers as decimal ASCII. Digits are produced backwards from the end, two at a time from
 * kTwoDigits, and the arithmetic narrows to 64 and then 32 bits once the value fits. The forward
 * forms build the digits in a local buffer and copy them out after any zero padding. Signed forms
 * write '-' before the magnitude. Forward forms return the end of what they wrote, backward forms
 * return its first character, and none writes a terminating null.
 */
#include "skarnel/bytes/write_int.h"

#include <cstring>
#include <type_traits>

namespace skarnel {
namespace write_int_internal {

#define SKARNEL_DIGIT_ROW(d)                                                              \
  {d, '0'}, {d, '1'}, {d, '2'}, {d, '3'}, {d, '4'}, {d, '5'}, {d, '6'}, {d, '7'}, {d, '8'}, \
  {d, '9'}
// Entry n holds the two ASCII digits of n, tens first; kTwoDigits[7] is '0', '7'.
const char kTwoDigits[100][2] = {
    SKARNEL_DIGIT_ROW('0'), SKARNEL_DIGIT_ROW('1'), SKARNEL_DIGIT_ROW('2'),
    SKARNEL_DIGIT_ROW('3'), SKARNEL_DIGIT_ROW('4'), SKARNEL_DIGIT_ROW('5'),
    SKARNEL_DIGIT_ROW('6'), SKARNEL_DIGIT_ROW('7'), SKARNEL_DIGIT_ROW('8'),
    SKARNEL_DIGIT_ROW('9')};
#undef SKARNEL_DIGIT_ROW

namespace {

// The most digits of the widest type, and room for them.
constexpr size_t kMaxDigits = 39;

// Writes the digits of a value that fits 32 bits, backwards.
char* WriteBackward32(uint32_t value, char* end) {
  // For 1234, this writes "34", then 12 takes the two-digit branch, giving "1234".
  while (value >= 100) {
    end -= 2;
    std::memcpy(end, kTwoDigits[value % 100], 2);
    value /= 100;
  }
  // Values 10 to 99 end with two digits from the table and 0 to 9 with one, so 0 still writes "0".
  if (value >= 10) {
    end -= 2;
    std::memcpy(end, kTwoDigits[value], 2);
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

// 64-bit arithmetic while the value needs it, then 32-bit.
char* WriteBackward64(uint64_t value, char* end) {
  // Once the value fits 32 bits, the cheaper 32-bit division finishes the job.
  while (value > UINT32_MAX) {
    end -= 2;
    std::memcpy(end, kTwoDigits[value % 100], 2);
    value /= 100;
  }
  return WriteBackward32(static_cast<uint32_t>(value), end);
}

// 128-bit arithmetic while the upper half is not zero, then 64-bit.
char* WriteBackward128(absl::uint128 value, char* end) {
  while (absl::Uint128High64(value) != 0) {
    end -= 2;
    // value % 100 is below 100, so its low half is a valid table index.
    std::memcpy(end, kTwoDigits[absl::Uint128Low64(value % 100)], 2);
    value /= 100;
  }
  return WriteBackward64(absl::Uint128Low64(value), end);
}

char* WriteBackwardUnsigned(uint32_t value, char* end) { return WriteBackward32(value, end); }
char* WriteBackwardUnsigned(uint64_t value, char* end) { return WriteBackward64(value, end); }
char* WriteBackwardUnsigned(absl::uint128 value, char* end) {
  return WriteBackward128(value, end);
}

template <typename Unsigned>
char* WriteUnsigned(Unsigned value, char* dest, size_t width) {
  // The digits go at the end of a local buffer, because their count is known only after they are
  // written.
  char digits[kMaxDigits];
  char* const digits_end = digits + kMaxDigits;
  const char* const first = WriteBackwardUnsigned(value, digits_end);
  const size_t length = static_cast<size_t>(digits_end - first);
  // Width pads with leading zeros, so 42 at width 5 gives "00042"; a width at or below the digit
  // count adds nothing.
  if (width > length) {
    std::memset(dest, '0', width - length);
    dest += width - length;
  }
  std::memcpy(dest, first, length);
  return dest + length;
}

// The magnitude of a signed value in its unsigned type, exact for the most negative value.
template <typename Unsigned, typename Signed>
Unsigned Magnitude(Signed value) {
  // Negating in the unsigned type wraps, so INT32_MIN gives 2147483648, where negating the signed
  // value would overflow.
  return value < 0 ? Unsigned{0} - static_cast<Unsigned>(value) : static_cast<Unsigned>(value);
}

template <typename Unsigned, typename Signed>
char* WriteSigned(Signed value, char* dest, size_t width) {
  if (value >= 0) return WriteUnsigned(static_cast<Unsigned>(value), dest, width);
  *dest++ = '-';
  // The sign counts toward the width, so -42 at width 5 gives "-0042"; a width of 0 stays 0
  // instead of wrapping.
  return WriteUnsigned(Magnitude<Unsigned>(value), dest, width > 0 ? width - 1 : 0);
}

template <typename Unsigned, typename Signed>
char* WriteSignedBackward(Signed value, char* dest_end) {
  if (value >= 0) return WriteBackwardUnsigned(static_cast<Unsigned>(value), dest_end);
  char* const first = WriteBackwardUnsigned(Magnitude<Unsigned>(value), dest_end);
  *(first - 1) = '-';
  return first - 1;
}

}  // namespace

// A width of 0 means no padding.
char* WriteDec(uint32_t value, char* dest) { return WriteUnsigned(value, dest, 0); }
char* WriteDec(uint64_t value, char* dest) { return WriteUnsigned(value, dest, 0); }
char* WriteDec(absl::uint128 value, char* dest) { return WriteUnsigned(value, dest, 0); }
char* WriteDec(int32_t value, char* dest) { return WriteSigned<uint32_t>(value, dest, 0); }
char* WriteDec(int64_t value, char* dest) { return WriteSigned<uint64_t>(value, dest, 0); }
char* WriteDec(absl::int128 value, char* dest) {
  return WriteSigned<absl::uint128>(value, dest, 0);
}

char* WriteDec(uint32_t value, char* dest, size_t width) {
  return WriteUnsigned(value, dest, width);
}
char* WriteDec(uint64_t value, char* dest, size_t width) {
  return WriteUnsigned(value, dest, width);
}
char* WriteDec(absl::uint128 value, char* dest, size_t width) {
  return WriteUnsigned(value, dest, width);
}
char* WriteDec(int32_t value, char* dest, size_t width) {
  return WriteSigned<uint32_t>(value, dest, width);
}
char* WriteDec(int64_t value, char* dest, size_t width) {
  return WriteSigned<uint64_t>(value, dest, width);
}
char* WriteDec(absl::int128 value, char* dest, size_t width) {
  return WriteSigned<absl::uint128>(value, dest, width);
}

char* WriteDecBackward(uint32_t value, char* dest_end) { return WriteBackward32(value, dest_end); }
char* WriteDecBackward(uint64_t value, char* dest_end) { return WriteBackward64(value, dest_end); }
char* WriteDecBackward(absl::uint128 value, char* dest_end) {
  return WriteBackward128(value, dest_end);
}
char* WriteDecBackward(int32_t value, char* dest_end) {
  return WriteSignedBackward<uint32_t>(value, dest_end);
}
char* WriteDecBackward(int64_t value, char* dest_end) {
  return WriteSignedBackward<uint64_t>(value, dest_end);
}
char* WriteDecBackward(absl::int128 value, char* dest_end) {
  return WriteSignedBackward<absl::uint128>(value, dest_end);
}

}  // namespace write_int_internal
}  // namespace skarnel

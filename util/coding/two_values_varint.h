// Two unsigned integers packed into one varint.
//
// The hexadecimal digits of the two values are interleaved: byte k of the packed integer W holds
// digit k of `b` in its high half and digit k of `a` in its low half. W is then written as an
// ordinary varint (varint.h), so a single byte holds any pair with a <= 15 and b <= 7, and pairs
// of small values stay short. Two 32-bit values take at most 10 bytes, two 64-bit values at most
// 19. Example: (300, 5) is written DC 84 04.
//
// The `Slow` decoders are unbounded (the caller guarantees the whole varint is readable); the
// `WithLimit` decoders never read at or past `limit` and are the ones for data from files.

#ifndef UTIL_CODING_TWO_VALUES_VARINT_H_
#define UTIL_CODING_TWO_VALUES_VARINT_H_

#include <cstdint>
#include <string>

namespace util {
namespace coding {

class TwoValuesVarint {
 public:
  static constexpr int kMax32 = 10;
  static constexpr int kMax64 = 19;

  // Append the packed varint of (a, b) to `*s`.
  static void Encode32(std::string* s, uint32_t a, uint32_t b);
  static void Encode64(std::string* s, uint64_t a, uint64_t b);

  // Unbounded readers. Return the pointer past the varint, or null on overflow (the 10th byte
  // above 1, or the 19th above 3), in which case `*a` and `*b` are unwritten.
  static const char* Decode32Slow(const char* p, uint32_t* a, uint32_t* b);
  static const char* Decode64Slow(const char* p, uint64_t* a, uint64_t* b);

  // Bounded readers: as above, and null when the varint is cut off by `limit`.
  static const char* Decode32WithLimit(const char* p, const char* limit, uint32_t* a, uint32_t* b);
  static const char* Decode64WithLimit(const char* p, const char* limit, uint64_t* a, uint64_t* b);
};

}  // namespace coding
}  // namespace util

#endif  // UTIL_CODING_TWO_VALUES_VARINT_H_

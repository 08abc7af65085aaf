#include "skarnel/bytes/varint_reading.h"

namespace skarnel {
namespace varint_internal {
namespace {

// Finishes a varint after its first three bytes, as declared in the header; the byte at
// `kLastShift` may hold only the bits that still fit, at most `kMaxLastByte`.
template <typename Value, int kLastShift, Value kMaxLastByte>
std::optional<const char*> ReadVarintTail(const char* src, const char* limit, Value accumulated,
                                          Value& value) {
  for (int shift = 21;; shift += 7) {
    if (src == limit) return std::nullopt;
    const Value byte = static_cast<uint8_t>(*src);
    accumulated += (byte - 1) << shift;
    ++src;
    if (shift == kLastShift) {
      if (byte > kMaxLastByte) return std::nullopt;
      break;
    }
    if (byte < 0x80) break;
  }
  value = accumulated;
  return src;
}

}  // namespace

std::optional<const char*> ReadVarint32Slow(const char* src, const char* limit,
                                            uint32_t accumulated, uint32_t& value) {
  // The fifth byte carries only bits 28 to 31 of the value.
  return ReadVarintTail<uint32_t, 28, 15>(src, limit, accumulated, value);
}

std::optional<const char*> ReadVarint64Slow(const char* src, const char* limit,
                                            uint64_t accumulated, uint64_t& value) {
  // The tenth byte carries only bit 63 of the value.
  return ReadVarintTail<uint64_t, 63, 1>(src, limit, accumulated, value);
}

}  // namespace varint_internal
}  // namespace skarnel

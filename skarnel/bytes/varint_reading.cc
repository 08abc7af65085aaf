#include "skarnel/bytes/varint_reading.h"

namespace skarnel {
namespace varint_internal {

std::optional<const char*> ReadVarint32Slow(const char* src, const char* limit,
                                            uint32_t accumulated, uint32_t& value) {
  // The fifth byte carries only bits 28 to 31 of the value.
  constexpr int kLastShift = 28;
  constexpr uint32_t kMaxLastByte = 15;
  for (int shift = 21;; shift += 7) {
    if (src == limit) return std::nullopt;
    const uint32_t byte = static_cast<uint8_t>(*src);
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

std::optional<const char*> ReadVarint64Slow(const char* src, const char* limit,
                                            uint64_t accumulated, uint64_t& value) {
  // The tenth byte carries only bit 63 of the value.
  constexpr int kLastShift = 63;
  constexpr uint64_t kMaxLastByte = 1;
  for (int shift = 21;; shift += 7) {
    if (src == limit) return std::nullopt;
    const uint64_t byte = static_cast<uint8_t>(*src);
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

}  // namespace varint_internal
}  // namespace skarnel

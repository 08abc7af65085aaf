#include "util/coding/varint.h"

#include <cstdint>
#include <string>

#include "util/coding/coder.h"
#include "util/coding/two_values_varint.h"

namespace {

inline uint32_t Byte(const char* p) { return static_cast<unsigned char>(*p); }

// Reads a varint of at most `max_bytes` bytes whose last byte may carry at most `last_byte_max`.
// The caller guarantees that `max_bytes` bytes are readable, or that the varint ends before the
// readable range does.
template <typename Int>
const char* ParseUnbounded(const char* p, int max_bytes, uint32_t last_byte_max, Int* v) {
  Int result = 0;
  for (int i = 0; i < max_bytes - 1; ++i) {
    const uint32_t byte = Byte(p + i);
    result |= static_cast<Int>(byte & 0x7F) << (7 * i);
    if (byte < 128) {
      *v = result;
      return p + i + 1;
    }
  }
  const uint32_t last = Byte(p + max_bytes - 1);
  if (last > last_byte_max) return nullptr;
  *v = result | static_cast<Int>(last) << (7 * (max_bytes - 1));
  return p + max_bytes;
}

// The same reader, comparing every position with `limit` before reading it.
template <typename Int>
const char* ParseBounded(const char* p, const char* limit, int max_bytes, uint32_t last_byte_max,
                         Int* v) {
  Int result = 0;
  for (int i = 0; i < max_bytes; ++i, ++p) {
    if (p >= limit) return nullptr;
    const uint32_t byte = Byte(p);
    if (i == max_bytes - 1) {
      if (byte > last_byte_max) return nullptr;
      *v = result | static_cast<Int>(byte) << (7 * i);
      return p + 1;
    }
    result |= static_cast<Int>(byte & 0x7F) << (7 * i);
    if (byte < 128) {
      *v = result;
      return p + 1;
    }
  }
  return nullptr;
}

// Finds the first byte of the varint that ends at p[-1], scanning no further back than `base` and
// over at most `max_continued` bytes with bit 7 set.
const char* ScanBackward(const char* p, const char* base, int max_continued) {
  if (p <= base || (Byte(p - 1) & 0x80) != 0) return nullptr;
  const char* start = p - 1;
  int continued = 0;
  while (start > base && (Byte(start - 1) & 0x80) != 0) {
    if (++continued > max_continued) return nullptr;
    --start;
  }
  return start;
}

}  // namespace

char* Varint::Encode32(char* p, uint32_t v) {
  auto* out = reinterpret_cast<unsigned char*>(p);
  while (v >= 128) {
    *out++ = static_cast<unsigned char>(v | 0x80);
    v >>= 7;
  }
  *out++ = static_cast<unsigned char>(v);
  return reinterpret_cast<char*>(out);
}

char* Varint::Encode64(char* p, uint64_t v) {
  if (v < (uint64_t{1} << 28)) return Encode32(p, static_cast<uint32_t>(v));
  auto* out = reinterpret_cast<unsigned char*>(p);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>((v >> (7 * i)) | 0x80);
  if (v < (uint64_t{1} << 35)) {
    out[4] = static_cast<unsigned char>(v >> 28);
    return p + 5;
  }
  out[4] = static_cast<unsigned char>((v >> 28) | 0x80);
  return Encode32(p + 5, static_cast<uint32_t>(v >> 35));
}

void Varint::Append32Slow(std::string* s, uint32_t v) {
  const size_t old_size = s->size();
  s->resize(old_size + Encoder::varint32_length(v));
  Encode32(&(*s)[old_size], v);
}

void Varint::Append64Slow(std::string* s, uint64_t v) {
  const size_t old_size = s->size();
  s->resize(old_size + Encoder::varint64_length(v));
  Encode64(&(*s)[old_size], v);
}

const char* Varint::Parse32Fallback(const char* p, uint32_t* v) {
  return ParseUnbounded<uint32_t>(p, kMax32, 0x0F, v);
}

const char* Varint::Parse64Fallback(const char* p, uint64_t* v) {
  return ParseUnbounded<uint64_t>(p, kMax64, 0x01, v);
}

const char* Varint::Parse32WithLimit(const char* p, const char* limit, uint32_t* v) {
  if (limit - p >= kMax32) return Parse32(p, v);
  return ParseBounded<uint32_t>(p, limit, kMax32, 0x0F, v);
}

const char* Varint::Parse64WithLimit(const char* p, const char* limit, uint64_t* v) {
  if (limit - p >= kMax64) return Parse64(p, v);
  return ParseBounded<uint64_t>(p, limit, kMax64, 0x01, v);
}

const char* Varint::Skip32BackwardSlow(const char* p, const char* base) {
  return ScanBackward(p, base, kMax32 - 1);
}

const char* Varint::Skip64BackwardSlow(const char* p, const char* base) {
  return ScanBackward(p, base, kMax64 - 1);
}

const char* Varint::Parse32BackwardSlow(const char* p, const char* base, uint32_t* v) {
  const char* start = Skip32BackwardSlow(p, base);
  // The scan proved that the varint ends at p[-1], so reading forward stays inside [start, p).
  if (start == nullptr || ParseBounded<uint32_t>(start, p, kMax32, 0x0F, v) == nullptr) {
    return nullptr;
  }
  return start;
}

const char* Varint::Parse64BackwardSlow(const char* p, const char* base, uint64_t* v) {
  const char* start = Skip64BackwardSlow(p, base);
  if (start == nullptr || ParseBounded<uint64_t>(start, p, kMax64, 0x01, v) == nullptr) {
    return nullptr;
  }
  return start;
}

void Varint::EncodeTwo32Values(std::string* s, uint32_t a, uint32_t b) {
  util::coding::TwoValuesVarint::Encode32(s, a, b);
}

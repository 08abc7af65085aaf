// Base-128 varints of 32 and 64 bits.
//
// A value is cut into 7-bit groups, least significant first; each group fills bits 0-6 of a byte
// and bit 7 says that another byte follows. A 32-bit value takes at most 5 bytes (the fifth is at
// most 0x0F), a 64-bit value at most 10 (the tenth is at most 0x01). Readers accept non-minimal
// encodings (80 00 reads as 0) and reject only overflow.
//
// Bounded and unbounded readers:
//   - `Parse32WithLimit`, `Parse64WithLimit` and the backward readers never read at or past their
//     bound (`limit`, or before `base`). Use them for data from files or from callers.
//   - `Parse32`, `Parse64` and the `Fallback` readers read up to the maximal varint length with
//     no bound. Use them only on buffers known to hold the whole varint (data this process wrote,
//     or a buffer whose remaining length was checked first).
//
// All functions are reentrant and keep no state.

#ifndef UTIL_CODING_VARINT_H_
#define UTIL_CODING_VARINT_H_

#include <cstdint>
#include <string>

#include "absl/base/optimization.h"

class Varint {
 public:
  static constexpr int kMax32 = 5;
  static constexpr int kMax64 = 10;

  // Write the varint of `v` at `p` (room for kMax32 / kMax64 bytes) and return the pointer just
  // past it.
  static char* Encode32(char* p, uint32_t v);
  static char* Encode64(char* p, uint64_t v);

  // Append the varint of `v` to `*s`.
  static void Append32(std::string* s, uint32_t v);
  static void Append64(std::string* s, uint64_t v);

  // Unbounded readers (see the file comment). Return the pointer past the varint and store the
  // value, or return null on overflow and leave `*v` unwritten.
  static const char* Parse32(const char* p, uint32_t* v);
  static const char* Parse64(const char* p, uint64_t* v);
  static const char* Parse32Fallback(const char* p, uint32_t* v);
  static const char* Parse64Fallback(const char* p, uint64_t* v);

  // Bounded readers: read the varint at `p`, never touching `limit` or anything after it. Return
  // the pointer past the varint, or null (with `*v` unwritten) when the varint is cut off by
  // `limit` (an empty range included) or overflows.
  static const char* Parse32WithLimit(const char* p, const char* limit, uint32_t* v);
  static const char* Parse64WithLimit(const char* p, const char* limit, uint64_t* v);

  // Backward readers: read the varint whose last byte is p[-1] and which starts no earlier than
  // `base`, never touching anything before `base`. Return its first byte, or null when p == base,
  // when p[-1] has bit 7 set (it cannot end a varint), when too many continued bytes precede it,
  // or when the value overflows. `*v` is written only on success.
  static const char* Parse32BackwardSlow(const char* p, const char* base, uint32_t* v);
  static const char* Parse64BackwardSlow(const char* p, const char* base, uint64_t* v);
  // The same scans without reading the value.
  static const char* Skip32BackwardSlow(const char* p, const char* base);
  static const char* Skip64BackwardSlow(const char* p, const char* base);

  // The same as `util::coding::TwoValuesVarint::Encode32`.
  static void EncodeTwo32Values(std::string* s, uint32_t a, uint32_t b);

  // Out-of-line parts of `Append32` and `Append64`.
  static void Append32Slow(std::string* s, uint32_t v);
  static void Append64Slow(std::string* s, uint64_t v);
};

inline const char* Varint::Parse32(const char* p, uint32_t* v) {
  const auto byte = static_cast<unsigned char>(*p);
  if (ABSL_PREDICT_TRUE(byte < 128)) {
    *v = byte;
    return p + 1;
  }
  return Parse32Fallback(p, v);
}

inline const char* Varint::Parse64(const char* p, uint64_t* v) {
  const auto byte = static_cast<unsigned char>(*p);
  if (ABSL_PREDICT_TRUE(byte < 128)) {
    *v = byte;
    return p + 1;
  }
  return Parse64Fallback(p, v);
}

inline void Varint::Append32(std::string* s, uint32_t v) {
  if (v < 128 && s->size() < s->capacity()) {
    s->push_back(static_cast<char>(v));
  } else {
    Append32Slow(s, v);
  }
}

inline void Varint::Append64(std::string* s, uint64_t v) {
  if (v < 128 && s->size() < s->capacity()) {
    s->push_back(static_cast<char>(v));
  } else {
    Append64Slow(s, v);
  }
}

#endif  // UTIL_CODING_VARINT_H_

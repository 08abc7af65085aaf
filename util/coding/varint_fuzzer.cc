// Fuzz target: the bounded varint readers over any bytes, from every start position. A read stays
// inside its range, the 32- and 64-bit readers and the byte-stream tails agree, a varint read
// backward is the one read forward, and every value re-encodes to a varint that reads back to it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "absl/log/check.h"
#include "skarnel/bytes/varint_reading.h"
#include "util/coding/two_values_varint.h"
#include "util/coding/varint.h"

using util::coding::TwoValuesVarint;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* base = reinterpret_cast<const char*>(data);
  const char* limit = base + size;
  for (size_t start = 0; start <= size && start < 64; ++start) {
    const char* p = base + start;

    uint32_t v32 = 0;
    const char* end32 = Varint::Parse32WithLimit(p, limit, &v32);
    uint64_t v64 = 0;
    const char* end64 = Varint::Parse64WithLimit(p, limit, &v64);
    if (end32 != nullptr) {
      CHECK(end32 > p && end32 <= limit && end32 - p <= Varint::kMax32);
      CHECK(end64 == end32 && v64 == v32) << "the 64-bit reader disagrees at " << start;
      std::string encoded;
      Varint::Append32(&encoded, v32);
      uint32_t again = 0;
      CHECK(Varint::Parse32WithLimit(encoded.data(), encoded.data() + encoded.size(), &again) ==
            encoded.data() + encoded.size());
      CHECK_EQ(again, v32);
    }
    if (end64 != nullptr) {
      CHECK(end64 > p && end64 <= limit && end64 - p <= Varint::kMax64);
      char encoded[Varint::kMax64];
      const char* encoded_end = Varint::Encode64(encoded, v64);
      uint64_t again = 0;
      CHECK(Varint::Parse64WithLimit(encoded, encoded_end, &again) == encoded_end);
      CHECK_EQ(again, v64);
    }

    // The byte-stream tails finish a varint whose first three bytes continue, from the running
    // sum of those bytes (each later byte's continuation bit cancelled by subtracting 1 from it).
    if (limit - p >= 3 && (p[0] & p[1] & p[2] & 0x80) != 0) {
      const auto byte = [p](int i) { return static_cast<uint8_t>(p[i]); };
      const uint32_t sum32 = byte(0) + ((byte(1) - 1u) << 7) + ((byte(2) - 1u) << 14);
      uint32_t tail32 = 0;
      const std::optional<const char*> after32 =
          skarnel::varint_internal::ReadVarint32Slow(p + 3, limit, sum32, tail32);
      CHECK_EQ(after32.has_value(), end32 != nullptr) << "the 32-bit tail disagrees at " << start;
      if (after32.has_value()) CHECK(*after32 == end32 && tail32 == v32);
      uint64_t tail64 = 0;
      const std::optional<const char*> after64 = skarnel::varint_internal::ReadVarint64Slow(
          p + 3, limit, byte(0) + ((byte(1) - uint64_t{1}) << 7) + ((byte(2) - uint64_t{1}) << 14),
          tail64);
      CHECK_EQ(after64.has_value(), end64 != nullptr) << "the 64-bit tail disagrees at " << start;
      if (after64.has_value()) CHECK(*after64 == end64 && tail64 == v64);
    }

    // A varint that ends just before p, read backward, reads the same forward.
    uint32_t back32 = 0;
    if (const char* first = Varint::Parse32BackwardSlow(p, base, &back32)) {
      CHECK(first >= base && first < p);
      CHECK(Varint::Skip32BackwardSlow(p, base) == first);
      uint32_t forward = 0;
      CHECK(Varint::Parse32WithLimit(first, p, &forward) == p) << "backward read at " << start;
      CHECK_EQ(forward, back32);
    }
    uint64_t back64 = 0;
    if (const char* first = Varint::Parse64BackwardSlow(p, base, &back64)) {
      CHECK(first >= base && first < p);
      CHECK(Varint::Skip64BackwardSlow(p, base) == first);
      uint64_t forward = 0;
      CHECK(Varint::Parse64WithLimit(first, p, &forward) == p) << "backward read at " << start;
      CHECK_EQ(forward, back64);
    }

    uint32_t a32 = 0, b32 = 0;
    if (const char* end = TwoValuesVarint::Decode32WithLimit(p, limit, &a32, &b32)) {
      CHECK(end > p && end <= limit && end - p <= TwoValuesVarint::kMax32);
      std::string encoded;
      TwoValuesVarint::Encode32(&encoded, a32, b32);
      uint32_t a = 0, b = 0;
      CHECK(TwoValuesVarint::Decode32WithLimit(encoded.data(), encoded.data() + encoded.size(), &a,
                                               &b) == encoded.data() + encoded.size());
      CHECK(a == a32 && b == b32);
    }
    uint64_t a64 = 0, b64 = 0;
    if (const char* end = TwoValuesVarint::Decode64WithLimit(p, limit, &a64, &b64)) {
      CHECK(end > p && end <= limit && end - p <= TwoValuesVarint::kMax64);
      std::string encoded;
      TwoValuesVarint::Encode64(&encoded, a64, b64);
      uint64_t a = 0, b = 0;
      CHECK(TwoValuesVarint::Decode64WithLimit(encoded.data(), encoded.data() + encoded.size(), &a,
                                               &b) == encoded.data() + encoded.size());
      CHECK(a == a64 && b == b64);
    }
  }
  return 0;
}

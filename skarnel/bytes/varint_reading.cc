#include "skarnel/bytes/varint_reading.h"

#include "skarnel/bytes/reader.h"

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

namespace {

// A varint of `Value`: at most `kMaxLength` bytes, the last of which may be at most
// `kMaxLastByte`.
template <typename Value>
struct VarintTraits;
template <>
struct VarintTraits<uint32_t> {
  static constexpr size_t kMaxLength = 5;
  static constexpr uint32_t kMaxLastByte = 15;
};
template <>
struct VarintTraits<uint64_t> {
  static constexpr size_t kMaxLength = 10;
  static constexpr uint64_t kMaxLastByte = 1;
};

template <typename Value>
Value ByteAt(const Reader& src, size_t index) {
  return static_cast<uint8_t>(src.cursor()[index]);
}

// Decodes within the buffer: the varint's length, or 0 when it is not valid there.
template <bool canonical, typename Value>
size_t DecodeBuffered(const Reader& src, Value& value) {
  using Traits = VarintTraits<Value>;
  const size_t available = src.available();
  if (available == 0) return 0;
  Value sum = ByteAt<Value>(src, 0);
  size_t length = 1;
  if (sum >= 0x80) {
    for (size_t shift = 7;; shift += 7) {
      if (length == available) return 0;
      const Value byte = ByteAt<Value>(src, length);
      sum += (byte - 1) << shift;
      ++length;
      if (length == Traits::kMaxLength) {
        if (byte > Traits::kMaxLastByte) return 0;
        break;
      }
      if (byte < 0x80) break;
    }
    if (canonical && ByteAt<Value>(src, length - 1) == 0) return 0;
  }
  value = sum;
  return length;
}

template <bool canonical, typename Value>
bool ReadVarintFast(Reader& src, Value& dest) {
  const size_t length = DecodeBuffered<canonical>(src, dest);
  if (length == 0) return false;
  src.move_cursor(length);
  return true;
}

template <bool canonical, typename Value>
bool ReadVarintSlow(Reader& src, Value& dest) {
  using Traits = VarintTraits<Value>;
  if (!src.Pull(1, Traits::kMaxLength)) return false;
  const Value first = ByteAt<Value>(src, 0);
  if (first < 0x80) {
    dest = first;
    src.move_cursor(1);
    return true;
  }
  if (src.available() < Traits::kMaxLength && (src.limit()[-1] & 0x80) != 0) {
    // The varint may run past the buffer.
    if (src.ToleratesReadingAhead()) {
      src.Pull(Traits::kMaxLength, 0);
      return ReadVarintFast<canonical>(src, dest);
    }
    Value sum = first;
    size_t index = 0;
    size_t shift = 7;
    Value byte = first;
    while ((byte & 0x80) != 0) {
      // A pull may move the buffer: bytes are indexed from the cursor again after it.
      if (src.available() <= index + 1 && !src.Pull(index + 2, Traits::kMaxLength)) {
        return false;
      }
      byte = ByteAt<Value>(src, index + 1);
      sum += (byte - 1) << shift;
      ++index;
      shift += 7;
      if (index == Traits::kMaxLength - 1) {
        if (byte > Traits::kMaxLastByte) return false;
        break;
      }
    }
    if (canonical && index > 0 && byte == 0) return false;
    dest = sum;
    src.move_cursor(index + 1);
    return true;
  }
  return ReadVarintFast<canonical>(src, dest);
}

}  // namespace

template <bool canonical>
bool ReadVarint32Slow(Reader& src, uint32_t& dest) {
  return ReadVarintSlow<canonical>(src, dest);
}
template <bool canonical>
bool ReadVarint64Slow(Reader& src, uint64_t& dest) {
  return ReadVarintSlow<canonical>(src, dest);
}
template <bool canonical>
bool ReadVarint32Fast(Reader& src, uint32_t& dest) {
  return ReadVarintFast<canonical>(src, dest);
}
template <bool canonical>
bool ReadVarint64Fast(Reader& src, uint64_t& dest) {
  return ReadVarintFast<canonical>(src, dest);
}

template bool ReadVarint32Slow<false>(Reader& src, uint32_t& dest);
template bool ReadVarint32Slow<true>(Reader& src, uint32_t& dest);
template bool ReadVarint64Slow<false>(Reader& src, uint64_t& dest);
template bool ReadVarint64Slow<true>(Reader& src, uint64_t& dest);
template bool ReadVarint32Fast<false>(Reader& src, uint32_t& dest);
template bool ReadVarint32Fast<true>(Reader& src, uint32_t& dest);
template bool ReadVarint64Fast<false>(Reader& src, uint64_t& dest);
template bool ReadVarint64Fast<true>(Reader& src, uint64_t& dest);

}  // namespace varint_internal
}  // namespace skarnel

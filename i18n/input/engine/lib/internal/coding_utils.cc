#include "i18n/input/engine/lib/internal/coding_utils.h"

#include <cstddef>

namespace i18n_input {
namespace engine {
namespace coding_utils {
namespace {

constexpr int kMaxVarint32Bytes = 5;
constexpr unsigned char kMaxLastByte = 15;

// Decodes the varint at `position`; returns its byte count, or 0 when it is malformed or runs
// past the end of `s`.
size_t DecodeVarint32(const std::string& s, size_t position, uint32_t* value) {
  uint32_t result = 0;
  for (int i = 0; i < kMaxVarint32Bytes; ++i) {
    if (position + i >= s.size()) return 0;
    const unsigned char byte = static_cast<unsigned char>(s[position + i]);
    if (i == kMaxVarint32Bytes - 1 && byte > kMaxLastByte) return 0;
    result |= static_cast<uint32_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) {
      *value = result;
      return static_cast<size_t>(i) + 1;
    }
  }
  return 0;  // not reached: a fifth byte of at most 15 has no continuation bit
}

}  // namespace

bool DecodeUint32sFromString(const std::string& s, std::vector<uint32_t>* out) {
  if (out != nullptr) out->clear();
  size_t position = 0;
  while (position < s.size()) {
    uint32_t value = 0;
    const size_t length = DecodeVarint32(s, position, &value);
    if (length == 0) return false;
    if (out != nullptr) out->push_back(value);
    position += length;
  }
  return true;
}

bool DecodeUint32FromString(const std::string& s, int* position, uint32_t* value) {
  if (position == nullptr || value == nullptr || *position < 0 ||
      static_cast<size_t>(*position) >= s.size()) {
    return false;
  }
  uint32_t decoded = 0;
  const size_t length = DecodeVarint32(s, static_cast<size_t>(*position), &decoded);
  if (length == 0) return false;
  *value = decoded;
  *position += static_cast<int>(length);
  return true;
}

}  // namespace coding_utils
}  // namespace engine
}  // namespace i18n_input

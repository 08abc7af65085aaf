// Test input shared by the hash tests: a fixed byte pattern whose values the pinned hash vectors
// were computed over. Changing it invalidates every pinned vector.
#ifndef PLATFORM_HASH_TEST_INPUT_H_
#define PLATFORM_HASH_TEST_INPUT_H_

#include <cstddef>
#include <string>

namespace platform_testing {

// `length` bytes, byte i being (131 * i + 7) mod 256, so that most bytes are above 0x7f.
inline std::string HashTestInput(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 131 + 7) & 0xff);
  return bytes;
}

}  // namespace platform_testing

#endif  // PLATFORM_HASH_TEST_INPUT_H_

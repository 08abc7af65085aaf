// `NUVIOx_strings::ArenaString`: a string whose bytes live in an arena, one pointer wide.
//
//   UnsafeArena arena(4096);
//   NUVIOx_strings::ArenaString name;
//   name.assign("worker", &arena);
//   absl::string_view view = name.view();  // "worker", valid while the arena keeps the bytes
//
// The characters are preceded by their length: one byte when the length is below 128, otherwise
// four bytes (little-endian) holding the bitwise complement of the length, so that the byte just
// before the characters has its top bit set exactly in the long form. There is no terminating
// zero. The empty string is the null pointer and takes no arena memory.
//
// An ArenaString does not own its bytes: they go when the arena is reset or destroyed. Copies
// share the bytes. Equality and hashing compare contents.
#ifndef BASE_ARENA_STRING_H_
#define BASE_ARENA_STRING_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "absl/log/check.h"
#include "absl/strings/string_view.h"

namespace NUVIOx_strings {

class ArenaString {
 public:
  ArenaString() = default;

  // Stores a copy of `text` with its length prefix in `arena` (an arena pointer with
  // `GetMemory(size, alignment)`, such as `UnsafeArena*`). Texts of 2 GiB or more stop the process.
  template <typename ArenaPointer>
  void assign(absl::string_view text, ArenaPointer arena);

  // The characters; null for the empty string.
  const char* data() const { return chars_; }
  size_t size() const;
  bool empty() const { return chars_ == nullptr; }
  absl::string_view view() const { return absl::string_view(chars_, size()); }

  friend bool operator==(const ArenaString& a, const ArenaString& b) {
    return a.view() == b.view();
  }
  friend bool operator!=(const ArenaString& a, const ArenaString& b) { return !(a == b); }
  template <typename H>
  friend H AbslHashValue(H state, const ArenaString& s) {
    return H::combine(std::move(state), s.view());
  }

 private:
  static constexpr size_t kLongLengthBytes = 4;
  static constexpr unsigned char kLongFormBit = 0x80;

  const char* chars_ = nullptr;
};

template <typename ArenaPointer>
void ArenaString::assign(absl::string_view text, ArenaPointer arena) {
  if (text.empty()) {
    chars_ = nullptr;
    return;
  }
  const size_t length = text.size();
  CHECK(length < (size_t{1} << 31)) << "ArenaString of " << length << " bytes";
  const size_t prefix = length < kLongFormBit ? 1 : kLongLengthBytes;
  char* memory = arena->GetMemory(prefix + length, 1);
  if (prefix == 1) {
    memory[0] = static_cast<char>(length);
  } else {
    const uint32_t complement = ~static_cast<uint32_t>(length);
    for (size_t i = 0; i < kLongLengthBytes; ++i) {
      memory[i] = static_cast<char>((complement >> (8 * i)) & 0xff);
    }
  }
  std::memcpy(memory + prefix, text.data(), length);
  chars_ = memory + prefix;
}

inline size_t ArenaString::size() const {
  if (chars_ == nullptr) return 0;
  const auto last = static_cast<unsigned char>(chars_[-1]);
  if ((last & kLongFormBit) == 0) return last;
  const char* prefix = chars_ - kLongLengthBytes;
  uint32_t complement = 0;
  for (size_t i = 0; i < kLongLengthBytes; ++i) {
    complement |= uint32_t{static_cast<unsigned char>(prefix[i])} << (8 * i);
  }
  return ~complement;
}

}  // namespace NUVIOx_strings

#endif  // BASE_ARENA_STRING_H_

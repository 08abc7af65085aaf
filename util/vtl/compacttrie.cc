/*
 * Holds the out-of-line parts of the trie: the one-word key store used by each tail, and a reader
 * that takes an exact byte count from a byte source. SetKey, SetFreeLink, move assignment and the
 * destructor each call Release first, so a word owns at most one heap block.
 */
#include "util/vtl/compacttrie.h"

#include <cstring>
#include <optional>

#include "absl/base/config.h"
#include "skarnel/bytes/varint_reading.h"

namespace vtl {
namespace compacttrie_internal {
namespace {

#ifndef ABSL_IS_LITTLE_ENDIAN
#error "KeyOrIndex keeps inline keys after the low byte of the word in memory order"
#endif

constexpr size_t kMaxInlineKey = 7;
constexpr size_t kMaxVarint32Bytes = 5;

// Writes seven bits per byte, low bits first, with the high bit set on every byte but the last:
// 300 becomes 0xAC 0x02, and a uint32_t never needs more than five bytes.
size_t EncodeVarint32(uint32_t value, char* out) {
  size_t n = 0;
  while (value >= 0x80) {
    out[n++] = static_cast<char>(value | 0x80);
    value >>= 7;
  }
  out[n++] = static_cast<char>(value);
  return n;
}

// The key in a heap block: its length as a varint, then its bytes. The block was written by
// SetKey, so the varint is whole; the tail reader is still bounded by the longest varint, which
// lies inside any block whose length needs four or five bytes.
absl::string_view DecodeHeapKey(const char* block) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(block);
  uint32_t accumulated = bytes[0];
  if (bytes[0] < 0x80) return absl::string_view(block + 1, accumulated);
  // The continuation bit of byte 0 adds an extra 1 << 7, and subtracting 1 from byte 1 before the
  // shift cancels it; for 300 this gives 0xAC + (2 - 1) << 7 = 172 + 128.
  accumulated += (bytes[1] - 1u) << 7;
  if (bytes[1] < 0x80) return absl::string_view(block + 2, accumulated);
  accumulated += (bytes[2] - 1u) << 14;
  if (bytes[2] < 0x80) return absl::string_view(block + 3, accumulated);
  uint32_t length = 0;
  const std::optional<const char*> key = skarnel::varint_internal::ReadVarint32Slow(
      block + 3, block + kMaxVarint32Bytes, accumulated, length);
  CHECK(key.has_value());
  return absl::string_view(*key, length);
}

}  // namespace

KeyOrIndex& KeyOrIndex::operator=(KeyOrIndex&& other) noexcept {
  if (this != &other) {
    Release();
    word_ = other.word_;
    other.word_ = 0;
  }
  return *this;
}

void KeyOrIndex::Release() {
  // A heap word is told apart from an inline one only by its clear low bit, so the block address
  // must be even.
  if (is_heap()) delete[] reinterpret_cast<char*>(static_cast<uintptr_t>(word_));
  word_ = 0;
}

void KeyOrIndex::SetKey(absl::string_view key) {
  Release();
  if (key.empty()) return;
  if (key.size() <= kMaxInlineKey) {
    // The tag keeps the low bits at 01 with the length above them: 7 bytes give 29, which reads
    // back as 29 >> 2 = 7.
    uint64_t word = key.size() * 4 + 1;
    std::memcpy(reinterpret_cast<char*>(&word) + 1, key.data(), key.size());
    word_ = word;
    return;
  }
  char length[kMaxVarint32Bytes];
  const size_t length_bytes = EncodeVarint32(static_cast<uint32_t>(key.size()), length);
  char* block = new char[length_bytes + key.size()];
  std::memcpy(block, length, length_bytes);
  std::memcpy(block + length_bytes, key.data(), key.size());
  word_ = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block));
}

void KeyOrIndex::SetFreeLink(int32_t next) {
  Release();
  // For -1 this gives -4 + 3 = -1, an all-ones word whose low bits 11 mark a free link and which
  // next_free shifts back to -1.
  word_ = static_cast<uint64_t>(static_cast<int64_t>(next) * 4 + 3);
}

absl::string_view KeyOrIndex::key() const {
  // Checked first because the zero word is neither inline nor heap and would otherwise be decoded
  // as a block at address 0.
  if (word_ == 0) return absl::string_view();
  if (is_inline()) {
    return absl::string_view(reinterpret_cast<const char*>(&word_) + 1, (word_ & 0xff) >> 2);
  }
  return DecodeHeapKey(reinterpret_cast<const char*>(static_cast<uintptr_t>(word_)));
}

bool ReadBytes(NUVIOx_strings::ByteSource* source, void* buffer, size_t n) {
  char* out = static_cast<char*>(buffer);
  while (n > 0) {
    const absl::string_view piece = source->Peek();
    if (piece.empty()) return false;
    const size_t take = std::min(n, piece.size());
    std::memcpy(out, piece.data(), take);
    source->Skip(take);
    out += take;
    n -= take;
  }
  return true;
}

}  // namespace compacttrie_internal
}  // namespace vtl

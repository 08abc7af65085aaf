// Bit arrays of the merged dictionary format: a u32 holding the number of valid bits, followed by
// u32 words holding the bits, least significant bit first. Bit i lives in word 1 + i / 32 at
// position i mod 32; a field of up to 32 bits may straddle two words, its low part in the earlier
// word.
//
// `GetField` and `GetFieldIncr` read such an array in place (the data areas of phrase, n-gram,
// translate and update segments); `BitString` builds one in memory with the same layout.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_BIT_STRING_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_BIT_STRING_H_

#include <cstdint>
#include <cstdio>
#include <vector>

// The `width`-bit field at bit `pos` of the bit array `words` (element 0 is the bit count).
// Returns 0 when `width` is 0 or above 32, or when the field reaches past the bit count, so a
// reader never touches a word beyond the array's stored count. With `width` 32 the whole word is
// returned unmasked.
uint32_t GetField(const uint32_t* words, uint32_t pos, uint32_t width);

// Reads the same field as GetField and advances `*pos` by `width` in every case.
uint32_t GetFieldIncr(const uint32_t* words, uint32_t* pos, uint32_t width);

// A growable bit array; element 0 of `words()` is the bit count. A plain value, not thread-safe.
class BitString {
 public:
  BitString() : words_(1, 0) {}

  // Appends the low `bits` bits of `value` (0 to 32; 0 appends nothing). The caller passes a
  // value that fits in `bits`.
  void append(uint32_t value, uint32_t bits);
  // Appends the bits of `other` from bit `start` to its end; nothing when `start` is past it.
  void append(const BitString& other, uint32_t start);
  // Appends all of `other`.
  void append(const BitString& other) { append(other, 0); }

  uint32_t GetField(uint32_t pos, uint32_t width) const {
    return ::GetField(words_.data(), pos, width);
  }
  uint32_t GetFieldIncr(uint32_t* pos, uint32_t width) const {
    return ::GetFieldIncr(words_.data(), pos, width);
  }

  // Overwrites an existing field, keeping every bit outside it. Nothing happens when `width` is 0
  // or the field ends beyond the bit count. The caller passes a value that fits in `width`.
  void SetField(uint32_t value, uint32_t pos, uint32_t width);

  // Prints "[count] ", then every word after the count as "%08X ", then a newline.
  void DumpBitString(FILE* file) const;

  uint32_t bit_count() const { return words_[0]; }
  // The array as stored in a file: the bit count, then the words holding the bits.
  const std::vector<uint32_t>& words() const { return words_; }

 private:
  std::vector<uint32_t> words_;
};

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_BIT_STRING_H_

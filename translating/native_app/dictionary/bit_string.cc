/*
 * Reads and writes fixed-width fields in a bit array whose first word is the bit count and whose
 * later words hold the bits, least significant first. The free GetField reads a field in place: it
 * shifts the field's first word down and, when the field crosses a word boundary, ors in the next
 * word shifted up. BitString::append keeps its vector at 1 + ceil(count / 32) words, and SetField
 * rewrites an existing field through the same two-word window.
 */
#include "translating/native_app/dictionary/bit_string.h"

#include <cinttypes>

namespace {

uint32_t LowBits(uint32_t value, uint32_t width) {
  return width >= 32 ? value : value & ((uint32_t{1} << width) - 1);
}

}  // namespace

uint32_t GetField(const uint32_t* words, uint32_t pos, uint32_t width) {
  if (width == 0 || width > 32) return 0;
  // The sum is widened to 64 bits so that a pos near the top of the range cannot wrap around and
  // pass the check; for example, pos 0xFFFFFFF0 with width 31 is rejected.
  if (uint64_t{pos} + width > words[0]) return 0;
  const uint32_t index = 1 + pos / 32;
  const uint32_t shift = pos % 32;
  uint32_t value = words[index] >> shift;
  // This is reached only when shift is above 0, so 32 - shift stays below 32. For example, pos 28
  // with width 8 takes 4 bits from word 1 and 4 bits from word 2.
  if (shift + width > 32) value |= words[index + 1] << (32 - shift);
  return LowBits(value, width);
}

uint32_t GetFieldIncr(const uint32_t* words, uint32_t* pos, uint32_t width) {
  const uint32_t value = GetField(words, *pos, width);
  *pos += width;
  return value;
}

void BitString::append(uint32_t value, uint32_t bits) {
  if (bits == 0) return;
  const uint32_t count = words_[0];
  const uint32_t shift = count % 32;
  // A count that is a multiple of 32, including 0, means the last word is full or absent, so a
  // fresh word is started.
  if (shift == 0) words_.push_back(0);
  words_.back() |= value << shift;
  // The bits that were shifted out above bit 31 start the next word.
  if (shift + bits > 32) words_.push_back(value >> (32 - shift));
  words_[0] = count + bits;
}

void BitString::append(const BitString& other, uint32_t start) {
  const uint32_t end = other.bit_count();
  uint32_t pos = start;
  while (pos < end) {
    const uint32_t width = end - pos < 32 ? end - pos : 32;
    append(other.GetField(pos, width), width);
    pos += width;
  }
}

void BitString::SetField(uint32_t value, uint32_t pos, uint32_t width) {
  if (width == 0 || width > 32 || uint64_t{pos} + width > words_[0]) return;
  const uint32_t index = 1 + pos / 32;
  const uint32_t shift = pos % 32;
  const uint64_t mask = LowBits(0xFFFFFFFFu, width);
  // The field spans at most two words; work on them as one 64-bit value.
  const bool spans_two = shift + width > 32;
  uint64_t pair = words_[index];
  if (spans_two) pair |= uint64_t{words_[index + 1]} << 32;
  pair = (pair & ~(mask << shift)) | ((uint64_t{value} & mask) << shift);
  words_[index] = static_cast<uint32_t>(pair);
  if (spans_two) words_[index + 1] = static_cast<uint32_t>(pair >> 32);
}

void BitString::DumpBitString(FILE* file) const {
  std::fprintf(file, "[%d] ", static_cast<int>(words_[0]));
  for (size_t i = 1; i < words_.size(); ++i) std::fprintf(file, "%08X ", words_[i]);
  std::fprintf(file, "\n");
}

// `util::bitmap::internal::BasicBitmap`: a growable vector of bits over machine words.
//
//   util::bitmap::Bitmap32 strides(5);   // 5 clear bits
//   strides.Set(4, true);
//   strides.ToString();                  // "00001": bit 0 first
//   size_t index;
//   strides.FindNextSetBitBeforeLimit(0, 5, &index);  // true, index 4
//
// Bits are numbered from 0; bit i lives in word i / W at position i % W (W = bits per word). Bits
// beyond `size()` in the last word are kept clear, so whole-word operations (counting, finding,
// intersecting) never see stale bits. Index arguments beyond `size()` are programming errors
// (fatal). Not thread-safe: one owner at a time.
#ifndef UTIL_BITMAP_BITMAP_H_
#define UTIL_BITMAP_BITMAP_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "absl/log/check.h"

namespace util {
namespace bitmap {
namespace internal {

template <typename Word>
class BasicBitmap {
  static_assert(std::is_unsigned<Word>::value, "words must be unsigned");

 public:
  static constexpr size_t kWordBits = std::numeric_limits<Word>::digits;

  BasicBitmap() = default;
  // `size` bits, all set to `fill`.
  explicit BasicBitmap(size_t size, bool fill = false) { Resize(size, fill); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Grows or shrinks to `size` bits; bits added are set to `fill`, bits kept are unchanged.
  void Resize(size_t size, bool fill = false) {
    const size_t old_size = size_;
    words_.resize(WordCount(size), 0);
    size_ = size;
    if (size > old_size) SetRange(old_size, size, fill);
    ClearUnusedBits();
  }

  bool Get(size_t index) const {
    CHECK_LT(index, size_);
    return (words_[index / kWordBits] >> (index % kWordBits)) & 1;
  }
  void Set(size_t index, bool value) {
    CHECK_LT(index, size_);
    const Word mask = Word{1} << (index % kWordBits);
    if (value) {
      words_[index / kWordBits] |= mask;
    } else {
      words_[index / kWordBits] &= ~mask;
    }
  }
  void SetBit(size_t index) { Set(index, true); }
  void ClearBit(size_t index) { Set(index, false); }

  // Sets bits [begin, end) to `value`.
  void SetRange(size_t begin, size_t end, bool value) {
    CHECK_LE(begin, end);
    CHECK_LE(end, size_);
    while (begin < end) {
      const size_t word = begin / kWordBits;
      const size_t offset = begin % kWordBits;
      const size_t count = std::min(kWordBits - offset, end - begin);
      const Word mask = LowBits(count) << offset;
      if (value) {
        words_[word] |= mask;
      } else {
        words_[word] &= ~mask;
      }
      begin += count;
    }
  }
  void SetRange(size_t begin, size_t end) { SetRange(begin, end, true); }
  void ClearRange(size_t begin, size_t end) { SetRange(begin, end, false); }
  void SetAll(bool value) { SetRange(0, size_, value); }
  void ClearAll() { SetAll(false); }

  // The first set bit in [start, limit), into `*index`; false when there is none.
  bool FindNextSetBitBeforeLimit(size_t start, size_t limit, size_t* index) const {
    return FindNext(start, limit, /*want_set=*/true, index);
  }
  // The first clear bit in [start, limit), into `*index`; false when there is none.
  bool FindNextClearBitBeforeLimit(size_t start, size_t limit, size_t* index) const {
    return FindNext(start, limit, /*want_set=*/false, index);
  }
  bool FindFirstSetBit(size_t* index) const { return FindNextSetBitBeforeLimit(0, size_, index); }
  bool FindFirstClearBit(size_t* index) const {
    return FindNextClearBitBeforeLimit(0, size_, index);
  }

  // The last set bit at or below `start` (which must be below `size()`), into `*index`; false
  // when there is none.
  bool FindPreviousSetBit(size_t start, size_t* index) const {
    CHECK_LT(start, size_);
    size_t word = start / kWordBits;
    Word bits = words_[word] & LowBits(start % kWordBits + 1);
    while (true) {
      if (bits != 0) {
        *index = word * kWordBits + HighestBit(bits);
        return true;
      }
      if (word == 0) return false;
      bits = words_[--word];
    }
  }

  // Number of set bits.
  size_t GetOnesCount() const {
    size_t count = 0;
    for (Word word : words_) count += PopCount(word);
    return count;
  }
  bool IsAllZeroes() const {
    return std::all_of(words_.begin(), words_.end(), [](Word w) { return w == 0; });
  }

  // Keeps only the bits also set in `other`; bits beyond `other.size()` are cleared.
  void Intersection(const BasicBitmap& other) {
    for (size_t i = 0; i < words_.size(); ++i) {
      words_[i] &= i < other.words_.size() ? other.words_[i] : Word{0};
    }
  }
  // Sets every bit set in `other` that lies within `size()`.
  void Union(const BasicBitmap& other) {
    const size_t words = std::min(words_.size(), other.words_.size());
    for (size_t i = 0; i < words; ++i) words_[i] |= other.words_[i];
    ClearUnusedBits();
  }

  // One '0' or '1' per bit, bit 0 first.
  std::string ToString() const {
    std::string text(size_, '0');
    for (size_t i = 0; i < size_; ++i) {
      if (Get(i)) text[i] = '1';
    }
    return text;
  }

  friend bool operator==(const BasicBitmap& a, const BasicBitmap& b) {
    return a.size_ == b.size_ && a.words_ == b.words_;
  }
  friend bool operator!=(const BasicBitmap& a, const BasicBitmap& b) { return !(a == b); }

 private:
  static size_t WordCount(size_t bits) { return (bits + kWordBits - 1) / kWordBits; }
  // The lowest `count` bits set (count in [0, kWordBits]).
  static Word LowBits(size_t count) {
    return count >= kWordBits ? ~Word{0} : static_cast<Word>((Word{1} << count) - 1);
  }
  static size_t LowestBit(Word word) {
    size_t bit = 0;
    while (((word >> bit) & 1) == 0) ++bit;
    return bit;
  }
  static size_t HighestBit(Word word) {
    size_t bit = kWordBits - 1;
    while (((word >> bit) & 1) == 0) --bit;
    return bit;
  }
  static size_t PopCount(Word word) {
    size_t count = 0;
    for (; word != 0; word &= word - 1) ++count;
    return count;
  }

  bool FindNext(size_t start, size_t limit, bool want_set, size_t* index) const {
    CHECK_LE(limit, size_);
    if (start >= limit) return false;
    size_t word = start / kWordBits;
    Word bits = (want_set ? words_[word] : ~words_[word]) & ~LowBits(start % kWordBits);
    while (true) {
      if (bits != 0) {
        const size_t found = word * kWordBits + LowestBit(bits);
        if (found >= limit) return false;
        *index = found;
        return true;
      }
      ++word;
      if (word * kWordBits >= limit) return false;
      bits = want_set ? words_[word] : ~words_[word];
    }
  }

  void ClearUnusedBits() {
    if (size_ % kWordBits != 0) words_.back() &= LowBits(size_ % kWordBits);
  }

  size_t size_ = 0;
  std::vector<Word> words_;
};

}  // namespace internal

// The bit vector of 32-bit words that the inference engine keeps its stride sets and page maps in.
using Bitmap32 = internal::BasicBitmap<uint32_t>;

}  // namespace bitmap
}  // namespace util

#endif  // UTIL_BITMAP_BITMAP_H_

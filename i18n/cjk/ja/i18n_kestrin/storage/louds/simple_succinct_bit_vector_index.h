// `SimpleSuccinctBitVectorIndex`: rank and select over a bit vector read in place from an image.
//
//   SimpleSuccinctBitVectorIndex index;  // 32-byte chunks
//   if (!index.Init(bits, byte_length, 0, 0)) return false;
//   int ones_before = index.Rank1(position);
//   int fifth_zero = index.Select0(5);  // -1 when there are fewer zeros
//
// Bit i is bit (i mod 8) of byte i / 8, least significant bit first; counting reads the bits as
// 32-bit little-endian words, so the bytes beyond the last whole word are not counted (they can
// still be read one by one with `Get`). The index keeps one count per chunk plus optional sampled
// chunk positions for selects; the bits themselves are not owned and must outlive the index.
//
// The bits may come from a file: every query stays inside them. A position outside the bits reads
// as 0, ranks are clamped to the counted bits and a select beyond the last such bit gives -1.
//
// Thread-safety: after `Init`, any number of threads may query at once.
#ifndef I18N_CJK_JA_I18N_KESTRIN_STORAGE_LOUDS_SIMPLE_SUCCINCT_BIT_VECTOR_INDEX_H_
#define I18N_CJK_JA_I18N_KESTRIN_STORAGE_LOUDS_SIMPLE_SUCCINCT_BIT_VECTOR_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace i18n_kestrin {
namespace storage {
namespace louds {

class SimpleSuccinctBitVectorIndex {
 public:
  // `chunk_size` is the number of bytes per counted chunk, a positive multiple of 4.
  explicit SimpleSuccinctBitVectorIndex(int chunk_size = 32);

  // Indexes `length` bytes of bits at `data`, with `lb0_cache_size` and `lb1_cache_size` sampled
  // chunk positions for `Select0` and `Select1`. Fails (one ERROR line, nothing indexed) when the
  // loose bytes after the last whole word would start a chunk of their own, or on a negative size.
  bool Init(const uint8_t* data, int length, int lb0_cache_size, int lb1_cache_size);
  // Forgets the bits and the index.
  void Reset();

  // Bit `n`; false outside the bits.
  bool Get(int n) const;
  // The number of one bits at positions 0 .. n - 1, `n` clamped to the counted bits.
  int Rank1(int n) const;
  // The position of the n-th zero (one) bit, n >= 1; -1 when there is no such bit.
  int Select0(int n) const;
  int Select1(int n) const;

  // Counted bits (whole 32-bit words) and how many of them are ones and zeros.
  int num_bits() const { return num_words_ * 32; }
  int num_ones() const { return index_.empty() ? 0 : static_cast<int>(index_.back()); }
  int num_zeros() const { return num_bits() - num_ones(); }

 private:
  uint32_t Word(int w) const;
  // The count of zeros (`zeros` true) or ones in the chunks before chunk `k`.
  int64_t CountBefore(int k, bool zeros) const;
  std::vector<int> BuildSamples(int cache_size, bool zeros, int* ratio) const;
  int Select(int n, bool zeros) const;

  const int chunk_size_;
  const uint8_t* data_ = nullptr;
  int length_ = 0;
  int num_words_ = 0;
  // Entry k: ones in the chunks before chunk k; the last entry holds the total.
  std::vector<uint32_t> index_;
  int ratio0_ = 1;
  int ratio1_ = 1;
  std::vector<int> samples0_;
  std::vector<int> samples1_;
};

}  // namespace louds
}  // namespace storage
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_STORAGE_LOUDS_SIMPLE_SUCCINCT_BIT_VECTOR_INDEX_H_

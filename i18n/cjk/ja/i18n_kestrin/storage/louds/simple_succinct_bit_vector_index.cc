/*
 * Builds rank and select over a borrowed little-endian bit array. Init stores one running count of
 * ones per chunk, and it also stores sampled chunk positions that narrow each select's search.
 * Rank1 starts from a chunk count and adds whole words plus a masked partial word. Select
 * binary-searches the chunk counts between two samples, then scans words and bits. A failed Init
 * calls Reset, which leaves an empty index whose ranks are 0 and whose selects are -1.
 */
#include "i18n/cjk/ja/i18n_kestrin/storage/louds/simple_succinct_bit_vector_index.h"

#include <algorithm>
#include <limits>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/numeric/bits.h"

namespace i18n_kestrin {
namespace storage {
namespace louds {

SimpleSuccinctBitVectorIndex::SimpleSuccinctBitVectorIndex(int chunk_size)
    : chunk_size_(chunk_size) {
  // Chunks must hold whole 32-bit words, because counting works word by word.
  CHECK(chunk_size > 0 && chunk_size % 4 == 0) << "chunk size " << chunk_size;
}

bool SimpleSuccinctBitVectorIndex::Init(const uint8_t* data, int length, int lb0_cache_size,
                                        int lb1_cache_size) {
  Reset();
  // Bit positions are ints: at most INT_MAX / 8 bytes.
  if (length < 0 || length > std::numeric_limits<int>::max() / 8 ||
      (length > 0 && data == nullptr) || lb0_cache_size < 0 || lb1_cache_size < 0) {
    LOG(ERROR) << "invalid bit vector: length " << length;
    return false;
  }
  data_ = data;
  length_ = length;
  // Loose bytes after the last whole word are dropped: 38 bytes give 9 words.
  num_words_ = length / 4;
  const int words_per_chunk = chunk_size_ / 4;
  uint32_t count = 0;
  // index_ gets the count before each chunk, then the total. With 32-byte chunks, 38 bytes of ones
  // give {0, 256, 288}, while 33 bytes give {0, 256}, and the size check below refuses that
  // because ceil(33 / 32) + 1 is 3.
  for (int word = 0; word < num_words_;) {
    index_.push_back(count);
    for (int i = 0; i < words_per_chunk && word < num_words_; ++i, ++word) {
      count += absl::popcount(Word(word));
    }
  }
  index_.push_back(count);
  const size_t chunk_length = (static_cast<size_t>(length) + chunk_size_ - 1) / chunk_size_;
  if (chunk_length + 1 != index_.size()) {
    // Loose bytes after the last whole word would start a chunk that has no count.
    LOG(ERROR) << "chunk_length + 1 == index->size()";
    Reset();
    return false;
  }
  samples0_ = BuildSamples(lb0_cache_size, /*zeros=*/true, &ratio0_);
  samples1_ = BuildSamples(lb1_cache_size, /*zeros=*/false, &ratio1_);
  return true;
}

void SimpleSuccinctBitVectorIndex::Reset() {
  data_ = nullptr;
  length_ = 0;
  num_words_ = 0;
  index_.clear();
  samples0_.clear();
  samples1_.clear();
  ratio0_ = 1;
  ratio1_ = 1;
}

bool SimpleSuccinctBitVectorIndex::Get(int n) const {
  if (n < 0 || n / 8 >= length_) return false;
  return (data_[n / 8] >> (n % 8)) & 1;
}

int SimpleSuccinctBitVectorIndex::Rank1(int n) const {
  if (n <= 0 || index_.empty()) return 0;
  n = std::min(n, num_bits());
  // When n is the count of bits and lands on a chunk boundary, chunk is the last entry of index_,
  // which holds the total.
  const int chunk = n / (chunk_size_ * 8);
  int rank = static_cast<int>(index_[chunk]);
  for (int word = chunk * (chunk_size_ / 4); word < n / 32; ++word) {
    rank += absl::popcount(Word(word));
  }
  // The left shift keeps only the low n % 32 bits of the word: for n % 32 == 5 it shifts by 27, so
  // bits 0 to 4 are counted.
  if (n % 32 > 0) rank += absl::popcount(Word(n / 32) << (32 - n % 32));
  return rank;
}

int SimpleSuccinctBitVectorIndex::Select0(int n) const { return Select(n, /*zeros=*/true); }

int SimpleSuccinctBitVectorIndex::Select1(int n) const { return Select(n, /*zeros=*/false); }

uint32_t SimpleSuccinctBitVectorIndex::Word(int w) const {
  // Assembles the word byte by byte, so neither host byte order nor alignment matters.
  const uint8_t* p = data_ + 4 * static_cast<size_t>(w);
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

int64_t SimpleSuccinctBitVectorIndex::CountBefore(int k, bool zeros) const {
  if (!zeros) return index_[k];
  // Only the final entry can lie past the counted bits (a short last chunk).
  const int64_t bits_before = std::min<int64_t>(static_cast<int64_t>(k) * chunk_size_ * 8,
                                                num_bits());
  return bits_before - index_[k];
}

std::vector<int> SimpleSuccinctBitVectorIndex::BuildSamples(int cache_size, bool zeros,
                                                            int* ratio) const {
  const int total = zeros ? num_zeros() : num_ones();
  *ratio = std::max(1, cache_size > 0 ? total / cache_size : total);
  const int entries = static_cast<int>(index_.size());
  std::vector<int> samples = {0};
  for (int i = 1; i <= cache_size; ++i) {
    const int64_t target = static_cast<int64_t>(*ratio) * i;
    int low = 0;
    int high = entries;
    while (low < high) {
      const int middle = low + (high - low) / 2;
      if (CountBefore(middle, zeros) >= target) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    samples.push_back(low);
  }
  samples.push_back(entries);
  return samples;
}

int SimpleSuccinctBitVectorIndex::Select(int n, bool zeros) const {
  const int total = zeros ? num_zeros() : num_ones();
  if (n < 1 || n > total) return -1;
  const std::vector<int>& samples = zeros ? samples0_ : samples1_;
  const int ratio = zeros ? ratio0_ : ratio1_;
  // For n in [ratio * i, ratio * (i + 1)), the first entry counting at least n lies between
  // samples i and i + 1; larger n use the last pair.
  const size_t sample = std::min<size_t>(n / ratio, samples.size() - 2);
  // The first chunk entry not below n; the chunk before it holds the n-th bit.
  int low = samples[sample];
  int high = samples[sample + 1];
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (CountBefore(middle, zeros) >= n) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  // Entry low is the first with at least n bits before it, so the n-th bit lies in the chunk
  // before it.
  const int chunk = low - 1;
  if (chunk < 0) return -1;
  int64_t remaining = n - CountBefore(chunk, zeros);
  for (int word = chunk * (chunk_size_ / 4); word < num_words_; ++word) {
    // Negating turns the search for zeros into a search for ones.
    const uint32_t bits = zeros ? ~Word(word) : Word(word);
    const int count = absl::popcount(bits);
    if (count < remaining) {
      remaining -= count;
      continue;
    }
    for (int bit = 0; bit < 32; ++bit) {
      if (((bits >> bit) & 1) != 0 && --remaining == 0) return word * 32 + bit;
    }
  }
  return -1;
}

}  // namespace louds
}  // namespace storage
}  // namespace i18n_kestrin

/*
 * Reads a variable-length record array in place. Open checks the 16-byte header, indexes the bit
 * vector with a select-0 cache and keeps a pointer to the record bytes that follow it. Get turns a
 * record number into an offset and length from the unary bits. Open calls Close first, and again
 * when indexing fails, so after a failed Open every Get returns null.
 */
#include "i18n/cjk/ja/i18n_kestrin/storage/louds/bit_vector_based_array.h"

#include <cstdint>

#include "absl/log/log.h"

namespace i18n_kestrin {
namespace storage {
namespace louds {
namespace {

// Little-endian whatever the host byte order, with no alignment needed on p.
uint32_t ReadInt32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

constexpr size_t kHeaderSize = 16;
// Select-0 samples: every record lookup starts with a Select0.
constexpr int kLb0CacheSize = 1024;

}  // namespace

bool BitVectorBasedArray::Open(const uint8_t* image, size_t size) {
  Close();
  if (image == nullptr || size < kHeaderSize) {
    LOG(ERROR) << "record array image of " << size << " bytes has no header";
    return false;
  }
  if (ReadInt32(image + 12) != 0) {
    LOG(ERROR) << "ReadInt32(image + 12) == 0";
    return false;
  }
  const uint64_t bit_vector_size = ReadInt32(image);
  // size is at least kHeaderSize here, so the subtraction cannot wrap.
  if (bit_vector_size > size - kHeaderSize) {
    LOG(ERROR) << "record array bit vector runs past the image: " << bit_vector_size << " > "
               << size - kHeaderSize;
    return false;
  }
  // The index may still refuse a length that fits the image; Close then drops any partial state.
  if (!index_.Init(image + kHeaderSize, static_cast<int>(bit_vector_size), kLb0CacheSize, 0)) {
    Close();
    return false;
  }
  base_length_ = ReadInt32(image + 4);
  step_length_ = ReadInt32(image + 8);
  data_ = image + kHeaderSize + bit_vector_size;
  data_size_ = size - kHeaderSize - bit_vector_size;
  return true;
}

void BitVectorBasedArray::Close() {
  index_.Reset();
  base_length_ = 0;
  step_length_ = 0;
  data_ = nullptr;
  data_size_ = 0;
}

const uint8_t* BitVectorBasedArray::Get(int index, int* length) const {
  *length = 0;
  if (index < 0 || data_ == nullptr) return nullptr;
  // Select0(index + 1) is the 0 bit of record index. With bits 0 1 1 0 0 1, base 1 and step 1,
  // record 1's zero is at 3, with two ones before it and none after, so its offset is 1 + 2 = 3
  // and its length is 1.
  const int zero = index_.Select0(index + 1);
  if (zero < 0) return nullptr;
  const uint64_t ones_before = static_cast<uint64_t>(index_.Rank1(zero));
  uint64_t units = 0;
  while (index_.Get(zero + 1 + static_cast<int>(units))) ++units;
  // Each product is below 2^63 (factors below 2^31 and 2^32), so neither sum wraps.
  const uint64_t offset = static_cast<uint64_t>(index) * base_length_ + ones_before * step_length_;
  const uint64_t record_length = base_length_ + step_length_ * units;
  // offset is tested first so that data_size_ - offset cannot wrap; a record ending past the
  // image, or longer than an int, gives null with length 0.
  if (offset > data_size_ || record_length > data_size_ - offset || record_length > INT32_MAX) {
    return nullptr;
  }
  *length = static_cast<int>(record_length);
  return data_ + offset;
}

}  // namespace louds
}  // namespace storage
}  // namespace i18n_kestrin

/*
 * Gives key lookups over a caller-owned blob without copying it. CreateSortedArray checks the
 * minimum size. The constructor reads the seven-word header, places tables A and B, and asserts
 * that every size and range entry is consistent. GetValueByteAligned then maps a key's prefix to a
 * slice of table B through RangeEntry and binary-searches that slice, so the blob must stay alive
 * and unchanged while the table is used.
 */
#include "i18n/cjk/c2c/sorted_array_bt.h"

#include <cstring>

#include "absl/base/internal/endian.h"
#include "i18n/cjk/c2c/c2c_assert.h"

namespace c2c_021606_production {

using uint32 = uint32_t;

SortedArrayBT* SortedArrayBT::CreateSortedArray(const char* data, int data_size) {
  C2C_ASSERT_TEXT(data != nullptr && data_size > static_cast<int>(sizeof(uint32) * 7),
                  "data_size > (sizeof(uint32) * 7)");
  return new SortedArrayBT(data, data_size);
}

SortedArrayBT::SortedArrayBT(const char* data, int data_size) {
  const char* const orig_data = data;
  auto next_u32 = [&data]() {
    const uint32 v = absl::little_endian::Load32(data);
    data += sizeof(uint32);
    return v;
  };
  num_keys_ = next_u32();
  ceil_log2_num_keys_ = next_u32();
  ka_bits_ = next_u32();
  key_rest_bits_ = next_u32();
  value_bits_ = next_u32();
  const uint32 a_size = next_u32();
  const uint32 b_size = next_u32();
  // The sizes are checked against the blob before the tables are touched.
  const uint64_t tables = static_cast<uint64_t>(a_size) + b_size;
  // When the sizes disagree, the tables stay unset and data stays 28 bytes in, so the next
  // assertion stops the process. The 64-bit sum keeps two large sizes from wrapping into a match.
  if (tables == static_cast<uint64_t>(data_size) - sizeof(uint32) * 7) {
    table_a_ = reinterpret_cast<const unsigned char*>(data);
    table_b_ = table_a_ + a_size;
    data += a_size;
    data += b_size;
  }
  C2C_ASSERT((data - orig_data) == data_size);
  C2C_ASSERT(ceil_log2_num_keys_ >= 1 && ceil_log2_num_keys_ <= 32);
  C2C_ASSERT((1u << (ceil_log2_num_keys_ - 1)) < num_keys_);
  C2C_ASSERT(num_keys_ <= (1u << (ceil_log2_num_keys_)));
  C2C_ASSERT(ka_bits_ < 32);
  C2C_ASSERT(ceil_log2_num_keys_ < 32);

  ka_bytes_ = ka_bits_ / 8;
  key_rest_bytes_ = key_rest_bits_ / 8;
  value_bytes_ = value_bits_ / 8;
  b_bytes_ = key_rest_bytes_ + value_bytes_;
  index_mask_ = (1u << ceil_log2_num_keys_) - 1;

  const uint64_t range_index_a = uint64_t{1} << ka_bits_;
  // With ka_bits 8 and 3-bit entries, the 257 entries are 771 bits, which round up to 97 bytes;
  // the 4 padding bytes make 101.
  C2C_ASSERT(((range_index_a + 1) * ceil_log2_num_keys_ + 7) / 8 + 4 == a_size);
  C2C_ASSERT((static_cast<uint64_t>(num_keys_) * b_bytes_) == b_size);
  for (uint32 i = 0; i < range_index_a; ++i) {
    const uint32 index_to_table_b = RangeEntry(i);
    C2C_ASSERT(index_to_table_b <= num_keys_);
  }
  // The last entry closes the range of the highest prefix and must equal num_keys. A key count of
  // exactly 2^ceil_log2_num_keys_ cannot fit in the entry width, so it fails here.
  const uint32 index_to_table_b = RangeEntry(static_cast<uint32>(range_index_a));
  C2C_ASSERT(index_to_table_b == num_keys_);
}

uint32_t SortedArrayBT::RangeEntry(uint32_t i) const {
  const uint64_t bit = static_cast<uint64_t>(i) * ceil_log2_num_keys_;
  // The 4 padding bytes after table A make the second word readable for every entry.
  const unsigned char* word = table_a_ + (bit / 32) * 4;
  const uint64_t pair = absl::little_endian::Load32(word) |
                        (static_cast<uint64_t>(absl::little_endian::Load32(word + 4)) << 32);
  // Width 3 and i = 11 give bit 33, so the load starts at byte 4 and shifts right by 1.
  return static_cast<uint32_t>(pair >> (bit % 32)) & index_mask_;
}

bool SortedArrayBT::GetValueByteAligned(const unsigned char* key, unsigned char* value) const {
  uint32 prefix = 0;
  for (uint32 i = 0; i < ka_bytes_; ++i) prefix |= static_cast<uint32>(key[i]) << (8 * i);
  // Records with this prefix are the table B rows [lo, hi). A prefix that no key has gives an
  // empty range, and the lookup returns false without comparing.
  uint32 lo = RangeEntry(prefix);
  uint32 hi = RangeEntry(prefix + 1);
  const unsigned char* rest = key + ka_bytes_;
  while (lo < hi) {
    const uint32 mid = lo + (hi - lo) / 2;
    const unsigned char* record = table_b_ + static_cast<size_t>(mid) * b_bytes_;
    const int order = std::memcmp(rest, record, key_rest_bytes_);
    if (order == 0) {
      std::memcpy(value, record + key_rest_bytes_, value_bytes_);
      return true;
    }
    if (order < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return false;
}

}  // namespace c2c_021606_production

// A read-only view over one conversion table blob: fixed-width records sorted by key, with a
// range index over the key's first bytes that narrows each binary search.
//
// Blob layout (little-endian u32 header): num_keys, ceil_log2_num_keys, ka_bits, key-rest bits,
// value bits, a_size, b_size; then table A (2^ka_bits + 1 packed entries of ceil_log2_num_keys
// bits, the index of the first record of each key prefix, plus 4 padding bytes) and table B
// (num_keys records: the key bytes after the prefix, then the value bytes).
//
// The tables are compiled into the library, so a malformed blob is a build fault: creation
// checks the layout and stops the process with "FATAL ERROR: assertion error in ..." on any
// mismatch.
#ifndef I18N_CJK_C2C_SORTED_ARRAY_BT_H_
#define I18N_CJK_C2C_SORTED_ARRAY_BT_H_

#include <cstdint>

namespace c2c_021606_production {

class SortedArrayBT {
 public:
  // A view over `data_size` bytes at `data`, which must outlive it. Stops the process when the
  // blob's layout is inconsistent.
  static SortedArrayBT* CreateSortedArray(const char* data, int data_size);

  SortedArrayBT(const SortedArrayBT&) = delete;
  SortedArrayBT& operator=(const SortedArrayBT&) = delete;

  // Looks up the key (key-prefix bytes + key-rest bytes long); on a hit copies the value bytes to
  // `value` and returns true. Allocates nothing.
  bool GetValueByteAligned(const unsigned char* key, unsigned char* value) const;

  uint32_t num_keys() const { return num_keys_; }
  int key_bytes() const { return static_cast<int>(ka_bytes_ + key_rest_bytes_); }
  int value_bytes() const { return static_cast<int>(value_bytes_); }

 private:
  SortedArrayBT(const char* data, int data_size);

  // Entry `i` of table A.
  uint32_t RangeEntry(uint32_t i) const;

  uint32_t num_keys_ = 0;
  uint32_t ceil_log2_num_keys_ = 0;
  uint32_t ka_bits_ = 0;
  uint32_t key_rest_bits_ = 0;
  uint32_t value_bits_ = 0;
  const unsigned char* table_a_ = nullptr;
  const unsigned char* table_b_ = nullptr;
  uint32_t ka_bytes_ = 0;
  uint32_t key_rest_bytes_ = 0;
  uint32_t value_bytes_ = 0;
  uint32_t b_bytes_ = 0;
  uint32_t index_mask_ = 0;
};

}  // namespace c2c_021606_production

#endif  // I18N_CJK_C2C_SORTED_ARRAY_BT_H_

// `BitVectorBasedArray`: an array of variable-length byte records read in place from an image.
//
// Image (32-bit little-endian words): I, the byte length of the bit vector; `base_length`, the
// bytes every record has; `step_length`, the bytes added per extra unit; a reserved 0 word; the bit
// vector, holding for each record in order one 0 bit followed by one 1 bit per extra unit; then the
// records back to back. Record i starts at i * base_length + (ones before its 0 bit) * step_length.
//
//   BitVectorBasedArray array;
//   if (!array.Open(image, size)) return false;
//   int length;
//   const uint8_t* record = array.Get(i, &length);  // null when record i is not in the image
//
// Errors: `Open` logs one ERROR line and returns false for a header or bit vector that does not
// fit the image or a reserved word other than 0.
//
// Thread-safety: after `Open`, any number of threads may call `Get`. The image must outlive the
// array.
#ifndef I18N_CJK_JA_I18N_KESTRIN_STORAGE_LOUDS_BIT_VECTOR_BASED_ARRAY_H_
#define I18N_CJK_JA_I18N_KESTRIN_STORAGE_LOUDS_BIT_VECTOR_BASED_ARRAY_H_

#include <cstddef>
#include <cstdint>

#include "i18n/cjk/ja/i18n_kestrin/storage/louds/simple_succinct_bit_vector_index.h"

namespace i18n_kestrin {
namespace storage {
namespace louds {

class BitVectorBasedArray {
 public:
  BitVectorBasedArray() = default;

  bool Open(const uint8_t* image, size_t size);
  void Close();

  // Record `index` and its byte length in `*length`; null with length 0 when the index is out of
  // range or the record does not lie inside the image.
  const uint8_t* Get(int index, int* length) const;

 private:
  SimpleSuccinctBitVectorIndex index_;
  uint64_t base_length_ = 0;
  uint64_t step_length_ = 0;
  const uint8_t* data_ = nullptr;
  size_t data_size_ = 0;
};

}  // namespace louds
}  // namespace storage
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_STORAGE_LOUDS_BIT_VECTOR_BASED_ARRAY_H_

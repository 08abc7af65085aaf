// The conversion engine "C2CConverter021606": character by character over the four tables
// compiled into the library, a two-character table winning over the one-character table.
#ifndef I18N_CJK_C2C_C2C_CONVERTER_021606_H_
#define I18N_CJK_C2C_C2C_CONVERTER_021606_H_

#include <memory>

#include "i18n/cjk/c2c/c2c_converter_interface.h"
#include "i18n/cjk/c2c/sorted_array_bt.h"

namespace c2c_021606_production {

class C2CConverter021606 : public C2CConverterInterface {
 public:
  // Builds the views of the built-in tables; `arg` is ignored. Stops the process when a table is
  // missing, unknown or malformed.
  explicit C2CConverter021606(const char* arg = nullptr);
  ~C2CConverter021606() override;

  using C2CConverterInterface::Convert;
  // Converts in place of equal length: 3-byte characters are looked up (a pair of them first in
  // the two-character table), every other byte is copied. Fails only when `*dst_len` < `src_len`.
  bool Convert(const char* src, int src_len, char* dst, int* dst_len,
               C2CDirection direction) const override;

 private:
  std::unique_ptr<SortedArrayBT> sc2tc_unigram_;
  std::unique_ptr<SortedArrayBT> sc2tc_bigram_;
  std::unique_ptr<SortedArrayBT> tc2sc_unigram_;
  std::unique_ptr<SortedArrayBT> tc2sc_bigram_;
};

}  // namespace c2c_021606_production

#endif  // I18N_CJK_C2C_C2C_CONVERTER_021606_H_

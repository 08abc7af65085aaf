// Part-of-speech rules of a tokenizer data set: rule k names one part-of-speech id (the rule-id
// table) and one list of inclusive id ranges (the range-list table). A list in memory ends with a
// range whose bound is 0xFFFF, so no stored bound can be 0xFFFF.
#ifndef I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_POS_MATCHER_H_
#define I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_POS_MATCHER_H_

#include <cstdint>

namespace i18n_kestrin {
namespace tokenizer {

class POSMatcher {
 public:
  // Part-of-speech ids `lower` to `upper`, both included.
  struct Range {
    uint16_t lower;
    uint16_t upper;
  };

  // The bound that ends the rule-id table and every range list.
  static constexpr uint16_t kEndMark = 0xFFFF;
};

}  // namespace tokenizer
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_POS_MATCHER_H_

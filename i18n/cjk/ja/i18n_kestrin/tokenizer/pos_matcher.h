// `POSMatcher`: the rule-id table and the range-list table of a tokenizer data set, read in place.
// Rule k names one part-of-speech id (`GetId(k)`) and one list of id ranges (`IsInRange(k, id)`).
//
// Thread-safety: read-only; the tables must outlive the matcher.
#ifndef I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_POS_MATCHER_H_
#define I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_POS_MATCHER_H_

#include <cstddef>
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

  POSMatcher() = default;
  // `rule_ids` is ended by `kEndMark`; `range_lists` by a null pointer, each list by a range whose
  // bound is `kEndMark`.
  POSMatcher(const uint16_t* rule_ids, const Range* const* range_lists)
      : rule_ids_(rule_ids), range_lists_(range_lists) {}

  // The number of entries before the end marks (0 for a null table).
  size_t rule_id_count() const {
    size_t n = 0;
    if (rule_ids_ != nullptr) {
      while (rule_ids_[n] != kEndMark) ++n;
    }
    return n;
  }
  size_t range_list_count() const {
    size_t n = 0;
    if (range_lists_ != nullptr) {
      while (range_lists_[n] != nullptr) ++n;
    }
    return n;
  }

  // The id of `rule`; `rule` must be below `rule_id_count()`.
  uint16_t GetId(size_t rule) const { return rule_ids_[rule]; }

  // Whether some range of list `rule` holds `id`; `rule` must be below `range_list_count()`.
  bool IsInRange(size_t rule, uint16_t id) const {
    for (const Range* range = range_lists_[rule];
         range->lower != kEndMark && range->upper != kEndMark; ++range) {
      if (range->lower <= id && id <= range->upper) return true;
    }
    return false;
  }

 private:
  const uint16_t* rule_ids_ = nullptr;
  const Range* const* range_lists_ = nullptr;
};

}  // namespace tokenizer
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_POS_MATCHER_H_

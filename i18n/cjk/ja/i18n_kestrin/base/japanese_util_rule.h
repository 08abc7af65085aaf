// The compiled rule tables behind the kana and width conversions of `Util`.
//
// Each conversion is a double array (`<name>_da`) over the UTF-8 bytes of the rule keys and a rule
// table (`<name>_table`). Starting at unit 0, a node with base b has its child for input byte x at
// unit b + x + 1 when that unit's check equals b; the node ends a rule key when unit b has check b
// and a negative base, and then ~base is the offset of the rule in the rule table. A rule is its
// output string, a NUL, and one byte: how many of the matched input bytes to leave unconsumed.
// Every base is at least 1 and unused units have check 0, so an unused unit never matches.
//
// The tables are written by tools/kestrin_util_rules and must not be edited by hand.
#ifndef I18N_CJK_JA_I18N_KESTRIN_BASE_JAPANESE_UTIL_RULE_H_
#define I18N_CJK_JA_I18N_KESTRIN_BASE_JAPANESE_UTIL_RULE_H_

#include <cstdint>

namespace i18n_kestrin {
namespace japanese_util_rule {

struct DoubleArray {
  int32_t base;
  uint32_t check;
};

#include "i18n/cjk/ja/i18n_kestrin/base/japanese_util_rule_tables.inc"

}  // namespace japanese_util_rule
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_BASE_JAPANESE_UTIL_RULE_H_

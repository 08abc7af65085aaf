/*
 * Helpers over `DictSpec`. The CJK test compares the source code exactly against a fixed list, the
 * package id joins two codes in an order that does not depend on argument order, and equivalence
 * compares six fields.
 */
#include "translating/offline/service/dict_spec_util.h"

#include "absl/strings/str_cat.h"

namespace translating {
namespace offline {
namespace service {

// Comparison is exact and case-sensitive, so "zh-TW" or "ZH" give false.
bool IsFromCJK(const DictSpec& spec) {
  const std::string& source = spec.source_language();
  return source == "ja" || source == "ko" || source == "zh" || source == "zh-Hans" ||
         source == "zh-Hant";
}

std::string GetPackageId(absl::string_view a, absl::string_view b) {
  // Byte-wise comparison puts the smaller code first; equal codes take the second return, so
  // ("en", "en") gives "en_en".
  if (b < a) return absl::StrCat(b, "_", a);
  return absl::StrCat(a, "_", b);
}

std::string GetPackageId(const DictSpec& spec) {
  return GetPackageId(spec.source_language(), spec.target_language());
}

bool DictSpecEquivalent(const DictSpec& a, const DictSpec& b) {
  // `variant()` yields the default "25" when the field is absent, so an absent and an explicit
  // "25" compare equal. Every other field, such as rule files, is left out on purpose.
  return a.source_language() == b.source_language() &&
         a.target_language() == b.target_language() && a.variant() == b.variant() &&
         a.dictionary_dir() == b.dictionary_dir() && a.reserved_5() == b.reserved_5() &&
         a.reserved_6() == b.reserved_6();
}

}  // namespace service
}  // namespace offline
}  // namespace translating

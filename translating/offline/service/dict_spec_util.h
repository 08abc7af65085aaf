// Small helpers over `DictSpec`: whether a spec translates from a CJK language, the package id of
// a language pair and whether two specs name the same dictionary.
#ifndef TRANSLATING_OFFLINE_SERVICE_DICT_SPEC_UTIL_H_
#define TRANSLATING_OFFLINE_SERVICE_DICT_SPEC_UTIL_H_

#include <string>

#include "absl/strings/string_view.h"
#include "translating/offline/service/offline_service.pb.h"

namespace translating {
namespace offline {
namespace service {

// True exactly when the source language is, byte for byte, one of "ja", "ko", "zh", "zh-Hans"
// and "zh-Hant". The target language is not looked at.
bool IsFromCJK(const DictSpec& spec);

// The two codes in ascending byte order joined by "_": ("en", "de") and ("de", "en") both give
// "de_en".
std::string GetPackageId(absl::string_view a, absl::string_view b);

// GetPackageId(spec.source_language(), spec.target_language()).
std::string GetPackageId(const DictSpec& spec);

// True when the two specs name the same dictionary: equal source and target languages, variant
// (an absent variant reads as its default "25"), dictionary directory and the two reserved
// strings. Rule files, checksums and package locations do not take part, so a reload with new
// rule files keeps an already loaded dictionary.
bool DictSpecEquivalent(const DictSpec& a, const DictSpec& b);

}  // namespace service
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_SERVICE_DICT_SPEC_UTIL_H_

/*
 * Converts pointers to and from lowercase hexadecimal text without a prefix, the form used by
 * address text.
 */
#include "nlp/lumo/components/common/mobile/pointer_encoding.h"

#include <cstdint>

#include "absl/log/log.h"
#include "absl/strings/str_format.h"
#include "strings/absl_numbers_internal.h"

namespace nlp_lumo {
namespace mobile {

std::string SimplePtoa(const void* pointer) {
  return absl::StrFormat("%x", static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)));
}

bool SimpleAtop(absl::string_view text, void** pointer) {
  // A null output pointer is refused without logging, and on a parse failure *pointer is left
  // unchanged.
  if (pointer == nullptr) return false;
  uint64_t value = 0;
  if (!strings::SafeStrtou64Base(text, &value, 16)) {
    LOG(ERROR) << "Unable to parse " << text << " as a radix 16 uint64";
    return false;
  }
  *pointer = reinterpret_cast<void*>(static_cast<uintptr_t>(value));
  return true;
}

}  // namespace mobile
}  // namespace nlp_lumo

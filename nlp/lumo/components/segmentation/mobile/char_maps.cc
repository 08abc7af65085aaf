/*
 * Builds a TokenListMap's key-to-id table by scanning a zero-separated token list in order,
 * counting ids from 0.
 */
#include "nlp/lumo/components/segmentation/mobile/char_maps.h"

#include <cstring>

#include "nlp/lumo/components/common/mobile/lite_logging.h"

namespace nlp_lumo {
namespace mobile {

TokenListMap::TokenListMap(const char* list, size_t size) {
  const char* p = list;
  const char* const end = list + size;
  int32_t id = 0;
  // The scan stops at an empty entry (a zero byte where an entry would start) or at end. An entry
  // without its zero byte runs up to end.
  while (p < end && *p != '\0') {
    const void* zero = std::memchr(p, '\0', end - p);
    const char* entry_end = zero != nullptr ? static_cast<const char*>(zero) : end;
    const absl::string_view key(p, entry_end - p);
    const bool inserted = ids_.emplace(key, id++).second;
    LUMO_LITE_CHECK(inserted) << "duplicate key: " << key;
    p = entry_end + 1;
  }
}

}  // namespace mobile
}  // namespace nlp_lumo

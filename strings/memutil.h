// Memory-range analogues of the C string functions: they take a pointer and a length, never stop
// at a NUL byte inside the range, and never read outside it. Byte sets (`accept`, `reject`) are
// NUL-terminated C strings. Case-insensitive forms fold only the 26 ASCII letters.
#ifndef STRINGS_MEMUTIL_H_
#define STRINGS_MEMUTIL_H_

#include <cstddef>

#include "absl/strings/ascii.h"

namespace NUVIOx_strings {

// Compares `n` bytes ignoring ASCII case (other bytes compare as unsigned values). Returns 0 when
// equal; otherwise a value whose sign says which range is greater at the first difference. Rely
// on the sign only: the magnitude varies from run to run.
int memcasecmp(const char* a, const char* b, size_t n);

// A malloc-ed copy of the `n` bytes at `p`, or null when allocation fails. Free it with free().
char* memdup(const char* p, size_t n);

// The last byte in the range equal to `c` (as unsigned char), or null.
const char* memrchr(const char* p, int c, size_t n);

// Length of the leading run of bytes that occur in `accept`.
size_t memspn(const char* p, size_t n, const char* accept);

// Length of the leading run of bytes that do not occur in `reject`.
size_t memcspn(const char* p, size_t n, const char* reject);

// The first byte in the range that occurs in `accept`, or null.
const char* mempbrk(const char* p, size_t n, const char* accept);

// The first occurrence of the needle in the haystack, or null. An empty needle matches at `hay`
// (even in an empty haystack).
const char* memmatch(const char* hay, size_t hay_len, const char* needle, size_t needle_len);

// The same search by a plain byte loop; `case_sensitive` false folds ASCII case. An empty needle
// matches at `hay`; otherwise an empty haystack gives null.
template <bool case_sensitive>
const char* int_memmatch(const char* hay, size_t hay_len, const char* needle,
                         size_t needle_len) {
  if (needle_len == 0) return hay;
  const char* const hay_end = hay + hay_len;
  const char* const needle_start = needle;
  const char* const needle_end = needle + needle_len;
  for (; hay < hay_end; ++hay) {
    const unsigned char h = static_cast<unsigned char>(*hay);
    const unsigned char w = static_cast<unsigned char>(*needle);
    const bool match =
        case_sensitive ? h == w : absl::ascii_tolower(h) == absl::ascii_tolower(w);
    if (match) {
      if (++needle == needle_end) return hay + 1 - needle_len;
    } else if (needle != needle_start) {
      // Restart one byte past the start of the failed candidate.
      hay -= needle - needle_start;
      needle = needle_start;
    }
  }
  return nullptr;
}

}  // namespace NUVIOx_strings

#endif  // STRINGS_MEMUTIL_H_

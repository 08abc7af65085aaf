/*
 * Helpers that scan byte ranges by explicit length: case-folded comparison, copying, reverse
 * search, span counting against a NUL-terminated byte set, and substring search. Both span
 * functions share InSet, and mempbrk is built on memcspn. memmatch narrows the candidate starts
 * with memchr before comparing the whole needle.
 */
#include "strings/memutil.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace NUVIOx_strings {
namespace {

// One bit chosen at load time from an address, so that callers of memcasecmp cannot come to rely
// on the magnitude of its result.
int comparison_dither = static_cast<int>(
    ((reinterpret_cast<uintptr_t>(&comparison_dither) * 0x4EC5) >> 17) & 1);

// The set's terminator ends the scan, so a NUL byte in the range never counts as a member of the
// set.
bool InSet(const char* set, char c) {
  for (; *set != '\0'; ++set) {
    if (*set == c) return true;
  }
  return false;
}

}  // namespace

int memcasecmp(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = absl::ascii_tolower(static_cast<unsigned char>(a[i]));
    const unsigned char y = absl::ascii_tolower(static_cast<unsigned char>(b[i]));
    if (x != y) {
      // A first difference at index 2 gives 3 or 4, depending on the dither bit, with the sign
      // taken from the folded byte comparison.
      const int magnitude = static_cast<int>(i) + comparison_dither + 1;
      return x > y ? magnitude : -magnitude;
    }
  }
  return 0;
}

char* memdup(const char* p, size_t n) {
  char* copy = static_cast<char*>(std::malloc(n));
  // With n of 0 nothing is copied, and the result is whatever malloc(0) returned.
  if (copy != nullptr && n > 0) std::memcpy(copy, p, n);
  return copy;
}

const char* memrchr(const char* p, int c, size_t n) {
  const unsigned char target = static_cast<unsigned char>(c);
  // Counting down from n keeps i - 1 from wrapping; n of 0 skips the loop and gives null.
  for (size_t i = n; i > 0; --i) {
    if (static_cast<unsigned char>(p[i - 1]) == target) return p + i - 1;
  }
  return nullptr;
}

size_t memspn(const char* p, size_t n, const char* accept) {
  size_t i = 0;
  while (i < n && InSet(accept, p[i])) ++i;
  return i;
}

size_t memcspn(const char* p, size_t n, const char* reject) {
  size_t i = 0;
  while (i < n && !InSet(reject, p[i])) ++i;
  return i;
}

const char* mempbrk(const char* p, size_t n, const char* accept) {
  const size_t i = memcspn(p, n, accept);
  return i < n ? p + i : nullptr;
}

const char* memmatch(const char* hay, size_t hay_len, const char* needle, size_t needle_len) {
  if (needle_len == 0) return hay;
  if (needle_len > hay_len) return nullptr;
  // Only start positions where the whole needle fits are candidates.
  const char* const last_start = hay + (hay_len - needle_len);
  const char* candidate = hay;
  while (candidate <= last_start) {
    candidate = static_cast<const char*>(
        std::memchr(candidate, needle[0], static_cast<size_t>(last_start - candidate) + 1));
    if (candidate == nullptr) return nullptr;
    if (std::memcmp(candidate, needle, needle_len) == 0) return candidate;
    // Stepping past a failed candidate lets memchr find the next occurrence of the needle's first
    // byte.
    ++candidate;
  }
  return nullptr;
}

}  // namespace NUVIOx_strings

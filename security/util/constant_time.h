// Comparison of secrets (MAC tags, tokens) in time that does not depend on where they differ.
#ifndef SECURITY_UTIL_CONSTANT_TIME_H_
#define SECURITY_UTIL_CONSTANT_TIME_H_

#include <cstddef>

namespace security {

class ConstantTime {
 public:
  // Whether the two arrays are equal. False at once when the lengths differ; otherwise every byte
  // pair is compared, so the time depends on the length only. Two empty arrays are equal.
  static bool AreEqualArrays(const void* a, size_t a_len, const void* b, size_t b_len);
};

}  // namespace security

#endif  // SECURITY_UTIL_CONSTANT_TIME_H_

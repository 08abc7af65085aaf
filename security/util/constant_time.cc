#include "security/util/constant_time.h"

#include <openssl/mem.h>

namespace security {

bool ConstantTime::AreEqualArrays(const void* a, size_t a_len, const void* b, size_t b_len) {
  if (a_len != b_len) return false;
  // ORs the XOR of every byte pair, with no early exit.
  return CRYPTO_memcmp(a, b, a_len) == 0;
}

}  // namespace security

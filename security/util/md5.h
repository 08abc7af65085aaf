// MD5 (RFC 1321) as a MerkleDamgaard hash (see merkle_damgaard.h), computed by the crypto
// library. Broken for collision resistance; only for formats and checks that require it.
#ifndef SECURITY_UTIL_MD5_H_
#define SECURITY_UTIL_MD5_H_

#include <openssl/md5.h>

#include "security/util/openssl_hash.h"

namespace security {

struct MD5Name {
  static constexpr char kName[] = "MD5";
};

using MD5Implementation =
    OpenSSLHash<md5_state_st, MD5_Init, MD5_Update, MD5_Final, 64, 16, MD5Name>;

// MD5: 16-byte digests.
class MD5 final : public internal::ForwardingHash<MD5, MD5Implementation> {};

}  // namespace security

#endif  // SECURITY_UTIL_MD5_H_

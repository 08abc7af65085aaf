// SHA-1 and the SHA-2 family (FIPS 180-4) as MerkleDamgaard hashes (see merkle_damgaard.h),
// computed by the crypto library.
//
//   security::SHA256 sha;
//   sha.Update(file_image, size);
//   const std::string digest = sha.Digest();  // 32 raw bytes; hex-encode for display
//
// Each object is cheap to create on the stack (one heap allocation for its state) and is used by
// one thread at a time.
#ifndef SECURITY_UTIL_SHA_H_
#define SECURITY_UTIL_SHA_H_

#include <openssl/sha.h>

#include "security/util/openssl_hash.h"

namespace security {

struct SHA1Name {
  static constexpr char kName[] = "SHA1";
};
struct SHA224Name {
  static constexpr char kName[] = "SHA224";
};
struct SHA256Name {
  static constexpr char kName[] = "SHA256";
};
struct SHA384Name {
  static constexpr char kName[] = "SHA384";
};
struct SHA512Name {
  static constexpr char kName[] = "SHA512";
};

using SHA1Implementation =
    OpenSSLHash<sha_state_st, SHA1_Init, SHA1_Update, SHA1_Final, 64, 20, SHA1Name>;
using SHA224Implementation =
    OpenSSLHash<sha256_state_st, SHA224_Init, SHA224_Update, SHA224_Final, 64, 28, SHA224Name>;
using SHA256Implementation =
    OpenSSLHash<sha256_state_st, SHA256_Init, SHA256_Update, SHA256_Final, 64, 32, SHA256Name>;
using SHA384Implementation =
    OpenSSLHash<sha512_state_st, SHA384_Init, SHA384_Update, SHA384_Final, 128, 48, SHA384Name>;
using SHA512Implementation =
    OpenSSLHash<sha512_state_st, SHA512_Init, SHA512_Update, SHA512_Final, 128, 64, SHA512Name>;

// SHA-1: 20-byte digests. Broken for collision resistance; only for formats that require it.
class SHA1 final : public internal::ForwardingHash<SHA1, SHA1Implementation> {};
// SHA-224: 28-byte digests.
class SHA224 final : public internal::ForwardingHash<SHA224, SHA224Implementation> {};
// SHA-256: 32-byte digests. Model packages are checked with it.
class SHA256 final : public internal::ForwardingHash<SHA256, SHA256Implementation> {};
// SHA-384: 48-byte digests.
class SHA384 final : public internal::ForwardingHash<SHA384, SHA384Implementation> {};
// SHA-512: 64-byte digests.
class SHA512 final : public internal::ForwardingHash<SHA512, SHA512Implementation> {};

}  // namespace security

#endif  // SECURITY_UTIL_SHA_H_

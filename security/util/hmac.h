// HMAC (RFC 2104) over SHA-1, SHA-256 and SHA-512 as MACs (see mac.h), computed by the crypto
// library.
//
// An HMAC moves from no key, through SetKey, to keyed; the first DigestData or Digest finishes
// it, and Reset starts a new message under the same key. Before any key is set, Update drops the
// data and DigestData returns a zero-filled digest, each logging an ERROR; neither is fatal.
// Failures of the crypto library are fatal checks.
#ifndef SECURITY_UTIL_HMAC_H_
#define SECURITY_UTIL_HMAC_H_

#include <cstdint>
#include <memory>
#include <string>

#include <openssl/digest.h>
#include <openssl/hmac.h>

#include "absl/strings/string_view.h"
#include "security/util/mac.h"

namespace security {

class HMACTraits : public MACTraits {
 public:
  HMACTraits(int32_t input_block_size, int32_t digest_size)
      : input_block_size_(input_block_size), digest_size_(digest_size) {}
  int32_t digest_size() const override { return digest_size_; }
  int32_t input_block_size() const override { return input_block_size_; }

 private:
  int32_t input_block_size_;
  int32_t digest_size_;
};

class HMAC : public MAC {};

namespace internal {

// HMAC over any digest of the crypto library. The concrete classes pick the digest and supply
// Clone and GetName.
class BoringSslHmac : public HMAC {
 public:
  ~BoringSslHmac() override = default;

  void SetKey(const void* key, int key_len) override;
  void SetKey(absl::string_view key) override;
  void Reset() override;
  void Update(const void* data, int size) override;
  // Unlike the hashes' form this goes to the crypto library in pieces below 2^31 bytes, so a
  // range of any length is taken whole.
  void Update(absl::string_view data) override;
  const uint8_t* DigestData() override;
  const MACTraits* GetTraits() const override { return &traits_; }

 protected:
  explicit BoringSslHmac(const EVP_MD* digest);
  BoringSslHmac(const BoringSslHmac& other);
  // Keeps this object's traits.
  BoringSslHmac& operator=(const BoringSslHmac& other);

 private:
  enum State : int { kNoKey = 0, kKeyed = 1, kFinalized = 2 };

  // Copies `other`'s HMAC context into this one's, when `other` has one.
  void CopyContextFrom(const BoringSslHmac& other);

  const EVP_MD* digest_;  // Not owned; the crypto library's static descriptor.
  uint8_t digest_buffer_[EVP_MAX_MD_SIZE] = {};  // Room for the largest digest.
  HMACTraits traits_;
  State state_ = kNoKey;
  bssl::ScopedHMAC_CTX hmac_ctx_;
};

}  // namespace internal

class HMAC_SHA1 final : public internal::BoringSslHmac {
 public:
  HMAC_SHA1();
  HMAC_SHA1(const HMAC_SHA1&) = default;
  HMAC_SHA1& operator=(const HMAC_SHA1&) = default;
  std::unique_ptr<MAC> Clone() const override;
  std::string GetName() const override;
};

class HMAC_SHA256 final : public internal::BoringSslHmac {
 public:
  HMAC_SHA256();
  HMAC_SHA256(const HMAC_SHA256&) = default;
  HMAC_SHA256& operator=(const HMAC_SHA256&) = default;
  std::unique_ptr<MAC> Clone() const override;
  std::string GetName() const override;
};

class HMAC_SHA512 final : public internal::BoringSslHmac {
 public:
  HMAC_SHA512();
  HMAC_SHA512(const HMAC_SHA512&) = default;
  HMAC_SHA512& operator=(const HMAC_SHA512&) = default;
  std::unique_ptr<MAC> Clone() const override;
  std::string GetName() const override;
};

}  // namespace security

#endif  // SECURITY_UTIL_HMAC_H_

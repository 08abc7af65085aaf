/*
 * Implements HMAC on top of the crypto library's HMAC context. An object holds one context, a
 * fixed digest buffer and a state. SetKey initializes the context with a key. Update feeds data
 * once keyed. The first DigestData finalizes into the buffer, and later calls return that same
 * buffer until Reset or SetKey starts over. Copies duplicate the context only when the source has
 * a key. The three concrete classes choose the digest and the name.
 */
#include "security/util/hmac.h"

#include <cstddef>
#include <cstring>

#include "absl/log/check.h"
#include "absl/log/log.h"

namespace security {

// Finalizes on the first call through DigestData, then copies digest_size bytes out of the buffer,
// for example 32 for SHA-256.
std::string MAC::Digest() {
  const uint8_t* digest = DigestData();
  return std::string(reinterpret_cast<const char*>(digest), GetTraits()->digest_size());
}

namespace internal {

// Traits come from the digest itself, for example a block of 64 and an output of 32 for SHA-256,
// or 128 and 64 for SHA-512.
BoringSslHmac::BoringSslHmac(const EVP_MD* digest)
    : digest_(digest),
      traits_(static_cast<int32_t>(EVP_MD_block_size(digest)),
              static_cast<int32_t>(EVP_MD_size(digest))) {
  // The buffer is sized for the largest digest the library supports, and the check confirms that
  // this digest fits.
  CHECK_LE(EVP_MD_size(digest), sizeof(digest_buffer_));
}

BoringSslHmac::BoringSslHmac(const BoringSslHmac& other)
    : digest_(other.digest_), traits_(other.traits_), state_(other.state_) {
  // The buffer is copied as well, so a copy of a finalized object returns the same digest without
  // finalizing again.
  std::memcpy(digest_buffer_, other.digest_buffer_, sizeof(digest_buffer_));
  CopyContextFrom(other);
}

BoringSslHmac& BoringSslHmac::operator=(const BoringSslHmac& other) {
  if (this == &other) return *this;
  digest_ = other.digest_;
  std::memcpy(digest_buffer_, other.digest_buffer_, sizeof(digest_buffer_));
  state_ = other.state_;
  CopyContextFrom(other);
  return *this;
}

void BoringSslHmac::CopyContextFrom(const BoringSslHmac& other) {
  // An unkeyed source has no context worth copying, and the state already copied marks this object
  // as unkeyed.
  if (other.state_ == kNoKey) return;
  CHECK(HMAC_CTX_copy_ex(hmac_ctx_.get(), other.hmac_ctx_.get()));
}

void BoringSslHmac::SetKey(const void* key, int key_len) {
  CHECK_GE(key_len, 0);
  // Initializing with a key throws away any data fed so far and starts a new message under the new
  // key.
  CHECK(HMAC_Init_ex(hmac_ctx_.get(), key, key_len, digest_, nullptr) == 1);
  state_ = kKeyed;
}

void BoringSslHmac::SetKey(absl::string_view key) {
  SetKey(key.data(), static_cast<int>(key.size()));
}

void BoringSslHmac::Reset() {
  if (state_ == kNoKey) return;
  // A null key with the same digest reuses the stored key and restarts the message, which clears
  // the finalized state. Before any key is set, it does nothing and logs nothing.
  CHECK(HMAC_Init_ex(hmac_ctx_.get(), nullptr, 0, digest_, nullptr));
  state_ = kKeyed;
}

void BoringSslHmac::Update(const void* data, int size) {
  CHECK_GE(size, 0);
  // Before a key is set the data is dropped with an ERROR log instead of a fatal check, so it
  // never becomes part of a later MAC.
  if (state_ == kNoKey) {
    LOG(ERROR) << "Called BoringSSLHmac::Update before SetKey";
    return;
  }
  CHECK(HMAC_Update(hmac_ctx_.get(), reinterpret_cast<const unsigned char*>(data), size));
}

void BoringSslHmac::Update(absl::string_view data) {
  // Pieces of 2^30 bytes fit in the int parameter. For example, 2^31 + 5 bytes go in as 2^30, 2^30
  // and then 5.
  constexpr size_t kMaxPiece = size_t{1} << 30;
  while (data.size() > kMaxPiece) {
    Update(data.data(), static_cast<int>(kMaxPiece));
    data.remove_prefix(kMaxPiece);
  }
  Update(data.data(), static_cast<int>(data.size()));
}

const uint8_t* BoringSslHmac::DigestData() {
  switch (state_) {
    case kNoKey:
      LOG(ERROR) << "Called BoringSSLHmac::DigestData before SetKey";
      break;
    case kKeyed: {
      unsigned int out_len = 0;
      CHECK(HMAC_Final(hmac_ctx_.get(), digest_buffer_, &out_len) == 1);
      // The digest size is a small positive int; the library reports it unsigned.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
      CHECK(out_len == traits_.digest_size());
#pragma GCC diagnostic pop
      // Marks the object finalized, so later calls return the cached buffer without calling
      // HMAC_Final again.
      state_ = kFinalized;
      break;
    }
    case kFinalized:
      break;
  }
  // For an object never keyed, this is still the zero-filled buffer, so Digest returns digest_size
  // zero bytes.
  return digest_buffer_;
}

}  // namespace internal

HMAC_SHA1::HMAC_SHA1() : BoringSslHmac(EVP_sha1()) {}
// Clone goes through the copy constructor, so the clone carries the key and any data already fed
// in.
std::unique_ptr<MAC> HMAC_SHA1::Clone() const { return std::make_unique<HMAC_SHA1>(*this); }
std::string HMAC_SHA1::GetName() const { return "HMAC-SHA1"; }

HMAC_SHA256::HMAC_SHA256() : BoringSslHmac(EVP_sha256()) {}
std::unique_ptr<MAC> HMAC_SHA256::Clone() const { return std::make_unique<HMAC_SHA256>(*this); }
std::string HMAC_SHA256::GetName() const { return "HMAC-SHA256"; }

HMAC_SHA512::HMAC_SHA512() : BoringSslHmac(EVP_sha512()) {}
std::unique_ptr<MAC> HMAC_SHA512::Clone() const { return std::make_unique<HMAC_SHA512>(*this); }
std::string HMAC_SHA512::GetName() const { return "HMAC-SHA512"; }

}  // namespace security

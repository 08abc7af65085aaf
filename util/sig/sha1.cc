/*
 * Wraps the crypto library's SHA-1 and HMAC calls. `Sha1` keeps one heap context that `Update`
 * feeds and `Digest` reads through a copy, so taking a digest never ends the stream. `HMACer`
 * copies its key and runs `Init`, `AddAllData` and `GetSig` over one HMAC context. `Init` must run
 * again after `GetSig` before the next message.
 */
#include "util/sig/sha1.h"

#include <openssl/digest.h>
#include <openssl/mem.h>

#include <cstring>

#include "absl/log/check.h"

Sha1::Sha1() : context_(new SHA_CTX) { SHA1_Init(context_.get()); }

Sha1::~Sha1() { OPENSSL_cleanse(context_.get(), sizeof(SHA_CTX)); }

void Sha1::Update(const char* data, size_t length) { SHA1_Update(context_.get(), data, length); }

std::string Sha1::Digest() const {
  // SHA1_Final works on this copy and leaves the live context open, so more `Update` calls and
  // further digests still work.
  SHA_CTX copy = *context_;
  std::string digest(kDigestLength, '\0');
  SHA1_Final(reinterpret_cast<uint8_t*>(digest.data()), &copy);
  OPENSSL_cleanse(&copy, sizeof(copy));
  return digest;
}

// The new object's own SHA1_Init state is overwritten by a copy of this state, and the caller owns
// the result.
Sha1* Sha1::Clone() const {
  auto* clone = new Sha1;
  *clone->context_ = *context_;
  return clone;
}

void Sha1::Reset() { SHA1_Init(context_.get()); }

std::string Sha1_Hash(const char* data, size_t length) {
  std::string digest(Sha1::kDigestLength, '\0');
  SHA1(reinterpret_cast<const uint8_t*>(data), length, reinterpret_cast<uint8_t*>(digest.data()));
  return digest;
}

// At least one byte is allocated, so an empty key still gets a non-null buffer; the copy is
// skipped when the length is 0.
HMACer::HMACer(const void* key, unsigned key_length)
    : key_(new unsigned char[key_length > 0 ? key_length : 1]), key_length_(key_length) {
  if (key_length > 0) std::memcpy(key_, key, key_length);
  HMAC_CTX_init(&context_);
  Init();
}

HMACer::~HMACer() {
  HMAC_CTX_cleanup(&context_);
  OPENSSL_cleanse(key_, key_length_);
  OPENSSL_cleanse(signature_, sizeof(signature_));
  delete[] key_;
  key_ = nullptr;
  key_length_ = 0;
}

void HMACer::Init() {
  CHECK(HMAC_Init_ex(&context_, key_, key_length_, EVP_sha1(), nullptr) == 1);
}

int HMACer::AddAllData(const void* data, unsigned length) {
  return HMAC_Update(&context_, static_cast<const uint8_t*>(data), length);
}

// Finishes the HMAC into the 64-byte buffer, of which SHA-1 fills 20 bytes.
const unsigned char* HMACer::GetSig(unsigned* length) {
  unsigned written = 0;
  HMAC_Final(&context_, signature_, &written);
  signature_length_ = written;
  *length = written;
  return signature_;
}

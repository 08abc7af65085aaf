// OpenSSLHash: a MerkleDamgaard hash over one digest of the crypto library (BoringSSL), and the
// forwarding base of the public hash classes of sha.h and md5.h, which each own one OpenSSLHash.
// Callers use the public classes; this header is theirs.
#ifndef SECURITY_UTIL_OPENSSL_HASH_H_
#define SECURITY_UTIL_OPENSSL_HASH_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <openssl/mem.h>

#include "absl/log/check.h"
#include "security/util/merkle_damgaard.h"

namespace security {

// A hash over the crypto library's context type `Context` and its `Init`, `Update` and `Final`
// functions. `Name::kName` is the algorithm's name. The crypto functions' results are not tested:
// they cannot fail on a valid context.
template <typename Context, int (*Init)(Context*),
          int (*UpdateFunction)(Context*, const void*, size_t),
          int (*Final)(uint8_t*, Context*), int kBlockSize, int kDigestSize, typename Name>
class OpenSSLHash : public MerkleDamgaard {
 public:
  OpenSSLHash() { Init(&context_); }

  OpenSSLHash(const OpenSSLHash&) = delete;
  OpenSSLHash& operator=(const OpenSSLHash&) = delete;

  // The context and the digest may be secret-derived: wipe them.
  ~OpenSSLHash() override {
    OPENSSL_cleanse(&context_, sizeof(context_));
    OPENSSL_cleanse(digest_, sizeof(digest_));
  }

  void Reset() override {
    Init(&context_);
    finalized_ = false;
  }

  using MerkleDamgaard::Update;
  void Update(const void* data, int size) override {
    CHECK_GE(size, 0);
    if (finalized_) internal::LogUpdateAfterDigest();
    UpdateFunction(&context_, data, static_cast<size_t>(size));
  }

  const uint8_t* DigestData() override {
    if (!finalized_) {
      Final(digest_, &context_);
      finalized_ = true;
    }
    return digest_;
  }

  int DigestSize() const override { return kDigestSize; }

  const MerkleDamgaardTraits* GetTraits() const override {
    static const MerkleDamgaardTraits* const traits = new MerkleDamgaardTraits(kDigestSize);
    return traits;
  }

  void CopyState(const MerkleDamgaard& other) override {
    const auto* same = dynamic_cast<const OpenSSLHash*>(&other);
    CHECK(same != nullptr) << "CopyState from a " << other.GetName() << " into a "
                           << GetName();
    std::memcpy(&context_, &same->context_, sizeof(context_));
    std::memcpy(digest_, same->digest_, sizeof(digest_));
    finalized_ = same->finalized_;
  }

  // A new hash that carries this one's context only: no digest and open.
  std::unique_ptr<MerkleDamgaard> Clone() const override {
    auto copy = std::make_unique<OpenSSLHash>();
    std::memcpy(&copy->context_, &context_, sizeof(context_));
    return copy;
  }

  std::string GetName() const override { return Name::kName; }

  static constexpr int block_size() { return kBlockSize; }
  bool finalized() const { return finalized_; }

 private:
  Context context_;
  uint8_t digest_[kDigestSize] = {};
  bool finalized_ = false;
};

namespace internal {

// The public hash classes: each owns one implementation object `h_` and forwards every
// operation to it. `Public` is the public class itself (for Clone).
template <typename Public, typename Implementation>
class ForwardingHash : public MerkleDamgaard {
 public:
  ForwardingHash() : h_(std::make_unique<Implementation>()) {}

  ForwardingHash(const ForwardingHash&) = delete;
  ForwardingHash& operator=(const ForwardingHash&) = delete;

  void Reset() override { h_->Reset(); }
  void Update(const void* data, int size) override { h_->Update(data, size); }
  void Update(absl::string_view data) override { h_->Update(data); }
  const uint8_t* DigestData() override { return h_->DigestData(); }
  int DigestSize() const override { return h_->DigestSize(); }
  std::string Digest() override { return h_->Digest(); }
  const MerkleDamgaardTraits* GetTraits() const override { return h_->GetTraits(); }

  void CopyState(const MerkleDamgaard& other) override {
    const auto* same = dynamic_cast<const ForwardingHash*>(&other);
    CHECK(same != nullptr) << "CopyState from a " << other.GetName() << " into a "
                           << GetName();
    h_->CopyState(*same->h_);
  }

  // Cloning a finalised hash is a programming error: its digest could not carry over.
  std::unique_ptr<MerkleDamgaard> Clone() const override {
    CHECK(!h_->finalized());
    auto copy = std::make_unique<Public>();
    copy->CopyState(*this);
    return copy;
  }

  std::string GetName() const override { return h_->GetName(); }

 private:
  std::unique_ptr<Implementation> h_;
};

}  // namespace internal
}  // namespace security

#endif  // SECURITY_UTIL_OPENSSL_HASH_H_

// Signing keys: `PublicKey` and `PrivateKey` wrap an asymmetric key of the crypto library
// (BoringSSL) for signing and verifying byte strings, and export the public key as PEM or DER
// text, a printable description, an identifier (the SHA-1 of its PEM text) and Montgomery
// constants for a fixed-size RSA verifier.
//
//   PrivateKey signer(pem_text, /*password_callback=*/nullptr);
//   std::string signature;
//   if (signer.Sign(data, &signature)) { ... }
//   PublicKey verifier(public_pem_text);
//   bool ok = verifier.Verify(data, signature);
//
// Ordinary signatures use the key's usual scheme (RSASSA-PKCS1-v1_5 for RSA, DSA, ECDSA) over
// SHA-1 unless another digest is selected. `SignAndEmbedMessage` and `VerifyAndRecoverMessage` are
// a legacy signature with message recovery for RSA keys: the message travels inside the signature
// block under raw RSA, MD5 and an AES key that every holder of the public key recovers. It exists to
// read and write signatures made by older peers; it hides nothing and must not be used for anything
// new.
//
// Key text is outside data: text that is no key leaves the object without a key (`IsValid()` is
// false), and every later signature or verification answers false. The type and RSA accessors and
// `GetID` require a key; calling them without one stops the process, like the other programming
// errors named below. Nothing here logs key material, pass phrases or messages.
//
// An object belongs to one thread at a time (its streaming digest is mutable state).
#ifndef UTIL_SIG_PUBLIC_KEY_H_
#define UTIL_SIG_PUBLIC_KEY_H_

#include <openssl/digest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"

class PublicKey {
 public:
  static constexpr char kKeyTypeRsa[] = "PK_RSA";
  static constexpr char kKeyTypeDsa[] = "PK_DSA";
  static constexpr char kKeyTypeDh[] = "PK_DH";
  static constexpr char kKeyTypeEc[] = "PK_EC";
  static constexpr char kKeyTypeUndefined[] = "PK_undefined";

  // Reads a PEM public key, or failing that the same bytes as DER SubjectPublicKeyInfo.
  explicit PublicKey(absl::string_view key);
  // Takes ownership of `key`, which may be null.
  explicit PublicKey(EVP_PKEY* key);
  // No key; the digest is not started until `Reset` or `SetNonDefaultDigestEngine`.
  PublicKey();
  // Moves leave the source without key, digest or context.
  PublicKey(PublicKey&& other) noexcept;
  PublicKey& operator=(PublicKey&& other) noexcept;
  PublicKey(const PublicKey&) = delete;
  PublicKey& operator=(const PublicKey&) = delete;
  virtual ~PublicKey();

  // True when the object holds a key.
  virtual bool IsValid() const;

  // Restarts the streaming digest (SHA-1 unless another digest was selected).
  void Reset();
  // Selects the digest for signing and verifying, then `Reset`s.
  void SetNonDefaultDigestEngine(const EVP_MD* digest);
  // Adds data to the streaming digest; the crypto library's result (1 on success).
  int Update(const void* data, size_t length);

  // Verifies the streamed data; the stream is left as it was, so more data may follow.
  bool Verify(absl::string_view signature) const;
  // Verifies data given at once.
  bool Verify(absl::string_view data, absl::string_view signature) const;
  bool VerifyCord(const absl::Cord& data, absl::string_view signature) const;

  // Recovers the message of a signature made by `SignAndEmbedMessage` (or its long form with a
  // tail). True with the message in `*out` (which must not be null); false on a digest mismatch
  // with "VERIFICATION FAILURE" in `*out`, or with `*out` untouched for input of the wrong shape.
  bool VerifyAndRecoverMessage(absl::string_view signed_data, std::string* out) const;

  // The SHA-1 (20 bytes) of the key's PEM public-key text.
  std::string GetID() const;
  // The PEM public-key text and the DER SubjectPublicKeyInfo; false when there is nothing to write.
  bool GetPublicKeyString(std::string* out) const;
  bool GetPublicKeyBinaryString(std::string* out) const;
  // The RSA modulus length in bytes; 0 without a key or for another key type.
  size_t RawSize() const;
  // Montgomery constants of an RSA key for a fixed-size verifier: with `values` null, the count
  // needed (2w + 1, w = modulus bytes / 4); with fewer than that, 0; else fills them and returns the
  // count. 0 without an RSA key.
  int PrecomputedArrayInitializer(uint32_t* values, int count) const;

  // The key, still owned by the object.
  EVP_PKEY* get_evp_pkey() const { return key_; }
  int get_evp_pkey_type() const;
  // "PK_RSA", "PK_DSA", "PK_DH", "PK_EC" or "PK_undefined".
  std::string get_public_key_type() const;
  // Lower-case hexadecimal, most significant first; INTERNAL "Not a valid RSA key" for other types.
  absl::StatusOr<std::string> get_rsa_exponent_hex() const;
  absl::StatusOr<std::string> get_rsa_modulus_hex() const;
  // The key size in bits; 0 (with a warning) for a key that is not RSA.
  int get_rsa_key_size_in_bits() const;
  // The crypto library's description of the public key, or why it could not be printed.
  std::string ToString() const;

 protected:
  const EVP_MD* digest() const;
  // The RSA key, or null (with a warning) when the key is not RSA.
  const RSA* RsaOrWarn() const;

  EVP_PKEY* key_ = nullptr;
  const EVP_MD* digest_ = nullptr;  // null means SHA-1
  EVP_MD_CTX* ctx_ = nullptr;
};

class PrivateKey : public PublicKey {
 public:
  // Reads a PEM private key; `password_callback` (may be null) supplies the pass phrase of an
  // encrypted one. Unreadable text leaves the key null.
  PrivateKey(absl::string_view pem, pem_password_cb* password_callback);
  // Takes ownership of `key`, which must not be null.
  explicit PrivateKey(EVP_PKEY* key);

  // Signs the streamed data; the stream is left as it was.
  bool Sign(std::string* signature) const;
  // Signs data given at once.
  bool Sign(absl::string_view data, std::string* signature) const;

  // The legacy signature with message recovery (see the file comment). Refuses, with a warning and
  // `*out` untouched: an empty message, a key that is not RSA, a modulus below 512 bits, a message
  // of 32 KiB or more, and one too long for the short block form.
  bool SignAndEmbedMessage(absl::string_view message, std::string* out) const;

 private:
  // Signs the digest in `ctx`, which is cleaned afterwards.
  bool SignContext(EVP_MD_CTX* ctx, std::string* signature) const;

  bool allow_embed_overflow_ = false;
};

namespace public_key_internal {
// Initialisation vector of the embedded-signature transform: a public constant that stored
// signatures depend on, not a secret.
inline constexpr uint8_t kEmbedIv[16] = {0x5d, 0x2b, 0x91, 0x0e, 0xc4, 0x77, 0x3a, 0xe8,
                                         0x16, 0xaf, 0x60, 0xd3, 0x49, 0x8c, 0xf2, 0x05};
}  // namespace public_key_internal

#endif  // UTIL_SIG_PUBLIC_KEY_H_

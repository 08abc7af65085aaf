// SHA-1 digests and HMAC-SHA1 signatures over the crypto library, in the shapes the signing-key
// code uses: `Sha1`, an incremental digest behind the `MessageDigest` interface; `Sha1_Hash`, a
// one-call digest; and `HMACer`, an incremental HMAC-SHA1 over a key it keeps.
//
//   Sha1 sha;
//   sha.Update("a", 1);
//   sha.Update("bc", 2);
//   std::string digest = sha.Digest();        // 20 bytes, SHA-1 of "abc"
//
// SHA-1 is kept for compatibility with existing signatures and identifiers; use nothing here for
// new designs. Objects belong to one thread at a time. Contexts and key copies are wiped when the
// objects go away.
#ifndef UTIL_SIG_SHA1_H_
#define UTIL_SIG_SHA1_H_

#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// An incremental message digest.
class MessageDigest {
 public:
  virtual ~MessageDigest() = default;
  virtual int GetDigestLength() const = 0;
  virtual void Update(const char* data, size_t length) = 0;
  // The digest of everything added since the start or the last `Reset`; more data may follow.
  virtual std::string Digest() const = 0;
  // A new digest (owned by the caller) with a copy of the current state.
  virtual MessageDigest* Clone() const = 0;
  virtual void Reset() = 0;
  virtual int GetMDBlockSize() const = 0;
};

class Sha1 : public MessageDigest {
 public:
  static constexpr int kDigestLength = 20;

  Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;
  ~Sha1() override;

  int GetDigestLength() const override { return kDigestLength; }
  void Update(const char* data, size_t length) override;
  std::string Digest() const override;
  Sha1* Clone() const override;
  void Reset() override;
  int GetMDBlockSize() const override { return 64; }

 private:
  std::unique_ptr<SHA_CTX> context_;
};

// The SHA-1 digest (20 bytes) of `length` bytes at `data`.
std::string Sha1_Hash(const char* data, size_t length);

// HMAC-SHA1 under a key given once.
//
//   HMACer hmac(key, key_length);
//   hmac.AddAllData(message, message_length);
//   unsigned length;
//   const unsigned char* tag = hmac.GetSig(&length);   // 20 bytes
//   hmac.Init();                                        // before the next message
class HMACer {
 public:
  // Copies the key (an empty key is allowed) and starts an HMAC.
  HMACer(const void* key, unsigned key_length);
  HMACer(const HMACer&) = delete;
  HMACer& operator=(const HMACer&) = delete;
  ~HMACer();

  // Starts a new HMAC with the same key.
  void Init();
  // Adds bytes; the crypto library's result (1 on success).
  int AddAllData(const void* data, unsigned length);
  // Finishes the HMAC; the result stays valid until the next `GetSig` or the object's end.
  const unsigned char* GetSig(unsigned* length);

 private:
  unsigned char signature_[64];
  uint32_t signature_length_ = 0;
  unsigned char* key_;
  uint32_t key_length_;
  HMAC_CTX context_;
};

#endif  // UTIL_SIG_SHA1_H_

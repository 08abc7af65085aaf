// The interface of the system's message digests (SHA-1, SHA-2 and MD5; see sha.h and md5.h).
//
//   security::SHA256 sha;
//   sha.Update(data, size);
//   std::string digest = sha.Digest();  // 32 raw bytes
//
// A hash is open after construction or Reset and finalised by the first DigestData or Digest;
// the digest then stays fixed until Reset. Feeding a finalised hash is a misuse that is logged at
// the severity the flag update_after_digest_log_level gives (ERROR by default; 3 is FATAL).
//
// Hash objects carry no locks: one object is used by one thread at a time.
#ifndef SECURITY_UTIL_MERKLE_DAMGAARD_H_
#define SECURITY_UTIL_MERKLE_DAMGAARD_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"

// The severity of the message logged when a finalised hash is fed: 0 or less INFO, 1 WARNING,
// 2 ERROR (the default), 3 FATAL, above 3 ERROR.
ABSL_DECLARE_FLAG(int32_t, update_after_digest_log_level);

namespace security {

// What a hash algorithm is: its digest size in bytes. One record per algorithm, made on first use
// and never freed.
class MerkleDamgaardTraits {
 public:
  explicit MerkleDamgaardTraits(int32_t digest_size) : digest_size_(digest_size) {}
  int32_t digest_size() const { return digest_size_; }

 private:
  int32_t digest_size_;
};

class MerkleDamgaard {
 public:
  virtual ~MerkleDamgaard() = default;

  // Starts a new message. A hash may be reused any number of times this way.
  virtual void Reset() = 0;

  // Feeds `size` bytes (`size` must not be negative).
  virtual void Update(const void* data, int size) = 0;

  // Feeds a byte range of any length, in pieces of at most 2^30 bytes.
  virtual void Update(absl::string_view data);

  // Finalises on the first call after Reset or construction and returns the digest, DigestSize()
  // bytes owned by the hash and valid until the next Reset or its destruction.
  virtual const uint8_t* DigestData() = 0;

  virtual int DigestSize() const = 0;

  // DigestData() copied into a string of DigestSize() raw bytes.
  virtual std::string Digest();

  virtual const MerkleDamgaardTraits* GetTraits() const = 0;

  // Makes this hash's state a copy of `other`'s, which must be of the same class.
  virtual void CopyState(const MerkleDamgaard& other) = 0;

  // A new hash of the same class in the same state.
  virtual std::unique_ptr<MerkleDamgaard> Clone() const = 0;

  // The algorithm's name, for example "SHA256".
  virtual std::string GetName() const = 0;
};

namespace internal {

// Logs the misuse message at the severity that update_after_digest_log_level gives.
void LogUpdateAfterDigest();

}  // namespace internal
}  // namespace security

#endif  // SECURITY_UTIL_MERKLE_DAMGAARD_H_

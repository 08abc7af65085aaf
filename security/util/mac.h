// The interface of the system's message authentication codes (the HMACs of hmac.h).
//
//   security::HMAC_SHA256 mac;
//   mac.SetKey(key);
//   mac.Update(message);
//   const std::string tag = mac.Digest();  // raw bytes
//
// Compare tags with ConstantTime::AreEqualArrays (constant_time.h), never with ==.
// MAC objects carry no locks: one object is used by one thread at a time.
#ifndef SECURITY_UTIL_MAC_H_
#define SECURITY_UTIL_MAC_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/strings/string_view.h"

namespace security {

// What a MAC is: its digest size and the block size of its input, in bytes.
class MACTraits {
 public:
  virtual ~MACTraits() = default;
  virtual int32_t digest_size() const = 0;
  virtual int32_t input_block_size() const = 0;
};

class MAC {
 public:
  virtual ~MAC() = default;

  // Sets the key, replacing any earlier key and discarding data fed so far. `key_len` must not be
  // negative.
  virtual void SetKey(const void* key, int key_len) = 0;
  virtual void SetKey(absl::string_view key) = 0;

  // Starts a new message under the same key.
  virtual void Reset() = 0;

  // Feeds `size` bytes (`size` must not be negative).
  virtual void Update(const void* data, int size) = 0;
  virtual void Update(absl::string_view data) = 0;

  // Finishes the MAC on the first call after SetKey or Reset and returns it: digest-size bytes
  // owned by the object, valid until the next SetKey, Reset or its destruction.
  virtual const uint8_t* DigestData() = 0;

  // DigestData() copied into a string of the digest size in raw bytes.
  virtual std::string Digest();

  // A new MAC of the same class in the same state (key and data fed so far included).
  virtual std::unique_ptr<MAC> Clone() const = 0;

  // The MAC's name, for example "HMAC-SHA256".
  virtual std::string GetName() const = 0;

  virtual const MACTraits* GetTraits() const = 0;
};

}  // namespace security

#endif  // SECURITY_UTIL_MAC_H_

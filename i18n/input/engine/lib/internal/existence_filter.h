// ExistenceFilter: a Bloom filter over 64-bit keys (word fingerprints). It answers whether a key
// may have been inserted: never a miss for an inserted key, sometimes a hit for another one.
//
//   ExistenceFilter filter;
//   filter.InitializeWithOptimalParameters(/*num_entries=*/1000, /*false_positive_rate=*/0.01);
//   filter.Insert(Fingerprint2011(word));
//   filter.Persist(&persister);
//   ...
//   ExistenceFilter loaded;
//   size_t used = loaded.Load(image);           // 0 on failure
//   bool maybe = loaded.Exists(Fingerprint2011(word));
//
// A key probes num_hashes bit positions: key mod num_bits, then the key rotated right by 8 bits
// mod num_bits, and so on. Bit i of the array is bit i % 8 of byte i / 8.
//
// Image (little-endian): num_hashes as u32 plus 4 zero bytes, num_bits as u64, then the bit
// array as a length-prefixed chunk (u64 byte length n, n bytes, zeros to a multiple of 8).
//
// Invariant: a filter with num_hashes > 0 has 0 < num_bits <= 8 x its byte length. Load refuses
// an image that breaks it, so probing never reads outside the bit array. With num_hashes <= 0
// every key exists.
//
// Errors: Load logs one error line and answers 0 for an image it cannot read. A loaded filter
// shares the image; Insert copies the bits to a private block first (MemoryChunk copy-on-write),
// so a mapped file is never written. Thread-safety: Exists may run on several threads at once;
// Insert, Initialize* and Load need exclusive access.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_EXISTENCE_FILTER_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_EXISTENCE_FILTER_H_

#include <cstddef>
#include <cstdint>

#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {

class ExistenceFilter {
 public:
  // Not initialized, no bits: every key exists (no probes).
  ExistenceFilter() = default;
  // Copies the parameters and shares the bit array.
  ExistenceFilter(const ExistenceFilter& other) = default;
  ExistenceFilter& operator=(const ExistenceFilter& other) = default;

  // `num_hashes` probes over `num_bytes` zeroed bytes (8 x num_bytes bits).
  void Initialize(int num_hashes, size_t num_bytes);
  // Sizes the filter for `num_entries` keys at the wanted false-positive rate (0 < rate < 1):
  // the number of probes (1 to 7) that needs the fewest bits, and a byte length kept prime to
  // 255 and away from powers of two, since consecutive probes are byte rotations of one key.
  void InitializeWithOptimalParameters(int num_entries, double false_positive_rate);

  // Sets the key's bits.
  void Insert(uint64_t key);
  // Whether every bit of the key is set; true for every key when num_hashes <= 0.
  bool Exists(uint64_t key) const;

  // Reads an image from the start of `chunk`. Returns the bytes read (24 + the padded bit
  // length), or 0, with the filter unchanged, when the image is cut short or breaks the
  // invariant.
  size_t Load(const MemoryChunk& chunk);
  // Appends the image; false when a write fails.
  bool Persist(StoragePersisterInterface* persister) const;
  // 24 + the bit array's length rounded up to a multiple of 8.
  size_t GetSerializedSizeInBytes() const;

  bool initialized() const { return initialized_; }
  int num_hashes() const { return num_hashes_; }
  uint64_t num_bits() const { return num_bits_; }
  // The byte length of the bit array.
  size_t num_bytes() const { return bits_.GetSize(); }

 private:
  bool initialized_ = false;
  int num_hashes_ = 0;
  uint64_t num_bits_ = 0;
  MemoryChunk bits_;
};

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_EXISTENCE_FILTER_H_

// MinimalPerfectHash: maps each key of a fixed key set to a distinct number in 0 to N - 1 without
// storing the keys. A seeded MurmurHash64A of the key gives two candidate slots, a in 0 to n - 1
// and b in n to 2n - 1; one stored choice bit per slot picks b when bit a XOR bit b is 1, and the
// result is the rank of the chosen slot among the N used slots.
//
//   MinimalPerfectHash hash;
//   if (hash.Load(chunk) == 0) ...               // bit vectors stay windows on `chunk`
//   uint64_t id = hash.GetMinimalPerfectHash(key.data(), key.size());
//
// A key outside the set yields some number in 0 to N without error, so callers test membership
// first. Stored form (little-endian): u64 seed, u32 n, 4 zero bytes, the choice bits and the used
// bits, each as a length-prefixed BitVector image padded to 8. Building a table lies outside the
// library.
//
// Errors: nothing throws. The image is outside data: Load refuses n = 0 and bit vectors shorter
// than 2n bits (returns 0 and leaves the table unloaded); an unloaded table answers 0 everywhere.
// Thread-safety: a loaded table is only read, so any number of threads may query it.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MINIMAL_PERFECT_HASH_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MINIMAL_PERFECT_HASH_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "i18n/input/engine/lib/internal/bit_vector.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class MinimalPerfectHash {
 public:
  // Unloaded, with two empty bit vectors.
  MinimalPerfectHash();
  // A loaded table from parts; takes both bit vectors (null ones are taken as empty). `used_bits`
  // needs its rank index built.
  MinimalPerfectHash(uint64_t seed, uint32_t half_size, std::unique_ptr<BitVector> choice_bits,
                     std::unique_ptr<BitVector> used_bits);
  MinimalPerfectHash(const MinimalPerfectHash&) = delete;
  MinimalPerfectHash& operator=(const MinimalPerfectHash&) = delete;

  // Reads the stored form from the start of `chunk`. Returns the bytes consumed, 0 on failure
  // (the table is then unloaded).
  size_t Load(const MemoryChunk& chunk);
  // Appends the stored form; false when unloaded or an append fails.
  bool Persist(StoragePersisterInterface* persister) const;
  // 16 + both bit vectors' padded sizes; 0 when unloaded.
  size_t GetSerializedSizeInBytes() const;

  // The number of `key`; 0 when unloaded.
  uint64_t GetMinimalPerfectHash(const char* key, size_t length) const;
  // N, the number of used slots; 0 when unloaded.
  size_t Size() const;

 private:
  bool loaded_ = false;
  uint64_t seed_ = 0;
  uint32_t half_size_ = 0;
  std::unique_ptr<BitVector> choice_bits_;
  std::unique_ptr<BitVector> used_bits_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MINIMAL_PERFECT_HASH_H_

/*
 * Loads, persists and evaluates a minimal perfect hash stored as a seed, the half table size n and
 * two BitVectors. Load parses the whole image into local objects and swaps them in only after
 * every check passes. Queries hash the key with the seed, pick one of two slots via the choice
 * bits, and rank that slot among the used bits. Every query answers 0 until a load succeeds or the
 * loaded constructor is used.
 */
#include "i18n/input/engine/hmm/internal/storage/minimal_perfect_hash.h"

#include <utility>

#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "util/hash/murmur.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr size_t kAlignment = 8;
constexpr size_t kHeaderSize = 16;

size_t RoundUp8(size_t n) { return n + buffer_utils::PaddingSize(n, kAlignment); }

}  // namespace

MinimalPerfectHash::MinimalPerfectHash()
    : choice_bits_(new BitVector), used_bits_(new BitVector) {}

MinimalPerfectHash::MinimalPerfectHash(uint64_t seed, uint32_t half_size,
                                       std::unique_ptr<BitVector> choice_bits,
                                       std::unique_ptr<BitVector> used_bits)
    : loaded_(true),
      seed_(seed),
      half_size_(half_size),
      choice_bits_(std::move(choice_bits)),
      used_bits_(std::move(used_bits)) {
  // Null inputs become empty vectors, so Persist, Size and queries never dereference null.
  if (choice_bits_ == nullptr) choice_bits_.reset(new BitVector);
  if (used_bits_ == nullptr) used_bits_.reset(new BitVector);
}

size_t MinimalPerfectHash::Load(const MemoryChunk& chunk) {
  // Cleared first, so every early return below leaves the table unloaded.
  loaded_ = false;
  const char* base = chunk.GetConstBasePointer();
  size_t offset = 0;
  uint64_t seed = 0;
  uint32_t half_size = 0;
  // The seed is at offset 0 and n follows. The aligned reads and loads advance `offset` across the
  // 4 padding bytes and each vector's padding, so the final `offset` is the bytes consumed.
  if (!buffer_utils::ReadFromPtr(base, chunk.GetSize(), sizeof(seed), &offset, &seed) ||
      !buffer_utils::ReadFromPtrAligned(base, chunk.GetSize(), sizeof(half_size), kAlignment,
                                        &offset, &half_size)) {
    return 0;
  }
  // The slot arithmetic divides by n, and every slot needs its bits.
  if (half_size == 0) return 0;
  std::unique_ptr<BitVector> choice_bits(new BitVector);
  std::unique_ptr<BitVector> used_bits(new BitVector);
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, &offset,
                                                     choice_bits.get()) == 0 ||
      storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, &offset,
                                                     used_bits.get()) == 0) {
    return 0;
  }
  const uint64_t slots = uint64_t{2} * half_size;
  // Slots a and b reach up to 2n - 1, so both vectors must cover 2n bits before any query indexes
  // them.
  if (choice_bits->size() < slots || used_bits->size() < slots) return 0;
  seed_ = seed;
  half_size_ = half_size;
  choice_bits_ = std::move(choice_bits);
  used_bits_ = std::move(used_bits);
  loaded_ = true;
  return offset;
}

bool MinimalPerfectHash::Persist(StoragePersisterInterface* persister) const {
  if (!loaded_ || persister == nullptr) return false;
  // The 4 zero bytes pad the header to 16, so the bit vectors start 8-aligned exactly as Load
  // expects.
  const uint32_t padding = 0;
  return persister->Append(&seed_, sizeof(seed_)) &&
         persister->Append(&half_size_, sizeof(half_size_)) &&
         persister->Append(&padding, sizeof(padding)) &&
         storage_utils::PersistModelAligned(*choice_bits_, kAlignment, persister) &&
         storage_utils::PersistModelAligned(*used_bits_, kAlignment, persister);
}

size_t MinimalPerfectHash::GetSerializedSizeInBytes() const {
  if (!loaded_) return 0;
  return kHeaderSize + RoundUp8(choice_bits_->GetSerializedSizeInBytes()) +
         RoundUp8(used_bits_->GetSerializedSizeInBytes());
}

uint64_t MinimalPerfectHash::GetMinimalPerfectHash(const char* key, size_t length) const {
  if (!loaded_ || half_size_ == 0) return 0;
  const uint64_t h = NUVIOx_util_hash::MurmurHash64WithSeed(key, length, seed_);
  const uint64_t n = half_size_;
  // Slot a comes from the low 32 bits of the hash and slot b from the high 32 bits, offset by n.
  // With n = 5, low = 12 and high = 7, a = 2 and b = 5 + 2 = 7, and b is chosen only when choice
  // bits 2 and 7 differ.
  const uint64_t a = static_cast<uint32_t>(h) % n;
  const uint64_t b = n + static_cast<uint32_t>(h >> 32) % n;
  const bool choose_b = (*choice_bits_)[a] != (*choice_bits_)[b];
  return used_bits_->rank1(choose_b ? b : a);
}

// Every key of the set owns one used slot, so the count of set used bits is N.
size_t MinimalPerfectHash::Size() const { return loaded_ ? used_bits_->num_1s() : 0; }

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

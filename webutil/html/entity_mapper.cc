/*
 * Looks up names of 2 to 8 bytes in a generated two-level hash table. An unseeded hash picks a
 * bucket seed, the seeded hash picks one slot, and the slot's name is compared in full, so any
 * name not in the table gives -1. internal::LookupEntity forwards to Lookup.
 */
#include "webutil/html/entity_mapper.h"

#include <cstdint>
#include <cstring>

namespace webutil {
namespace html {
namespace {

// A slot with a null name is empty.
struct EntitySlot {
  const char* name;
  int32_t code_point;
};

#include "webutil/html/entity_mapper_table.inc"

// Names outside this range return -1 before any hashing.
constexpr int kMinNameSize = 2;
constexpr int kMaxNameSize = 8;

// FNV-1a from a seeded basis with a 32-bit finaliser; the generator computes the same.
uint32_t EntityHash(uint32_t seed, const char* name, int size) {
  uint32_t h = 2166136261u ^ seed;
  for (int i = 0; i < size; ++i) {
    h = (h ^ static_cast<unsigned char>(name[i])) * 16777619u;
  }
  // The finaliser mixes high bits into low ones, which the modulo reduction below depends on.
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

}  // namespace

int32_t EntityMapper::Lookup(const char* name, int size) {
  if (size < kMinNameSize || size > kMaxNameSize) return -1;
  // The seed alters only the starting value, so names in one bucket land in separate slots.
  const uint32_t seed = kEntityBucketSeeds[EntityHash(0, name, size) % kEntityBuckets];
  const EntitySlot& slot = kEntitySlotTable[EntityHash(seed, name, size) % kEntitySlots];
  // The length check keeps a longer slot name that shares the first `size` bytes from matching,
  // since memcmp compares only `size` bytes.
  if (slot.name == nullptr || std::strlen(slot.name) != static_cast<size_t>(size) ||
      std::memcmp(slot.name, name, size) != 0) {
    return -1;
  }
  return slot.code_point;
}

namespace internal {

int32_t LookupEntity(const char* name, int size) { return EntityMapper::Lookup(name, size); }

}  // namespace internal
}  // namespace html
}  // namespace webutil

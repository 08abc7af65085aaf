/*
 * Places values in the arena, numbers them in order and chains them newest first. It keeps two
 * caches of constants keyed by a 64-bit key. `AllocateConstant` looks in the bucket for a value
 * with an equal attribute (and for arrays, equal bytes). If none is found, it falls back to
 * `Allocate` plus `Value::MakeConstant` and records the new value in the bucket. `Reclaim` walks
 * the chain, destroys values that are no longer defined or used, and empties both caches.
 */
#include "quillmere/device/inference/ir/value_allocator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "absl/hash/hash.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

uint64_t TypeAndQuantizationBits(const TensorAttr& attr) {
  // For example, a type code of 3 with a nonzero quantisation scale gives 0x03000001; with scale 0
  // it gives 0x03000000.
  return (static_cast<uint64_t>(static_cast<uint8_t>(attr.type)) << 24) |
         (attr.quantization.scale != 0 ? 1 : 0);
}

}  // namespace

ValueAllocator::ValueAllocator(UnsafeArena* arena) : arena_(arena) {}

ValueAllocator::~ValueAllocator() { Reclaim(); }

uint64_t ValueAllocator::MakeScalarValueKey(const TensorAttr& attr, const ScalarValue& scalar) {
  absl::Span<const uint8_t> bytes = scalar.GetSpan();
  uint32_t pattern = 0;
  // At most 4 bytes are copied; a 1-byte scalar leaves the upper three bytes of the pattern zero.
  std::memcpy(&pattern, bytes.data(), std::min<size_t>(bytes.size(), sizeof(pattern)));
  return (static_cast<uint64_t>(pattern) << 32) | TypeAndQuantizationBits(attr);
}

uint64_t ValueAllocator::MakeArrayValueKey(const TensorAttr& attr, const ArrayValue& array) {
  const uint64_t hash = static_cast<uint64_t>(absl::Hash<ArrayValue>()(array));
  // Only the low 32 bits of the hash are kept, so different arrays can share a key, which is why a
  // cached array is matched by its bytes below.
  return ((hash & 0xffffffffu) << 32) | TypeAndQuantizationBits(attr);
}

absl::StatusOr<Value*> ValueAllocator::Allocate(TensorAttr attr) {
  // An unshaped attribute is rejected before any arena memory is taken or any ordinal used.
  if (!attr.is_shape_complete()) {
    return util::InvalidArgumentErrorBuilder() << "Value is unshaped: " << attr.DebugStringShort();
  }
  // The value is built in arena memory with placement new; it is destroyed only through
  // `DeleteInArena` in `Reclaim`.
  void* memory = arena_->AllocAligned(sizeof(Value), alignof(Value));
  Value* value = new (memory) Value(next_ordinal_++, std::move(attr));
  value->next_ = values_;
  values_ = value;
  return value;
}

absl::StatusOr<Value*> ValueAllocator::AllocateConstant(TensorAttr attr,
                                                        const ScalarValue& scalar) {
  const uint64_t key = MakeScalarValueKey(attr, scalar);
  auto it = scalar_constants_.find(key);
  if (it != scalar_constants_.end()) {
    for (Value* cached : it->second) {
      // The key already fixes the bit pattern, type and quantised flag; full attribute equality
      // also tells apart shapes and quantisation parameters.
      if (TensorAttr::Equal(cached->attr(), attr)) return cached;
    }
  }
  ASSIGN_OR_RETURN(Value * value, Allocate(std::move(attr)));
  RETURN_IF_ERROR(value->MakeConstant(scalar));
  scalar_constants_[key].push_back(value);
  return value;
}

absl::StatusOr<Value*> ValueAllocator::AllocateConstant(TensorAttr attr, const ArrayValue& array) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  GetArrayValue(array, &data, &size);
  const uint64_t key = MakeArrayValueKey(attr, array);
  auto it = array_constants_.find(key);
  if (it != array_constants_.end()) {
    for (Value* cached : it->second) {
      if (!TensorAttr::Equal(cached->attr(), attr)) continue;
      // Comparing lengths first avoids mapping a cached buffer that cannot match.
      if (cached->buffer()->byte_length() != size) continue;
      ASSIGN_OR_RETURN(MappedMemory<unsigned char> mapped,
                       cached->buffer()->MapMemory<unsigned char>(MemoryAccess::kRead));
      // An empty array matches without `memcmp`, so a null data pointer is never passed to it; a
      // mapping error ends the whole call.
      if (size == 0 || std::memcmp(mapped.data(), data, size) == 0) return cached;
    }
  }
  ASSIGN_OR_RETURN(Value * value, Allocate(std::move(attr)));
  RETURN_IF_ERROR(value->MakeConstant(array));
  array_constants_[key].push_back(value);
  return value;
}

void ValueAllocator::Reclaim() {
  // Walking through a pointer to the link lets a value be unlinked without keeping track of the
  // previous value.
  Value** link = &values_;
  while (*link != nullptr) {
    Value* value = *link;
    if (value->definition() == nullptr && !value->has_uses()) {
      *link = value->next_;
      base::DeleteInArena(arena_, value);
    } else {
      link = &value->next_;
    }
  }
  // The caches are cleared because they may point at values just destroyed; after this, asking for
  // a constant makes a new value even when the old one survived.
  scalar_constants_.clear();
  array_constants_.clear();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere

// PointerWrapperMMap: an MMap over bytes the caller already holds (data compiled into the
// library, bytes handed over by a content provider), so that they can back a MemoryChunk.
//
//   MemoryChunk chunk(new PointerWrapperMMap(bytes, size));  // the chunk owns the wrapper
//
// The wrapper never owns or frees the bytes: they must outlive every chunk and window made from
// it. With the default READ_ONLY attribute a write through the chunk copies the bytes first, so
// they are never written.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_POINTER_WRAPPER_MMAP_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_POINTER_WRAPPER_MMAP_H_

#include <cstddef>

#include "i18n/input/engine/lib/internal/mmap.h"

namespace i18n_input {
namespace engine {

class PointerWrapperMMap : public MMap {
 public:
  PointerWrapperMMap(void* base, size_t size) : PointerWrapperMMap(base, size, READ_ONLY) {}
  PointerWrapperMMap(void* base, size_t size, AccessAttribute attribute)
      : access_attribute_(attribute), base_pointer_(base), size_(size) {}

  AccessAttribute GetAccessAttribute() const override { return access_attribute_; }
  void* GetBasePointer() const override { return base_pointer_; }
  size_t GetSize() const override { return size_; }

 private:
  AccessAttribute access_attribute_;
  void* base_pointer_;
  size_t size_;
};

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_POINTER_WRAPPER_MMAP_H_

// Memory maps: the read-only or writable byte ranges that a MemoryChunk can be built over.
//
// MMap is the abstract map a chunk owns once it is handed one; MMapBase keeps the three values
// every map reports. The maps of files live in file_mmap.h; a map over bytes the caller already
// holds is PointerWrapperMMap (hmm/internal/storage/pointer_wrapper_mmap.h).
//
// A map is used by one thread at a time; the bytes of a READ_ONLY map may be read from any
// thread while the map lives.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_MMAP_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_MMAP_H_

#include <cstddef>

namespace i18n_input {
namespace engine {

class MMap {
 public:
  // How the bytes are mapped. The values are fixed.
  enum AccessAttribute {
    READ_ONLY = 0,           // read, shared; a named file is opened read-only
    READ_WRITE = 1,          // read and write, shared: writes reach the file
    PRIVATE_READ_WRITE = 2,  // read and write, private: writes stay in memory
  };

  // Destroying a map releases its mapping.
  virtual ~MMap() = default;

  virtual AccessAttribute GetAccessAttribute() const = 0;
  // The first mapped byte, or null when nothing is mapped.
  virtual void* GetBasePointer() const = 0;
  // The number of mapped bytes the caller may use.
  virtual size_t GetSize() const = 0;
};

// Implements the getters over plain fields, which subclasses set when they map.
class MMapBase : public MMap {
 public:
  AccessAttribute GetAccessAttribute() const override { return access_attribute_; }
  void* GetBasePointer() const override { return base_pointer_; }
  size_t GetSize() const override { return size_; }

 protected:
  AccessAttribute access_attribute_ = READ_ONLY;
  void* base_pointer_ = nullptr;
  size_t size_ = 0;
};

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_MMAP_H_

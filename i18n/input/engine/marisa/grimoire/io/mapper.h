// Zero-copy reading of a trie image that lies in memory or in a memory-mapped file.
//
// A `Mapper` walks an image front to back: `map` hands out pointers into the image (or copies one
// small value out of it) and advances; nothing else is copied. Every step is checked against the
// bytes that remain, so no image, however malformed, makes it read past its end. Pointers that a
// mapper hands out are byte pointers with no alignment promise: readers load values from them with
// `memcpy`, which is why images inside 4-byte aligned containers can be used in place.
//
// Not thread-safe; a mapper belongs to the structure being mapped and then to the trie that keeps
// it (the trie keeps a mapper that owns a file map, so the map lives as long as the trie).
#ifndef I18N_INPUT_ENGINE_MARISA_GRIMOIRE_IO_MAPPER_H_
#define I18N_INPUT_ENGINE_MARISA_GRIMOIRE_IO_MAPPER_H_

#include <cstddef>
#include <cstring>

#include "i18n/input/engine/marisa/base.h"
#include "i18n/input/engine/marisa/exception.h"

namespace marisa {
namespace grimoire {
namespace io {

class Mapper {
 public:
  Mapper();
  ~Mapper();
  Mapper(const Mapper&) = delete;
  Mapper& operator=(const Mapper&) = delete;

  // Maps the whole file read-only and owns the map and its descriptor until cleared or destroyed.
  // Throws MARISA_NULL_ERROR for a null name and MARISA_IO_ERROR when the file cannot be stat'ed,
  // opened or mapped (an empty file cannot be mapped). On failure the mapper is unchanged.
  void open(const char* filename);
  // Reads from `size` bytes at `ptr`, which the caller keeps alive and unchanged; owns nothing.
  // Throws MARISA_NULL_ERROR for a null pointer with a non-zero size.
  void open(const void* ptr, std::size_t size);

  // Copies one value of type T out of the image and advances past it.
  template <typename T>
  void map(T* obj) {
    MARISA_THROW_IF(obj == NULL, MARISA_NULL_ERROR);
    std::memcpy(obj, map_data(sizeof(T)), sizeof(T));
  }

  // Points `*objs` at the next `num_objs` values of type T inside the image and advances past them.
  template <typename T>
  void map(const char** objs, std::size_t num_objs) {
    MARISA_THROW_IF((objs == NULL) && (num_objs != 0), MARISA_NULL_ERROR);
    MARISA_THROW_IF(num_objs > (MARISA_SIZE_MAX / sizeof(T)), MARISA_SIZE_ERROR);
    const char* data = map_data(sizeof(T) * num_objs);
    if (objs != NULL) {
      *objs = data;
    }
  }

  // Skips `size` bytes.
  void seek(std::size_t size);

  bool is_open() const { return ptr_ != NULL; }
  // The bytes that remain after the current position.
  std::size_t available() const { return avail_; }

  void clear();
  void swap(Mapper& rhs);

 private:
  // Returns the current position and advances by `size` bytes. Throws MARISA_STATE_ERROR when
  // closed and MARISA_IO_ERROR when fewer than `size` bytes remain.
  const char* map_data(std::size_t size);

  void open_(const char* filename);
  void open_(const void* ptr, std::size_t size);

  const void* ptr_;
  void* origin_;
  std::size_t avail_;
  std::size_t size_;
  int fd_;
};

}  // namespace io
}  // namespace grimoire
}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_GRIMOIRE_IO_MAPPER_H_

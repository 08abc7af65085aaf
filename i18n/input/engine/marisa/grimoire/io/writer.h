// Writes of a trie image to a file, a `FILE*`, a descriptor or a standard stream.
//
// Opening, seeking and closing are the endpoint's (endpoint.h): a writer closes only a
// `FILE*` that it opened itself from a file name. A write to a `FILE*` is flushed at once,
// so a full disk shows up at the write that failed. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_MARISA_GRIMOIRE_IO_WRITER_H_
#define I18N_INPUT_ENGINE_MARISA_GRIMOIRE_IO_WRITER_H_

#include <cstddef>
#include <cstdio>
#include <ostream>

#include "i18n/input/engine/marisa/base.h"
#include "i18n/input/engine/marisa/exception.h"
#include "i18n/input/engine/marisa/grimoire/io/endpoint.h"

namespace marisa {
namespace grimoire {
namespace io {

class Writer : public Endpoint<Writer, std::ostream> {
 public:
  Writer() = default;

  // Writes one value, or `num_objs` values from `objs`. Throws MARISA_STATE_ERROR when closed and
  // MARISA_IO_ERROR when the endpoint fails.
  template <typename T>
  void write(const T& obj) {
    write_data(&obj, sizeof(T));
  }
  template <typename T>
  void write(const T* objs, std::size_t num_objs) {
    MARISA_THROW_IF((objs == NULL) && (num_objs != 0), MARISA_NULL_ERROR);
    MARISA_THROW_IF(num_objs > (MARISA_SIZE_MAX / sizeof(T)), MARISA_SIZE_ERROR);
    write_data(objs, sizeof(T) * num_objs);
  }

  // `seek(size)` writes `size` zero bytes.

 private:
  friend class Endpoint<Writer, std::ostream>;
  static const char* file_mode() { return "wb"; }
  void seek_data(char* zeros, std::size_t size) { write_data(zeros, size); }

  void write_data(const void* data, std::size_t size);
};

}  // namespace io
}  // namespace grimoire
}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_GRIMOIRE_IO_WRITER_H_

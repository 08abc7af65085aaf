// Copying reads of a trie image from a file, a `FILE*`, a descriptor or a standard stream.
//
// Opening, seeking and closing are the endpoint's (endpoint.h): a reader closes only a
// `FILE*` that it opened itself from a file name. Every read moves whole values or throws
// MARISA_IO_ERROR, so a short file never yields a partial value. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_MARISA_GRIMOIRE_IO_READER_H_
#define I18N_INPUT_ENGINE_MARISA_GRIMOIRE_IO_READER_H_

#include <cstddef>
#include <cstdio>
#include <istream>

#include "i18n/input/engine/marisa/base.h"
#include "i18n/input/engine/marisa/exception.h"
#include "i18n/input/engine/marisa/grimoire/io/endpoint.h"

namespace marisa {
namespace grimoire {
namespace io {

class Reader : public Endpoint<Reader, std::istream> {
 public:
  Reader() = default;

  // Reads one value, or `num_objs` values into `objs`. Throws MARISA_STATE_ERROR when closed and
  // MARISA_IO_ERROR when the endpoint ends early or fails.
  template <typename T>
  void read(T* obj) {
    MARISA_THROW_IF(obj == NULL, MARISA_NULL_ERROR);
    read_data(obj, sizeof(T));
  }
  template <typename T>
  void read(T* objs, std::size_t num_objs) {
    MARISA_THROW_IF((objs == NULL) && (num_objs != 0), MARISA_NULL_ERROR);
    MARISA_THROW_IF(num_objs > (MARISA_SIZE_MAX / sizeof(T)), MARISA_SIZE_ERROR);
    read_data(objs, sizeof(T) * num_objs);
  }

  // `seek(size)` reads and drops `size` bytes.

 private:
  friend class Endpoint<Reader, std::istream>;
  static const char* file_mode() { return "rb"; }
  void seek_data(char* buf, std::size_t size) { read_data(buf, size); }

  void read_data(void* buf, std::size_t size);
};

}  // namespace io
}  // namespace grimoire
}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_GRIMOIRE_IO_READER_H_

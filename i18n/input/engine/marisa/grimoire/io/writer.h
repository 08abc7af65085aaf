// Writes of a trie image to a file, a `FILE*`, a descriptor or a standard stream.
//
// Exactly one endpoint is set while a writer is open. A writer closes only a `FILE*` that it
// opened itself from a file name; descriptors, foreign `FILE*`s and streams stay open. A write to a
// `FILE*` is flushed at once, so a full disk shows up at the write that failed. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_MARISA_GRIMOIRE_IO_WRITER_H_
#define I18N_INPUT_ENGINE_MARISA_GRIMOIRE_IO_WRITER_H_

#include <cstddef>
#include <cstdio>
#include <ostream>

#include "i18n/input/engine/marisa/base.h"
#include "i18n/input/engine/marisa/exception.h"

namespace marisa {
namespace grimoire {
namespace io {

class Writer {
 public:
  Writer();
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Each open replaces the previous endpoint. Throws MARISA_NULL_ERROR for a null name or file,
  // MARISA_IO_ERROR when the file cannot be created and MARISA_CODE_ERROR for descriptor -1.
  void open(const char* filename);
  void open(std::FILE* file);
  void open(int fd);
  void open(std::ostream& stream);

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

  // Writes `size` zero bytes.
  void seek(std::size_t size);

  bool is_open() const { return (file_ != NULL) || (fd_ != -1) || (stream_ != NULL); }

  void clear();
  void swap(Writer& rhs);

 private:
  void open_(const char* filename);
  void open_(std::FILE* file);
  void open_(int fd);
  void open_(std::ostream& stream);

  void write_data(const void* data, std::size_t size);

  std::FILE* file_;
  int fd_;
  std::ostream* stream_;
  bool needs_fclose_;
};

}  // namespace io
}  // namespace grimoire
}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_GRIMOIRE_IO_WRITER_H_

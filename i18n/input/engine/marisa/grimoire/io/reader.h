// Copying reads of a trie image from a file, a `FILE*`, a descriptor or a standard stream.
//
// Exactly one endpoint is set while a reader is open. A reader closes only a `FILE*` that it
// opened itself from a file name; descriptors, foreign `FILE*`s and streams stay open. Every read
// moves whole values or throws MARISA_IO_ERROR, so a short file never yields a partial value.
// Not thread-safe.
#ifndef I18N_INPUT_ENGINE_MARISA_GRIMOIRE_IO_READER_H_
#define I18N_INPUT_ENGINE_MARISA_GRIMOIRE_IO_READER_H_

#include <cstddef>
#include <cstdio>
#include <istream>

#include "i18n/input/engine/marisa/base.h"
#include "i18n/input/engine/marisa/exception.h"

namespace marisa {
namespace grimoire {
namespace io {

class Reader {
 public:
  Reader();
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Each open replaces the previous endpoint. Throws MARISA_NULL_ERROR for a null name or file,
  // MARISA_IO_ERROR when the file cannot be opened and MARISA_CODE_ERROR for descriptor -1.
  void open(const char* filename);
  void open(std::FILE* file);
  void open(int fd);
  void open(std::istream& stream);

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

  // Reads and drops `size` bytes.
  void seek(std::size_t size);

  bool is_open() const { return (file_ != NULL) || (fd_ != -1) || (stream_ != NULL); }

  void clear();
  void swap(Reader& rhs);

 private:
  void open_(const char* filename);
  void open_(std::FILE* file);
  void open_(int fd);
  void open_(std::istream& stream);

  void read_data(void* buf, std::size_t size);

  std::FILE* file_;
  int fd_;
  std::istream* stream_;
  bool needs_fclose_;
};

}  // namespace io
}  // namespace grimoire
}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_GRIMOIRE_IO_READER_H_

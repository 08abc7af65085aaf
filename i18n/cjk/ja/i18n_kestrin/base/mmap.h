// `Mmap`: a whole file mapped into memory, read-only ("r") or read-write ("r+").
//
//   Mmap mmap;
//   if (!mmap.Open(path, "r")) return false;  // one WARNING line says why
//   Parse(mmap.mapped(), mmap.mapped_size());
//
// The mapping is shared with the file, so writes through an "r+" mapping reach the file. It sits
// directly on the POSIX calls; the descriptor is closed before `Open` returns and the mapping stays
// valid until `Close`, the next `Open` or destruction.
//
// Errors: `Open` returns false after one WARNING line and leaves nothing mapped. An empty file
// cannot be mapped.
//
// Thread-safety: open once, then the mapped bytes may be read from any number of threads.
#ifndef I18N_CJK_JA_I18N_KESTRIN_BASE_MMAP_H_
#define I18N_CJK_JA_I18N_KESTRIN_BASE_MMAP_H_

#include <cstdint>

#include "absl/strings/string_view.h"

namespace i18n_kestrin {

class Mmap {
 public:
  Mmap() = default;
  Mmap(const Mmap&) = delete;
  Mmap& operator=(const Mmap&) = delete;
  virtual ~Mmap();

  // Drops any current mapping, then maps the whole of `filename` with `mode` "r" or "r+".
  bool Open(absl::string_view filename, absl::string_view mode);
  // Unmaps the current mapping, if any.
  void Close();

  // The first mapped byte (null when nothing is mapped) and the byte count (0 then).
  char* mapped() const { return mapped_; }
  uint64_t mapped_size() const { return mapped_size_; }

 private:
  char* mapped_ = nullptr;
  uint64_t mapped_size_ = 0;
};

}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_BASE_MMAP_H_

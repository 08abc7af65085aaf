// `DictionaryFile`: a system dictionary image, mapped from a file or over bytes in memory, whose
// named sections are handed out by name.
//
//   tokenizer::DictionaryFileCodec codec;
//   DictionaryFile file(&codec);
//   if (!file.OpenFromImage(image, length)) return false;
//   int size;
//   const char* keys = file.GetSection("key", &size);  // null when absent
//
// The section table's layout is the codec's business (see tokenizer/dictionary_file_codec.h).
// Sections point into the mapping or the caller's image, which must outlive this object; nothing is
// copied.
//
// Errors: the `Open` calls return false, after the codec's or the map's ERROR or WARNING line, for
// an image that cannot be read; the sections read before the failure stay listed.
//
// Thread-safety: filled once, then only read; reads need no lock.
#ifndef I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_DICTIONARY_FILE_H_
#define I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_DICTIONARY_FILE_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_kestrin/base/mmap.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/dictionary_file_codec_interface.h"

namespace i18n_kestrin {
namespace dictionary {

class DictionaryFile {
 public:
  // `file_codec` is not owned and must outlive this object.
  explicit DictionaryFile(const DictionaryFileCodecInterface* file_codec);
  DictionaryFile(const DictionaryFile&) = delete;
  DictionaryFile& operator=(const DictionaryFile&) = delete;

  // Maps `file` read-only and reads its sections.
  bool OpenFromFile(absl::string_view file);
  // Reads the sections of the `length` bytes at `image`.
  bool OpenFromImage(const char* image, int length);

  // The data of the first section stored under `section_name`, with its length in `*length`;
  // null, leaving `*length` alone, when there is none.
  const char* GetSection(const std::string& section_name, int* length) const;

 private:
  const DictionaryFileCodecInterface* const codec_;
  std::unique_ptr<Mmap> mapping_;
  std::vector<DictionaryFileSection> sections_;
};

}  // namespace dictionary
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_DICTIONARY_FILE_H_

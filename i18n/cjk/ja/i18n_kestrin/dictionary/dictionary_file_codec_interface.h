// `DictionaryFileCodecInterface`: the layout of a dictionary image's section table, and
// `DictionaryFileSection`, one named section of an image.
#ifndef I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_DICTIONARY_FILE_CODEC_INTERFACE_H_
#define I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_DICTIONARY_FILE_CODEC_INTERFACE_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"

namespace i18n_kestrin {
namespace dictionary {

struct DictionaryFileSection {
  DictionaryFileSection(const char* data, uint64_t length, std::string name)
      : data(data), length(length), name(std::move(name)) {}

  // The first data byte, inside the image (not owned).
  const char* data;
  uint64_t length;
  std::string name;
};

// Implementations are stateless after construction and may be shared between threads.
class DictionaryFileCodecInterface {
 public:
  // Writes an image of `sections` to `output`.
  virtual void WriteSections(const std::vector<DictionaryFileSection>& sections,
                             std::ostream* output) const = 0;
  // Appends the sections of the `length` bytes at `image` to `*sections`. False for an image that
  // is not readable; the sections read before the failure stay.
  virtual bool ReadSections(const char* image, int length,
                            std::vector<DictionaryFileSection>* sections) const = 0;
  // The stored form of the section name `name`.
  virtual std::string GetSectionName(absl::string_view name) const = 0;

  virtual ~DictionaryFileCodecInterface() = default;
};

}  // namespace dictionary
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_DICTIONARY_FILE_CODEC_INTERFACE_H_

/*
 * Reads a dictionary image's section table through a codec and looks sections up by name. Both
 * open calls first empty the list, since the codec appends to it. The file path maps the file and
 * passes the mapped bytes, and the image path passes the caller's bytes. `GetSection` converts the
 * name with the codec and scans the list in order.
 */
#include "i18n/cjk/ja/i18n_kestrin/dictionary/dictionary_file.h"

#include <limits>

#include "absl/log/log.h"

namespace i18n_kestrin {
namespace dictionary {

DictionaryFile::DictionaryFile(const DictionaryFileCodecInterface* file_codec)
    : codec_(file_codec) {}

bool DictionaryFile::OpenFromFile(absl::string_view file) {
  mapping_ = std::make_unique<Mmap>();
  sections_.clear();
  if (!mapping_->Open(file, "r")) {
    // The map has logged why.
    LOG(ERROR) << "mapping_->Open(file)";
    return false;
  }
  // The codec takes an int length, so a larger mapping is refused instead of being narrowed.
  if (mapping_->mapped_size() > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
    LOG(ERROR) << "dictionary file too large: " << file;
    return false;
  }
  return codec_->ReadSections(mapping_->mapped(), static_cast<int>(mapping_->mapped_size()),
                              &sections_);
}

bool DictionaryFile::OpenFromImage(const char* image, int length) {
  sections_.clear();
  return codec_->ReadSections(image, length, &sections_);
}

const char* DictionaryFile::GetSection(const std::string& section_name, int* length) const {
  const std::string name = codec_->GetSectionName(section_name);
  for (const DictionaryFileSection& section : sections_) {
    if (section.name == name) {
      *length = static_cast<int>(section.length);
      return section.data;
    }
  }
  return nullptr;
}

}  // namespace dictionary
}  // namespace i18n_kestrin

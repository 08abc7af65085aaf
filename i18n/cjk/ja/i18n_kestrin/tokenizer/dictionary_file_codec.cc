/*
 * Writes and reads the dictionary's sectioned image: a magic word, then named sections each padded
 * to 4-byte words, then a zero length word that ends the run. WriteSections calls WriteHeader,
 * then WriteSection for each section in order, then writes the terminator. ReadSections walks the
 * same layout and appends sections that point into the caller's image. Padding comes from Pad4, so
 * only the alignment, not the filler bytes, carries meaning.
 */
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/dictionary_file_codec.h"

#include <cstring>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "i18n/cjk/ja/i18n_kestrin/base/util.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/file_codec_util.h"

namespace i18n_kestrin {
namespace tokenizer {

using dictionary::DictionaryFileSection;
using dictionary::filecodec_util::ReadInt;
using dictionary::filecodec_util::Rup4;
using dictionary::filecodec_util::WriteInt;

DictionaryFileCodec::DictionaryFileCodec() : filemagic_(kFileMagic) {}

void DictionaryFileCodec::WriteSections(const std::vector<DictionaryFileSection>& sections,
                                        std::ostream* output) const {
  WriteHeader(output);
  for (const DictionaryFileSection& section : sections) WriteSection(section, output);
  // The 0 length word ends the image; ReadSections returns true when it meets it.
  WriteInt(0, output);
}

bool DictionaryFileCodec::ReadSections(const char* image, int length,
                                       std::vector<DictionaryFileSection>* sections) const {
  // A null image, or one shorter than the 4-byte magic, is rejected before any read and logs the
  // same line as a wrong magic.
  if (image == nullptr || length < 4 || ReadInt(image) != filemagic_) {
    LOG(ERROR) << "invalid dictionary file magic (recompile dictionary?)";
    return false;
  }
  // Offsets are 64-bit so that lengths read from the image cannot wrap them.
  const int64_t limit = length;
  int64_t position = 4;
  // Each pass needs a whole length word. Running out of bytes before a 0 word falls through to
  // return false, but sections read so far stay appended in `sections`.
  while (position + 4 <= limit) {
    // The cast through uint32_t turns a word with the high bit set into a large positive length.
    // That length fails the bound check below instead of becoming a negative offset.
    const int64_t section_length = static_cast<uint32_t>(ReadInt(image + position));
    if (section_length == 0) return true;
    position += 4;
    // The search is limited to the bytes that remain, so a name with no NUL fails instead of
    // reading past the image.
    const void* nul = std::memchr(image + position, '\0', limit - position);
    if (nul == nullptr) return false;
    const int64_t name_length = static_cast<const char*>(nul) - (image + position);
    std::string name(image + position, name_length);
    VLOG(1) << "section=" << name << " length=" << section_length;
    // For the name "k" at position 8: 8 + 1 + 1 + Rup4(2) = 8 + 2 + 2 = 12. For "key": 8 + 4 +
    // Rup4(4) = 12.
    const int64_t data = position + name_length + 1 + Rup4(static_cast<int>(name_length + 1));
    if (data + section_length > limit) return false;
    sections->emplace_back(image + data, section_length, std::move(name));
    // Skips the data and its filler. Five data bytes at offset 12 give 12 + 5 + Rup4(1) = 12 + 5 +
    // 3 = 20, the next length word.
    position = data + section_length + Rup4(static_cast<int>(section_length & 3));
  }
  return false;
}

std::string DictionaryFileCodec::GetSectionName(absl::string_view name) const {
  return std::string(name);
}

void DictionaryFileCodec::WriteSection(const DictionaryFileSection& section,
                                       std::ostream* output) const {
  VLOG(1) << "section=" << section.name << " length=" << section.length;
  // A 0 length would read back as the terminator and hide every later section, so the CHECK aborts
  // instead of writing it.
  CHECK_GT(section.length, 0) << "a section length of 0 would end the image";
  // The length must fit the 32-bit word that precedes the section.
  CHECK_LE(section.length, UINT32_MAX) << "section " << section.name;
  WriteInt(static_cast<int32_t>(section.length), output);
  // The extra byte is the name's NUL, which the reader's memchr looks for.
  output->write(section.name.c_str(), static_cast<std::streamsize>(section.name.size() + 1));
  Pad4(static_cast<int>(section.name.size() + 1), output);
  output->write(section.data, static_cast<std::streamsize>(section.length));
  Pad4(static_cast<int>(section.length & 3), output);
}

void DictionaryFileCodec::WriteHeader(std::ostream* output) const {
  WriteInt(filemagic_, output);
}

void DictionaryFileCodec::Pad4(int count, std::ostream* output) {
  // Rup4(count) is the filler that brings count to a multiple of 4: 1 gives 3, 2 gives 2, 4 gives
  // 0. Each filler byte is Util::Random(255).
  for (int i = Rup4(count); i > 0; --i) output->put(static_cast<char>(Util::Random(255)));
}

}  // namespace tokenizer
}  // namespace i18n_kestrin

// `DictionaryFileCodec`: the section table of the tokenizer's dictionary image.
//
// Image (32-bit little-endian words, offsets from the image start): the magic 0x0132DD6D; zero or
// more sections, each a length word L (never 0), the name and a NUL, filler up to a multiple of 4,
// L data bytes and filler up to a multiple of 4; then a 0 length word. So every length word and
// every section's data start at a multiple of 4. Filler values are free (the writer draws them from
// `Util::Random`); readers ignore them.
//
// Errors: `ReadSections` logs "invalid dictionary file magic (recompile dictionary?)" at ERROR and
// fails on a wrong magic; it fails without a log line when a section header, name or data runs
// past the given length or the terminator is missing. It never reads outside the given bytes.
//
// Thread-safety: stateless; one instance may serve any number of dictionaries and threads.
#ifndef I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_DICTIONARY_FILE_CODEC_H_
#define I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_DICTIONARY_FILE_CODEC_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/dictionary_file_codec_interface.h"

namespace i18n_kestrin {
namespace tokenizer {

class DictionaryFileCodec : public dictionary::DictionaryFileCodecInterface {
 public:
  static constexpr int32_t kFileMagic = 0x0132DD6D;  // 20110701

  DictionaryFileCodec();

  void WriteSections(const std::vector<dictionary::DictionaryFileSection>& sections,
                     std::ostream* output) const override;
  bool ReadSections(const char* image, int length,
                    std::vector<dictionary::DictionaryFileSection>* sections) const override;
  // The name unchanged.
  std::string GetSectionName(absl::string_view name) const override;

  // Writes one section record.
  void WriteSection(const dictionary::DictionaryFileSection& section, std::ostream* output) const;
  // Writes the magic word alone.
  void WriteHeader(std::ostream* output) const;
  // Writes the filler that rounds `count` up to a multiple of 4: pseudo-random bytes 0 to 254.
  static void Pad4(int count, std::ostream* output);

 private:
  const int32_t filemagic_;
};

}  // namespace tokenizer
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_DICTIONARY_FILE_CODEC_H_

// Writer of offline lexicon files ("BD00": two succinct trie images and a phrase mapping for each
// direction) for tests and fixtures. Never linked into the library.
//
//   std::string bytes = lexicon_testing::WriteLexicon(
//       "en", "de", "2024-01-01",
//       /*x_to_y=*/{{"house", "Haus", nlp_lex::NOUN}, {"house", "Gebäude", nlp_lex::NOUN}},
//       /*y_to_x=*/{{"Haus", "house", nlp_lex::NOUN}});
//
// For files with odd contents, build the parts with MakeLexiconParts, change them, and write them
// with WriteLexiconParts.
#ifndef TESTING_LEXICON_LEXICON_WRITER_H_
#define TESTING_LEXICON_LEXICON_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quillmere/device/mt/embedded/file_handle.h"

namespace lexicon_testing {

// One dictionary entry: a source phrase, one of its target phrases and the entry's part of
// speech (an nlp_lex::PartOfSpeech value, or any byte for odd files).
struct LexiconEntry {
  std::string source;
  std::string target;
  int part_of_speech;
};

// The mapping of one direction as stored: per source key id an offset and a count into the
// content vectors, per entry a target key id and a part of speech.
struct LexiconMapping {
  std::vector<int32_t> offsets;
  std::vector<uint8_t> counts;
  std::vector<int32_t> phrase_encodings;
  std::vector<uint8_t> parts_of_speech;
  bool has_index = true;
  bool has_content = true;
};

// Everything a lexicon file holds; fields with a `has_` flag are left out when it is false.
struct LexiconParts {
  std::string identifier = "BD00";
  std::string x_lang_code;
  std::string y_lang_code;
  std::string build_date;
  bool has_x_lang_code = true;
  bool has_y_lang_code = true;
  bool has_build_date = true;
  std::string x_trie;  // trie images
  std::string y_trie;
  bool has_x_trie = true;
  bool has_y_trie = true;
  LexiconMapping x_to_y;
  LexiconMapping y_to_x;
  bool has_x_to_y = true;
  bool has_y_to_x = true;
};

// The parts of a lexicon whose X phrases are the sources of `x_to_y` and the targets of `y_to_x`
// (and the other way round for Y). Entries of one source keep their given order.
LexiconParts MakeLexiconParts(const std::string& x_lang_code, const std::string& y_lang_code,
                              const std::string& build_date,
                              const std::vector<LexiconEntry>& x_to_y,
                              const std::vector<LexiconEntry>& y_to_x);

// The file bytes of `parts`.
std::string WriteLexiconParts(const LexiconParts& parts);

// MakeLexiconParts then WriteLexiconParts.
std::string WriteLexicon(const std::string& x_lang_code, const std::string& y_lang_code,
                         const std::string& build_date, const std::vector<LexiconEntry>& x_to_y,
                         const std::vector<LexiconEntry>& y_to_x);

// The key id of `phrase` in a trie image; -1 when absent.
int KeyId(const std::string& trie_image, const std::string& phrase);

// A read-only file handle over bytes held in memory (8-byte aligned, as a mapped file is).
class StringFileHandle : public quillmere::device::mt::embedded::FileHandle {
 public:
  explicit StringFileHandle(const std::string& bytes);
  const char* data() const override { return reinterpret_cast<const char*>(storage_.get()); }
  size_t length() const override { return size_; }

 private:
  std::unique_ptr<uint64_t[]> storage_;
  size_t size_;
};

}  // namespace lexicon_testing

#endif  // TESTING_LEXICON_LEXICON_WRITER_H_

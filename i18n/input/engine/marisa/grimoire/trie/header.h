// The 16-byte header that starts every trie image: "We love Marisa." and one zero byte.
#ifndef I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_HEADER_H_
#define I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_HEADER_H_

#include <cstddef>
#include <cstring>

#include "i18n/input/engine/marisa/exception.h"
#include "i18n/input/engine/marisa/grimoire/io/mapper.h"
#include "i18n/input/engine/marisa/grimoire/io/reader.h"
#include "i18n/input/engine/marisa/grimoire/io/writer.h"

namespace marisa {
namespace grimoire {
namespace trie {

class Header {
 public:
  enum { HEADER_SIZE = 16 };

  // Each throws MARISA_FORMAT_ERROR when the image does not start with the header, and the
  // endpoint's errors when it is too short.
  void map(io::Mapper& mapper) {
    const char* ptr;
    mapper.map<char>(&ptr, HEADER_SIZE);
    MARISA_THROW_IF(!test_header(ptr), MARISA_FORMAT_ERROR);
  }
  void read(io::Reader& reader) {
    char buf[HEADER_SIZE];
    reader.read(buf, HEADER_SIZE);
    MARISA_THROW_IF(!test_header(buf), MARISA_FORMAT_ERROR);
  }
  void write(io::Writer& writer) const { writer.write(get_header(), HEADER_SIZE); }

  std::size_t io_size() const { return HEADER_SIZE; }

 private:
  static const char* get_header() { return "We love Marisa."; }

  static bool test_header(const char* ptr) {
    return std::memcmp(ptr, get_header(), HEADER_SIZE) == 0;
  }
};

}  // namespace trie
}  // namespace grimoire
}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_HEADER_H_

// Writes the seed corpus of simple_mapping_token_dictionary_fuzzer into DIR (the storage
// directory's testdata/fuzz/simple_mapping_token_dictionary_fuzzer): a valid image followed by
// text and varints, tables of unequal counts, empty tables and truncated copies.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "testing/simple_mapping_token_dictionary_fixtures.h"

namespace {

using simple_mapping_token_dictionary_testing::SimpleMappingImage;
using simple_mapping_token_dictionary_testing::SimpleMappingMeta;

void Write(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const uint64_t category = uint64_t{1} << 29;
  const std::string valid = SimpleMappingImage(SimpleMappingMeta(1, 35, 0), {'a', 'b', 0x915},
                                               {category | 0x101, category | 0x102,
                                                category | (uint64_t{1} << 24) | 0x915});
  Write(dir, "valid", valid + "ab");
  Write(dir, "valid_varints", valid + std::string("\x82\x04\x84\x04\xAB\x72", 6));
  Write(dir, "unequal_tables",
        SimpleMappingImage(SimpleMappingMeta(1, 35, 0), {'a', 'b'}, {category | 0x101}));
  Write(dir, "empty_tables", SimpleMappingImage(SimpleMappingMeta(0, 26, 1), {}, {}));
  Write(dir, "truncated_meta", valid.substr(0, 10));
  Write(dir, "truncated_tables", valid.substr(0, valid.size() - 3));
  return 0;
}

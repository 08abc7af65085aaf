// Writes the seed corpus of direct_token_dictionary_fuzzer into DIR (the storage directory's
// testdata/fuzz/direct_token_dictionary_fuzzer): images with one and several ranges, an empty
// table, tables of unequal counts, and truncated copies, some followed by text to look up.
#include <cstdio>
#include <fstream>
#include <string>

#include "testing/direct_token_dictionary_fixtures.h"

namespace {

using direct_token_dictionary_testing::DirectMeta;
using direct_token_dictionary_testing::RawDirectImage;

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
  const std::string one_range = RawDirectImage(DirectMeta(1, 35, 0, 0), {0x61}, {26});
  Write(dir, "one_range", one_range + "Ab\xC3\xA9");
  const std::string ranges =
      RawDirectImage(DirectMeta(-1, 26, 1, 1), {0x30, 0x61, 0xE0, 0x4E00}, {10, 26, 32, 0x5200});
  Write(dir, "several_ranges", ranges + "a\xE4\xB8\xAD" "b");
  Write(dir, "empty_table", RawDirectImage(DirectMeta(0, 26, 1, 0), {}, {}) + "a");
  Write(dir, "unequal_tables", RawDirectImage(DirectMeta(1, 35, 0, 0), {0x61, 0x100}, {26}));
  Write(dir, "truncated_meta", one_range.substr(0, 12));
  Write(dir, "truncated_tables", ranges.substr(0, ranges.size() - 4));
  return 0;
}

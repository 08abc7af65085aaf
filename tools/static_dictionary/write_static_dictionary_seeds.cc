// Writes the seed corpus of static_dictionary_fuzzer into the directory given as the argument:
// basic, compact, values-only and fingerprinted images, truncated and corrupt copies.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testing/static_dictionary_fixtures.h"

namespace {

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
  using static_dictionary_testing::Build;
  using static_dictionary_testing::ImageOf;
  using static_dictionary_testing::Layout;
  const std::vector<static_dictionary_testing::Entry> entries = {
      {"ab", "x1", 1}, {"ab", "x2", 2}, {"abc", "y", 3}, {"b", "z", 4}, {"b", "zz", 5}};
  const std::string basic = ImageOf(*Build(entries, {}));
  Write(dir, "basic", basic);
  Layout compact;
  compact.compact = true;
  compact.fingerprints = true;
  const std::string compact_image = ImageOf(*Build(entries, compact));
  Write(dir, "compact_fingerprints", compact_image);
  Layout values_only;
  values_only.values_only = true;
  Write(dir, "values_only", ImageOf(*Build(entries, values_only)));
  Write(dir, "truncated_basic", basic.substr(0, basic.size() / 2));
  Write(dir, "truncated_compact", compact_image.substr(0, compact_image.size() - 20));
  std::string entries_raised = basic;
  entries_raised[28] = 100;  // num_entries beyond the columns
  Write(dir, "num_entries_raised", entries_raised);
  std::string corrupt = compact_image;
  for (size_t i = 40; i < corrupt.size(); i += 97) corrupt[i] ^= 0x5A;
  Write(dir, "corrupt_compact", corrupt);
  std::string unknown_trie = basic;
  unknown_trie[4] = 'N';  // "NarisaTrie"
  Write(dir, "unknown_trie_type", unknown_trie);
  return 0;
}

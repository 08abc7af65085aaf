// Writes the seed corpus of darts_clone_trie_fuzzer into the directory given as the argument:
// valid images (with and without values, a non-zero leaf value, a wide key set), truncated and
// corrupt copies.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testing/darts_clone_fixtures.h"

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
  using darts_testing::DartsCloneImage;
  const std::string three = DartsCloneImage({"ab", "abc", "b"}, 2, {"v1", "v2", "v3"});
  Write(dir, "three_keys", three);
  Write(dir, "no_values", DartsCloneImage({"x", "xy", "xyz", "y"}, 0));
  Write(dir, "leaf_value", DartsCloneImage({"ac", "ab"}, 1, {"1", "2"}, {{"ac", 5}}));
  std::vector<std::string> wide;
  for (int c = 'a'; c <= 'z'; ++c) {
    wide.push_back(std::string(1, static_cast<char>(c)) + "!");
    wide.push_back(std::string(2, static_cast<char>(c)));
  }
  Write(dir, "wide", DartsCloneImage(wide, 1));
  Write(dir, "empty_key", DartsCloneImage({"", "a"}, 1, {"e", "a"}));
  Write(dir, "truncated", three.substr(0, three.size() / 2));
  std::string corrupt = three;
  corrupt[30] ^= 0x55;
  corrupt[40] ^= 0x7F;
  Write(dir, "corrupt_units", corrupt);
  std::string huge_count = three;
  huge_count[7] = '\x40';
  Write(dir, "huge_count", huge_count);
  return 0;
}

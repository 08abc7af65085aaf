// Writes the seed corpus of user_dictionary_fuzzer into DIR (the storage directory's
// testdata/fuzz/user_dictionary_fuzzer): files of every major version of both kinds, with
// tombstones, a type-2 pair and a property payload, and truncated and bad-checksum copies. The
// fuzz target reads the first byte as its kind and base count, so each file gets one in front.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testing/user_dictionary_fixtures.h"

namespace {

using ::user_dictionary_testing::FileOf;
using ::user_dictionary_testing::FileOptions;
using ::user_dictionary_testing::Pair;

void Write(const std::string& dir, const std::string& name, char kind, const std::string& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out << kind << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 1;
  }
  const std::string dir = argv[1];
  const std::vector<Pair> pairs = {{"ab", "x", 4},  {"ab", "y", 0},         {"cd", "x", 2},
                                   {"ce", "z", 1, 2}, {"ni", "you", 9, 0, false}};
  for (bool single_trie : {false, true}) {
    const char kind = single_trie ? '\x15' : '\x14';
    const std::string prefix = single_trie ? "single_" : "double_";
    for (uint32_t major : {0u, 1u, 2u, 3u}) {
      FileOptions file;
      file.major = major;
      file.minor = 1;
      file.single_trie = single_trie;
      file.dictionary_count = 16;
      file.last_sync_time = 12345;
      file.property_payload = "props";
      const std::string bytes = FileOf(pairs, file);
      const std::string name = prefix + "major" + std::to_string(major);
      Write(dir, name, kind, bytes);
      if (major == 3 || major == 1) {
        Write(dir, name + "_truncated", kind, bytes.substr(0, bytes.size() * 2 / 3));
        std::string bad_checksum = bytes;
        bad_checksum[1] ^= 0x40;
        Write(dir, name + "_bad_checksum", kind, bad_checksum);
      }
    }
    FileOptions minor0;
    minor0.major = 2;
    minor0.minor = 0;
    minor0.single_trie = single_trie;
    Write(dir, prefix + "major2_minor0", kind, FileOf(pairs, minor0));
    FileOptions empty;
    empty.single_trie = single_trie;
    Write(dir, prefix + "empty", kind, FileOf({}, empty));
  }
  return 0;
}

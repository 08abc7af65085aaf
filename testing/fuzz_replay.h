// Replays a fuzz target inside a unit test: over its committed seeds, their truncations and any
// other texts, so that every build exercises the target's input path.
#ifndef TESTING_FUZZ_REPLAY_H_
#define TESTING_FUZZ_REPLAY_H_

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Defined by the fuzz target linked into the test binary.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace testing_util {

// The contents of every file in `corpus_dir`, a path relative to TEST_SRCDIR (or to the working
// directory when that is unset).
inline std::vector<std::string> ReadFuzzSeeds(const std::string& corpus_dir) {
  const char* root = std::getenv("TEST_SRCDIR");
  const std::filesystem::path dir =
      std::filesystem::path(root != nullptr ? root : ".") / corpus_dir;
  std::vector<std::string> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    seeds.push_back(bytes.str());
  }
  return seeds;
}

// Runs the target on `text` in a heap buffer of exactly its size, so that a read past the end is
// caught, and returns the target's result.
inline int RunFuzzTarget(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  return LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

// Every prefix of `seed` (the empty one and `seed` itself included), then every proper suffix.
inline std::vector<std::string> EveryTruncation(const std::string& seed) {
  std::vector<std::string> truncations;
  for (size_t length = 0; length <= seed.size(); ++length) {
    truncations.push_back(seed.substr(0, length));
  }
  for (size_t start = 1; start < seed.size(); ++start) truncations.push_back(seed.substr(start));
  return truncations;
}

}  // namespace testing_util

#endif  // TESTING_FUZZ_REPLAY_H_

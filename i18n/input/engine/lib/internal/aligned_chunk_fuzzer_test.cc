// Runs the aligned chunk fuzz target over its seed corpus and over corrupted copies of a valid
// container, so that every build exercises it.
#include <dirent.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/input_engine_storage_models.h"

// This is the fuzz target linked into the test binary, so each input here runs exactly as it would
// under the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int RunTarget(const std::string& bytes) {
  return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Uses TEST_SRCDIR when it is set and the current directory otherwise.
std::string CorpusDirectory() {
  const char* root = std::getenv("TEST_SRCDIR");
  return std::string(root == nullptr ? "." : root) +
         "/i18n/input/engine/lib/internal/testdata/fuzz/aligned_chunk_fuzzer";
}

// A file that cannot be opened reads as an empty string, which the target still accepts.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AlignedChunkFuzzerTest, SeedCorpus) {
  DIR* directory = opendir(CorpusDirectory().c_str());
  ASSERT_NE(directory, nullptr) << CorpusDirectory();
  int seeds = 0;
  while (const dirent* entry = readdir(directory)) {
    // Skips "." and ".." and any hidden file.
    if (entry->d_name[0] == '.') continue;
    EXPECT_EQ(RunTarget(ReadFile(CorpusDirectory() + "/" + entry->d_name)), 0) << entry->d_name;
    ++seeds;
  }
  closedir(directory);
  // Fewer than 10 seeds means the corpus directory is incomplete.
  EXPECT_GE(seeds, 10);
}

TEST(AlignedChunkFuzzerTest, ContainerSeedMatchesTheWriter) {
  // If the container writer changes, this check fails until the seed file is regenerated.
  EXPECT_EQ(ReadFile(CorpusDirectory() + "/container"), input_engine_testing::BuildContainer())
      << "regenerate the seed corpus from BuildContainer";
}

TEST(AlignedChunkFuzzerTest, CorruptedContainers) {
  const std::string container = input_engine_testing::BuildContainer();
  // The fixed seed gives the same 2000 damaged inputs on every run.
  std::mt19937 random(88);
  for (int i = 0; i < 2000; ++i) {
    std::string bytes = container;
    // Overwrites 1 to 4 random bytes, then truncates to a random length from 0 to the full size.
    for (int flips = 1 + random() % 4; flips > 0; --flips) {
      bytes[random() % bytes.size()] = static_cast<char>(random());
    }
    bytes.resize(random() % (bytes.size() + 1));
    // The return value is ignored because the target always returns 0; only a crash or an abort
    // fails this test.
    RunTarget(bytes);
  }
}

}  // namespace

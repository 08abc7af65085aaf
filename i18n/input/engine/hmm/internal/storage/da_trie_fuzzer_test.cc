// Runs the DATrie image fuzz target over its seed corpus and over damaged copies of a valid image,
// so that every build exercises it.
#include <dirent.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/da_trie.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "util/hash/crc.h"

// The fuzz target is linked into this test and called as a plain function.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

int RunTarget(const std::string& bytes) {
  return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string CorpusDirectory() {
  // TEST_SRCDIR is set by the test runner; without it the corpus path is relative to the current
  // directory.
  const char* root = std::getenv("TEST_SRCDIR");
  return std::string(root == nullptr ? "." : root) +
         "/i18n/input/engine/hmm/internal/storage/testdata/fuzz/da_trie_fuzzer";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds a small valid image over the alphabet "abc" to serve as the base for damage.
std::string SampleImage() {
  DATrie trie;
  trie.Initialize("abc", '?');
  for (const char* key : {"a", "ab", "abc", "b", "ba", "cab"}) {
    trie.AddKeyValue(key, 1, nullptr, nullptr);
  }
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  trie.Persist(&persister);
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

TEST(DATrieFuzzerTest, SeedCorpus) {
  DIR* directory = opendir(CorpusDirectory().c_str());
  ASSERT_NE(directory, nullptr) << CorpusDirectory();
  int seeds = 0;
  while (const dirent* entry = readdir(directory)) {
    // Skips ".", ".." and hidden entries.
    if (entry->d_name[0] == '.') continue;
    EXPECT_EQ(RunTarget(ReadFile(CorpusDirectory() + "/" + entry->d_name)), 0) << entry->d_name;
    ++seeds;
  }
  closedir(directory);
  // Requiring at least 4 seeds makes a missing or emptied corpus fail the test.
  EXPECT_GE(seeds, 4);
}

// Damaged cells with a valid checksum reach the structure checks and every query.
TEST(DATrieFuzzerTest, ResealedCellDamage) {
  const std::string good = SampleImage();
  ASSERT_GT(good.size(), DATrie::kImageHeaderSize);
  std::mt19937 random(11);
  const CRC* crc = CRC::Default(64, 0);
  for (int round = 0; round < 300; ++round) {
    std::string image = good;
    for (int flips = 1 + random() % 3; flips > 0; --flips) {
      // Offsets start at 16, so the damage falls on header fields and cells, never on the first 16
      // bytes.
      const size_t offset = 16 + random() % (image.size() - 16);
      image[offset] = static_cast<char>(random());
    }
    uint64_t lo = 0, hi = 0;
    crc->Empty(&lo, &hi);
    // The CRC covers every byte from 16 to the end and is stored at bytes 8..15. Recomputing it
    // makes the checksum pass, so the damage reaches the structure checks.
    crc->Extend(&lo, &hi, image.data() + 16, image.size() - 16);
    std::memcpy(&image[8], &lo, 8);
    // The target always returns 0; a real failure shows up as an abort.
    EXPECT_EQ(RunTarget(image), 0);
  }
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

// Maps thousands of random, truncated and corrupted images. Each must either fail with a
// marisa::Exception or give a trie whose every search ends normally; nothing may crash, hang or
// read outside the image (run under AddressSanitizer to see the latter).
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/marisa/agent.h"
#include "i18n/input/engine/marisa/exception.h"
#include "i18n/input/engine/marisa/trie.h"
#include "testing/marisa_trie_fixtures.h"

namespace marisa {
namespace {

using marisa_testing::BuildTrie;
using marisa_testing::PlacedBytes;
using marisa_testing::TrieImage;

const std::vector<std::string>& FuzzKeys() {
  static const std::vector<std::string>* keys = new std::vector<std::string>{
      "a", "ab", "abc", "international", "internet", "interval", "intern", "banana", "bandana",
      "cab", "cabin", "cabinet", std::string("ze\0ro", 5), "\xE3\x81\x82\xE3\x81\x84",
      std::string(300, 'q') + "tail", "longer-label-shared", "shorter-label-shared"};
  return *keys;
}

// Valid images of several shapes: links through several levels, a text and a binary tail, a
// single level, label order.
std::vector<std::string> SeedImages() {
  std::vector<std::string> images;
  for (int flags : {0, 1, 2 | MARISA_TAIL_BINARY, 4 | MARISA_ORDER_BY_LABEL}) {
    Trie trie;
    BuildTrie(FuzzKeys(), flags, &trie);
    images.push_back(TrieImage(trie));
  }
  Trie empty;
  BuildTrie({}, 0, &empty);
  images.push_back(TrieImage(empty));
  return images;
}

// Runs every kind of search over a trie that loaded. Searches may throw marisa::Exception (a
// restored key longer than the image), but must end.
void ExerciseTrie(const Trie& trie, std::mt19937& rng) {
  Agent agent;
  try {
    for (const std::string& key : FuzzKeys()) {
      agent.set_query(key.data(), key.size());
      trie.lookup(agent);
      agent.set_query(key.data(), key.size());
      while (trie.common_prefix_search(agent)) {
      }
      agent.set_query(key.data(), key.size() / 2);
      while (trie.predictive_search(agent)) {
      }
    }
    const std::size_t size = trie.size();
    for (std::size_t id = 0; id < size && id < 64; ++id) {
      agent.set_query(id);
      trie.reverse_lookup(agent);
    }
    // Every key of a trie that loaded is enumerated exactly once.
    agent.set_query("");
    std::size_t count = 0;
    while (trie.predictive_search(agent)) {
      ++count;
      ASSERT_LE(count, size);
    }
    EXPECT_EQ(count, size);
    std::string random(std::uniform_int_distribution<int>(0, 20)(rng), '\0');
    for (char& c : random) {
      c = static_cast<char>(rng());
    }
    agent.set_query(random.data(), random.size());
    trie.lookup(agent);
  } catch (const Exception& e) {
    EXPECT_EQ(e.error_code(), MARISA_FORMAT_ERROR) << e.what();
  }
}

// Maps `bytes` (4-byte aligned) and reads them through a stream; answers how many loaded.
int TryLoad(const std::string& bytes, std::mt19937& rng) {
  int loaded = 0;
  const PlacedBytes placed(bytes, 4);
  Trie mapped;
  try {
    mapped.map(placed.data(), placed.size());
    ++loaded;
  } catch (const Exception&) {
  }
  if (loaded != 0) {
    ExerciseTrie(mapped, rng);
  }
  std::istringstream stream(bytes);
  Trie read;
  try {
    stream >> read;
    ExerciseTrie(read, rng);
    ++loaded;
  } catch (const Exception&) {
  }
  return loaded;
}

TEST(TrieFuzzTest, RandomBytesNeverCrash) {
  std::mt19937 rng(42);
  const std::string header("We love Marisa.\0", 16);
  for (int i = 0; i < 1500; ++i) {
    const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 600)(rng);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
      // Mostly small values, so that counts and sizes are often plausible.
      c = static_cast<char>((rng() % 4 == 0) ? rng() : (rng() % 3));
    }
    if (i % 2 == 0) {
      bytes = header + bytes;
    }
    TryLoad(bytes, rng);
  }
}

TEST(TrieFuzzTest, TruncatedImagesFailAndWholeOnesLoad) {
  std::mt19937 rng(7);
  for (const std::string& image : SeedImages()) {
    for (std::size_t size = 0; size < image.size(); size += 3) {
      EXPECT_EQ(TryLoad(image.substr(0, size), rng), 0) << "truncated to " << size;
    }
    EXPECT_EQ(TryLoad(image, rng), 2);
  }
}

TEST(TrieFuzzTest, CorruptedImagesNeverCrash) {
  std::mt19937 rng(1234);
  const std::vector<std::string> seeds = SeedImages();
  int loaded = 0;
  int cases = 0;
  for (const std::string& image : seeds) {
    for (int i = 0; i < 700; ++i) {
      std::string bytes = image;
      const int num_changes = std::uniform_int_distribution<int>(1, 4)(rng);
      for (int c = 0; c < num_changes; ++c) {
        const std::size_t pos =
            std::uniform_int_distribution<std::size_t>(16, bytes.size() - 1)(rng);
        if (rng() % 2 == 0) {
          bytes[pos] = static_cast<char>(bytes[pos] ^ (1 << (rng() % 8)));
        } else {
          bytes[pos] = static_cast<char>(rng());
        }
      }
      loaded += TryLoad(bytes, rng);
      ++cases;
    }
  }
  // Changes to label bytes keep an image well-formed, so some corrupted images load (and were
  // searched above); most changes break it.
  EXPECT_GT(loaded, 0);
  EXPECT_LT(loaded, 2 * cases);
}

}  // namespace
}  // namespace marisa

// Runs the host utilities' fuzz target over its committed seeds, every truncation of them and seeded
// random texts; under AddressSanitizer any read outside the input fails.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/random_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace webutil_url {
namespace {

std::vector<std::string> ReadSeeds() {
  const char* root = std::getenv("TEST_SRCDIR");
  const std::filesystem::path dir = std::filesystem::path(root != nullptr ? root : ".") /
                                    "webutil/url/testdata/fuzz/url_host_fuzzer";
  std::vector<std::string> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    seeds.push_back(bytes.str());
  }
  return seeds;
}

// Each text in a heap buffer of exactly its size, so that a read past the end is caught.
void RunTarget(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
}

TEST(UrlHostFuzzerTest, SeedsAndEveryTruncation) {
  const std::vector<std::string> seeds = ReadSeeds();
  ASSERT_GE(seeds.size(), 8u);
  for (const std::string& seed : seeds) {
    for (size_t length = 0; length <= seed.size(); ++length) RunTarget(seed.substr(0, length));
    for (size_t start = 1; start < seed.size(); ++start) RunTarget(seed.substr(start));
  }
}

TEST(UrlHostFuzzerTest, RandomTexts) {
  for (const std::string& text :
       testing_util::RandomTexts("..::[]-xn--abc1\xC3\xBC\xD8\xB3\xE2\x80\x8D\xEF\xBC\x8E\xFF", 5000)) {
    RunTarget(text);
  }
}

}  // namespace
}  // namespace webutil_url

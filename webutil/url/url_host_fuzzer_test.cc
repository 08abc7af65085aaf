// Runs the host utilities' fuzz target over its committed seeds, every truncation of them and seeded
// random texts; under AddressSanitizer any read outside the input fails.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/fuzz_replay.h"
#include "testing/random_texts.h"

namespace webutil_url {
namespace {

TEST(UrlHostFuzzerTest, SeedsAndEveryTruncation) {
  const std::vector<std::string> seeds =
      testing_util::ReadFuzzSeeds("webutil/url/testdata/fuzz/url_host_fuzzer");
  ASSERT_GE(seeds.size(), 8u);
  for (const std::string& seed : seeds) {
    for (const std::string& text : testing_util::EveryTruncation(seed)) {
      EXPECT_EQ(testing_util::RunFuzzTarget(text), 0);
    }
  }
}

TEST(UrlHostFuzzerTest, RandomTexts) {
  for (const std::string& text :
       testing_util::RandomTexts("..::[]-xn--abc1\xC3\xBC\xD8\xB3\xE2\x80\x8D\xEF\xBC\x8E\xFF", 5000)) {
    EXPECT_EQ(testing_util::RunFuzzTarget(text), 0);
  }
}

}  // namespace
}  // namespace webutil_url

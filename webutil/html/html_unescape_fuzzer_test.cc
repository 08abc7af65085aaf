// Runs the decoders' fuzz target over its committed seeds, every truncation of them and seeded
// random texts; under AddressSanitizer any read outside the input fails.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/fuzz_replay.h"
#include "testing/random_texts.h"

namespace webutil {
namespace html {
namespace {

TEST(HtmlUnescapeFuzzerTest, SeedsAndEveryTruncation) {
  const std::vector<std::string> seeds =
      testing_util::ReadFuzzSeeds("webutil/html/testdata/fuzz/html_unescape_fuzzer");
  ASSERT_GE(seeds.size(), 20u);
  for (const std::string& seed : seeds) {
    for (const std::string& text : testing_util::EveryTruncation(seed)) {
      EXPECT_EQ(testing_util::RunFuzzTarget(text), 0);
    }
  }
}

TEST(HtmlUnescapeFuzzerTest, RandomTexts) {
  for (const std::string& text :
       testing_util::RandomTexts("&#;xX0123456789aAlmpt<>\"' \n=\xC3\xA9\xFF", 20000)) {
    EXPECT_EQ(testing_util::RunFuzzTarget(text), 0);
  }
}

}  // namespace
}  // namespace html
}  // namespace webutil

// Runs the address fuzz target's input path over its committed seeds, over every truncation of
// them and over random texts and byte strings from a fixed seed; under AddressSanitizer any read
// past an input fails.
#include <random>
#include <string>
#include <vector>

#include "absl/log/globals.h"
#include "gtest/gtest.h"
#include "testing/fuzz_replay.h"
#include "testing/random_texts.h"

namespace net_base {
namespace {

void RunFuzzer(const std::string& input) {
  // Refused inputs log errors; thousands of them would bury the test's own output.
  absl::ScopedStderrThreshold quiet(absl::LogSeverityAtLeast::kInfinity);
  testing_util::RunFuzzTarget(input);
}

TEST(IPAddressFuzzerTest, SeedsAndTheirTruncationsRun) {
  const std::vector<std::string> seeds =
      testing_util::ReadFuzzSeeds("net/base/testdata/fuzz/ipaddress_fuzzer");
  ASSERT_GE(seeds.size(), 10u);
  for (const std::string& seed : seeds) {
    for (size_t length = 0; length <= seed.size(); ++length) RunFuzzer(seed.substr(0, length));
  }
}

TEST(IPAddressFuzzerTest, RandomTextsRun) {
  for (const std::string& text : testing_util::RandomTexts("0123456789abcdefABCDEF:.%/[],x", 4000)) {
    RunFuzzer(text);
  }
  std::mt19937 random(98);
  for (int i = 0; i < 2000; ++i) {
    std::string bytes(random() % 20, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    RunFuzzer(bytes);
  }
}

}  // namespace
}  // namespace net_base

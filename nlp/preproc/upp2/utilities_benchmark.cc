// URL and e-mail address checks per second on tokens the preprocessor asks about.
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "nlp/preproc/upp2/utilities.h"

namespace nlp {
namespace universal_preprocessor {
namespace {

// The vector is created on first call, never destroyed, and shared by every later call and
// benchmark run.
const std::vector<std::string>& UrlLikeTokens() {
  static const std::vector<std::string>* const tokens = new std::vector<std::string>{
      "example.com", "https://www.example.org/a/b?c=d", "x.de", "1.2.3.4", "e.g",
      "3.50", "U.S.A", "file.txt", "http://[::1]:80/", "ios-app://12/a"};
  return *tokens;
}

const std::vector<std::string>& AddressLikeTokens() {
  static const std::vector<std::string>* const tokens = new std::vector<std::string>{
      "user@example.com", "first.last@mail.example.co.uk", "\"quoted name\"@example.com",
      "a@b.com,", "name(comment)@example.org", "no.at.sign", "3.50", "user@[1.2.3.4]"};
  return *tokens;
}

void BM_IsValidUrl(benchmark::State& state) {
  const std::vector<std::string>& tokens = UrlLikeTokens();
  for (auto _ : state) {
    for (const std::string& token : tokens) {
      // DoNotOptimize keeps the result in use, so the whole check cannot be dropped from the timed
      // loop.
      benchmark::DoNotOptimize(UPP2Utilities::IsValidUrl(token));
    }
  }
  // Each iteration checks every token once, so 1,000 iterations over these 10 tokens report 10,000
  // items.
  state.SetItemsProcessed(state.iterations() * tokens.size());
}
BENCHMARK(BM_IsValidUrl);

void BM_IsValidAddress(benchmark::State& state) {
  const std::vector<std::string>& tokens = AddressLikeTokens();
  for (auto _ : state) {
    for (const std::string& token : tokens) {
      benchmark::DoNotOptimize(UPP2Utilities::IsValidAddress(token));
    }
  }
  // The address list holds 8 tokens, so each iteration counts as 8 items.
  state.SetItemsProcessed(state.iterations() * tokens.size());
}
BENCHMARK(BM_IsValidAddress);

}  // namespace
}  // namespace universal_preprocessor
}  // namespace nlp

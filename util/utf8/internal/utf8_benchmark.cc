// Throughput of the validity scans over ASCII-heavy and multi-byte text, and of the case and
// width rewrites over mixed ASCII, Latin, Greek and CJK text.
#include <string>

#include "benchmark/benchmark.h"
#include "util/utf8/internal/unilib.h"
#include "util/utf8/internal/utf8_state_machine.h"
#include "util/utf8/internal/utf8_tables.h"

namespace {

// Repeats a short piece until the text reaches at least 64 KiB; the multibyte piece mixes accented
// Latin, CJK and Cyrillic.
std::string MakeText(bool multibyte) {
  const std::string piece =
      multibyte ? "Grüße aus Köln, 東京 и Москва! " : "The quick brown fox. ";
  std::string text;
  while (text.size() < (1 << 16)) text += piece;
  return text;
}

void BM_InterchangeScan(benchmark::State& state) {
  // Argument 0 selects the ASCII text and 1 the multibyte text.
  const std::string text = MakeText(state.range(0) != 0);
  for (auto _ : state) {
    size_t consumed;
    // Runs the interchange table directly through the generic scan; `consumed` is also passed to
    // DoNotOptimize so the scan is not optimized away.
    benchmark::DoNotOptimize(UTF8GenericScan(&utf8acceptinterchange, text, &consumed));
    benchmark::DoNotOptimize(consumed);
  }
  // Reporting bytes per iteration makes the benchmark print throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_InterchangeScan)->Arg(0)->Arg(1);

void BM_StructuralSpan(benchmark::State& state) {
  const std::string text = MakeText(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(UniLib::SpanStructurallyValid(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_StructuralSpan)->Arg(0)->Arg(1);

void BM_SevenBitAsciiSpan(benchmark::State& state) {
  const std::string text = MakeText(false);
  for (auto _ : state) benchmark::DoNotOptimize(UniLib::SpanInterchangeValid7BitAscii(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_SevenBitAsciiSpan);

std::string MixedText() {
  const std::string piece =
      "The Quick Brown Fox. \xC3\x80 GR\xC3\x9C\xC3\x9F" "E aus K\xC3\xB6ln, "
      "\xCE\x91\xCE\xB8\xCE\x97\xCE\x9D\xCE\x91 \xE6\x9D\xB1\xE4\xBA\xAC"
      "\xEF\xBC\xA1\xEF\xBC\x91 ";
  std::string text;
  while (text.size() < (1 << 16)) text += piece;
  return text;
}

// The rewrite is a template argument, so each registration gets its own instantiation with a
// direct call.
template <std::string (*kRewrite)(absl::string_view)>
void BM_Rewrite(benchmark::State& state) {
  const std::string text = MixedText();
  for (auto _ : state) benchmark::DoNotOptimize(kRewrite(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

// These wrappers give each rewrite the exact one-argument signature the template parameter needs.
std::string Lower(absl::string_view text) { return UniLib::ToLower(text); }
std::string Folded(absl::string_view text) { return UniLib::ToFolded(text); }
std::string Halfwidth(absl::string_view text) { return UniLib::FullwidthToHalfwidth(text); }

BENCHMARK_TEMPLATE(BM_Rewrite, Lower)->Name("BM_ToLower");
BENCHMARK_TEMPLATE(BM_Rewrite, Folded)->Name("BM_ToFolded");
BENCHMARK_TEMPLATE(BM_Rewrite, Halfwidth)->Name("BM_FullwidthToHalfwidth");

}  // namespace

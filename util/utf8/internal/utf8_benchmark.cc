// Throughput of the validity scans over ASCII-heavy and multi-byte text.
#include <string>

#include "benchmark/benchmark.h"
#include "util/utf8/internal/unilib.h"
#include "util/utf8/internal/utf8_state_machine.h"
#include "util/utf8/internal/utf8_tables.h"

namespace {

std::string MakeText(bool multibyte) {
  const std::string piece =
      multibyte ? "Grüße aus Köln, 東京 и Москва! " : "The quick brown fox. ";
  std::string text;
  while (text.size() < (1 << 16)) text += piece;
  return text;
}

void BM_InterchangeScan(benchmark::State& state) {
  const std::string text = MakeText(state.range(0) != 0);
  for (auto _ : state) {
    size_t consumed;
    benchmark::DoNotOptimize(UTF8GenericScan(&utf8acceptinterchange, text, &consumed));
    benchmark::DoNotOptimize(consumed);
  }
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

}  // namespace

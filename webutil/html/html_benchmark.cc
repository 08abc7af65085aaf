// Bytes per second of escaping and of both decoders over 64 KB of page-like text.
#include <string>

#include "benchmark/benchmark.h"
#include "webutil/html/char_refs.h"
#include "webutil/html/html_escape.h"
#include "webutil/html/html_unescape.h"

namespace webutil {
namespace html {
namespace {

// Markup, plain words, accented letters and a few references of each kind, repeated to 64 KB.
std::string PageText() {
  const std::string paragraph =
      "<p class=\"intro\">Fish &amp; chips at Caf\xC3\xA9 Rouge cost &euro;12 &mdash; "
      "\"that's fair\", says the owner. Open 9&ndash;17 &#8226; Tel. &#x2B;33 &lt;page 2&gt;"
      "&nbsp;&copy; 2024</p>\n";
  std::string text;
  while (text.size() < 64 * 1024) text += paragraph;
  text.resize(64 * 1024);
  return text;
}

void BM_EscapeString(benchmark::State& state) {
  const std::string text = PageText();
  std::string out;
  for (auto _ : state) {
    EscapeString(text, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_EscapeString);

void BM_UnescapeString(benchmark::State& state) {
  const std::string text = PageText();
  std::string out;
  for (auto _ : state) {
    UnescapeString(text, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_UnescapeString);

void BM_UnescapeData(benchmark::State& state) {
  const std::string text = PageText();
  for (auto _ : state) {
    std::string out = UnescapeData(text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_UnescapeData);

}  // namespace
}  // namespace html
}  // namespace webutil

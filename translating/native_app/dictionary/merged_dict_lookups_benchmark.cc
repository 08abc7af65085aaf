// Speed of the word lookups and of sentence expansion over a synthesized dictionary of 50,000
// words per language in one-byte encodings.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "benchmark/benchmark.h"
#include "testing/mergeddict/loaded_dictionary.h"
#include "testing/mergeddict/merged_dict_writer.h"
#include "translating/native_app/dictionary/merged_dict_encoding.h"
#include "translating/native_app/dictionary/merged_dict_lookups.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using testing_mergeddict::EncodingDescription;
using testing_mergeddict::kSideA;
using testing_mergeddict::kSideB;
using testing_mergeddict::LoadedDictionary;
using testing_mergeddict::MergedDictWriter;
using testing_mergeddict::TargetCode;

// Words per language; it also bounds the fixture loop and the input stride below.
constexpr int kWords = 50000;

// Distinct lower-case words of 3 to 12 letters, spread over the alphabet.
std::vector<std::string> SynthesizedWords(uint32_t seed) {
  std::vector<std::string> words;
  uint32_t state = seed;
  for (int i = 0; i < kWords; ++i) {
    std::string word;
    // Writes i's base-26 digits, least significant first, padded to at least two letters. For
    // example, i = 27 gives "bb", and i = 0 gives "aa".
    for (int n = i; n > 0 || word.size() < 2; n /= 26) word.push_back('a' + n % 26);
    // Each step of state sets this word's extra in 1 to 10; the loop below pads the word to extra
    // + 2 letters when it is shorter.
    state = state * 1103515245u + 12345u;
    const size_t extra = 1 + (state >> 16) % 10;
    while (word.size() < extra + 2) word.push_back('a' + (state >> (word.size() % 16)) % 26);
    // The leading letter cycles with i % 26, spreading first letters over the alphabet.
    word.insert(word.begin(), 'a' + i % 26);
    words.push_back(word);
  }
  return words;
}

// english is kept so that inputs can be rebuilt from it; dict owns the loaded file.
struct Fixture {
  std::vector<std::string> english;
  std::unique_ptr<LoadedDictionary> dict;
};

const Fixture& GetFixture() {
  // Built by the lambda on the first call and never freed, so every benchmark shares one
  // dictionary.
  static const Fixture* fixture = [] {
    auto* f = new Fixture;
    f->english = SynthesizedWords(1);
    std::vector<std::string> spanish = SynthesizedWords(2);
    MergedDictWriter writer("en", "es");
    writer.StartFile(writer.PackageFileName("_both.bin"));
    writer.AddEncoding(kSideA, EncodingDescription());
    writer.AddEncoding(kSideB, EncodingDescription());
    writer.AddWordList(kSegSharedWordsLangA, f->english);
    writer.AddWordList(kSegSharedWordsLangB, spanish);
    // Sorted by source number; a repeated source number keeps the last target.
    std::map<uint32_t, uint32_t> codes;
    for (int i = 0; i < kWords; ++i) {
      // A zero number means the writer has no such word, and that pair gets no translation.
      const uint32_t source = writer.WordNumber(kSideA, f->english[i]);
      const uint32_t target = writer.WordNumber(kSideB, spanish[i]);
      // The second argument cycles through cost codes 0 to 504 in steps of 8.
      if (source != 0 && target != 0) codes[source] = TargetCode(target, 8 * (i % 64));
    }
    writer.AddTranslates(kSideA, codes);
    // A failed load stops the benchmark binary.
    f->dict = LoadedDictionary::Load("en", "es", writer.Finish());
    CHECK(f->dict != nullptr);
    return f;
  }();
  return *fixture;
}

std::vector<std::string> Inputs(bool capitalised) {
  const Fixture& fixture = GetFixture();
  const EncodingSegment* enc = fixture.dict->state().src_encoding;
  std::vector<std::string> inputs;
  // A stride of 97 gives 516 inputs, from index 0 to 49955.
  for (int i = 0; i < kWords; i += 97) {
    std::string word = fixture.english[i];
    // Raises only the first letter; the ASCII arithmetic holds because synthesized words are lower
    // case.
    if (capitalised) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    inputs.push_back(UTF8ToInternal(enc, word));
  }
  return inputs;
}

void BM_LookupSrc(benchmark::State& bench, bool capitalised) {
  const MergedDictState& state = GetFixture().dict->state();
  const std::vector<std::string> inputs = Inputs(capitalised);
  // Every input must be found before timing starts, so the loop measures hits; a miss prints the
  // failing input.
  for (const std::string& input : inputs) CHECK_NE(LookupSrc(state, input), 0u) << input;
  size_t i = 0;
  for (auto _ : bench) {
    benchmark::DoNotOptimize(LookupSrc(state, inputs[i]));
    // Cycles through the inputs so that each iteration looks up a different word.
    if (++i == inputs.size()) i = 0;
  }
}
BENCHMARK_CAPTURE(BM_LookupSrc, exact, false);
// Title-case inputs take the nearby lookup's case fix-up path.
BENCHMARK_CAPTURE(BM_LookupSrc, case_variant, true);

void BM_TextTranslatePiece(benchmark::State& bench) {
  const Fixture& fixture = GetFixture();
  const MergedDictState& state = fixture.dict->state();
  std::vector<std::string> words;
  // Twenty words at indices 0 to 23503, stride 1237.
  for (int i = 0; i < 20; ++i) words.push_back(fixture.english[i * 1237]);
  std::vector<std::string> display;
  std::vector<uint32_t> numbers;
  // Conversion runs once outside the timed loop. Words not found get number 0.
  ConvertSourceToInternal(state, words, &display, &numbers);
  for (auto _ : bench) {
    // A fresh table each iteration, so building and destroying it is part of the timing.
    PhraseTable table;
    TextTranslatePiece(state, numbers, &table);
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_TextTranslatePiece)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

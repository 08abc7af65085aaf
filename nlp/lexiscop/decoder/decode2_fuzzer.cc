// One sentence from arbitrary bytes through the fixture's phrase decoder: the bytes before the
// first 0 byte are the tokens (separated by '|'); each further 0-separated part is a candidate
// "key=target" whose cost is the part's length. Tokens may hold any bytes, including white space;
// nothing stops the process and the entries cover every token exactly once.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "nlp/lexiscop/decoder/lexiscop_decoder.h"
#include "testing/phrase_decoder/phrase_decoder_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const testing_phrase_decoder::LanguageModel* const lm =
      testing_phrase_decoder::FixtureLanguageModel().release();
  static LexiscopDecoder* const decoder =
      new LexiscopDecoder(testing_phrase_decoder::FixtureOptions(lm->lm()));
  const absl::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<absl::string_view> parts = absl::StrSplit(input, '\0');
  if (parts[0].size() > 4096) return 0;  // keeps each run short
  std::vector<std::pair<int, absl::string_view>> tokens;
  if (!parts[0].empty()) {
    for (absl::string_view token : absl::StrSplit(parts[0], '|')) {
      tokens.emplace_back(static_cast<int>(tokens.size()), token);
    }
  }
  DecoderCandidateMap candidates;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::vector<absl::string_view> pair = absl::StrSplit(parts[i], absl::MaxSplits('=', 1));
    const absl::string_view target = pair.size() > 1 ? pair[1] : absl::string_view();
    candidates[std::string(pair[0])].insert(
        DecoderTargetAndCost{std::string(target), static_cast<float>(parts[i].size())});
  }
  const std::vector<TranslationEntry> entries = decoder->Decode2(tokens, candidates, false);
  int next = 0;
  for (const TranslationEntry& entry : entries) {
    CHECK_EQ(entry.src_start, next);
    CHECK_GT(entry.src_length, 0);
    next += entry.src_length;
  }
  CHECK_EQ(static_cast<size_t>(next), tokens.size());
  return 0;
}

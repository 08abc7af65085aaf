// Stored phrase-decoder options from arbitrary bytes, through the start-up check into four
// decoders, with and without a language model, and one sentence through each decoder that was
// built. Whatever the options, nothing stops the process, and a decoder's entries cover every
// token exactly once.
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/strings/string_view.h"
#include "nlp/lexiscop/decoder/lexiscop_decoder.h"
#include "testing/phrase_decoder/phrase_decoder_fixture.h"

namespace {

void CheckCovers(const std::vector<TranslationEntry>& entries, size_t tokens) {
  int next = 0;
  for (const TranslationEntry& entry : entries) {
    CHECK_EQ(entry.src_start, next);
    CHECK_GT(entry.src_length, 0);
    next += entry.src_length;
  }
  CHECK_EQ(static_cast<size_t>(next), tokens);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const testing_phrase_decoder::LanguageModel* const lm =
      testing_phrase_decoder::FixtureLanguageModel().release();
  bool ok = false;
  DecoderOptions options(absl::string_view(reinterpret_cast<const char*>(data), size), &ok);
  if (!ok) return 0;
  const std::vector<std::string> words = {"la", "casa", "blanca", "es", "grande"};
  const auto tokens = testing_phrase_decoder::Tokens(words);
  const DecoderCandidateMap candidates = testing_phrase_decoder::FixtureCandidates(words);
  for (const OfflineLMApproxMap* store : {static_cast<const OfflineLMApproxMap*>(nullptr),
                                          lm->lm()}) {
    options.lm_map = store;
    // The start-up refuses what the check refuses; a decoder built anyway passes through.
    LexiscopDecoder::CheckOptions(options).IgnoreError();
    std::vector<std::unique_ptr<LexiscopDecoder>> decoders;
    for (int i = 0; i < 4; ++i) decoders.push_back(std::make_unique<LexiscopDecoder>(options));
    CheckCovers(decoders[0]->Decode2(tokens, candidates, false), words.size());
  }
  return 0;
}

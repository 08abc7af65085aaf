// The phrase-based path: preprocessing, candidate collection from the dictionary, the phrase
// decoder and the sharing of sentences among decoder workers.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/blocking_counter.h"
#include "i18n/languages/lexiscop_languages.h"
#include "nlp/lexiscop/decoder/offline_decoder_base.h"
#include "thread/threadpool.h"
#include "translating/native_app/dictionary/merged_dict_encoding.h"
#include "translating/native_app/dictionary/merged_dict_lookups.h"
#include "translating/native_app/dictionary/merged_dict_translation.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// The stored decoder options of version 01.01 come with a word segmenter for every unsegmented
// language that has one; later and earlier versions leave all of them to one word per character.
constexpr uint16_t kDecoderOptionsVersionWithSegmenters = 257;
// Upper bound on decoder workers, whatever the option asks for; the parallel path reads one
// `state.pbmt_decoders` entry per worker index, so the state needs a non-null decoder at each
// index it can reach.
constexpr int kMaxPBMTDecoders = 4;

// A count below one fails the CHECK here, which lets GetNumPBMTDecoders rely on
// `num_pbmt_decoders_ >= 1`.
DecoderWorkerOption::DecoderWorkerOption(ThreadPool* thread_pool, int num_pbmt_decoders)
    : thread_pool_(thread_pool), num_pbmt_decoders_(num_pbmt_decoders) {
  CHECK(num_pbmt_decoders_ >= 1) << "num_pbmt_decoders_ >= 1";
}

// Takes the smallest of the configured count, `n` and kMaxPBMTDecoders, or 1 when there is no
// pool. E.g. configured 6 with n 3 gives 3, and with n 10 gives 4. An `n` of zero or less fails
// the CHECK, so callers must return early on empty input.
int DecoderWorkerOption::GetNumPBMTDecoders(int n) const {
  if (thread_pool_ == nullptr) return 1;
  const int final_num_decoders = std::min({num_pbmt_decoders_, n, kMaxPBMTDecoders});
  CHECK(final_num_decoders >= 1) << "final_num_decoders >= 1";
  return final_num_decoders;
}

// Writes both output vectors only at the positions listed in `indices`, by assignment rather than
// append, so both must already be sized to cover every index. Postprocessing runs on this thread
// after all decoding has finished.
void TranslateSentencesPB(const MergedDictState& state, const DecoderWorkerOption& option,
                          const std::vector<absl::string_view>& sentences,
                          absl::Span<const int32_t> indices,
                          std::vector<std::string>* translations_before_postprocess,
                          std::vector<std::string>* translations_after_postprocess) {
  CHECK(translations_before_postprocess != nullptr) << "translations_before_postprocess";
  CHECK(translations_after_postprocess != nullptr) << "translations_after_postprocess";
  if (indices.empty()) return;
  // One decoder (no pool, or a single sentence) keeps all decoding on the calling thread.
  if (option.GetNumPBMTDecoders(static_cast<int>(indices.size())) == 1) {
    TranslateSentencesPBOneDecoder(state, sentences, indices, translations_before_postprocess);
  } else {
    TranslateSentencesPBMultDecoders(state, option, sentences, indices,
                                     translations_before_postprocess);
  }
  // Postprocessing needs the original sentence as well as the raw translation, so it reads
  // `sentences[i]` again.
  for (const int32_t i : indices) {
    (*translations_after_postprocess)[i] = OfflineDecoderBase::Postprocess(
        state.trg_lang, sentences[i], (*translations_before_postprocess)[i]);
  }
}

// Splits `indices` into contiguous slices, the first `remainder` one longer, and runs each slice
// on the pool with its own decoder. E.g. 10 indices over 4 decoders: batch 2, remainder 2, slices
// of 3, 3, 2 and 2. Workers write disjoint slots of the shared output vector, so no lock is taken.
void TranslateSentencesPBMultDecoders(const MergedDictState& state,
                                      const DecoderWorkerOption& option,
                                      const std::vector<absl::string_view>& sentences,
                                      absl::Span<const int32_t> indices,
                                      std::vector<std::string>* translations_before_postprocess) {
  CHECK(translations_before_postprocess != nullptr) << "translations_before_postprocess";
  const int n = static_cast<int>(indices.size());
  const int num_pbmt_decoders = option.GetNumPBMTDecoders(n);
  // GetNumPBMTDecoders never exceeds `n`, so with more than one decoder each slice gets at least
  // one sentence.
  CHECK(num_pbmt_decoders > 1) << "num_pbmt_decoders > 1";
  const int batch_size = n / num_pbmt_decoders;
  const int remainder = n - batch_size * num_pbmt_decoders;
  CHECK(batch_size >= 1) << "batch_size >= 1";

  absl::BlockingCounter done(num_pbmt_decoders);
  size_t begin_idx = 0;
  for (int i = 0; i < num_pbmt_decoders; ++i) {
    // The CHECKs confirm that the slices tile `indices` exactly: each slice but the last ends
    // inside it, and the last ends at its size.
    const size_t end_idx = begin_idx + batch_size + (i < remainder ? 1 : 0);
    if (i + 1 < num_pbmt_decoders) {
      CHECK(end_idx < indices.size()) << "end_idx < indices.size()";
    } else {
      CHECK(end_idx == indices.size()) << "end_idx == indices.size()";
    }
    // Each worker gets a different decoder, so no decoder is used by two threads at once.
    LexiscopDecoder* decoder = state.pbmt_decoders[i].get();
    CHECK(decoder != nullptr) << "merged_dict_state.pbmt_decoders[" << i << "]";
    // The slice is moved into the closure, while `state`, `sentences` and `done` are captured by
    // reference.
    std::vector<int32_t> slice(indices.begin() + begin_idx, indices.begin() + end_idx);
    option.thread_pool()->Schedule(
        [&state, decoder, &sentences, slice = std::move(slice), translations_before_postprocess,
         &done] {
          TranslateSentencesPB(state, decoder, sentences, slice, translations_before_postprocess);
          done.DecrementCount();
        });
    begin_idx = end_idx;
  }
  // Waiting here keeps this frame, and the references the workers hold, alive until every worker
  // has decremented the counter.
  done.Wait();
}

// Decodes the listed sentences in order with the one decoder, writing each result into the slot of
// its own index.
void TranslateSentencesPB(const MergedDictState& state, LexiscopDecoder* decoder,
                          const std::vector<absl::string_view>& sentences,
                          absl::Span<const int32_t> indices,
                          std::vector<std::string>* translations_before_postprocess) {
  CHECK(translations_before_postprocess != nullptr) << "translations_before_postprocess";
  for (const int32_t i : indices) {
    VLOG(1) << "Sentence #" << i << ": " << sentences[i];
    std::string& slot = (*translations_before_postprocess)[i];
    TranslateOneSentencePB(state, decoder, sentences[i], &slot);
    VLOG(1) << "PBMT trans: " << slot;
  }
}

// Always uses the first decoder, so `state.pbmt_decoders[0]` must be non-null.
void TranslateSentencesPBOneDecoder(const MergedDictState& state,
                                    const std::vector<absl::string_view>& sentences,
                                    absl::Span<const int32_t> indices,
                                    std::vector<std::string>* translations_before_postprocess) {
  LexiscopDecoder* decoder = state.pbmt_decoders[0].get();
  CHECK(decoder != nullptr) << "merged_dict_state.pbmt_decoders[0]";
  TranslateSentencesPB(state, decoder, sentences, indices, translations_before_postprocess);
}

// Which languages are split one word per character depends on the stored options version. With
// version 257, only unsegmented languages without a segmenter are split; with any other version,
// every unsegmented language is.
void TranslateOneSentencePB(const MergedDictState& state, LexiscopDecoder* decoder,
                            absl::string_view sentence, std::string* output) {
  CHECK(output != nullptr) << "output";
  const std::string package_code = lexiscop::GetDLCNameForLexiscopLang(state.src_lang_code);
  const bool char_per_word = state.decoder_options_version == kDecoderOptionsVersionWithSegmenters
                                 ? lexiscop::IsUnsegmentedNoSegmenterLanguageCode(package_code)
                                 : lexiscop::IsUnsegmentedLanguageCode(package_code);
  std::string split;
  if (char_per_word) {
    split = MakePhraseCharPerWord(sentence);
    // From here `sentence` views `split`, which stays alive until preprocessing has copied it.
    sentence = split;
  }
  // When the decoder has no mode options, preprocessing gets an empty to-do string.
  const DecoderModeOptions* mode_options = decoder->GetModeOptions();
  const std::string preprocessed = OfflineDecoderBase::Preprocess(
      state.preprocessor.get(), decoder->GetOptions()->src_lang,
      mode_options == nullptr ? "" : mode_options->preproc_todo, sentence);
  VLOG(1) << "PBMT preproc: " << preprocessed;
  // Runs of spaces or tabs give no empty tokens, because empty pieces are skipped.
  const std::vector<std::string> tokens =
      absl::StrSplit(preprocessed, absl::ByAnyChar(" \t"), absl::SkipEmpty());
  *output = DoTranslateStringVec(state, decoder, tokens);
}

// Maps the words to display strings and internal numbers, then decodes with the final flag false.
std::vector<TranslationEntry> DoTranslateStringVecAndGetTranslationEntries(
    const MergedDictState& state, LexiscopDecoder* decoder, const std::vector<std::string>& words) {
  std::vector<std::string> display;
  std::vector<uint32_t> numbers;
  ConvertSourceToInternal(state, words, &display, &numbers);
  std::vector<TranslationEntry> entries;
  DoTranslate(state, decoder, display, numbers, &entries, false);
  return entries;
}

// Joins the chosen targets with single spaces; no entries give an empty string.
std::string DoTranslateStringVec(const MergedDictState& state, LexiscopDecoder* decoder,
                                 const std::vector<std::string>& words) {
  const std::vector<TranslationEntry> entries =
      DoTranslateStringVecAndGetTranslationEntries(state, decoder, words);
  return absl::StrJoin(entries, " ", [](std::string* out, const TranslationEntry& entry) {
    out->append(entry.target);
  });
}

// Pairs each word with its position, collects candidate phrases for the internal numbers, and lets
// the decoder choose the entries. `entries` is cleared first so that earlier content never
// survives. The log text is built only when verbosity 2 is on.
void DoTranslate(const MergedDictState& state, LexiscopDecoder* decoder,
                 absl::Span<const std::string> words, const std::vector<uint32_t>& numbers,
                 std::vector<TranslationEntry>* entries, bool flag) {
  CHECK(entries != nullptr) << "entries";
  entries->clear();
  std::vector<std::pair<int, absl::string_view>> tokens;
  tokens.reserve(words.size());
  for (size_t i = 0; i < words.size(); ++i) tokens.emplace_back(static_cast<int>(i), words[i]);
  PhraseTable candidates;
  TextTranslatePiece(state, numbers, &candidates);
  if (VLOG_IS_ON(2)) {
    std::string text = "before: input sentence\n";
    for (size_t i = 0; i < tokens.size(); ++i) {
      absl::StrAppendFormat(&text, "[%u] input <%d, %s>\n", static_cast<unsigned>(i),
                            tokens[i].first, tokens[i].second);
    }
    text += "  Decode2()";
    VLOG(2) << text;
  }
  *entries = decoder->Decode2(tokens, candidates, flag);
  if (VLOG_IS_ON(2)) {
    for (size_t i = 0; i < entries->size(); ++i) {
      const TranslationEntry& entry = (*entries)[i];
      VLOG(2) << absl::StrFormat("[%u] result src[%d,%d] => %s", static_cast<unsigned>(i),
                                 entry.src_start, entry.src_length, entry.target);
    }
  }
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

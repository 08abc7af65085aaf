// Translation over one loaded merged-dictionary state: the sentence router and its paths.
//
//   std::string translation;
//   translating::offline::service::ExecutionInfo info;
//   absl::Status status = DoTranslate(state, "es", "en", text, /*split_sentences=*/true,
//                                     nullptr, &translation, nullptr, &info, nullptr);
//
// `DoTranslate` converts a Chinese source to simplified script, splits the text into sentences and
// lets `TranslateSentences` route each one: the diagnostic word (states with a neural translator),
// the single-term path (sentence rules, then the offline lexicon or the dictionary's own sentence
// entries), the fallback rules to the phrase-based path, otherwise the neural path. The
// phrase-based batch runs before the neural batch. Then a Traditional-Chinese target is converted,
// the sentences are joined, and on request the transliterations and lexicon items are added.
//
// Every function reads the state and never changes it; they keep no state between calls. Callers
// hold the dictionary manager's lock. With a thread pool in the `DecoderWorkerOption`, the
// phrase-based sentences are shared among up to four decoders, one per worker task.
//
// User text is logged at verbose levels only.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_TRANSLATION_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_TRANSLATION_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "nlp/lexiscop/decoder/lexiscop_decoder.h"
#include "translating/native_app/dictionary/merged_dict_state.h"
#include "translating/offline/service/offline_service.pb.h"

class ThreadPool;

namespace translating {
namespace native_app {
namespace mergeddict {

// The sentence that answers with the dictionary's build information instead of a translation.
inline constexpr absl::string_view kDiagnosticWord = "quoxbrindelvan";
// The offline lexicon's key of whole-sentence translations.
inline constexpr absl::string_view kSTTPartofSpeech = "human_quality";

using LexiconItems = std::multimap<std::string, std::string>;

// A caller's threading choice for one translation call.
class DecoderWorkerOption {
 public:
  // `thread_pool` may be null and is not owned; `num_pbmt_decoders` must be at least 1.
  DecoderWorkerOption(ThreadPool* thread_pool, int num_pbmt_decoders);

  // The decoders to use for `n` sentences: 1 without a pool, else the least of the allowed
  // count, `n` and 4. Zero sentences with a pool is a fatal error.
  int GetNumPBMTDecoders(int n) const;

  ThreadPool* thread_pool() const { return thread_pool_; }

 private:
  ThreadPool* thread_pool_;
  int num_pbmt_decoders_;
};

// ---- The router ----

// Translates one text. All outputs but `translation` and `execution_info` may be null; with a
// null `translation` nothing happens. Returns OK also for an invalid state (the translation is the
// text), an empty text and a text without sentences; INVALID_ARGUMENT for text that is not valid
// UTF-8 (nothing filled); FAILED_PRECONDITION when some sentence had no path that could answer
// it; a second-generation translator's error when its batch failed. On an error the answered
// sentences are still joined into `translation`, the others left empty.
absl::Status DoTranslate(const MergedDictState& state, absl::string_view source_language,
                         absl::string_view target_language, absl::string_view text,
                         bool split_sentences, std::string* source_transliteration,
                         std::string* translation, std::string* target_transliteration,
                         translating::offline::service::ExecutionInfo* execution_info,
                         LexiconItems* lexicon);

// Translates several texts at once, without transliteration and lexicon: `outputs` gets exactly
// one translation per input, in order. Errors of the paths are logged; their sentences stay empty.
void DoTranslate(const MergedDictState& state, const DecoderWorkerOption& option,
                 absl::string_view source_language, absl::string_view target_language,
                 bool split_sentences, const std::vector<absl::string_view>& inputs,
                 std::vector<std::string>* outputs);

// Routes each sentence and fills the three vectors with one element per sentence. Returns the
// first error of the paths (see the single-text DoTranslate); the other sentences are still
// translated.
absl::Status TranslateSentences(
    const MergedDictState& state, const DecoderWorkerOption& option,
    const std::vector<absl::string_view>& sentences,
    std::vector<std::string>* translations_before_postprocess,
    std::vector<std::string>* translations_after_postprocess,
    std::vector<translating::offline::service::ExecutionInfo>* execution_infos);

// ---- Single-term path and lexicon items ----

// Answers a whole sentence from the sentence rules, else the offline lexicon's "human_quality"
// entries, else (only without an offline lexicon) the dictionary's sentence entries. On false the
// outputs are meaningless.
bool TranslateOneSentenceSTT(const MergedDictState& state, absl::string_view sentence,
                             std::string* translation_before_postprocess,
                             std::string* translation_after_postprocess);

// The text in the script that `language` uses (only Chinese is converted).
std::string PreprocessWithC2C(absl::string_view text, absl::string_view language,
                              const MergedDictState& state);

// The offline lexicon's items of `text`, without its whole-sentence entries; empty on a lookup
// error (logged).
LexiconItems GetLexiconFromOfflineDictionary(absl::string_view text, const MergedDictState& state);

// Replaces `*lexicon` by the items the dictionary's phrase records of the word `text` carry.
void GetLexicon(const MergedDictState& state, absl::string_view text,
                absl::string_view target_language, LexiconItems* lexicon);

// The part-of-speech name inside a dictionary part-of-speech word ("_pos_noun__" -> "noun").
std::string StripPos(absl::string_view word);

// The default target code an n-gram segment stores for node `number`; 0 without an entry.
uint32_t GetNgramDefault(const SegmentHeaderFull* segment, uint32_t number);

// ---- Phrase-based path ----

// Translates the listed sentences into both slots of each.
void TranslateSentencesPB(const MergedDictState& state, const DecoderWorkerOption& option,
                          const std::vector<absl::string_view>& sentences,
                          absl::Span<const int32_t> indices,
                          std::vector<std::string>* translations_before_postprocess,
                          std::vector<std::string>* translations_after_postprocess);
// The listed sentences shared among several decoders on the option's pool; raw slots only.
void TranslateSentencesPBMultDecoders(const MergedDictState& state,
                                      const DecoderWorkerOption& option,
                                      const std::vector<absl::string_view>& sentences,
                                      absl::Span<const int32_t> indices,
                                      std::vector<std::string>* translations_before_postprocess);
// The listed sentences one after another with one decoder; raw slots only.
void TranslateSentencesPB(const MergedDictState& state, LexiscopDecoder* decoder,
                          const std::vector<absl::string_view>& sentences,
                          absl::Span<const int32_t> indices,
                          std::vector<std::string>* translations_before_postprocess);
void TranslateSentencesPBOneDecoder(const MergedDictState& state,
                                    const std::vector<absl::string_view>& sentences,
                                    absl::Span<const int32_t> indices,
                                    std::vector<std::string>* translations_before_postprocess);
void TranslateOneSentencePB(const MergedDictState& state, LexiscopDecoder* decoder,
                            absl::string_view sentence, std::string* output);
std::vector<TranslationEntry> DoTranslateStringVecAndGetTranslationEntries(
    const MergedDictState& state, LexiscopDecoder* decoder, const std::vector<std::string>& words);
std::string DoTranslateStringVec(const MergedDictState& state, LexiscopDecoder* decoder,
                                 const std::vector<std::string>& words);
void DoTranslate(const MergedDictState& state, LexiscopDecoder* decoder,
                 absl::Span<const std::string> words, const std::vector<uint32_t>& numbers,
                 std::vector<TranslationEntry>* entries, bool flag);

// ---- Neural paths ----

// First generation: preprocesses, decodes the listed sentences as one batch (on `thread_pool`
// when given) and writes both slots of each.
void TranslateSentencesQNMTV1(const MergedDictState& state, ThreadPool* thread_pool,
                              absl::Span<const absl::string_view> sentences,
                              absl::Span<const int32_t> indices,
                              std::vector<std::string>* translations_before_postprocess,
                              std::vector<std::string>* translations_after_postprocess);
// Second generation: one batch through the translator. On its error the listed slots stay empty
// and the error is returned.
absl::Status TranslateSentencesQNMTV2(const MergedDictState& state,
                                      absl::Span<const absl::string_view> sentences,
                                      absl::Span<const int32_t> indices,
                                      std::vector<std::string>* translations_before_postprocess,
                                      std::vector<std::string>* translations_after_postprocess);

// ---- Transliteration ----

// Converts a Chinese text to simplified script, preprocesses it with "upp" and transliterates it
// piece by piece with `model`, pieces separated by one space.
std::string PreprocessAndTransliterateWithTranslitModel(const MergedDictState& state,
                                                        absl::string_view text,
                                                        i18n::languages::Language language,
                                                        absl::string_view language_code,
                                                        const translit::api::TranslitModel& model);
// Appends the dictionary transliteration of each phrase, phrases separated by one space.
void TransliterateWithPhrases(const MergedDictState& state, absl::Span<const std::string> phrases,
                              std::string* output);
// The dictionary transliteration of one text: its words' table entries, separated by one space.
std::string GetTransliteration(const MergedDictState& state, absl::string_view text);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_TRANSLATION_H_

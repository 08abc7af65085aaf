/*
 * Turns sentences into translations using the models in a MergedDictState. TranslateSentences is
 * the router. For each sentence it tries the diagnostic word, then the single-term rules, then the
 * phrase-based fallback rules, and otherwise sends the sentence to one of the two neural paths.
 * Each sentence's path is recorded in its ExecutionInfo. The two DoTranslate forms wrap the router
 * for one text or a batch of texts. Around it they add Traditional-to-Simplified Chinese
 * conversion on input and Simplified-to-Traditional on output, optional sentence splitting,
 * transliteration and lexicon lookups. The router's outputs are indexed by sentence position, and
 * the neural paths write only the positions listed in their `indices`.
 */
#include "translating/native_app/dictionary/merged_dict_translation.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/lexiscop_languages.h"
#include "nlp/lexiscop/decoder/offline_decoder_base.h"
#include "nlp/lexiscop/nmt_decoder/offline_batch_decoder_eigen.h"
#include "nlp/nmt/data/public/language_util.h"
#include "nlp/plenk/translit/api/translit_model.h"
#include "translate/lib/sentence_splitter/sentence_splitter.h"
#include "translating/native_app/dictionary/merged_dict_encoding.h"
#include "translating/native_app/dictionary/merged_dict_lookups.h"
#include "translating/offline/dictionary/dictionary.h"
#include "translating/offline/rapid_response/fallback_to_pb.h"
#include "translating/offline/rapid_response/nmt_rapid_response.h"
#include "translating/offline/translator/api/translator.h"
#include "util/utf8/internal/unilib.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using translating::offline::DecodeOut;
using translating::offline::service::ExecutionInfo;
using translating::offline::service::Source;

// The target words and, per source word, its weights: a tab and the targets joined with tabs,
// then one line per source word.
std::string AlignmentText(const std::vector<std::string>& source_words, const DecodeOut& result) {
  // For example, targets ["la", "casa"] with sources ["the", "house"] give
  // "\tla\tcasa\nthe\t<weights>\nhouse\t<weights>". A source word with no attention row gets
  // nothing after its tab.
  std::string text = absl::StrCat("\t", absl::StrJoin(result.target_tokens, "\t"));
  for (size_t i = 0; i < source_words.size(); ++i) {
    absl::StrAppend(&text, "\n", source_words[i], "\t",
                    i < result.attention.size() ? absl::StrJoin(result.attention[i], "\t") : "");
  }
  return text;
}

// Converts every text in place from Simplified to Traditional. A state without a converter aborts,
// and `check_text` becomes the abort message.
void ConvertAll(const MergedDictState& state, const char* check_text,
                std::vector<std::string>* texts) {
  CHECK(state.c2c_converter.has_value()) << check_text;
  for (std::string& text : *texts) state.c2c_converter->ConvertString(&text, SC2TC);
}

}  // namespace

// ---- Neural paths ----

void TranslateSentencesQNMTV1(const MergedDictState& state, ThreadPool* thread_pool,
                              absl::Span<const absl::string_view> sentences,
                              absl::Span<const int32_t> indices,
                              std::vector<std::string>* translations_before_postprocess,
                              std::vector<std::string>* translations_after_postprocess) {
  // Both output vectors must already have an entry at every index in `indices`; the router sizes
  // them to the sentence count.
  CHECK(translations_before_postprocess != nullptr) << "translations_before_postprocess";
  CHECK(translations_after_postprocess != nullptr) << "translations_after_postprocess";
  // The empty case returns before the decoder is checked, so an empty batch needs no neural
  // decoder.
  if (indices.empty()) return;
  CHECK(state.nmt_decoder != nullptr) << "merged_dict_state.nmt_decoder";
  // The language passed to preprocessing is taken from the decoder options' field, not from
  // `state.src_lang`.
  const auto language =
      static_cast<i18n::languages::Language>(state.nmt_decoder_options.option_1());
  std::vector<std::string> processed_inputs;
  processed_inputs.reserve(indices.size());
  // `processed_inputs[k]` belongs to `indices[k]`. That position-to-index pairing is kept through
  // decoding and the loop below.
  for (const int32_t i : indices) {
    processed_inputs.push_back(OfflineDecoderBase::Preprocess(
        state.preprocessor.get(), language, state.nmt_decoder_options.option_3(),
        sentences[i]));
  }
  std::vector<std::unique_ptr<DecodeOut>> decode_outs;
  state.nmt_decoder->Decode(processed_inputs, thread_pool, &decode_outs);
  // The loop below indexes `decode_outs` by batch position, so a batch result of a different
  // length aborts here.
  CHECK(decode_outs.size() == processed_inputs.size())
      << "decode_outs.size() == processed_inputs.size()";

  for (size_t k = 0; k < indices.size(); ++k) {
    const int32_t i = indices[k];
    const std::string& processed = processed_inputs[k];
    VLOG(1) << "Sentence #" << i << ": " << sentences[i];
    VLOG(1) << "NMT preproc: " << processed;
    const std::vector<std::string> source_tokens =
        absl::StrSplit(processed, ' ', absl::SkipEmpty());
    std::vector<std::string> source_words;
    DecodeOut result;
    const DecodeOut empty;
    // A null decoder output is treated as an empty one. It then produces empty targets and takes
    // the source-copy branch below.
    OfflineDecoderBase::UndoWPMSegmentWithAlign(
        source_tokens, decode_outs[k] != nullptr ? *decode_outs[k] : empty, &source_words,
        &result);
    VLOG(1) << "NMT decoder output: \n" << AlignmentText(source_words, result);
    // The rapid response rules may rewrite `result`. Only when they report a change is the result
    // logged a second time.
    if (state.nmt_rapid_response != nullptr &&
        state.nmt_rapid_response->ApplyRules(source_words, &result)) {
      VLOG(1) << "NMT rapid response applied: \n" << AlignmentText(source_words, result);
    }
    std::string raw = absl::StrJoin(result.target_tokens, " ");
    // With no target tokens, the output is the preprocessed source with its word-piece
    // segmentation undone, so an empty translation is never returned.
    if (raw.empty()) {
      VLOG(1) << "NMT output is empty. Copy the source.";
      raw = OfflineDecoderBase::UndoWPMSegment(processed);
    }
    // The postprocessed text is built from `raw` before `raw` is moved into the "before" output.
    VLOG(1) << "NMT trans before postprocess: " << raw;
    (*translations_after_postprocess)[i] =
        OfflineDecoderBase::Postprocess(state.trg_lang, sentences[i], raw);
    VLOG(1) << "NMT trans after postprocess: " << (*translations_after_postprocess)[i];
    (*translations_before_postprocess)[i] = std::move(raw);
  }
}

// Unlike the first neural path, this one returns a status and writes only as many sentences as the
// translator answered.
absl::Status TranslateSentencesQNMTV2(const MergedDictState& state,
                                      absl::Span<const absl::string_view> sentences,
                                      absl::Span<const int32_t> indices,
                                      std::vector<std::string>* translations_before_postprocess,
                                      std::vector<std::string>* translations_after_postprocess) {
  CHECK(translations_before_postprocess != nullptr) << "translations_before_postprocess";
  CHECK(translations_after_postprocess != nullptr) << "translations_after_postprocess";
  // Returns before the translator is checked, so an empty batch needs no translator.
  if (indices.empty()) return absl::OkStatus();
  CHECK(state.offline_translator != nullptr) << "merged_dict_state.offline_translator";
  std::vector<absl::string_view> batch;
  batch.reserve(indices.size());
  for (const int32_t i : indices) batch.push_back(sentences[i]);

  std::string source = nlp::nmt::data::NormalizeLanguageCode(state.src_lang_code);
  std::string target = nlp::nmt::data::NormalizeLanguageCode(state.trg_lang_code);
  // Traditional Chinese falls back to "zh" only when the translator rejects the pair as given. For
  // example, "zh-Hant" to "en" is retried as "zh" to "en" on that side.
  if ((source == "zh-Hant" || target == "zh-Hant") &&
      !state.offline_translator->IsLanguagePairSupported(source, target)) {
    if (source == "zh-Hant") source = "zh";
    if (target == "zh-Hant") target = "zh";
  }
  absl::StatusOr<std::vector<offline::translator::base::TranslationResult>> results =
      state.offline_translator->Translate(source, target, batch);
  if (!results.ok()) {
    LOG(ERROR) << "Second-generation translation failed: " << results.status();
    return results.status();
  }
  // The translator answers one result per sentence; a short answer leaves the rest empty rather
  // than reading past it.
  if (results->size() != indices.size()) {
    LOG(ERROR) << "The translator returned " << results->size() << " results for "
               << indices.size() << " sentences";
  }
  // Only the answered prefix is written. Sentences past `count` keep whatever the caller had in
  // them, which is empty when called from the router.
  const size_t count = std::min(results->size(), indices.size());
  for (size_t k = 0; k < count; ++k) {
    const int32_t i = indices[k];
    std::string& before = (*translations_before_postprocess)[i];
    // Appends each instance's input text with single spaces. The slot is added to rather than
    // replaced, so it must start empty to hold only this result.
    for (const auto& instance : (*results)[k].instances) {
      if (!before.empty()) before += ' ';
      before += instance.postprocessor_input_text;
    }
    (*translations_after_postprocess)[i] = (*results)[k].full_translation;
  }
  if (VLOG_IS_ON(1)) {
    for (size_t k = 0; k < count; ++k) {
      VLOG(1) << "Sentence #" << indices[k] << ": " << sentences[indices[k]]
              << (*results)[k].DebugString();
    }
  }
  // The mismatch is reported only after the answered sentences are written, so the caller still
  // gets them alongside the error.
  if (results->size() != indices.size()) {
    return absl::InternalError(absl::StrCat("The translator returned ", results->size(),
                                            " results for ", indices.size(), " sentences"));
  }
  return absl::OkStatus();
}

// ---- Transliteration ----

std::string PreprocessAndTransliterateWithTranslitModel(const MergedDictState& state,
                                                        absl::string_view text,
                                                        i18n::languages::Language language,
                                                        absl::string_view language_code,
                                                        const translit::api::TranslitModel& model) {
  // Chinese input goes to Simplified first. The caller's text stays unchanged because only the
  // copy is converted.
  std::string copy(text);
  if (lexiscop::IsChinese(language_code)) {
    CHECK(state.c2c_converter.has_value()) << "mergeddictstate.c2c_converter.has_value()";
    state.c2c_converter->ConvertString(&copy, TC2SC);
  }
  const std::string preprocessed =
      OfflineDecoderBase::Preprocess(state.preprocessor.get(), language, "upp", copy);
  std::string output;
  // Each space- or tab-separated piece of the preprocessed text is transliterated on its own, and
  // the results are rejoined with single spaces.
  for (absl::string_view piece :
       absl::StrSplit(preprocessed, absl::ByAnyChar(" \t"), absl::SkipEmpty())) {
    if (!output.empty()) output += ' ';
    output += model.GetTransliteration(piece);
  }
  return output;
}

// Appends to `output` rather than replacing it, separating each phrase's transliteration with a
// space. Without transliteration segments it leaves `output` as it was.
void TransliterateWithPhrases(const MergedDictState& state, absl::Span<const std::string> phrases,
                              std::string* output) {
  CHECK(output != nullptr) << "output";
  if (state.translit_segments.empty() || phrases.empty()) return;
  for (const std::string& phrase : phrases) {
    if (!output->empty()) *output += ' ';
    *output += GetTransliteration(state, phrase);
  }
}

// Splits on spaces and ASCII punctuation, so "a-b" is looked up as "a" and "b". A word is first
// found as a target word and then given a transliteration. A result of 0 means there is none, and
// that word is left out.
std::string GetTransliteration(const MergedDictState& state, absl::string_view text) {
  std::string output;
  for (absl::string_view word : absl::StrSplit(
           text, absl::ByAnyChar(" !\"#$%&()*+,-./@:;<=>?[\\]^_{|}~"), absl::SkipEmpty())) {
    const uint32_t translit = LookupTranslit(state, LookupTargUTF8(state, word));
    if (translit == 0) continue;
    if (!output.empty()) output += ' ';
    output += TranslitToUTF8(state, translit);
  }
  return output;
}

// ---- The router ----

absl::Status TranslateSentences(const MergedDictState& state, const DecoderWorkerOption& option,
                                const std::vector<absl::string_view>& sentences,
                                std::vector<std::string>* translations_before_postprocess,
                                std::vector<std::string>* translations_after_postprocess,
                                std::vector<ExecutionInfo>* execution_infos) {
  // All three outputs are cleared, then sized to the sentence count. Every position exists even
  // for sentences that no path answers.
  CHECK(translations_before_postprocess != nullptr) << "translations_before_postprocess";
  CHECK(translations_after_postprocess != nullptr) << "translations_after_postprocess";
  CHECK(execution_infos != nullptr) << "execution_infos";
  translations_before_postprocess->clear();
  translations_after_postprocess->clear();
  execution_infos->clear();
  translations_before_postprocess->resize(sentences.size());
  translations_after_postprocess->resize(sentences.size());
  execution_infos->resize(sentences.size());
  // Returns after the resize, so an empty input gives three empty vectors.
  if (sentences.empty()) return absl::OkStatus();

  std::vector<int32_t> pbmt_indices;
  std::vector<int32_t> nmt_indices;
  // Either neural engine counts. The first neural path is chosen later whenever the neural decoder
  // exists, even if a translator is also present.
  const bool has_nmt = state.nmt_decoder != nullptr || state.offline_translator != nullptr;

  if (!has_nmt) {
    // A state with neither neural nor phrase-based support (a lexicon only) answers what the
    // single-term path can and leaves the other sentences empty.
    VLOG(1) << "The current system does not have NMT.";
    // Set when a sentence has neither a single-term answer nor phrase-based support. Its outputs
    // stay empty and the whole call fails below after the other sentences are done.
    bool unanswered = false;
    for (size_t i = 0; i < sentences.size(); ++i) {
      VLOG(1) << "Sentence #" << i << ": " << sentences[i];
      if (TranslateOneSentenceSTT(state, sentences[i], &(*translations_before_postprocess)[i],
                                  &(*translations_after_postprocess)[i])) {
        (*execution_infos)[i].set_source(offline::service::SOURCE_STT);
        continue;
      }
      if (!state.is_pbmt_supported) {
        (*translations_before_postprocess)[i].clear();
        (*translations_after_postprocess)[i].clear();
        unanswered = true;
        continue;
      }
      VLOG(1) << "To be translated by PBMT.";
      pbmt_indices.push_back(static_cast<int32_t>(i));
    }
    // Runs even when the index list is empty, and every sentence sent there is marked as
    // phrase-based primary.
    TranslateSentencesPB(state, option, sentences, pbmt_indices, translations_before_postprocess,
                         translations_after_postprocess);
    for (const int32_t i : pbmt_indices) {
      (*execution_infos)[i].set_source(offline::service::SOURCE_PBMT_PRIMARY);
    }
    if (unanswered) {
      LOG(ERROR) << "The dictionary has no phrase-based or neural translator; sentences that "
                    "its rules and lexicon do not answer stay untranslated";
      return absl::FailedPreconditionError(
          "No translation path for a sentence: the dictionary has no phrase-based or neural "
          "translator");
    }
    return absl::OkStatus();
  }

  VLOG(1) << "The current system has NMT.";
  for (size_t i = 0; i < sentences.size(); ++i) {
    const absl::string_view sentence = sentences[i];
    VLOG(1) << "Sentence #" << i << ": " << sentence;
    std::string& before = (*translations_before_postprocess)[i];
    std::string& after = (*translations_after_postprocess)[i];
    // The diagnostic word asks for a timestamp: from the neural dictionary, else the lexicon's
    // build date (empty on error), else phrase-based translation. With none of these it is treated
    // like any other sentence.
    if (sentence == kDiagnosticWord) {
      if (state.nmt_decoder != nullptr) {
        before = GetNmtDictTimestamp(state);
        after = before;
        VLOG(1) << "Time stamp: " << sentence << " -> " << after;
        continue;
      }
      if (state.offline_dictionary != nullptr) {
        const absl::StatusOr<std::string> date = state.offline_dictionary->GetBuildDate();
        before = date.ok() ? *date : "";
        after = before;
        VLOG(1) << "Time stamp: " << sentence << " -> " << after;
        continue;
      }
      if (state.is_pbmt_supported) {
        pbmt_indices.push_back(static_cast<int32_t>(i));
        VLOG(1) << "Time stamp (fallback to PB).";
        continue;
      }
    }
    // Single-term rules take precedence over the fallback and neural paths.
    if (TranslateOneSentenceSTT(state, sentence, &before, &after)) {
      (*execution_infos)[i].set_source(offline::service::SOURCE_STT);
      continue;
    }
    // Clears whatever the single-term attempt may have left, so the later paths start from empty
    // slots. This matters for the second neural path, which appends.
    before.clear();
    after.clear();
    // A sentence matching a fallback rule goes to the phrase-based decoder instead of the neural
    // one.
    if (state.fallback_to_pb != nullptr && state.fallback_to_pb->Match(sentence)) {
      pbmt_indices.push_back(static_cast<int32_t>(i));
      VLOG(1) << "To fallback to PB.";
      continue;
    }
    nmt_indices.push_back(static_cast<int32_t>(i));
    VLOG(1) << "To be translated by NMT.";
  }

  // Phrase-based sentences are translated before neural ones. A fallback rule match on a state
  // without phrase-based support aborts at the check below.
  if (!pbmt_indices.empty()) {
    CHECK(state.is_pbmt_supported) << "merged_dict_state.is_pbmt_supported";
    TranslateSentencesPB(state, option, sentences, pbmt_indices, translations_before_postprocess,
                         translations_after_postprocess);
    for (const int32_t i : pbmt_indices) {
      (*execution_infos)[i].set_source(offline::service::SOURCE_PBMT_FALLBACK);
    }
  }
  // Stays OK unless the second neural path reports an error. The first neural path has no status
  // to report.
  absl::Status status;
  if (!nmt_indices.empty()) {
    // Same preference as `has_nmt`: the neural decoder is chosen over the offline translator when
    // both exist.
    if (state.nmt_decoder != nullptr) {
      TranslateSentencesQNMTV1(state, option.thread_pool(), sentences, nmt_indices,
                               translations_before_postprocess, translations_after_postprocess);
      for (const int32_t i : nmt_indices) {
        (*execution_infos)[i].set_source(offline::service::SOURCE_OSK);
      }
    } else {
      CHECK(state.offline_translator != nullptr) << "merged_dict_state.offline_translator";
      status = TranslateSentencesQNMTV2(state, sentences, nmt_indices,
                                        translations_before_postprocess,
                                        translations_after_postprocess);
      for (const int32_t i : nmt_indices) {
        (*execution_infos)[i].set_source(offline::service::SOURCE_MORVETH);
      }
    }
  }
  return status;
}

absl::Status DoTranslate(const MergedDictState& state, absl::string_view source_language,
                         absl::string_view target_language, absl::string_view text,
                         bool split_sentences, std::string* source_transliteration,
                         std::string* translation, std::string* target_transliteration,
                         ExecutionInfo* execution_info, LexiconItems* lexicon) {
  // A null `translation` means nothing is wanted, and the other outputs are then left untouched.
  // Otherwise `execution_info` is required.
  if (translation == nullptr) return absl::OkStatus();
  CHECK(execution_info != nullptr) << "execution_info";
  translation->clear();
  if (source_transliteration != nullptr) source_transliteration->clear();
  if (target_transliteration != nullptr) target_transliteration->clear();
  if (lexicon != nullptr) lexicon->clear();

  // With no dictionary data the text comes back unchanged. This happens before the UTF-8 check, so
  // even invalid input is echoed.
  if (!IsValidDictionary(state)) {
    *translation = std::string(text);
    return absl::OkStatus();
  }
  if (text.empty()) return absl::OkStatus();
  if (!UniLib::IsStructurallyValid(text)) {
    return absl::InvalidArgumentError("The text to translate is not valid UTF-8");
  }

  // `converted` owns the Simplified text, and `working` and the sentence views point into it. It
  // must stay alive until translation and the lexicon lookup are done.
  std::string converted;
  absl::string_view working = text;
  if (lexiscop::IsChinese(source_language)) {
    CHECK(state.c2c_converter.has_value()) << "mergeddictstate.c2c_converter";
    converted = std::string(text);
    state.c2c_converter->ConvertString(&converted, TC2SC);
    working = converted;
  }

  // The splitter returns views into `working`. Without splitting, the whole text is one sentence.
  std::vector<absl::string_view> sentences;
  if (split_sentences) {
    translate::sentence_splitter::SentenceSplitter::BreakTextWithStringPiece(
        working, state.src_lang, &sentences);
  } else {
    sentences.push_back(working);
  }
  if (sentences.empty()) return absl::OkStatus();
  if (sentences.size() > 1) {
    VLOG(1) << "The original query is split into " << sentences.size() << " sentences.";
  }

  std::vector<std::string> before;
  std::vector<std::string> after;
  std::vector<ExecutionInfo> infos;
  // No thread pool is passed, so the first neural path gets a null pool.
  const DecoderWorkerOption option(nullptr, 1);
  const absl::Status status = TranslateSentences(state, option, sentences, &before, &after, &infos);

  // The router sized `infos` to the sentence count, which is non-zero here, so `infos[0]` exists.
  // Two sentences such as "Hi. Bye." are reported as multiple sentences.
  execution_info->set_source(sentences.size() == 1 ? infos[0].source()
                                                   : offline::service::SOURCE_MULTIPLE_SENTENCES);

  // Source transliteration reads the caller's original text; the Traditional-to-Simplified
  // conversion inside the helper handles Chinese.
  if (source_transliteration != nullptr && state.src_translit_model != nullptr) {
    *source_transliteration = PreprocessAndTransliterateWithTranslitModel(
        state, text, state.src_lang, source_language, *state.src_translit_model);
  }
  // Runs before the Traditional conversion below, so transliteration always sees the translator's
  // own output. Without a model, the phrase segments transliterate the pre-postprocess text.
  if (target_transliteration != nullptr) {
    if (state.trg_translit_model != nullptr) {
      *target_transliteration = PreprocessAndTransliterateWithTranslitModel(
          state, absl::StrJoin(after, " "), state.trg_lang, target_language,
          *state.trg_translit_model);
    } else {
      TransliterateWithPhrases(state, before, target_transliteration);
    }
  }
  // The translator outputs Simplified Chinese, and it is converted back when the target is
  // Traditional.
  if (lexiscop::IsChineseTraditional(target_language)) {
    ConvertAll(state, "mergeddictstate.c2c_converter", &after);
  }
  *translation = absl::StrJoin(after, " ");

  // Lookups run only for text without a space. The lexicon uses the original text, while the
  // merged dictionary lookup uses the Simplified `working` text.
  if (lexicon != nullptr && !absl::StrContains(text, ' ')) {
    if (state.offline_dictionary != nullptr) {
      *lexicon = GetLexiconFromOfflineDictionary(text, state);
    } else {
      GetLexicon(state, working, target_language, lexicon);
    }
  }
  // The router's status is returned only after every output is filled, so partial translations
  // reach the caller along with an error.
  return status;
}

// Batch form: one output per input, in input order, whatever the router reports.
void DoTranslate(const MergedDictState& state, const DecoderWorkerOption& option,
                 absl::string_view source_language, absl::string_view target_language,
                 bool split_sentences, const std::vector<absl::string_view>& inputs,
                 std::vector<std::string>* outputs) {
  CHECK(outputs != nullptr) << "outputs";
  outputs->clear();
  if (inputs.empty()) return;

  // All copies are made before any view is taken. Further emplace_back calls could move the
  // strings and leave earlier views dangling.
  std::vector<std::string> converted;
  std::vector<absl::string_view> working = inputs;
  if (lexiscop::IsChinese(source_language)) {
    CHECK(state.c2c_converter.has_value()) << "merged_dict_state.c2c_converter";
    for (const absl::string_view input : inputs) converted.emplace_back(input);
    for (size_t i = 0; i < converted.size(); ++i) {
      state.c2c_converter->ConvertString(&converted[i], TC2SC);
      working[i] = converted[i];
    }
  }

  std::vector<absl::string_view> sentences;
  std::vector<std::pair<size_t, size_t>> ranges;
  // Records each input's span in the flat sentence list. For example, inputs "A. B." and "C." give
  // sentences [A., B., C.] and spans (0,2) and (2,3), whose translations are rejoined with a
  // space.
  if (split_sentences) {
    std::vector<absl::string_view> pieces;
    for (const absl::string_view input : working) {
      translate::sentence_splitter::SentenceSplitter::BreakTextWithStringPiece(
          input, state.src_lang, &pieces);
      const size_t first = sentences.size();
      sentences.insert(sentences.end(), pieces.begin(), pieces.end());
      ranges.emplace_back(first, sentences.size());
    }
  } else {
    // Without splitting, each input is one sentence, so `after` already lines up with `inputs`.
    sentences = working;
  }

  std::vector<std::string> before;
  std::vector<std::string> after;
  std::vector<ExecutionInfo> infos;
  const absl::Status status = TranslateSentences(state, option, sentences, &before, &after, &infos);
  // Failures are only logged, and the partial translations are still returned.
  if (!status.ok()) LOG(ERROR) << "Translation of a batch of texts: " << status;

  // Converted before the rejoin, so each sentence is converted on its own.
  if (lexiscop::IsChineseTraditional(target_language)) {
    ConvertAll(state, "merged_dict_state.c2c_converter", &after);
  }
  if (split_sentences) {
    for (const auto& [first, end] : ranges) {
      outputs->push_back(absl::StrJoin(after.begin() + first, after.begin() + end, " "));
    }
  } else {
    *outputs = std::move(after);
  }
  // Guards the one-output-per-input promise in both the split and unsplit branches.
  CHECK(outputs->size() == inputs.size()) << "outputs->size() == inputs.size()";
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

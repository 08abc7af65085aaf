// The text steps that every offline decoder shares around its search: preprocessing a sentence
// with the dictionary's preprocessor, joining word pieces back into words, and postprocessing a
// translation for its target language.
//
//   std::string input = OfflineDecoderBase::Preprocess(preprocessor, language, "upp", sentence);
//   std::string output = OfflineDecoderBase::Postprocess(target, sentence, translation);
//
// The helpers keep no state and are thread-safe. Outside text never stops the process: a missing
// preprocessor, a failing preprocessing or postprocessing step, or an alignment matrix that does
// not fit its pieces is logged at ERROR (without the text) and the input comes back unchanged.
//
// Tests may replace each helper with `SetOfflineDecoderHooks`; an empty hook means the helper's
// own step. Hooks are set before translating and then only read.
#ifndef NLP_LEXISCOP_DECODER_OFFLINE_DECODER_BASE_H_
#define NLP_LEXISCOP_DECODER_OFFLINE_DECODER_BASE_H_

#include <functional>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/languages/internal/languages.h"
#include "translating/offline/rapid_response/decode_out.h"

namespace nlp {
class ExtendedPreprocessor;
}  // namespace nlp

struct OfflineDecoderHooks {
  std::function<std::string(const nlp::ExtendedPreprocessor* preprocessor,
                            i18n::languages::Language language, absl::string_view todo,
                            absl::string_view text)>
      preprocess;
  std::function<std::string(i18n::languages::Language target, absl::string_view source_text,
                            absl::string_view target_text)>
      postprocess;
  std::function<std::string(absl::string_view pieces)> undo_wpm_segment;
  std::function<void(const std::vector<std::string>& source_tokens,
                     const translating::offline::DecodeOut& decoded,
                     std::vector<std::string>* source_words, translating::offline::DecodeOut* result)>
      undo_wpm_segment_with_align;
};

// Replaces the hooks; an empty member restores that helper's own step. Returns the previous hooks.
OfflineDecoderHooks SetOfflineDecoderHooks(OfflineDecoderHooks hooks);

class OfflineDecoderBase {
 public:
  OfflineDecoderBase() = default;
  virtual ~OfflineDecoderBase() = default;

  // Makes sure the process-wide postprocessor selector exists before the first sentence.
  virtual void InitDecoder();

  // The per-language output postprocessor of `target` over a translation of `source_text`; the
  // text itself for `UNKNOWN_LANGUAGE`. Units are joined by line breaks, tokens by spaces.
  static std::string Postprocess(i18n::languages::Language target, absl::string_view source_text,
                                 absl::string_view target_text);
  // Runs the components named in `todo` (":"-separated short names) over `text` and returns the
  // segments' surface text, tokens separated by spaces.
  static std::string Preprocess(const nlp::ExtendedPreprocessor* preprocessor,
                                i18n::languages::Language language, absl::string_view todo,
                                absl::string_view text);
  // Joins the space-separated word pieces of `pieces` back into words separated by spaces.
  static std::string UndoWPMSegment(absl::string_view pieces);
  static std::string UndoWPMSegment(const std::vector<std::string>& pieces);
  // Joins the source pieces into `*source_words` and the target pieces of `decoded` into
  // `*result`, carrying the attention weights over to the joined words: the weight of (source
  // word i, target word j) is the sum over i's pieces of the mean over j's pieces. When the
  // attention has fewer rows than source pieces, or a row fewer columns than target pieces, the
  // error is logged and the inputs are copied unchanged. Other fields of `*result` are kept.
  static void UndoWPMSegmentWithAlign(const std::vector<std::string>& source_tokens,
                                      const translating::offline::DecodeOut& decoded,
                                      std::vector<std::string>* source_words,
                                      translating::offline::DecodeOut* result);
};

#endif  // NLP_LEXISCOP_DECODER_OFFLINE_DECODER_BASE_H_

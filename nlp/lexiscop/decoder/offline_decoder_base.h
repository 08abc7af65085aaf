// The text steps that every offline decoder shares around its search: preprocessing a sentence
// with the dictionary's preprocessor, joining word pieces back into words, and postprocessing a
// translation for its target language.
//
//   std::string input = OfflineDecoderBase::Preprocess(preprocessor, language, "upp", sentence);
//   std::string output = OfflineDecoderBase::Postprocess(target, sentence, translation);
//
// Each static forwards to a hook. The default hooks pass text through unchanged (preprocessing
// and postprocessing return the text, joining returns the pieces as they are); the decoders'
// own steps replace them with `SetOfflineDecoderHooks`. Hooks are set once, before translating,
// and then only read; the functions themselves are thread-safe.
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

// Replaces the hooks; an empty member restores that hook's default. Returns the previous hooks.
OfflineDecoderHooks SetOfflineDecoderHooks(OfflineDecoderHooks hooks);

class OfflineDecoderBase {
 public:
  // The per-language output postprocessor of `target` over a translation of `source_text`.
  static std::string Postprocess(i18n::languages::Language target, absl::string_view source_text,
                                 absl::string_view target_text);
  // Runs the components named in `todo` (":"-separated short names) over `text` and returns the
  // segments' surface text, tokens separated by spaces.
  static std::string Preprocess(const nlp::ExtendedPreprocessor* preprocessor,
                                i18n::languages::Language language, absl::string_view todo,
                                absl::string_view text);
  // Joins word-piece tokens back into words.
  static std::string UndoWPMSegment(absl::string_view pieces);
  // Joins the source pieces into `*source_words` and the target pieces of `decoded` into
  // `*result`, carrying the attention weights over to the joined words.
  static void UndoWPMSegmentWithAlign(const std::vector<std::string>& source_tokens,
                                      const translating::offline::DecodeOut& decoded,
                                      std::vector<std::string>* source_words,
                                      translating::offline::DecodeOut* result);
};

#endif  // NLP_LEXISCOP_DECODER_OFFLINE_DECODER_BASE_H_

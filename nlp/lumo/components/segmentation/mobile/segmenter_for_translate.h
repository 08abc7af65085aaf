// The word segmenter of the translation road: cuts a text written without spaces between words
// (Chinese, Japanese, Korean, Thai) into words, in text order.
//
//   nlp_lumo::mobile::SegmenterForTranslate segmenter;
//   std::vector<nlp_lumo::mobile::Token*> tokens;
//   segmenter.Tokenize(text, &tokens);   // the caller deletes the tokens
//
// Interim form: the built-in neural model is not part of the library yet, so the segmenter is
// always valid and answers the whole text as one word (no word for an empty text).
//
// Thread-safe: Tokenize is const and keeps no state.
#ifndef NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_SEGMENTER_FOR_TRANSLATE_H_
#define NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_SEGMENTER_FOR_TRANSLATE_H_

#include <vector>

#include "absl/strings/string_view.h"
#include "nlp/lumo/components/common/mobile/sentence.pb.h"

namespace nlp_lumo {
namespace mobile {

// A word segmenter.
class SegmenterInterface {
 public:
  virtual ~SegmenterInterface() = default;
  // Whether the segmenter's model loaded; Tokenize may be called only when true.
  virtual bool is_valid() const = 0;
  // Appends one new token per word of `text`, in order, with `word` its text and `start` and
  // `end` the byte offsets of its first and last byte. `tokens` must not be null; the caller owns
  // the appended tokens.
  virtual void Tokenize(absl::string_view text, std::vector<Token*>* tokens) const = 0;
};

class SegmenterForTranslate : public SegmenterInterface {
 public:
  SegmenterForTranslate() = default;

  bool is_valid() const override { return true; }
  void Tokenize(absl::string_view text, std::vector<Token*>* tokens) const override;
};

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_SEGMENTER_FOR_TRANSLATE_H_

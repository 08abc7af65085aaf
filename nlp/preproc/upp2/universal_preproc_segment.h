// The segment component: cuts a token of a script written without spaces between words into
// words, with the process-wide slim word segmenter (Thai, Hangul and Han, kana included), or,
// with the option use_char_segmenter=true, into single characters (every script written without
// spaces; runs of ASCII digits stay together). The pieces come back fixed.
//
//   UniversalPreprocSegment/lumo_segment:use_char_segmenter=true
//
// A token takes its script from its first character that has one; a token of another script, or
// of none, is left alone, as is a token whose pieces do not rebuild it byte for byte (an empty
// segmenter answer included). Unknown option keys are logged and ignored; a use_char_segmenter
// value that is not a boolean fails Initialize with INVALID_ARGUMENT.
#ifndef NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_SEGMENT_H_
#define NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_SEGMENT_H_

#include <list>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "nlp/preproc/upp2/universal_preproc_component.h"

namespace nlp {
namespace universal_preprocessor {

class UniversalPreprocSegment : public UniversalPreprocComponent {
 public:
  absl::Status Initialize(absl::string_view options) override;
  void Tokenize(i18n::languages::Language language, const std::list<Token>& tokens,
                const std::list<Token>::const_iterator& current,
                std::vector<Token>* new_tokens) const override;

  // Appends the slim segmenter's words of `text` as unfixed tokens; nothing when it has none.
  void ProcessWithLUMOSegmenter(absl::string_view text, std::vector<Token>* new_tokens) const;

 private:
  bool use_char_segmenter_ = false;
};

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_SEGMENT_H_

// Tamil join normalisation: a word that ends in one of க், ச், த், ப் (a consonant with virama)
// loses that ending when the next word begins with the same consonant, the doubled consonant of
// a written join being dropped before translation:
//
//   std::string out;
//   nlp::TamilPreProcessor::ApplyTamilNormalization("அக் கதை", &out);  // "அ கதை"
//
// Words are cut at ASCII spaces and joined with single spaces, so the output never has leading,
// trailing or repeated spaces; a one-word text comes back unchanged.
//
// Thread-safe: stateless.
#ifndef NLP_PREPROC_INTERNAL_TAMIL_PREPROCESSOR_H_
#define NLP_PREPROC_INTERNAL_TAMIL_PREPROCESSOR_H_

#include <string>

namespace nlp {

// The ending:beginning pairs, comma-separated: an ending is dropped before a word that starts
// with its beginning.
extern const char kTamilDropJoinSuffixes[];

class TamilPreProcessor {
 public:
  TamilPreProcessor() = delete;

  // Clears `*output` and writes the normalised `input` into it. Always returns true.
  static bool ApplyTamilNormalization(const std::string& input, std::string* output);
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_TAMIL_PREPROCESSOR_H_

// The words that begin with an ʻokina (U+02BB) in Hawaiian and in Samoan. The Polynesian
// postprocessor turns a word-initial apostrophe into an ʻokina only for these words.
#ifndef NLP_POSTPROC_LEGACY_POLYNESIAN_POSTPROCESSING_OKINA_WHITELIST_H_
#define NLP_POSTPROC_LEGACY_POLYNESIAN_POSTPROCESSING_OKINA_WHITELIST_H_

namespace nlp {
namespace legacy_postproc {

// Words separated by spaces and line feeds: 758 Hawaiian words (6,870 bytes) and 12 Samoan
// words. All are in lower case except ʻohʻŌ.
extern const char kHawaiianOkinaInitialWords[];
extern const char kSamoanOkinaInitialWords[];

}  // namespace legacy_postproc
}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_POLYNESIAN_POSTPROCESSING_OKINA_WHITELIST_H_

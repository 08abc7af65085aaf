// The built-in data of UniversalPreprocessor2: its rule component specs and its list of tokens
// to keep whole.
#ifndef NLP_PREPROC_UPP2_UNIVERSAL_PREPROCESSOR2_DATA_H_
#define NLP_PREPROC_UPP2_UNIVERSAL_PREPROCESSOR2_DATA_H_

namespace nlp {
namespace universal_preprocessor {

// The 21 rule components, as one comma-separated list of specs ("Type/short_name:key=value").
extern const char kUniversalPreprocComponents[];

// The segment component over the slim word segmenter; todos name it "lumo_segment".
extern const char kUniversalPreprocLumoSlimSegmenter[];

// The list of UniversalTokenMatcher (format in universal_token_matcher.h).
extern const char kUniversalTokenList[];

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UNIVERSAL_PREPROCESSOR2_DATA_H_

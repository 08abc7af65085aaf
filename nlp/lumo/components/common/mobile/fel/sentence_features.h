// The feature function families and extractors over sentences: functions of a whole sentence
// (registry "sentence feature function") and functions of one token of it (registry
// "sentence+index feature function").
#ifndef NLP_LUMO_COMPONENTS_COMMON_MOBILE_FEL_SENTENCE_FEATURES_H_
#define NLP_LUMO_COMPONENTS_COMMON_MOBILE_FEL_SENTENCE_FEATURES_H_

#include "nlp/lumo/components/common/mobile/fel/feature_extractor.h"
#include "nlp/lumo/components/common/mobile/sentence.pb.h"

namespace nlp_lumo {
namespace mobile {

using WholeSentenceFeature = FeatureFunction<Sentence>;
using SentenceIndexFeature = FeatureFunction<Sentence, int>;
using SentenceExtractor = FeatureExtractor<Sentence, int>;

template <>
const char* const RegisterableClass<FeatureFunction<Sentence>>::kRegistryName;
template <>
const char* const RegisterableClass<FeatureFunction<Sentence, int>>::kRegistryName;

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_COMMON_MOBILE_FEL_SENTENCE_FEATURES_H_

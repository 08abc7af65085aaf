/*
 * Defines the registry names of both sentence feature families, which appear in their Unknown
 * component log messages; the header declares these specialisations.
 */
#include "nlp/lumo/components/common/mobile/fel/sentence_features.h"

namespace nlp_lumo {
namespace mobile {

template <>
const char* const RegisterableClass<FeatureFunction<Sentence>>::kRegistryName =
    "sentence feature function";
template <>
const char* const RegisterableClass<FeatureFunction<Sentence, int>>::kRegistryName =
    "sentence+index feature function";

}  // namespace mobile
}  // namespace nlp_lumo

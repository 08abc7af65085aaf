// The registry of the decoder's feature functions: factories that make a `FeatureFunction` from
// its `FFSpec_FF`, registered under a class name and looked up by alias (the function's
// `GetFFName`). See nlp/varok/base/registerer.h for the registration objects and their errors.
#ifndef NLP_VAROK_MT_FEATURE_FUNCTION_REGISTERER_H_
#define NLP_VAROK_MT_FEATURE_FUNCTION_REGISTERER_H_

#include "nlp/varok/base/registerer.h"
#include "nlp/varok/mt/ff_spec.pb.h"

namespace varok_mt {

class FeatureFunction;

using FeatureFunctionRegisterer = varok::base::FactoryRegisterer<FeatureFunction, int, FFSpec_FF>;

}  // namespace varok_mt

#endif  // NLP_VAROK_MT_FEATURE_FUNCTION_REGISTERER_H_

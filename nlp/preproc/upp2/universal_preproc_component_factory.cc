/*
 * Gives the rule-component group its process-wide and shared factories; both statics only forward
 * to the ComponentFactory template instantiated for UniversalPreprocComponent.
 */
#include "nlp/preproc/upp2/universal_preproc_component_factory.h"

namespace nlp {
namespace universal_preprocessor {

ComponentFactory<UniversalPreprocComponent>*
UniversalPreprocComponentFactory::GetSingletonFactory() {
  return ComponentFactory<UniversalPreprocComponent>::GetSingletonFactory();
}

std::shared_ptr<ComponentFactory<UniversalPreprocComponent>>
UniversalPreprocComponentFactory::GetSharedFactory() {
  return ComponentFactory<UniversalPreprocComponent>::GetSharedFactory();
}

}  // namespace universal_preprocessor
}  // namespace nlp

// The factory of the universal preprocessor's rule components: creates each component once from
// its spec ("Type/short_name:key=value:..."), initialises it and answers lookups by short name or
// full spec. All behaviour, errors and locking are those of nlp::ComponentFactory
// (nlp/components/component_factory.h):
//
//   UniversalPreprocComponentFactory factory;
//   factory.CreateComponent("UniversalPreprocSymbolSeparator/symbolbrack:set=brackets");
//   const UniversalPreprocComponent* brackets = factory.GetComponentOrDie("symbolbrack");
#ifndef NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_COMPONENT_FACTORY_H_
#define NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_COMPONENT_FACTORY_H_

#include <memory>

#include "nlp/components/component_factory.h"
#include "nlp/preproc/upp2/universal_preproc_component.h"

namespace nlp {
namespace universal_preprocessor {

class UniversalPreprocComponentFactory : public ComponentFactory<UniversalPreprocComponent> {
 public:
  UniversalPreprocComponentFactory() = default;
  ~UniversalPreprocComponentFactory() override = default;

  // The process-wide factory of the group, never destroyed.
  static ComponentFactory<UniversalPreprocComponent>* GetSingletonFactory();
  // The group's shared factory: alive while someone holds it; after the last holder let go the
  // next call makes a new, empty one.
  static std::shared_ptr<ComponentFactory<UniversalPreprocComponent>> GetSharedFactory();
};

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_COMPONENT_FACTORY_H_

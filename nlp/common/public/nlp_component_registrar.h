// The typed front of the NLP component registry: one `NLPComponentRegistrar<Interface>` per group
// interface, and the macros that declare a group and register a component.
//
// A group interface derives from RegistrableNLPComponent and declares its group right after its
// definition, in its own header, at global scope:
//
//   namespace nlp { class PostprocComponent : public RegistrableNLPComponent { ... }; }
//   DEFINE_NLP_COMPONENT_REGISTRAR_GROUP(nlp::PostprocComponent, "nlp::PostprocComponent");
//
// A component registers itself in its source file, inside its own namespace:
//
//   namespace nlp {
//   REGISTER_NLP_COMPONENT(nlp::PostprocComponent, LatinPostprocessor);
//   }
//
// which defines the creator `nlp::__LatinPostprocessor__create` and registers it at load time.
// Using the typed front for an interface whose group was never declared stops the process.
#ifndef NLP_COMMON_PUBLIC_NLP_COMPONENT_REGISTRAR_H_
#define NLP_COMMON_PUBLIC_NLP_COMPONENT_REGISTRAR_H_

#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/strings/string_view.h"
#include "nlp/common/internal/nlp_component_registrar.h"

// The group name of interface T; DEFINE_NLP_COMPONENT_REGISTRAR_GROUP specialises it.
template <typename T>
struct NLPComponentGroupName {
  static constexpr const char* kValue = nullptr;
};

template <typename T>
class NLPComponentRegistrar {
 public:
  // The group text; null when the group was never declared.
  static constexpr const char* kGroupName = NLPComponentGroupName<T>::kValue;

  // A new, uninitialised instance of `type` (owned by the caller), or null when the type is not
  // registered in this group.
  static T* TryCreateByName(absl::string_view type) {
    CHECK(kGroupName) << "Did you forget to include DEFINE_NLP_COMPONENT_REGISTRAR_GROUP()?"
                      << " component:" << type;
    return static_cast<T*>(NLPComponentRegistrarImpl::TryCreateByName(kGroupName, type));
  }

  // The whole registry keys of this group, in byte order.
  static std::vector<std::string> ListComponents() {
    CHECK(kGroupName) << "Did you forget to include DEFINE_NLP_COMPONENT_REGISTRAR_GROUP()?";
    return NLPComponentRegistrarImpl::ListComponents(kGroupName);
  }
};

// Declares the group name of `interface`. Use at global scope, after the interface's definition.
#define DEFINE_NLP_COMPONENT_REGISTRAR_GROUP(interface, group_name) \
  template <>                                                       \
  struct NLPComponentGroupName<interface> {                         \
    static constexpr const char* kValue = group_name;               \
  }

#define NLP_COMPONENT_INTERNAL_CONCAT2(a, b) a##b
#define NLP_COMPONENT_INTERNAL_CONCAT(a, b) NLP_COMPONENT_INTERNAL_CONCAT2(a, b)

// Defines the creator `__<type>__create` of the default-constructible class `type` in the
// current namespace and registers it under the group of `interface` when the library loads.
#define REGISTER_NLP_COMPONENT(interface, type)                                             \
  static_assert(NLPComponentRegistrar<interface>::kGroupName != nullptr,                    \
                "DEFINE_NLP_COMPONENT_REGISTRAR_GROUP() missing for " #interface);          \
  RegistrableNLPComponent* __##type##__create() {                                           \
    return static_cast<interface*>(new type);                                               \
  }                                                                                         \
  [[maybe_unused]] static const bool NLP_COMPONENT_INTERNAL_CONCAT(type##_registered_,      \
                                                                   __LINE__) =              \
      (NLPComponentRegistrarImpl::RegisterComponent(                                        \
           NLPComponentRegistrar<interface>::kGroupName, #type, &__##type##__create),       \
       true)

#endif  // NLP_COMMON_PUBLIC_NLP_COMPONENT_REGISTRAR_H_

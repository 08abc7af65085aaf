// The process-wide registry of NLP components. Every text component (preprocessing steps,
// universal-preprocessor rules, postprocessors, the word-reordering model, component clients) is
// created by name: at load time each component's source file registers a creator under a group
// name (the interface it implements) and a type name (its class name); later a factory asks for
// a new instance of a type within a group.
//
// The registry stores creators and calls them; it knows nothing about specs, options or
// initialisation (see nlp/common/internal/nlp_component_factory.h). Most code uses the typed
// front `NLPComponentRegistrar<Interface>` of nlp/common/public/nlp_component_registrar.h.
//
// Keys are the group name, "::" and the type name, compared byte by byte (no case folding, no
// trimming). Registering a key twice logs an ERROR and the later creator wins.
//
// Thread-safety: registrations are serialised by a mutex and may run in any order during static
// initialisation (the table is built on first use and never destroyed). Look-ups take no lock:
// they rely on every registration having finished, which is the case once `main` runs.
#ifndef NLP_COMMON_INTERNAL_NLP_COMPONENT_REGISTRAR_H_
#define NLP_COMMON_INTERNAL_NLP_COMPONENT_REGISTRAR_H_

#include <string>
#include <vector>

#include "absl/strings/string_view.h"

// The polymorphic root of every creatable component. Each group interface derives from it
// publicly as its first and only base, so a root pointer and an interface pointer designate the
// same object.
class RegistrableNLPComponent {
 public:
  virtual ~RegistrableNLPComponent() = default;
};

class NLPComponentRegistrarImpl {
 public:
  // Returns a new, default-constructed, uninitialised instance owned by the caller.
  using Creator = RegistrableNLPComponent* (*)();

  // Joins a group name and a type name into a registry key.
  static constexpr absl::string_view kGroupSeparator = "::";

  // Registers `creator` under `group` and `type` (a null text counts as empty). Called once per
  // component from a static initialiser.
  static void RegisterComponent(const char* group, const char* type, Creator creator);

  // Whether a creator is registered under `group` and `type`. Stops the process when nothing was
  // ever registered (the library was linked without its components).
  static bool IsValidName(const char* group, const char* type);

  // Calls the creator of `group` and `type` and returns the new instance (owned by the caller),
  // or null when the key is not registered. Every call returns a distinct instance. Stops the
  // process when nothing was ever registered.
  static RegistrableNLPComponent* TryCreateByName(absl::string_view group,
                                                  absl::string_view type);

  // TryCreateByName, but an unregistered key stops the process. For programming errors only:
  // types that come from data go through TryCreateByName.
  static RegistrableNLPComponent* CreateByName(absl::string_view group, absl::string_view type);

  // The whole keys (group, "::", type) registered in `group`, in byte order. A group that is a
  // prefix of another ("nlp::Preproc" of "nlp::PreprocComponent") lists none of the other's keys.
  static std::vector<std::string> ListComponents(absl::string_view group);
};

#endif  // NLP_COMMON_INTERNAL_NLP_COMPONENT_REGISTRAR_H_

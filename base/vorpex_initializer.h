// Module initialisers: named start-up functions that libraries declare as static objects. The
// objects only register themselves while static constructors run; the functions run later, once
// each, when the process initialiser asks for them, in byte-wise name order with each one's
// declared dependencies first.
//
//   REGISTER_MODULE_INITIALIZER(mem, { RegisterNewMemFileFactory(); });
//   REGISTER_MODULE_INITIALIZER_SEQUENCE(mem, file);  // "mem" runs before "file"
//
// Structural faults (two objects of one name, a dependency cycle, running an initialiser whose
// object was never constructed) stop the process. Registering after the first initialiser of a
// type ran, or repeating a dependency declaration, is logged at ERROR and otherwise accepted.
// Thread-safe: one thread at a time runs the initialisers of a type; an initialiser's function may
// itself call Require or RunInitializers.
#ifndef BASE_VORPEX_INITIALIZER_H_
#define BASE_VORPEX_INITIALIZER_H_

#include <set>

#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"
#include "base/literal_tag.h"

// When false, initialisers taking longer than 100 ms are reported at INFO. Start-up clears it at
// its end; it defaults to true.
ABSL_DECLARE_FLAG(bool, silent_init);

class VorpexInitializer {
 public:
  // A dependency: the name that must run first and its object (the address of a static object,
  // usable before that object's constructor has run).
  struct Dependency {
    Dependency(const char* name, VorpexInitializer* initializer)
        : name(name), initializer(initializer) {}
    const char* name;
    VorpexInitializer* initializer;
  };

  // Declares that `dependency` runs before the initialiser `name` of `type`. Keeps no state.
  class DependencyRegisterer {
   public:
    DependencyRegisterer(base::internal::LiteralTag, const char* type, const char* name,
                         VorpexInitializer* initializer, const Dependency& dependency);
  };

  // Registers `function` as the initialiser `name` of `type`. All strings must be literals.
  VorpexInitializer(base::internal::LiteralTag, const char* type, const char* name,
                    void (*function)());
  VorpexInitializer(const VorpexInitializer&) = delete;
  VorpexInitializer& operator=(const VorpexInitializer&) = delete;

  // Runs every initialiser of `type` that has not run, in name order, dependencies first. A type
  // nobody registered does nothing.
  static void RunInitializers(base::internal::LiteralTag, const char* type);

  // Runs this initialiser (and its dependencies) unless it already ran.
  void Require();

  const char* type() const { return type_; }
  const char* name() const { return name_; }
  bool done() const { return done_; }

 private:
  friend class VorpexInitializerRegistry;

  const char* const type_;
  const char* const name_;
  void (*const function_)();
  bool done_ = false;
  bool is_active_ = false;
};

// Replaces `out` with the names of the "module" initialisers whose functions are executing now.
void VorpexInitializerGetModuleRunning(std::set<absl::string_view>* out);

// Declares and registers the module initialiser `name` whose function runs the given statements.
#define REGISTER_MODULE_INITIALIZER(name, ...)                                          \
  void vorpex_init_module_##name() { __VA_ARGS__; }                                         \
  VorpexInitializer vorpex_initializer_module_##name(base::internal::LiteralTag(), "module", \
                                                     #name, vorpex_init_module_##name)

// Declares that the module initialiser `before` runs before `after`. Either may live in another
// file.
#define REGISTER_MODULE_INITIALIZER_SEQUENCE(before, after)                            \
  extern VorpexInitializer vorpex_initializer_module_##before;                        \
  extern VorpexInitializer vorpex_initializer_module_##after;                         \
  namespace {                                                                          \
  const VorpexInitializer::DependencyRegisterer                                        \
      vorpex_initializer_dependency_module_##before##_##after(                         \
          base::internal::LiteralTag(), "module", #after,                              \
          &vorpex_initializer_module_##after,                                          \
          VorpexInitializer::Dependency(#before, &vorpex_initializer_module_##before)); \
  }

#endif  // BASE_VORPEX_INITIALIZER_H_

// The utilities library's component container: classes register, at load time, a function that
// lists the components they provide; a container made for a context and started by the app
// creates the early components at once and the others when first asked for.
//
//   VPUCCComponentContainer::registerAsComponentRegistrant("NVOTranslateModelLoader",
//       [] { return std::vector<VPUCCComponent>{...}; });
//   VPUCCComponentContainer container(NVOContext::defaultContext());
//   container.start();
//
// Thread-safe. Creation blocks run outside the container's lock and may ask it for other
// components (not for their own).
#ifndef PLATFORM_COMPONENT_CONTAINER_H_
#define PLATFORM_COMPONENT_CONTAINER_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "platform/context.h"

class VPUCCComponentContainer;

enum VPUCCInstantiationTiming : int {
  VPUCCInstantiationTimingLazy = 0,          // made when first asked for
  VPUCCInstantiationTimingAlwaysEager = 1,   // made when the container starts
};

// Makes the instance of a component; sets `*isCacheable` to keep it for later requests. May
// return null (a component that only does work at start-up).
using VPUCCCreationBlock =
    std::function<std::shared_ptr<void>(VPUCCComponentContainer& container, bool* isCacheable)>;

struct VPUCCComponent {
  static VPUCCComponent componentWithProtocol(std::string protocol, VPUCCCreationBlock block);
  static VPUCCComponent componentWithProtocol(std::string protocol,
                                              VPUCCInstantiationTiming instantiationTiming,
                                              std::vector<std::string> dependencies,
                                              VPUCCCreationBlock block);

  std::string protocol;
  VPUCCInstantiationTiming instantiationTiming = VPUCCInstantiationTimingLazy;
  std::vector<std::string> dependencies;
  VPUCCCreationBlock creationBlock;
};

class VPUCCComponentContainer {
 public:
  using ComponentsToRegister = std::function<std::vector<VPUCCComponent>()>;

  // Registers a class (by name) whose `componentsToRegister` lists its components; asked once per
  // container when the container is made. Registering a name twice keeps the first.
  static void registerAsComponentRegistrant(std::string name,
                                            ComponentsToRegister componentsToRegister);

  explicit VPUCCComponentContainer(std::shared_ptr<NVOContext> context);

  // Creates every early component, in the order of registration. Runs once; later calls do
  // nothing.
  void start();

  // The instance of the component for `protocol`: the cached one, or a new one. Null when no
  // component provides `protocol` or its block returned null.
  std::shared_ptr<void> instanceForProtocol(const std::string& protocol);

  const std::shared_ptr<NVOContext>& context() const { return context_; }

 private:
  const std::shared_ptr<NVOContext> context_;
  absl::Mutex mutex_;
  bool started_ ABSL_GUARDED_BY(mutex_) = false;
  std::vector<VPUCCComponent> components_ ABSL_GUARDED_BY(mutex_);
  std::map<std::string, std::shared_ptr<void>> cache_ ABSL_GUARDED_BY(mutex_);
};

#endif  // PLATFORM_COMPONENT_CONTAINER_H_

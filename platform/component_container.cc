/*
 * Keeps a process-wide list of named registrants, each holding a function that lists components. A
 * container takes a snapshot of that list when it is constructed and expands it into its own
 * component vector. start() creates the eager components. instanceForProtocol returns a cached
 * instance or runs the first matching creation block outside the container's lock, caching the
 * result when the block marks it cacheable.
 */
#include "platform/component_container.h"

#include <utility>

namespace {

// A registered name and the function that lists its components.
struct Registrant {
  std::string name;
  VPUCCComponentContainer::ComponentsToRegister components;
};

absl::Mutex registrants_mutex(absl::kConstInit);
// Created on the first registration and never freed.
std::vector<Registrant>* registrants ABSL_GUARDED_BY(registrants_mutex) = nullptr;

}  // namespace

VPUCCComponent VPUCCComponent::componentWithProtocol(std::string protocol,
                                                     VPUCCCreationBlock block) {
  return componentWithProtocol(std::move(protocol), VPUCCInstantiationTimingLazy, {},
                               std::move(block));
}

VPUCCComponent VPUCCComponent::componentWithProtocol(std::string protocol,
                                                     VPUCCInstantiationTiming instantiationTiming,
                                                     std::vector<std::string> dependencies,
                                                     VPUCCCreationBlock block) {
  return VPUCCComponent{std::move(protocol), instantiationTiming, std::move(dependencies),
                        std::move(block)};
}

void VPUCCComponentContainer::registerAsComponentRegistrant(
    std::string name, ComponentsToRegister componentsToRegister) {
  absl::MutexLock lock(&registrants_mutex);
  if (registrants == nullptr) registrants = new std::vector<Registrant>;
  // A linear scan by name: a second registration under the same name is ignored.
  for (const Registrant& r : *registrants) {
    if (r.name == name) return;
  }
  registrants->push_back({std::move(name), std::move(componentsToRegister)});
}

VPUCCComponentContainer::VPUCCComponentContainer(std::shared_ptr<NVOContext> context)
    : context_(std::move(context)) {
  // Only the registrant list is copied under the lock. The list functions run afterwards,
  // unlocked, so one may register further names without deadlock; those names reach only
  // containers constructed later.
  std::vector<Registrant> current;
  {
    absl::MutexLock lock(&registrants_mutex);
    if (registrants != nullptr) current = *registrants;
  }
  std::vector<VPUCCComponent> components;
  for (const Registrant& r : current) {
    // Components keep registration order. When two components share a protocol, lookups use the
    // first.
    for (VPUCCComponent& c : r.components()) components.push_back(std::move(c));
  }
  absl::MutexLock lock(&mutex_);
  components_ = std::move(components);
}

void VPUCCComponentContainer::start() {
  std::vector<std::string> eager;
  {
    absl::MutexLock lock(&mutex_);
    // started_ is set before any creation, so a concurrent or repeated call returns at once.
    if (started_) return;
    started_ = true;
    for (const VPUCCComponent& c : components_) {
      if (c.instantiationTiming == VPUCCInstantiationTimingAlwaysEager) eager.push_back(c.protocol);
    }
  }
  // Instances are made outside the lock, and the results are discarded here. Only cacheable
  // instances stay, in the cache.
  for (const std::string& protocol : eager) instanceForProtocol(protocol);
}

std::shared_ptr<void> VPUCCComponentContainer::instanceForProtocol(const std::string& protocol) {
  VPUCCCreationBlock block;
  {
    absl::MutexLock lock(&mutex_);
    // A cached instance returns without running any block.
    auto cached = cache_.find(protocol);
    if (cached != cache_.end()) return cached->second;
    for (const VPUCCComponent& c : components_) {
      if (c.protocol == protocol) {
        block = c.creationBlock;
        break;
      }
    }
  }
  // An unknown protocol, or a component without a block, yields null.
  if (!block) return nullptr;
  bool cacheable = false;
  // The lock is released, so the block may request other protocols from this container.
  std::shared_ptr<void> instance = block(*this, &cacheable);
  // Null or non-cacheable results are not stored, so every request runs the block again.
  if (cacheable && instance != nullptr) {
    absl::MutexLock lock(&mutex_);
    // A concurrent first request may have cached one already; every caller gets that one.
    auto [it, inserted] = cache_.emplace(protocol, instance);
    return it->second;
  }
  return instance;
}

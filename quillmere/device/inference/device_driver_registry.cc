/*
 * Keeps driver factories in a mutex-guarded map keyed by name and builds drivers from them.
 * `Register` adds a factory once, and `HasDriver` and `Create` look names up. `Create` copies the
 * factory out under the lock and calls it only after the lock is released. `Get` hands out a
 * single registry that is allocated once.
 */
#include "quillmere/device/inference/device_driver_registry.h"

#include <utility>

#include "absl/log/check.h"
#include "base/vorpex_initializer.h"
#include "util/task/status_builder.h"

namespace quillmere {
namespace device {
namespace inference {

DeviceDriverRegistry* DeviceDriverRegistry::Get() {
  // Allocated on the first call and never freed, so no destructor runs for it at process exit.
  static DeviceDriverRegistry* const registry = new DeviceDriverRegistry();
  return registry;
}

DeviceDriverRegistry::DeviceDriverRegistry(absl::string_view default_driver_name)
    : default_driver_name_(default_driver_name) {}

absl::Status DeviceDriverRegistry::Register(std::string name, Factory factory) {
  CHECK(factory) << "empty driver factory for " << name;
  absl::MutexLock lock(&mutex_);
  // On a duplicate name the existing factory stays and the new one is dropped.
  if (factories_.contains(name)) {
    return util::AlreadyExistsErrorBuilder() << "Driver already registered: " << name;
  }
  factories_.emplace(std::move(name), std::move(factory));
  return absl::OkStatus();
}

bool DeviceDriverRegistry::HasDriver(absl::string_view name) const {
  absl::MutexLock lock(&mutex_);
  if (name.empty()) return !factories_.empty();
  return factories_.contains(name);
}

absl::StatusOr<std::unique_ptr<DeviceDriver>> DeviceDriverRegistry::Create(
    absl::string_view name) {
  Factory factory;
  {
    absl::MutexLock lock(&mutex_);
    if (name.empty()) {
      if (factories_.empty()) return util::NotFoundErrorBuilder() << "No drivers registered";
      // With an empty name, the first entry in flat_hash_map iteration order is used, which need
      // not be the first one registered.
      factory = factories_.begin()->second;
    } else {
      auto it = factories_.find(name);
      if (it == factories_.end()) {
        return util::NotFoundErrorBuilder() << "Driver factory not registered: " << name;
      }
      // The copy lets the factory run unlocked at the return below, so a factory that calls back
      // into the registry does not block on `mutex_`.
      factory = it->second;
    }
  }
  return factory();
}

absl::StatusOr<std::unique_ptr<DeviceDriver>> DeviceDriverRegistry::Create() {
  // A default-constructed registry, including the one from `Get`, has an empty default name, so
  // this picks any registered driver.
  return Create(default_driver_name_);
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere

// The registry exists before any module registers a driver.
REGISTER_MODULE_INITIALIZER(quillmere_device_inference,
                            { quillmere::device::inference::DeviceDriverRegistry::Get(); });

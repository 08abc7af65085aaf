// `DeviceDriverRegistry`: the factories of the device drivers, by device type name.
//
// Each kind of driver registers one factory under its device type once; device managers create
// their own drivers from it. The process-wide registry (`Get()`) is made by the module
// initialiser "quillmere_device_inference" at start-up at the latest and lives until the process
// ends; registrations are never undone.
//
//   RETURN_IF_ERROR(DeviceDriverRegistry::Get()->Register("tflite", &CreateTfliteDriver));
//   ASSIGN_OR_RETURN(std::unique_ptr<DeviceDriver> driver,
//                    DeviceDriverRegistry::Get()->Create("tflite"));
//
// Thread-safe: registration and lookup hold the registry's mutex; a factory runs after it is
// released, so a factory may use the registry itself.
#ifndef QUILLMERE_DEVICE_INFERENCE_DEVICE_DRIVER_REGISTRY_H_
#define QUILLMERE_DEVICE_INFERENCE_DEVICE_DRIVER_REGISTRY_H_

#include <functional>
#include <memory>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "quillmere/device/inference/device_driver.h"

namespace quillmere {
namespace device {
namespace inference {

class DeviceDriverRegistry {
 public:
  using Factory = std::function<absl::StatusOr<std::unique_ptr<DeviceDriver>>()>;

  // The process-wide registry (default driver name empty), created on first use.
  static DeviceDriverRegistry* Get();

  DeviceDriverRegistry() = default;
  explicit DeviceDriverRegistry(absl::string_view default_driver_name);
  DeviceDriverRegistry(const DeviceDriverRegistry&) = delete;
  DeviceDriverRegistry& operator=(const DeviceDriverRegistry&) = delete;

  // ALREADY_EXISTS "Driver already registered: <name>", keeping the first factory. An empty
  // `factory` is a programming error (fatal).
  absl::Status Register(std::string name, Factory factory);

  // Whether a factory is registered under `name`; with an empty name, whether any is.
  bool HasDriver(absl::string_view name) const;

  // A driver from the factory under `name` (any registered one for an empty name); the factory's
  // own error passes through. NOT_FOUND "Driver factory not registered: <name>", or "No drivers
  // registered" for an empty name.
  absl::StatusOr<std::unique_ptr<DeviceDriver>> Create(absl::string_view name);
  // `Create` with the default driver name.
  absl::StatusOr<std::unique_ptr<DeviceDriver>> Create();

 private:
  const std::string default_driver_name_;
  mutable absl::Mutex mutex_;
  absl::flat_hash_map<std::string, Factory> factories_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_DEVICE_DRIVER_REGISTRY_H_

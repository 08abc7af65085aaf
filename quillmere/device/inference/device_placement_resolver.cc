/*
 * Resolves placements over a mutex-guarded list of borrowed driver pointers, kept in registration
 * order. `Register` appends to the list. `Resolve` and `ResolveForTargets` first refuse an empty
 * list. After that, a placement with a device type goes to `ResolveNamedLocked`, which hands it
 * unchanged to the first matching driver's own `ResolvePlacement`. A placement without one gets
 * the first dispatch queue of a driver picked by position or by target. `ResolveForAllocator`
 * scans the same list by allocator pointer, so registration order settles every case where more
 * than one driver would fit.
 */
#include "quillmere/device/inference/device_placement_resolver.h"

#include <algorithm>
#include <string>

#include "absl/log/log.h"
#include "absl/strings/str_join.h"
#include "util/task/status_builder.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

// A driver registered as "nop" matches a placement of any device type.
bool Matches(const DeviceDriver& driver, const DevicePlacement& placement) {
  return driver.device_type() == placement.device_type || driver.device_type() == "nop";
}

// Both `Resolve` and `ResolveForTargets` return this before looking at the placement, so an empty
// registry gives the same FailedPrecondition for named and unnamed placements alike.
absl::Status NoDrivers() {
  return util::FailedPreconditionErrorBuilder()
         << "No drivers have been registered; unable to resolve placement";
}

// The placement's queue index plays no part here: an unnamed placement always lands on index 0 of
// the driver's dispatch queues, and a driver with none is an error rather than a reason to try the
// next driver.
absl::StatusOr<DeviceQueue*> FirstDispatchQueue(const DeviceDriver& driver) {
  std::vector<DeviceQueue*> queues = driver.dispatch_queues();
  if (queues.empty()) {
    return util::FailedPreconditionErrorBuilder()
           << "Default driver " << driver.device_type() << " has no dispatch queues";
  }
  return queues[0];
}

}  // namespace

// Duplicates are found by pointer identity with a linear scan. Two distinct drivers with the same
// device type are both kept, but named placements only ever reach the earlier one.
void DevicePlacementResolver::Register(DeviceDriver* driver) {
  absl::MutexLock lock(&mutex_);
  if (std::find(drivers_.begin(), drivers_.end(), driver) != drivers_.end()) {
    VLOG(1) << "Device driver " << driver->device_type() << " already registered";
    return;
  }
  drivers_.push_back(driver);
}

// Requires `mutex_` held. The first matching driver decides the result, including its errors; a
// refusal from it never falls through to later drivers. The test with "nop" registered before
// "tflite" shows this.
absl::StatusOr<DeviceQueue*> DevicePlacementResolver::ResolveNamedLocked(
    const DevicePlacement& placement) const {
  for (DeviceDriver* driver : drivers_) {
    if (Matches(*driver, placement)) return driver->ResolvePlacement(placement);
  }
  return util::NotFoundErrorBuilder() << "Unable to resolve placement as driver '"
                                      << placement.device_type << "' was not found; "
                                      << placement.DebugString();
}

absl::StatusOr<DeviceQueue*> DevicePlacementResolver::Resolve(
    const DevicePlacement& placement) const {
  absl::MutexLock lock(&mutex_);
  // Checked before the device type, so even a named placement reports FailedPrecondition rather
  // than NotFound when nothing is registered.
  if (drivers_.empty()) return NoDrivers();
  if (!placement.device_type.empty()) return ResolveNamedLocked(placement);
  // The placement's queue field is ignored on this path. ("", 5) and ("", -2) both yield the first
  // driver's first dispatch queue.
  return FirstDispatchQueue(*drivers_[0]);
}

absl::StatusOr<DeviceQueue*> DevicePlacementResolver::ResolveForTargets(
    const DevicePlacement& placement, absl::Span<const Target> targets) const {
  absl::MutexLock lock(&mutex_);
  if (drivers_.empty()) return NoDrivers();
  if (!placement.device_type.empty()) return ResolveNamedLocked(placement);
  // Drivers form the outer loop, so registration order outranks target order. With drivers A then
  // B and targets [x, y], where B loads x and A loads y, A is chosen.
  for (DeviceDriver* driver : drivers_) {
    for (const Target& target : targets) {
      if (driver->CanLoadExecutableWithTarget(target)) return FirstDispatchQueue(*driver);
    }
  }
  return util::NotFoundErrorBuilder()
         << "Unable to resolve default placement as no driver was not found that can load the "
            "available targets ["
         << absl::StrJoin(targets, ", ",
                          [](std::string* out, const Target& t) { out->append(t.ToString()); })
         << "]";
}

// There is no empty-list check here, so with no drivers this returns NotFound, not
// FailedPrecondition. Matching compares allocator pointers only.
absl::StatusOr<DeviceDriver*> DevicePlacementResolver::ResolveForAllocator(
    const Allocator* allocator) const {
  absl::MutexLock lock(&mutex_);
  for (DeviceDriver* driver : drivers_) {
    if (driver->allocator() == allocator) return driver;
  }
  return util::NotFoundErrorBuilder()
         << "Unable to find a device driver that provides the specified allocator";
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere

/*
 * Keeps the registered drivers and a resolver that maps placements to device queues, and builds
 * allocation and loading on them. Allocation resolves every placement and requires one allocator
 * that each placement's driver can share. Loading groups placements by the driver that resolves
 * them and picks one executable per group whose target device type matches that driver. It then
 * splits the file's bytes into one share per group, has each driver load its executable and
 * gathers the results into a DeviceExecutableSet. Groups are ordered by the first placement of
 * each driver, so the set's first executable, which defines its edges, belongs to the driver of
 * the first placement.
 */
#include "quillmere/device/inference/device_manager.h"

#include <algorithm>
#include <utility>

#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "quillmere/device/inference/device_driver_registry.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

std::string PipelineName(const PipelineDef& pipeline) {
  return pipeline.name() == nullptr ? std::string() : pipeline.name()->str();
}

std::string ExecutableName(const ExecutableDef& executable) {
  return executable.name() == nullptr ? std::string() : executable.name()->str();
}

// The device type an executable's target names; empty without a target.
std::string DeviceTypeOf(const ExecutableDef* executable) {
  // Any failure of FromDef, not only a missing table, gives the empty string rather than an error.
  absl::StatusOr<Target> target = Target::FromDef(executable->target());
  return target.ok() ? target->device_type() : std::string();
}

// The text form of an executable's target; empty without a target.
std::string TargetText(const ExecutableDef* executable) {
  absl::StatusOr<Target> target = Target::FromDef(executable->target());
  return target.ok() ? target->ToString() : std::string();
}

std::string JoinPlacements(absl::Span<const DevicePlacement> placements,
                           absl::string_view separator) {
  return absl::StrJoin(placements, separator, DevicePlacementFormatter());
}

}  // namespace

void TargetFormatter::operator()(std::string* out, const Target& target) const {
  out->append(target.ToString());
}

void DevicePlacementFormatter::operator()(std::string* out,
                                          const DevicePlacement& placement) const {
  out->append(placement.ToString());
}

// Writes the name, a space and the target text, with either part empty when absent.
void ExecutableDefFormatter::operator()(std::string* out, const ExecutableDef* executable) const {
  absl::StrAppend(out, ExecutableName(*executable), " ", TargetText(executable));
}

DeviceManager::~DeviceManager() = default;

// Holds the lock so that concurrent calls cannot both create a driver. If a placement made from
// device_type already resolves, the type counts as registered and nothing is created, so repeated
// calls are harmless.
absl::Status DeviceManager::RegisterDeviceType(absl::string_view device_type) {
  absl::MutexLock lock(&mutex_);
  if (resolver_.Resolve(DevicePlacement::FromString(device_type)).ok()) {
    return absl::OkStatus();
  }
  VLOG(1) << "DeviceManager registering new driver for device type " << device_type;
  // A registry failure is returned before anything is registered.
  ASSIGN_OR_RETURN(std::unique_ptr<DeviceDriver> driver,
                   DeviceDriverRegistry::Get()->Create(device_type));
  resolver_.Register(driver.get());
  // drivers_ owns the driver for the manager's lifetime, which keeps the pointer handed to the
  // resolver valid.
  drivers_.push_back(std::move(driver));
  return absl::OkStatus();
}

// Nothing checks for duplicates here: two drivers of one type are both added, and which one a
// placement reaches is up to the resolver.
absl::Status DeviceManager::RegisterDevice(std::unique_ptr<DeviceDriver> driver) {
  absl::MutexLock lock(&mutex_);
  resolver_.Register(driver.get());
  drivers_.push_back(std::move(driver));
  return absl::OkStatus();
}

absl::StatusOr<DeviceQueue*> DeviceManager::ResolvePlacement(
    const DevicePlacement& placement) const {
  return resolver_.Resolve(placement);
}

// The first placement's allocator becomes the candidate, and each later allocator must be able to
// use buffers like the candidate's, and the candidate like it, for this type and usage. Example:
// placements on allocators A, A and B, with B incompatible, fail at B with NotFound. A placement
// that does not resolve fails with the resolver's error.
absl::StatusOr<Allocator*> DeviceManager::FindCompatibleAllocator(
    MemoryType memory_type, BufferUsage buffer_usage,
    absl::Span<const DevicePlacement> placements) const {
  if (placements.empty()) {
    return util::InvalidArgumentErrorBuilder() << "No placements provided";
  }
  Allocator* candidate = nullptr;
  for (const DevicePlacement& placement : placements) {
    ASSIGN_OR_RETURN(DeviceQueue * queue, resolver_.Resolve(placement));
    Allocator* allocator = queue->driver()->allocator();
    if (candidate == nullptr) {
      candidate = allocator;
      continue;
    }
    if (!candidate->CanUseBufferLike(allocator, memory_type, buffer_usage, buffer_usage) ||
        !allocator->CanUseBufferLike(candidate, memory_type, buffer_usage, buffer_usage)) {
      return util::NotFoundErrorBuilder()
             << "No single allocator found that is compatible with all placements";
    }
  }
  // The first placement's allocator is returned, even when later placements use different but
  // compatible allocators.
  return candidate;
}

absl::StatusOr<std::shared_ptr<Buffer>> DeviceManager::AllocateDeviceVisibleBuffer(
    MemoryType memory_type, BufferUsage buffer_usage, uint64_t allocation_size,
    absl::Span<const DevicePlacement> placements) const {
  // The caller must ask for host-local memory; kDeviceVisible is then added, so both the allocator
  // search and the allocation ask for memory that devices can see.
  if (!AnyBitSet(memory_type, MemoryType::kHostLocal)) {
    return util::InvalidArgumentErrorBuilder()
           << "Host-local buffers require the kHostLocal bit: " << MemoryTypeString(memory_type);
  }
  const MemoryType device_visible = memory_type | MemoryType::kDeviceVisible;
  ASSIGN_OR_RETURN(Allocator * allocator,
                   FindCompatibleAllocator(device_visible, buffer_usage, placements));
  return allocator->Allocate(device_visible, buffer_usage, allocation_size);
}

// Like AllocateDeviceVisibleBuffer, except that any failure to find an allocator, including no
// placements or a placement that does not resolve, falls back to plain host-local memory instead
// of returning the error.
absl::StatusOr<std::shared_ptr<Buffer>> DeviceManager::TryAllocateDeviceVisibleBuffer(
    MemoryType memory_type, BufferUsage buffer_usage, uint64_t allocation_size,
    absl::Span<const DevicePlacement> placements) const {
  if (!AnyBitSet(memory_type, MemoryType::kHostLocal)) {
    return util::InvalidArgumentErrorBuilder()
           << "Host-local buffers require the kHostLocal bit: " << MemoryTypeString(memory_type);
  }
  const MemoryType device_visible = memory_type | MemoryType::kDeviceVisible;
  absl::StatusOr<Allocator*> allocator =
      FindCompatibleAllocator(device_visible, buffer_usage, placements);
  if (allocator.ok()) {
    return (*allocator)->Allocate(device_visible, buffer_usage, allocation_size);
  }
  // The fallback buffer is requested without kDeviceVisible, even when the caller passed that bit.
  return Allocator::host_local()->Allocate(memory_type & ~MemoryType::kDeviceVisible,
                                           buffer_usage, allocation_size);
}

absl::StatusOr<std::shared_ptr<Buffer>> DeviceManager::AllocateDeviceLocalBuffer(
    MemoryType memory_type, BufferUsage buffer_usage, uint64_t allocation_size,
    absl::Span<const DevicePlacement> placements) const {
  // No bit is added here; the caller's memory type is used as given for both the search and the
  // allocation.
  if (!AnyBitSet(memory_type, MemoryType::kDeviceLocal)) {
    return util::InvalidArgumentErrorBuilder()
           << "Device-local buffers require the kDeviceLocal bit: "
           << MemoryTypeString(memory_type);
  }
  ASSIGN_OR_RETURN(Allocator * allocator,
                   FindCompatibleAllocator(memory_type, buffer_usage, placements));
  return allocator->Allocate(memory_type, buffer_usage, allocation_size);
}

absl::StatusOr<std::vector<DeviceManager::DriverGroup>> DeviceManager::GroupPlacements(
    absl::Span<const DevicePlacement> placements, absl::Span<const Target> targets) const {
  // Resolves each placement to a queue among drivers that can run one of targets, then groups the
  // placements by driver in order of first appearance. A resolved placement takes the driver's
  // device type and keeps the queue. Example: P1 and P3 on driver D and P2 on driver E give the
  // groups [D: P1, P3] and [E: P2]. Any placement that does not resolve fails the whole call.
  VLOG(1) << "Resolving placements [" << JoinPlacements(placements, ", ")
          << "] to drivers with available targets ["
          << absl::StrJoin(targets, ", ", TargetFormatter()) << "]...";
  std::vector<DriverGroup> groups;
  for (const DevicePlacement& placement : placements) {
    ASSIGN_OR_RETURN(DeviceQueue * queue, resolver_.ResolveForTargets(placement, targets));
    DeviceDriver* driver = queue->driver();
    DevicePlacement resolved(driver->device_type(), placement.queue);
    VLOG(1) << " - resolved placement '" << placement << "' to driver " << driver->device_type()
            << " as '" << resolved << "'";
    auto group = std::find_if(groups.begin(), groups.end(),
                              [driver](const DriverGroup& g) { return g.driver == driver; });
    if (group == groups.end()) {
      groups.push_back({driver, {std::move(resolved)}});
    } else {
      group->placements.push_back(std::move(resolved));
    }
  }
  return groups;
}

absl::StatusOr<std::shared_ptr<DeviceExecutableSet>> DeviceManager::LoadPipeline(
    std::unique_ptr<FlatBufferFile<PipelineDef>> file,
    absl::Span<const DevicePlacement> placements, const RankingCallback& rank) const {
  const PipelineDef& pipeline = *file->root();
  const std::string name = PipelineName(pipeline);
  // Checked first, because with no placements there would be no groups and nothing to load.
  if (placements.empty()) {
    return util::InvalidArgumentErrorBuilder()
           << "At least one device placement is required to load a pipeline; even if it's {}";
  }
  VLOG(1) << "Loading pipeline '" << name << "' for placements ["
          << JoinPlacements(placements, ", ") << "]...";

  // A pipeline without an executables vector offers no target and so no candidate.
  std::vector<const ExecutableDef*> executables;
  std::vector<Target> targets;
  // Every executable's target must parse; one bad target fails the whole load, even when another
  // executable could serve the placements.
  if (pipeline.executables() != nullptr) {
    for (const ExecutableDef* executable : *pipeline.executables()) {
      ASSIGN_OR_RETURN(Target target, Target::FromDef(executable->target()));
      executables.push_back(executable);
      targets.push_back(std::move(target));
    }
  }
  ASSIGN_OR_RETURN(std::vector<DriverGroup> groups, GroupPlacements(placements, targets));

  std::vector<const ExecutableDef*> candidates;
  for (size_t i = 0; i < executables.size(); ++i) {
    // An executable is a candidate when some group's driver has its target's device type.
    const bool served = std::any_of(groups.begin(), groups.end(), [&](const DriverGroup& group) {
      return group.driver->device_type() == targets[i].device_type();
    });
    if (served) candidates.push_back(executables[i]);
  }
  // The ranking callback may reorder or drop candidates. Order matters, because the first matching
  // candidate is chosen for each driver below.
  if (rank && !candidates.empty()) rank(&candidates);
  if (candidates.empty()) {
    return util::NotFoundErrorBuilder()
           << "Pipeline '" << name << "' has no matching executable for the requested placements: ["
           << JoinPlacements(placements, ", ") << "]; available executables: "
           << absl::StrJoin(candidates, ", ", ExecutableDefFormatter());
  }
  VLOG(1) << "Available executables in pipeline '" << name << "' (post-rank/filter): "
          << absl::StrJoin(candidates, ", ", ExecutableDefFormatter());

  // One executable per group, in group order, so selected[i] belongs to groups[i].
  std::vector<const ExecutableDef*> selected;
  for (const DriverGroup& group : groups) {
    auto chosen = std::find_if(candidates.begin(), candidates.end(), [&](const ExecutableDef* e) {
      return DeviceTypeOf(e) == group.driver->device_type();
    });
    if (chosen == candidates.end()) {
      return util::NotFoundErrorBuilder()
             << "Pipeline " << name << " has no available executable for driver "
             << group.driver->device_type() << " handling placements "
             << JoinPlacements(group.placements, ",");
    }
    selected.push_back(*chosen);
  }

  // The file is moved into the share group and not used again; there is one share per group, so
  // each loaded executable holds its own reference to the pipeline's bytes.
  ASSIGN_OR_RETURN(std::vector<std::unique_ptr<FlatBufferFile<PipelineDef>>> shares,
                   FlatBufferFile<PipelineDef>::CreateShareGroup(
                       std::move(file), static_cast<int>(groups.size())));
  std::vector<std::unique_ptr<DeviceExecutable>> loaded;
  for (size_t i = 0; i < groups.size(); ++i) {
    const DriverGroup& group = groups[i];
    const ExecutableDef* executable = selected[i];
    VLOG(1) << " - loading executable '" << ExecutableName(*executable) << "' with target '"
            << TargetText(executable) << "' for driver " << group.driver->device_type()
            << " using placements [" << JoinPlacements(group.placements, ",") << "]";
    // The executable's file keeps its share of the pipeline's bytes alive.
    std::shared_ptr<FlatBufferFile<PipelineDef>> share = std::move(shares[i]);
    ASSIGN_OR_RETURN(std::unique_ptr<FlatBufferFile<ExecutableDef>> executable_file,
                     FlatBufferFile<ExecutableDef>::Create(executable, [share] {}));
    // If any driver fails to load, its error is returned and the executables already loaded for
    // earlier groups are dropped.
    ASSIGN_OR_RETURN(std::unique_ptr<DeviceExecutable> device_executable,
                     group.driver->LoadExecutable(std::move(executable_file), group.placements));
    loaded.push_back(std::move(device_executable));
  }
  VLOG(1) << "Pipeline '" << name << "' loaded as " << loaded.size() << " executables";
  // Create receives the executables in group order, so the first group's executable defines the
  // set's edges.
  ASSIGN_OR_RETURN(std::shared_ptr<DeviceExecutableSet> set,
                   DeviceExecutableSet::Create(std::move(loaded)));
  return set;
}

// Loads one standalone executable on every driver its placements resolve to. Unlike LoadPipeline,
// this has no check for empty placements. With none, no group forms and nothing is loaded, so the
// call ends in an error, at the latest from Create.
absl::StatusOr<std::shared_ptr<DeviceExecutableSet>> DeviceManager::LoadExecutable(
    std::unique_ptr<FlatBufferFile<ExecutableDef>> file,
    absl::Span<const DevicePlacement> placements) const {
  const std::string name = ExecutableName(*file->root());
  // A missing or unparsable target fails before any placement is resolved.
  ASSIGN_OR_RETURN(Target target, Target::FromDef(file->root()->target()));
  const std::vector<Target> targets = {target};
  ASSIGN_OR_RETURN(std::vector<DriverGroup> groups, GroupPlacements(placements, targets));
  VLOG(1) << "Loading executable '" << name << "' for placements ["
          << JoinPlacements(placements, ", ") << "]...";
  // Each group gets its own share of the file, which is handed to its driver directly as the
  // executable file.
  ASSIGN_OR_RETURN(std::vector<std::unique_ptr<FlatBufferFile<ExecutableDef>>> shares,
                   FlatBufferFile<ExecutableDef>::CreateShareGroup(
                       std::move(file), static_cast<int>(groups.size())));
  std::vector<std::unique_ptr<DeviceExecutable>> loaded;
  for (size_t i = 0; i < groups.size(); ++i) {
    const DriverGroup& group = groups[i];
    VLOG(1) << " - loading " << name << " for driver " << group.driver->device_type()
            << " using placements [" << JoinPlacements(group.placements, ",") << "]";
    ASSIGN_OR_RETURN(std::unique_ptr<DeviceExecutable> device_executable,
                     group.driver->LoadExecutable(std::move(shares[i]), group.placements));
    loaded.push_back(std::move(device_executable));
  }
  VLOG(1) << "Executable '" << name << "' loaded as " << loaded.size() << " executables";
  ASSIGN_OR_RETURN(std::shared_ptr<DeviceExecutableSet> set,
                   DeviceExecutableSet::Create(std::move(loaded)));
  return set;
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere

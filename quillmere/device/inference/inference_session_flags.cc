/*
 * Reads the inference flags again at every call and uses them to choose and order a pipeline's
 * executables. `FindTargetsMatchingFlags` yields the targets that have a registered driver and
 * pass the device, architecture and type lists. `FilterExecutablesToTargets` then drops every
 * executable whose target is not among them, and `RankExecutablesByFlags` sorts the rest by
 * position in the architecture and type lists. `FilterPlacementsToExecutables` works on a loaded
 * executable set and resolves placements that name no device to the serving driver's type.
 */
#include "quillmere/device/inference/inference_session_flags.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "absl/flags/flag.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "quillmere/device/inference/device_driver.h"
#include "quillmere/device/inference/device_driver_registry.h"
#include "util/task/status_builder.h"

// An empty default means the list has no entries, and the filters then allow every value.
ABSL_FLAG(std::string, inference_device, "", "Comma-separated device types sessions may use");
ABSL_FLAG(std::string, inference_engine, "",
          "Comma-separated device types sessions may use; read while --inference_device is empty");
ABSL_FLAG(std::string, inference_arch, "",
          "Comma-separated device architectures sessions may use, most preferred first");
ABSL_FLAG(std::string, inference_type, "",
          "Comma-separated inference types sessions may use, most preferred first");
ABSL_FLAG(int32_t, trace_inference, 0,
          "Trace level of session steps: 1 prints a step banner, 2 every feed and fetch");

namespace quillmere {
namespace device {
namespace inference {
namespace flags {
namespace {

// `SkipEmpty` drops empty pieces but nothing is trimmed: ",," gives an empty list, which allows
// everything, while " tflite" keeps its space and matches no device.
std::vector<std::string> SplitList(const std::string& text) {
  return absl::StrSplit(text, ',', absl::SkipEmpty());
}

// The fallback tests the raw string, so a device flag of "," hides the engine flag and yet allows
// every device.
std::vector<std::string> AllowedDeviceTypes() {
  std::string devices = absl::GetFlag(FLAGS_inference_device);
  if (devices.empty()) devices = absl::GetFlag(FLAGS_inference_engine);
  return SplitList(devices);
}

// The entries of --inference_type that parse, in order. The flag is outside data: an entry that is
// no inference type word is passed over rather than trusted.
std::vector<InferenceType> ParseInferenceTypes(const std::vector<std::string>& entries) {
  std::vector<InferenceType> types;
  for (const std::string& entry : entries) {
    absl::StatusOr<InferenceType> type = ParseInferenceType(entry);
    // An entry that fails to parse is dropped without an error; "int8,fixed" gives just the fixed
    // type.
    if (type.ok()) types.push_back(*type);
  }
  return types;
}

template <typename T>
bool AllowedBy(const std::vector<T>& list, const T& value) {
  // An empty list allows any value; otherwise the value must equal an entry exactly.
  return list.empty() || std::find(list.begin(), list.end(), value) != list.end();
}

// The position of `value` in `list`; past the end when it is missing, so that it ranks last.
template <typename T>
size_t RankIn(const std::vector<T>& list, const T& value) {
  // For the list {"a","b"}, "b" ranks 1 and a missing "c" ranks 2, which is the list size.
  return static_cast<size_t>(std::find(list.begin(), list.end(), value) - list.begin());
}

}  // namespace

absl::StatusOr<std::vector<Target>> FindTargetsMatchingFlags(const PipelineDef& pipeline) {
  std::vector<Target> targets;
  // A pipeline with no executables vector gives an empty list with an OK status.
  if (pipeline.executables() == nullptr) return targets;
  for (const ExecutableDef* executable : *pipeline.executables()) {
    absl::StatusOr<Target> target = Target::FromDef(executable->target());
    // One executable without a valid target fails the whole search, even when other executables
    // would pass.
    if (!target.ok()) return util::StatusBuilder(target.status());
    // The driver check comes before the flag checks, so no flag can allow a device type without a
    // driver.
    if (!DeviceDriverRegistry::Get()->HasDriver(target->device_type())) continue;
    if (!AllowedBy(AllowedDeviceTypes(), target->device_type())) continue;
    if (!AllowedBy(SplitList(absl::GetFlag(FLAGS_inference_arch)), target->device_arch())) {
      continue;
    }
    // A non-empty list allows only the types its parsable entries name (possibly none).
    const std::vector<std::string> type_entries = SplitList(absl::GetFlag(FLAGS_inference_type));
    // The test uses the raw entries, not the parsed types, so an all-unparsable list such as
    // "int8" blocks everything; `AllowedBy` would instead allow everything for the empty parsed
    // list.
    if (!type_entries.empty()) {
      const std::vector<InferenceType> types = ParseInferenceTypes(type_entries);
      if (std::find(types.begin(), types.end(), target->inference_type()) == types.end()) {
        continue;
      }
    }
    targets.push_back(*std::move(target));
  }
  return targets;
}

void FilterExecutablesToTargets(std::vector<const ExecutableDef*>* executables,
                                absl::Span<const Target> targets) {
  // The span is captured by value; it is a view onto the caller's targets, which must live through
  // this call.
  auto allowed = [targets](const ExecutableDef* executable) {
    return std::any_of(targets.begin(), targets.end(), [executable](const Target& target) {
      return Target::Equal(target, executable->target());
    });
  };
  // `stable_partition` moves the allowed executables to the front in their original order, and
  // `erase` drops the tail. With targets {tflite:cpu:float}, the list a(float), b(fixed), d(float)
  // becomes a, d.
  executables->erase(std::stable_partition(executables->begin(), executables->end(), allowed),
                     executables->end());
}

void RankExecutablesByFlags(std::vector<const ExecutableDef*>* executables) {
  const std::vector<std::string> archs = SplitList(absl::GetFlag(FLAGS_inference_arch));
  const std::vector<InferenceType> types =
      ParseInferenceTypes(SplitList(absl::GetFlag(FLAGS_inference_type)));
  // The type list can be empty even while the flag is set, when no entry parses; ranking is then
  // skipped.
  if (archs.empty() && types.empty()) return;

  // (arch rank, type rank) per executable; an executable without a target ranks last on both.
  struct Ranked {
    size_t arch_rank;
    size_t type_rank;
    const ExecutableDef* executable;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(executables->size());
  for (const ExecutableDef* executable : *executables) {
    absl::StatusOr<Target> target = Target::FromDef(executable->target());
    if (!target.ok()) {
      // The list sizes are the same ranks `RankIn` gives to missing values, so a target-less
      // executable ties with unlisted ones.
      ranked.push_back({archs.size(), types.size(), executable});
      continue;
    }
    ranked.push_back({RankIn(archs, target->device_arch()),
                      RankIn(types, target->inference_type()), executable});
  }
  // Ordering is lexicographic on (arch rank, type rank). With arch "b,a" and type "fixed,float",
  // b_fixed is (0,0), b_float is (0,1), a_fixed is (1,0) and a_float is (1,1). `stable_sort` keeps
  // file order among equal pairs.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.arch_rank != b.arch_rank) return a.arch_rank < b.arch_rank;
    return a.type_rank < b.type_rank;
  });
  // `ranked` has exactly one entry per executable, so writing back in place covers the whole
  // vector.
  for (size_t i = 0; i < ranked.size(); ++i) (*executables)[i] = ranked[i].executable;
}

std::vector<DevicePlacement> FilterPlacementsToExecutables(
    absl::Span<const DevicePlacement> placements, const DeviceExecutableSet& set) {
  std::vector<DevicePlacement> served;
  for (const DevicePlacement& placement : placements) {
    // A placement the set cannot serve is dropped, and its error status is discarded.
    absl::StatusOr<DeviceExecutable*> executable = set.Find(placement);
    if (!executable.ok()) continue;
    if (!placement.device_type.empty()) {
      served.push_back(placement);
    } else {
      // The placement's queue is not carried over: ("", -2) becomes the driver's type with any
      // queue.
      served.push_back(DevicePlacement::FromString((*executable)->driver()->device_type()));
    }
  }
  return served;
}

}  // namespace flags
}  // namespace inference
}  // namespace device
}  // namespace quillmere

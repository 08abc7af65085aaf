// Inference flags and target selection: which executables of a pipeline file a session may load,
// in which order it prefers them, and which of the caller's placements the loaded set serves.
//
// Four process flags steer the choice, each a comma-separated list (empty pieces dropped, no
// trimming; an empty list allows everything):
//   --inference_device  allowed device types (driver names, "tflite");
//   --inference_engine  the same, read only while --inference_device is empty;
//   --inference_arch    allowed device architectures, most preferred first;
//   --inference_type    allowed inference types ("fixed", "float", ...), most preferred first.
// A fifth, --trace_inference, switches on trace prints in session steps (1: a step banner, 2 and
// above: every feed and fetch).
//
//   ASSIGN_OR_RETURN(std::vector<Target> targets, flags::FindTargetsMatchingFlags(*pipeline));
//   flags::FilterExecutablesToTargets(&candidates, targets);
//   flags::RankExecutablesByFlags(&candidates);
//
// Flag values are outside data: an --inference_type entry that is no inference type word is
// passed over by the filter and the ranking alike. The flags are read afresh at every call, so a
// change between two session creations affects the second. Stateless; safe on any thread.
#ifndef QUILLMERE_DEVICE_INFERENCE_INFERENCE_SESSION_FLAGS_H_
#define QUILLMERE_DEVICE_INFERENCE_INFERENCE_SESSION_FLAGS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/flags/declare.h"
#include "absl/status/statusor.h"
#include "absl/types/span.h"
#include "quillmere/device/inference/device_executable_set.h"
#include "quillmere/device/inference/device_placement.h"
#include "quillmere/device/inference/pipeline_generated.h"
#include "quillmere/device/inference/target.h"

ABSL_DECLARE_FLAG(std::string, inference_device);
ABSL_DECLARE_FLAG(std::string, inference_engine);
ABSL_DECLARE_FLAG(std::string, inference_arch);
ABSL_DECLARE_FLAG(std::string, inference_type);
ABSL_DECLARE_FLAG(int32_t, trace_inference);

namespace quillmere {
namespace device {
namespace inference {
namespace flags {

// The targets of the pipeline's executables that the flags allow, in executable order, one entry
// per allowed executable (duplicates kept). An executable whose device type has no driver factory
// in the process-wide registry is never allowed. An executable without a target fails the whole
// call with InvalidArgument "No target specified".
absl::StatusOr<std::vector<Target>> FindTargetsMatchingFlags(const PipelineDef& pipeline);

// Removes, in place and keeping the order of the rest, every executable whose target equals none
// of `targets` (an executable without a target included).
void FilterExecutablesToTargets(std::vector<const ExecutableDef*>* executables,
                                absl::Span<const Target> targets);

// Orders the executables by their architecture's position in --inference_arch, then by their
// inference type's position in --inference_type; a value a list does not hold ranks after every
// listed one. Ties keep their relative order. No change when both lists are empty.
void RankExecutablesByFlags(std::vector<const ExecutableDef*>* executables);

// The placements that `set` serves, in order: a placement for which the set finds no executable
// is dropped, one naming a device type is kept, and one without a device type becomes the serving
// executable's driver type with any queue.
std::vector<DevicePlacement> FilterPlacementsToExecutables(
    absl::Span<const DevicePlacement> placements, const DeviceExecutableSet& set);

}  // namespace flags
}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_INFERENCE_SESSION_FLAGS_H_

// One recorded profiling event: what ran, when it began and ended (microseconds of
// profiling::time::NowMicros), and the two metadata values given to Profiler::BeginEvent.

#ifndef TENSORFLOW_LITE_PROFILING_PROFILE_BUFFER_H_
#define TENSORFLOW_LITE_PROFILING_PROFILE_BUFFER_H_

#include <cstdint>
#include <string>

#include "tensorflow/lite/core/api/profiler.h"

namespace tflite {
namespace profiling {

struct ProfileEvent {
  using EventType = tflite::Profiler::EventType;

  std::string tag;
  EventType event_type = EventType::DEFAULT;
  uint64_t begin_timestamp_us = 0;
  uint64_t elapsed_time = 0;
  uint64_t end_timestamp_us = 0;
  int64_t event_metadata = 0;        // the node index of an operator event
  int64_t extra_event_metadata = 0;  // the subgraph index of an operator event
};

}  // namespace profiling
}  // namespace tflite

#endif  // TENSORFLOW_LITE_PROFILING_PROFILE_BUFFER_H_

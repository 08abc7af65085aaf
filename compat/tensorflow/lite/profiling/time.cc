/*
 * Reads std::chrono::steady_clock, which never goes backward, and truncates its time since the
 * clock's epoch to whole microseconds.
 */
#include "tensorflow/lite/profiling/time.h"

#include <chrono>

namespace tflite {
namespace profiling {
namespace time {

uint64_t NowMicros() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace time
}  // namespace profiling
}  // namespace tflite

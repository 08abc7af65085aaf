// The profilers' clock.

#ifndef TENSORFLOW_LITE_PROFILING_TIME_H_
#define TENSORFLOW_LITE_PROFILING_TIME_H_

#include <cstdint>

namespace tflite {
namespace profiling {
namespace time {

// Microseconds of a monotonic clock with an arbitrary origin.
uint64_t NowMicros();

}  // namespace time
}  // namespace profiling
}  // namespace tflite

#endif  // TENSORFLOW_LITE_PROFILING_TIME_H_

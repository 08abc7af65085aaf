// Process uptime as the class interface reads it: seconds of a steady clock, as a double. Tests
// install their own source to pin the time.
#ifndef PLATFORM_PROCESS_UPTIME_H_
#define PLATFORM_PROCESS_UPTIME_H_

#include <functional>

// Seconds since an arbitrary fixed point (the system's steady clock), never going backwards.
// Thread-safe.
double NVOProcessUptime();

// Replaces the clock with `source`; an empty function restores the steady clock. Returns the
// previous source (empty for the steady clock). Meant for tests.
std::function<double()> NVOSetProcessUptimeSource(std::function<double()> source);

#endif  // PLATFORM_PROCESS_UPTIME_H_

// The tracing runtime's platform layer: the base timestamp, the event time, and the calling
// thread's event buffer.
//
// Event times are microseconds since the base timestamp, a monotonic-clock reading taken once
// per process (`PlatformInitialize`, run on first use through `PlatformInitializeThreading`),
// cut to 32 bits. A thread records events only while it has an event buffer; the exit hook of a
// thread that had one sets that buffer's `thread_finished`.
//
//   if (tavel::EventBuffer* buffer = tavel::PlatformGetThreadLocalEventBuffer()) { ... }
//
// Thread-safe. A buffer given to `PlatformSetThreadLocalEventBuffer` must outlive the thread's
// use of it, up to and including the thread's exit (or be replaced by null first).
#ifndef TRACING_PLATFORM_H_
#define TRACING_PLATFORM_H_

#include <cstdint>
#include <string>

#include "tracing/event_buffer.h"

namespace tavel {

namespace internal {
// Monotonic nanoseconds at the process's first tracing use; set by `PlatformInitialize`.
extern uint64_t base_timestamp_nanos;
}  // namespace internal

// Takes the base timestamp.
void PlatformInitialize();
// Runs `PlatformInitialize` once per process.
void PlatformInitializeThreading();

// The monotonic clock in nanoseconds.
uint64_t PlatformMonotonicNanos();
// The base timestamp, taken first when needed.
uint64_t BaseTimestampNanos();
// Microseconds since the base timestamp, cut to 32 bits: the time slot of a record.
uint32_t TimestampMicros();

// The calling thread's event buffer, or null when the thread is not traced.
EventBuffer* PlatformGetThreadLocalEventBuffer();
// Sets (or, with null, clears) the calling thread's event buffer; not owned.
void PlatformSetThreadLocalEventBuffer(EventBuffer* buffer);

// The decimal text of the standard hash of the calling thread's identifier.
std::string PlatformGetThreadName();

}  // namespace tavel

#endif  // TRACING_PLATFORM_H_

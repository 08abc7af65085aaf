/*
 * Keeps the process's base time and each thread's event buffer pointer. The first call that needs
 * the base time takes it, once. A thread-local object's destructor marks the thread's buffer
 * finished when the thread exits.
 */
#include "tracing/platform.h"

#include <time.h>

#include <functional>
#include <thread>

#include "absl/base/call_once.h"
#include "absl/strings/str_cat.h"

namespace tavel {
namespace internal {
uint64_t base_timestamp_nanos = 0;
}  // namespace internal

namespace {

absl::once_flag platform_once;

// The calling thread's buffer; its destructor is the thread-exit hook.
class ThreadLocalStorage {
 public:
  ~ThreadLocalStorage() {
    if (buffer_ != nullptr) buffer_->thread_finished.store(true, std::memory_order_release);
  }
  EventBuffer* buffer() const { return buffer_; }
  void set_buffer(EventBuffer* buffer) { buffer_ = buffer; }

 private:
  EventBuffer* buffer_ = nullptr;
};

// Destroyed at thread exit, which runs the hook above for a thread that still has a buffer set.
thread_local ThreadLocalStorage storage_;

}  // namespace

uint64_t PlatformMonotonicNanos() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

void PlatformInitialize() { internal::base_timestamp_nanos = PlatformMonotonicNanos(); }

void PlatformInitializeThreading() { absl::call_once(platform_once, &PlatformInitialize); }

uint64_t BaseTimestampNanos() {
  PlatformInitializeThreading();
  return internal::base_timestamp_nanos;
}

uint32_t TimestampMicros() {
  const uint64_t base = BaseTimestampNanos();
  // Cut to 32 bits, so times wrap every 2^32 microseconds, about 71.6 minutes.
  return static_cast<uint32_t>((PlatformMonotonicNanos() - base) / 1000);
}

EventBuffer* PlatformGetThreadLocalEventBuffer() { return storage_.buffer(); }

void PlatformSetThreadLocalEventBuffer(EventBuffer* buffer) {
  // Takes the base time when a thread first gets a buffer, before it records anything.
  PlatformInitializeThreading();
  storage_.set_buffer(buffer);
}

std::string PlatformGetThreadName() {
  return absl::StrCat(std::hash<std::thread::id>()(std::this_thread::get_id()));
}

}  // namespace tavel

// `thread::Options`: how a `Thread` (thread/thread.h) is created: stack and guard sizes,
// scheduling policy and priorities, and whether it is joinable. A plain value, copied into each
// thread.
//
// Flags (legacy flags, integers, default 0, which nothing in this library sets):
//   default_thread_stack_size: the stack size of new options (0 selects 1,998,848 bytes).
//   default_thread_stack_guard: the guard size of new options (0 selects 1 MiB).
#ifndef THREAD_THREAD_OPTIONS_H_
#define THREAD_THREAD_OPTIONS_H_

#include <cstdint>

#include "base/commandlineflags.h"

DECLARE_LEGACY_FLAG(int64_t, default_thread_stack_size);
DECLARE_LEGACY_FLAG(int64_t, default_thread_stack_guard);

namespace thread {

// A CPU share of a container; threads may start inside one (executors).
class CpuSubContainer;

class Options {
 public:
  // Scheduling policies.
  static constexpr int kTimeSharing = 1;
  static constexpr int kFifo = 3;

  // The flags' stack and guard sizes, time sharing, no priority change, detached.
  Options();
  ~Options() {}

  // Stack bytes; 0 selects the default size.
  int64_t stack_size() const { return stack_size_; }
  void set_stack_size(int64_t bytes) { stack_size_ = bytes; }
  // Guard bytes below the stack; 0 selects 1 MiB.
  int64_t stack_guard_size() const { return stack_guard_size_; }
  void set_stack_guard_size(int64_t bytes) { stack_guard_size_ = bytes; }
  // kTimeSharing or kFifo.
  int scheduling_policy() const { return scheduling_policy_; }
  void set_scheduling_policy(int policy) { scheduling_policy_ = policy; }
  // The FIFO priority; negative means one below the maximum.
  int realtime_priority() const { return realtime_priority_; }
  void set_realtime_priority(int priority) { realtime_priority_ = priority; }
  // Passed to nice() by the new thread; 0 leaves the level alone.
  int nice_priority_level() const { return nice_priority_level_; }
  void set_nice_priority_level(int level) { nice_priority_level_ = level; }
  // Two fields (index 0 and 1) that nothing interprets; -1 by default.
  int32_t opaque_field(int index) const { return opaque_fields_[index]; }
  // Detached threads are never joined; joinable ones must be.
  bool joinable() const { return joinable_; }
  void set_joinable(bool joinable) { joinable_ = joinable; }

 private:
  int64_t stack_size_;
  int64_t stack_guard_size_;
  int32_t scheduling_policy_ = kTimeSharing;
  int32_t realtime_priority_ = -1;
  int32_t nice_priority_level_ = 0;
  int32_t opaque_fields_[2] = {-1, -1};
  bool joinable_ = false;
};

}  // namespace thread

#endif  // THREAD_THREAD_OPTIONS_H_

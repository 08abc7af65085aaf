// `thread::FiberOptions`: the name and stack size a fiber (thread/fiber/fiber.h) is made with.
// A plain two-word value, copied into every fiber.
//
//   thread::FiberOptions options;
//   options.SetInternedName("bulk-reader");
//   options.SetStackSize(16 * 1024);
//
// Names are interned in a process-wide table that never frees them, so equal names share one
// pointer and a name stays valid for the life of the process. Intern a small, fixed set of names.
//
// Errors (the process stops): a stack size above 2^16 bytes.
//
// Thread-safety: an options value belongs to its owner; the name table may be used from any
// thread.
#ifndef THREAD_FIBER_FIBER_OPTIONS_H_
#define THREAD_FIBER_FIBER_OPTIONS_H_

#include <cstddef>

#include "absl/strings/string_view.h"
#include "base/arena_string.h"

namespace thread {
namespace internal {

// Fiber stacks hold at most 2^kMaxStackSizeLog2 bytes.
constexpr int kMaxStackSizeLog2 = 16;

}  // namespace internal

class FiberOptions {
 public:
  FiberOptions() = default;

  // 0 selects the default size; other sizes below 4096 are raised to 4096.
  void SetStackSize(size_t stack_size);
  size_t GetStackSize() const { return stack_size_; }

  // Interns `name` (an empty name clears it).
  void SetInternedName(absl::string_view name);
  // The interned name; empty when none was set.
  absl::string_view name() const { return name_.view(); }
  // The interned characters; null when no name was set. Equal names give equal pointers.
  const char* interned_name() const { return name_.data(); }

 private:
  NUVIOx_strings::ArenaString name_;
  size_t stack_size_ = 0;
};

}  // namespace thread

#endif  // THREAD_FIBER_FIBER_OPTIONS_H_

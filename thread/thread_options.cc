/*
 * Defines the two legacy flags for default thread stack and guard sizes; each `Options` reads them
 * when constructed, so a later flag change affects only options built afterwards.
 */
#include "thread/thread_options.h"

#include <cstdint>

#include "base/commandlineflags.h"

DEFINE_LEGACY_FLAG(int64_t, default_thread_stack_size, 0,
                   "Default stack size of new threads in bytes; 0 selects the built-in size.");
DEFINE_LEGACY_FLAG(int64_t, default_thread_stack_guard, 0,
                   "Default guard size below thread stacks in bytes; 0 selects 1 MiB.");

namespace thread {

Options::Options()
    : stack_size_(FLAGS_default_thread_stack_size),
      stack_guard_size_(FLAGS_default_thread_stack_guard) {}

}  // namespace thread

/*
 * Holds two process-wide atomic flags: any call to BackgroundThreadsAllowed marks the answer as
 * given, after which AvoidBackgroundThreads stops the process instead of turning background
 * threads off.
 */
#include "thread/thread_control.h"

#include <atomic>

#include "absl/log/log.h"
#include "base/commandlineflags.h"

namespace thread {
namespace {

std::atomic<bool> is_safe{true};
std::atomic<bool> has_been_checked{false};

}  // namespace

bool DeprecatedThreadControl::BackgroundThreadsAllowed() {
  // Marked before the read, so any later AvoidBackgroundThreads sees that an answer may already be
  // in use and dies.
  has_been_checked.store(true, std::memory_order_seq_cst);
  return is_safe.load(std::memory_order_seq_cst);
}

void DeprecatedThreadControl::AvoidBackgroundThreads() {
  if (has_been_checked.load(std::memory_order_seq_cst)) {
    LOG(FATAL) << "Error: Attempt to make single threaded after threads started";
  }
  is_safe.store(false, std::memory_order_seq_cst);
}

void SetFlagIfDefault(const char* name, const char* value) {
  SetCommandLineOptionWithMode(name == nullptr ? "" : name, value == nullptr ? "" : value,
                               SET_FLAG_IF_DEFAULT);
}

}  // namespace thread

/*
 * Writes each line to the process log at a severity derived from its level, then hands it to an
 * optional hook kept in a global that is built lazily and never destroyed. The hook is copied out
 * under the lock and called after the lock is released, so a hook may itself log or swap the hook
 * without deadlocking.
 */
#include "platform/nvo_log.h"

#include <memory>
#include <utility>

#include "absl/log/log.h"
#include "absl/synchronization/mutex.h"

namespace {

struct HookState {
  absl::Mutex mutex;
  // Shared so that a line in flight keeps the hook it started with while another thread swaps it.
  std::shared_ptr<const NVOLogHook> hook ABSL_GUARDED_BY(mutex);
};

HookState& GetHookState() {
  // Heap-allocated and never freed, so logging during static destruction still finds a live state.
  static HookState* const state = new HookState;
  return *state;
}

}  // namespace

void NVOLogMessage(int level, int code, absl::string_view message) {
  // Levels below 3, which NVOLogLevel does not name, also go to ERROR, and only level 4 goes to
  // WARNING.
  if (level <= NVOLogLevelError) {
    LOG(ERROR) << "[NVO" << code << "] " << message;
  } else if (level == NVOLogLevelWarning) {
    LOG(WARNING) << "[NVO" << code << "] " << message;
  } else {
    LOG(INFO) << "[NVO" << code << "] " << message;
  }
  std::shared_ptr<const NVOLogHook> hook;
  {
    HookState& state = GetHookState();
    absl::MutexLock lock(&state.mutex);
    hook = state.hook;
  }
  if (hook != nullptr) (*hook)(level, code, std::string(message));
}

NVOLogHook NVOSetLogHook(NVOLogHook hook) {
  HookState& state = GetHookState();
  std::shared_ptr<const NVOLogHook> replacement;
  if (hook) replacement = std::make_shared<const NVOLogHook>(std::move(hook));
  absl::MutexLock lock(&state.mutex);
  std::shared_ptr<const NVOLogHook> previous = std::exchange(state.hook, std::move(replacement));
  // A null previous hook means none was installed, and it comes back as an empty function.
  return previous != nullptr ? *previous : NVOLogHook();
}

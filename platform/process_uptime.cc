/*
 * Returns seconds of the steady clock unless a replacement source is installed. The source sits
 * behind a mutex and is copied out as a shared pointer, so it is called outside the lock and stays
 * alive through a concurrent replacement.
 */
#include "platform/process_uptime.h"

#include <chrono>
#include <memory>
#include <utility>

#include "absl/synchronization/mutex.h"

namespace {

absl::Mutex source_mutex(absl::kConstInit);
std::shared_ptr<const std::function<double()>>* source ABSL_GUARDED_BY(source_mutex) = nullptr;

}  // namespace

double NVOProcessUptime() {
  std::shared_ptr<const std::function<double()>> current;
  {
    absl::MutexLock lock(&source_mutex);
    if (source != nullptr) current = *source;
  }
  if (current != nullptr) return (*current)();
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double>(now).count();
}

std::function<double()> NVOSetProcessUptimeSource(std::function<double()> replacement) {
  absl::MutexLock lock(&source_mutex);
  std::function<double()> previous;
  if (source != nullptr && *source != nullptr) previous = **source;
  // The holder is allocated on the first replacement and never freed. An empty replacement stores
  // null there, which brings the steady clock back.
  if (source == nullptr) source = new std::shared_ptr<const std::function<double()>>();
  *source = replacement ? std::make_shared<const std::function<double()>>(std::move(replacement))
                        : nullptr;
  return previous;
}

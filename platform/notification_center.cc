/*
 * Keeps a mutex-guarded list of observers matched by notification name and, optionally, by sender,
 * and calls the matching blocks when a notification is posted. An observation ends when the token
 * returned by addObserverForName is destroyed.
 */
#include "platform/notification_center.h"

#include <algorithm>
#include <utility>

NVONotificationCenter& NVONotificationCenter::defaultCenter() {
  // The default center is created once and never destroyed, so token deleters that capture it stay
  // valid.
  static NVONotificationCenter* const center = new NVONotificationCenter;
  return *center;
}

NVONotificationToken NVONotificationCenter::addObserverForName(std::string name,
                                                               const void* sender,
                                                               NVONotificationBlock block) {
  uint64_t id;
  {
    absl::MutexLock lock(&mutex_);
    id = next_id_++;
    observers_.push_back({id, std::move(name), sender,
                          std::make_shared<const NVONotificationBlock>(std::move(block))});
  }
  // The token is an empty object whose deleter ends the observation.
  return NVONotificationToken(static_cast<void*>(nullptr),
                              [this, id](void*) { RemoveObserver(id); });
}

void NVONotificationCenter::RemoveObserver(uint64_t id) {
  absl::MutexLock lock(&mutex_);
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                  [id](const Observer& o) { return o.id == id; }),
                   observers_.end());
}

void NVONotificationCenter::postNotification(const NVONotification& notification) {
  std::vector<std::pair<uint64_t, std::shared_ptr<const NVONotificationBlock>>> matching;
  {
    absl::MutexLock lock(&mutex_);
    for (const Observer& observer : observers_) {
      if (observer.name != notification.name) continue;
      // An observer with a null sender matches notifications from any sender.
      if (observer.sender != nullptr && observer.sender != notification.object.get()) continue;
      matching.emplace_back(observer.id, observer.block);
    }
  }
  // Blocks run outside the mutex, so they may add or remove observers; each one is rechecked
  // first, so a block removed by an earlier block is skipped.
  for (const auto& [id, block] : matching) {
    bool still_observing;
    {
      absl::MutexLock lock(&mutex_);
      still_observing = std::any_of(observers_.begin(), observers_.end(),
                                    [id = id](const Observer& o) { return o.id == id; });
    }
    if (still_observing) (*block)(notification);
  }
}

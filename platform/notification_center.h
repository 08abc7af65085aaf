// The kit's notification center: observers register a block for a notification name, optionally
// only from one sender, and every post calls the matching blocks synchronously on the posting
// thread, in the order they were added.
//
//   NVONotificationToken token = NVONotificationCenter::defaultCenter().addObserverForName(
//       "com.nuvio.nl.translate.model-loading-did-complete", loader.get(),
//       [](const NVONotification& note) { ... });
//   // the observation ends when `token` is destroyed
//
// Thread-safe. A block may post, add or remove observations; observations removed during a post
// are not called afterwards, except a block already running on another thread.
#ifndef PLATFORM_NOTIFICATION_CENTER_H_
#define PLATFORM_NOTIFICATION_CENTER_H_

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"

struct NVONotification {
  std::string name;
  // The sender; kept alive for the length of the post.
  std::shared_ptr<void> object;
  std::map<std::string, std::any> userInfo;
};

using NVONotificationBlock = std::function<void(const NVONotification& notification)>;

// Holds one observation; destroying it ends the observation.
using NVONotificationToken = std::shared_ptr<void>;

class NVONotificationCenter {
 public:
  // The process-wide center (never destroyed).
  static NVONotificationCenter& defaultCenter();

  NVONotificationCenter() = default;
  NVONotificationCenter(const NVONotificationCenter&) = delete;
  NVONotificationCenter& operator=(const NVONotificationCenter&) = delete;

  // Calls `block` for every notification named `name` whose object is `sender` (any sender when
  // `sender` is null) until the returned token is destroyed. The center must outlive the token.
  [[nodiscard]] NVONotificationToken addObserverForName(std::string name, const void* sender,
                                                        NVONotificationBlock block);

  // Calls every matching block on this thread before returning.
  void postNotification(const NVONotification& notification);

 private:
  struct Observer {
    uint64_t id;
    std::string name;
    const void* sender;
    std::shared_ptr<const NVONotificationBlock> block;
  };

  void RemoveObserver(uint64_t id);

  absl::Mutex mutex_;
  uint64_t next_id_ ABSL_GUARDED_BY(mutex_) = 1;
  std::vector<Observer> observers_ ABSL_GUARDED_BY(mutex_);
};

#endif  // PLATFORM_NOTIFICATION_CENTER_H_

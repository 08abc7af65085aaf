// `tavel::EventRegistry`: every event type defined in the process, in registration order.
//
// A trace save writes the definitions it has not written before (`GetEventDefinitions(from)`),
// so definitions are only ever appended. The process-wide instance is created on first use and
// destroyed at exit.
//
//   tavel::EventRegistry::GetInstance()->AddEventDefinition(definition);
//
// Thread-safe: every call holds the registry's mutex.
#ifndef TRACING_EVENT_REGISTRY_H_
#define TRACING_EVENT_REGISTRY_H_

#include <cstddef>
#include <deque>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "tracing/event_definition.h"

namespace tavel {

class EventRegistry {
 public:
  static EventRegistry* GetInstance();

  EventRegistry() = default;
  EventRegistry(const EventRegistry&) = delete;
  EventRegistry& operator=(const EventRegistry&) = delete;

  void AddEventDefinition(const EventDefinition& definition);
  // A copy of the definitions from index `from` on (empty when `from` is past the end).
  std::vector<EventDefinition> GetEventDefinitions(size_t from) const;
  size_t size() const;

 private:
  mutable absl::Mutex mutex_;
  std::deque<EventDefinition> definitions_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace tavel

#endif  // TRACING_EVENT_REGISTRY_H_

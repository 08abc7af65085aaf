/*
 * Keeps the process-wide list of event definitions under one mutex and hands out copies, so
 * callers never hold references into it.
 */
#include "tracing/event_registry.h"

namespace tavel {

EventRegistry* EventRegistry::GetInstance() {
  static EventRegistry registry;
  return &registry;
}

void EventRegistry::AddEventDefinition(const EventDefinition& definition) {
  absl::MutexLock lock(&mutex_);
  definitions_.push_back(definition);
}

std::vector<EventDefinition> EventRegistry::GetEventDefinitions(size_t from) const {
  absl::MutexLock lock(&mutex_);
  // A start at or past the end yields no definitions instead of an invalid range.
  if (from >= definitions_.size()) return {};
  return std::vector<EventDefinition>(definitions_.begin() + from, definitions_.end());
}

size_t EventRegistry::size() const {
  absl::MutexLock lock(&mutex_);
  return definitions_.size();
}

}  // namespace tavel

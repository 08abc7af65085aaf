/*
 * Keeps the process's zones in a mutex-guarded deque with ids from an atomic counter, and replays
 * zone-creation records into an event buffer from an index the caller remembers.
 */
#include "tracing/zone_registry.h"

#include "tracing/standard_events.h"

namespace tavel {

ZoneRegistry* ZoneRegistry::GetInstance() {
  // A function-local static: constructed on the first call, with concurrent first callers waiting
  // for it.
  static ZoneRegistry registry;
  return &registry;
}

uint32_t ZoneRegistry::CreateZone(absl::string_view name, absl::string_view type,
                                  absl::string_view location) {
  absl::MutexLock lock(&mutex_);
  const uint32_t id = next_zone_id_.fetch_add(1, std::memory_order_relaxed);
  zones_.push_back({id, std::string(name), std::string(type), std::string(location)});
  return id;
}

size_t ZoneRegistry::EmitZones(EventBuffer* buffer, size_t from) const {
  absl::MutexLock lock(&mutex_);
  // A from at or past the end emits nothing; the returned size is the from of the next call.
  for (size_t i = from; i < zones_.size(); ++i) {
    const ZoneDefinition& zone = zones_[i];
    StandardEvents::CreateZone(buffer, zone.zone_id, zone.name.c_str(), zone.type.c_str(),
                               zone.location.c_str());
  }
  return zones_.size();
}

}  // namespace tavel

// `tavel::ZoneRegistry`: the named zones of the process, one per traced thread or task.
//
// Zone ids count from 1. A trace save writes a zone-creation record for every zone it has not
// written before (`EmitZones(buffer, from)`). The process-wide instance is created on first use
// and destroyed at exit.
//
//   uint32_t id = tavel::ZoneRegistry::GetInstance()->CreateZone("0:main", "THREAD", "");
//
// Thread-safe.
#ifndef TRACING_ZONE_REGISTRY_H_
#define TRACING_ZONE_REGISTRY_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "tracing/event_buffer.h"

namespace tavel {

struct ZoneDefinition {
  uint32_t zone_id = 0;
  std::string name;
  std::string type;
  std::string location;
};

class ZoneRegistry {
 public:
  static ZoneRegistry* GetInstance();

  ZoneRegistry() = default;
  ZoneRegistry(const ZoneRegistry&) = delete;
  ZoneRegistry& operator=(const ZoneRegistry&) = delete;

  // Adds a zone and returns its id.
  uint32_t CreateZone(absl::string_view name, absl::string_view type, absl::string_view location);
  // Records a zone-creation event in `buffer` for every zone from index `from` on, in creation
  // order; returns the number of zones.
  size_t EmitZones(EventBuffer* buffer, size_t from) const;

 private:
  mutable absl::Mutex mutex_;
  std::atomic<uint32_t> next_zone_id_{1};
  std::deque<ZoneDefinition> zones_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace tavel

#endif  // TRACING_ZONE_REGISTRY_H_

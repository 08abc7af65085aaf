#include "base/rpc_log_filter.h"

#include <atomic>

#include "absl/base/internal/raw_logging.h"
#include "absl/container/flat_hash_map.h"
#include "absl/functional/function_ref.h"

namespace rpc {
namespace {

using FilterMap = absl::flat_hash_map<std::type_index, FilterCallbackCallerInternal*>;

// One published map. Each change publishes a new version; the version it replaced stays alive
// for readers that may still hold it, reachable through `previous` (registrations are few, and
// nothing tells when the last reader of an old version is done).
struct FilterMapVersion {
  FilterMap map;
  const FilterMapVersion* previous = nullptr;
};

std::atomic<const FilterMapVersion*>& FilterMapSlot() {
  static std::atomic<const FilterMapVersion*> slot{new FilterMapVersion};
  return slot;
}

const FilterMap& CurrentFilterMap() { return FilterMapSlot().load(std::memory_order_acquire)->map; }

// Publishes a copy of the current map with `change` applied, redoing the copy when another change
// won the race.
void ModifyFilterMap(absl::FunctionRef<void(FilterMap*)> change) {
  std::atomic<const FilterMapVersion*>& slot = FilterMapSlot();
  const FilterMapVersion* current = slot.load(std::memory_order_acquire);
  auto* next = new FilterMapVersion;
  for (;;) {
    next->map = current->map;
    next->previous = current;
    change(&next->map);
    if (slot.compare_exchange_weak(current, next, std::memory_order_release,
                                   std::memory_order_acquire)) {
      break;
    }
  }
}

}  // namespace

void SetLogFilterInternal(std::type_index type, FilterCallbackCallerInternal* caller) {
  ModifyFilterMap([&](FilterMap* map) {
    if (!map->emplace(type, caller).second) {
      ABSL_RAW_LOG(FATAL, "Filter for %s is already registered.", type.name());
    }
  });
}

void EraseFilterOrDieInternal(std::type_index type) {
  ModifyFilterMap([&](FilterMap* map) {
    if (map->erase(type) == 0) {
      ABSL_RAW_LOG(FATAL, "Filter for %s is not currently registered.", type.name());
    }
  });
}

bool HasLogFilterInternal(std::type_index type) { return CurrentFilterMap().contains(type); }

const void* ApplyLogFilterInternal(std::type_index type, const google::protobuf::Message* message) {
  const FilterMap& map = CurrentFilterMap();
  auto it = map.find(type);
  if (it == map.end()) return nullptr;
  return it->second->function(it->second->state, message);
}

}  // namespace rpc

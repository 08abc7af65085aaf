#include "base/rpc_log_filter.h"

#include <atomic>

#include "absl/base/internal/raw_logging.h"
#include "absl/container/flat_hash_map.h"
#include "absl/debugging/leak_check.h"
#include "absl/functional/function_ref.h"

namespace rpc {
namespace {

using FilterMap = absl::flat_hash_map<std::type_index, FilterCallbackCallerInternal*>;

std::atomic<const FilterMap*>& FilterMapSlot() {
  static std::atomic<const FilterMap*> slot{new FilterMap};
  return slot;
}

// Publishes a copy of the current map with `change` applied, redoing the copy when another change
// won the race. The old map stays alive for readers that still hold it.
void ModifyFilterMap(absl::FunctionRef<void(FilterMap*)> change) {
  std::atomic<const FilterMap*>& slot = FilterMapSlot();
  const FilterMap* current = slot.load(std::memory_order_acquire);
  auto* next = new FilterMap;
  for (;;) {
    *next = *current;
    change(next);
    if (slot.compare_exchange_weak(current, next, std::memory_order_release,
                                   std::memory_order_acquire)) {
      break;
    }
  }
  absl::IgnoreLeak(current);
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

bool HasLogFilterInternal(std::type_index type) {
  return FilterMapSlot().load(std::memory_order_acquire)->contains(type);
}

const void* ApplyLogFilterInternal(std::type_index type, const google::protobuf::Message* message) {
  const FilterMap* map = FilterMapSlot().load(std::memory_order_acquire);
  auto it = map->find(type);
  if (it == map->end()) return nullptr;
  return it->second->function(it->second->state, message);
}

}  // namespace rpc

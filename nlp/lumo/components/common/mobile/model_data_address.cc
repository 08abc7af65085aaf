/*
 * Keeps one process-wide registry, guarded by a mutex, that maps each live ModelDataRegistration's
 * id to the span it lends and also holds the release listeners. Registering adds a span.
 * Destruction removes it and then calls a copy of the listeners outside the lock.
 * ResolveModelDataAddress turns address text back into a pointer and returns it only when some
 * live span contains the whole requested range.
 */
#include "nlp/lumo/components/common/mobile/model_data_address.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace nlp_lumo {
namespace mobile {
namespace {

struct Span {
  uintptr_t begin;
  uint64_t size;
};

struct Registry {
  std::mutex mutex;
  uint64_t next_id = 1;
  std::map<uint64_t, Span> spans;
  std::vector<std::function<void(const void*, uint64_t)>> listeners;
};

Registry& GetRegistry() {
  // Allocated once and never deleted, so registrations destroyed during static destruction still
  // find it.
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

ModelDataRegistration::ModelDataRegistration(const void* data, uint64_t size) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Ids start at 1 and are never reused, so each registration owns its own map entry.
  id_ = registry.next_id++;
  registry.spans[id_] = Span{reinterpret_cast<uintptr_t>(data), size};
}

ModelDataRegistration::~ModelDataRegistration() {
  Registry& registry = GetRegistry();
  Span span;
  std::vector<std::function<void(const void*, uint64_t)>> listeners;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    span = registry.spans[id_];
    registry.spans.erase(id_);
    // Listeners are copied under the lock and called after it is released. The span is already
    // erased by then, so it no longer resolves.
    listeners = registry.listeners;
  }
  for (const auto& listener : listeners) {
    listener(reinterpret_cast<const void*>(span.begin), span.size);
  }
}

void AddModelDataReleaseListener(std::function<void(const void* data, uint64_t size)> listener) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.listeners.push_back(std::move(listener));
}

const void* ResolveModelDataAddress(absl::string_view text, uint64_t size) {
  void* pointer = nullptr;
  // Only the exact form SimplePtoa writes names an address.
  if (!SimpleAtop(text, &pointer) || SimplePtoa(pointer) != text) return nullptr;
  const uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (const auto& entry : registry.spans) {
    const Span& span = entry.second;
    if (address < span.begin) continue;
    const uint64_t offset = address - span.begin;
    // Checking offset <= span.size first keeps span.size - offset from wrapping. For a span of 8
    // at b + 4, address b + 6 gives offset 2 and accepts sizes up to 6.
    if (offset <= span.size && size <= span.size - offset) {
      return reinterpret_cast<const void*>(address);
    }
  }
  return nullptr;
}

}  // namespace mobile
}  // namespace nlp_lumo

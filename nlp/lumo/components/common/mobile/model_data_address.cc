#include "nlp/lumo/components/common/mobile/model_data_address.h"

#include <map>
#include <mutex>

#include "absl/strings/str_format.h"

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
};

Registry& GetRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

bool ParseAddress(absl::string_view text, uintptr_t* address) {
  if (text.empty() || text.size() > 2 * sizeof(uintptr_t)) return false;
  uintptr_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return false;
    }
    value = (value << 4) | static_cast<uintptr_t>(digit);
  }
  *address = value;
  return true;
}

}  // namespace

std::string SimplePtoa(const void* pointer) {
  return absl::StrFormat("%x", reinterpret_cast<uintptr_t>(pointer));
}

ModelDataRegistration::ModelDataRegistration(const void* data, uint64_t size) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  id_ = registry.next_id++;
  registry.spans[id_] = Span{reinterpret_cast<uintptr_t>(data), size};
}

ModelDataRegistration::~ModelDataRegistration() {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.spans.erase(id_);
}

const void* ResolveModelDataAddress(absl::string_view text, uint64_t size) {
  uintptr_t address;
  if (!ParseAddress(text, &address)) return nullptr;
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (const auto& entry : registry.spans) {
    const Span& span = entry.second;
    if (address < span.begin) continue;
    const uint64_t offset = address - span.begin;
    if (offset <= span.size && size <= span.size - offset) {
      return reinterpret_cast<const void*>(address);
    }
  }
  return nullptr;
}

}  // namespace mobile
}  // namespace nlp_lumo

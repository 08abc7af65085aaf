// Model bytes handed to a component through its component description by address.
//
// A loader that keeps a model in memory it owns registers the bytes and writes the registration's
// address text into a component description; the component resolves that text back into the bytes. The
// address text is only a key: resolving succeeds only while a registration covers every byte of
// the requested range, so a description from outside the process can never make a component read memory
// that no loader lent out.
//
//   ModelDataRegistration registration(model, model_size);   // kept while the text is in use
//   description += ":model_data_address=" + SimplePtoa(model);
//   ...
//   const void* bytes = ResolveModelDataAddress(address_text, model_size);   // null: refused
//
// Thread-safe: registrations and lookups may happen on any thread.
#ifndef NLP_LUMO_COMPONENTS_COMMON_MOBILE_MODEL_DATA_ADDRESS_H_
#define NLP_LUMO_COMPONENTS_COMMON_MOBILE_MODEL_DATA_ADDRESS_H_

#include <cstdint>
#include <functional>
#include <string>

#include "absl/strings/string_view.h"
#include "nlp/lumo/components/common/mobile/pointer_encoding.h"

namespace nlp_lumo {
namespace mobile {

// Lends `size` bytes at `data` to components for the registration's lifetime. The bytes must stay
// unchanged and alive until the registration is destroyed. Not copyable.
class ModelDataRegistration {
 public:
  ModelDataRegistration(const void* data, uint64_t size);
  ModelDataRegistration(const ModelDataRegistration&) = delete;
  ModelDataRegistration& operator=(const ModelDataRegistration&) = delete;
  ~ModelDataRegistration();

 private:
  uint64_t id_;
};

// Calls `listener` with the span of every registration that ends from now on, after it stopped
// resolving and before its destructor returns (so while the bytes are still alive). Listeners are
// never removed; they run without the registry's lock held and must not register or end
// registrations themselves.
void AddModelDataReleaseListener(std::function<void(const void* data, uint64_t size)> listener);

// The bytes at the address that `text` names, when `text` is an address as SimplePtoa writes it
// and a live registration covers [address, address + size); otherwise null.
const void* ResolveModelDataAddress(absl::string_view text, uint64_t size);

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_COMMON_MOBILE_MODEL_DATA_ADDRESS_H_

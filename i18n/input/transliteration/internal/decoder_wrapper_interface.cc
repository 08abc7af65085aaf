/*
 * Maps a configuration's decoder type to the name of a registered decoder wrapper and asks the
 * wrapper registry for an instance under that name. Test overrides live in one process-wide,
 * mutex-guarded map that is consulted before the built-in switch, so an override wins over the
 * built-in name. ScopedDecoderWrapperNameForTesting writes that map on construction and undoes its
 * own write on destruction, which lets nested objects unwind in reverse order.
 */
#include "i18n/input/transliteration/internal/decoder_wrapper_interface.h"

#include <memory>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/log/log.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"

namespace i18n_input {
namespace transliteration {
namespace {

// Shared override state, keyed by the decoder type converted to int; `names` is read and written
// only while `mutex` is held.
struct WrapperNameOverrides {
  absl::Mutex mutex;
  absl::flat_hash_map<int, std::string> names ABSL_GUARDED_BY(mutex);
};

WrapperNameOverrides& GetWrapperNameOverrides() {
  // Allocated once on first use and never freed, so the map still exists while static objects are
  // being destroyed.
  static auto* const overrides = new WrapperNameOverrides;
  return *overrides;
}

// The registered name of the wrapper of `type`; empty when the type has none.
std::string DecoderWrapperNameOfType(proto::TransliteratorType type) {
  WrapperNameOverrides& overrides = GetWrapperNameOverrides();
  {
    // The lock covers only the override lookup; the built-in switch below reads no shared state
    // and runs unlocked.
    absl::MutexLock lock(&overrides.mutex);
    auto it = overrides.names.find(type);
    if (it != overrides.names.end()) return it->second;
  }
  switch (type) {
    case proto::HMM_DECODER:
      return "HmmDecoderWrapper";
    case proto::DUAL_DECODER:
      return "DualDecoderWrapper";
    default:
      return std::string();
  }
}

}  // namespace

std::unique_ptr<DecoderWrapperInterface> DecoderWrapperInterface::Create(
    const proto::TransliteratorConfig& config, const ContentProviderInterface* content_provider) {
  // Without an override, HMM_DECODER resolves to "HmmDecoderWrapper", which is the name the HMM
  // wrapper registers under.
  const std::string name = DecoderWrapperNameOfType(config.transliterator_type());
  if (name.empty()) {
    LOG(ERROR) << "Fail to find the decoder wrapper type name for the type: "
               << static_cast<int>(config.transliterator_type());
    return nullptr;
  }
  // Checked first so an unregistered name logs and returns null instead of reaching
  // CreateByNameOrDie.
  if (!DecoderWrapperInterfaceRegisterer::Contains(name)) {
    LOG(ERROR) << "There is no decoder wrapper registered with name : " << name << ".";
    return nullptr;
  }
  return std::unique_ptr<DecoderWrapperInterface>(
      DecoderWrapperInterfaceRegisterer::CreateByNameOrDie(name, content_provider));
}

ScopedDecoderWrapperNameForTesting::ScopedDecoderWrapperNameForTesting(
    proto::TransliteratorType type, absl::string_view name)
    : type_(type), had_previous_(false) {
  WrapperNameOverrides& overrides = GetWrapperNameOverrides();
  absl::MutexLock lock(&overrides.mutex);
  auto it = overrides.names.find(type);
  if (it != overrides.names.end()) {
    had_previous_ = true;
    previous_ = it->second;
  }
  // The prior value, if any, was saved above; this line replaces it or adds a new entry.
  overrides.names[type] = std::string(name);
}

ScopedDecoderWrapperNameForTesting::~ScopedDecoderWrapperNameForTesting() {
  WrapperNameOverrides& overrides = GetWrapperNameOverrides();
  absl::MutexLock lock(&overrides.mutex);
  // Puts back exactly what the constructor replaced, or removes the entry it added, leaving
  // earlier overrides untouched.
  if (had_previous_) {
    overrides.names[type_] = previous_;
  } else {
    overrides.names.erase(type_);
  }
}

}  // namespace transliteration
}  // namespace i18n_input

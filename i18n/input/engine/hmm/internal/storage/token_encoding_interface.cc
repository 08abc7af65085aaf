/*
 * Creates token encodings by stored type name, checking Contains first so an unknown name logs an
 * error and yields null instead of reaching CreateByNameOrDie.
 */
#include "i18n/input/engine/hmm/internal/storage/token_encoding_interface.h"

#include "absl/log/log.h"

namespace i18n_input {
namespace engine {
namespace hmm {

TokenEncodingInterface* TokenEncodingFactory::CreateByTypeName(const std::string& name) {
  if (!TokenEncodingRegisterer::Contains(name)) {
    LOG(ERROR) << "Invalid token encoding type name: " << name;
    return nullptr;
  }
  return TokenEncodingRegisterer::CreateByNameOrDie(name);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

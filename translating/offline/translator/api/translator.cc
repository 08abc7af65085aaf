#include "translating/offline/translator/api/translator.h"

namespace translating {
namespace offline {
namespace translator {

Translator::~Translator() = default;

bool Translator::IsLanguagePairSupported(absl::string_view /*source*/,
                                         absl::string_view /*target*/) const {
  return false;
}

}  // namespace translator
}  // namespace offline
}  // namespace translating

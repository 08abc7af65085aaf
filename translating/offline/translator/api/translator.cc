#include "translating/offline/translator/api/translator.h"

#include "absl/status/status.h"

namespace translating {
namespace offline {
namespace translator {

Translator::~Translator() = default;

bool Translator::IsLanguagePairSupported(absl::string_view /*source*/,
                                         absl::string_view /*target*/) const {
  return false;
}

absl::StatusOr<std::vector<base::TranslationResult>> Translator::Translate(
    absl::string_view /*source*/, absl::string_view /*target*/,
    absl::Span<const absl::string_view> /*sentences*/) const {
  return absl::UnimplementedError("The second-generation translator is not built yet");
}

}  // namespace translator
}  // namespace offline
}  // namespace translating

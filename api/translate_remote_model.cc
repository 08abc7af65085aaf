/*
 * Derives a translate model's kit name from one language by pairing the language's internal code
 * with English's code, and records the normalised tag, or none when normalisation fails. Names can
 * be parsed back, but only when they have exactly the "translate:<pair>" shape.
 * NVOMutableRemoteModel guards its replaceable download conditions with its own lock.
 */
#include "api/translate_remote_model.h"

#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "api/translate_language.h"

// Passed to every NVOTranslateRemoteModel as its interop name.
const char NVOTranslateModelManagerInterop[] = "NVOTranslateModelManagerInterop";

namespace {

constexpr absl::string_view kTranslatePrefix = "translate";

// Falls back to the tag as given when normalisation fails, so an unsupported tag still yields a
// name.
std::string ModelNameSource(absl::string_view language) {
  std::optional<std::string> normalized = NVOTranslateNormalizeLanguageTag(language);
  return normalized ? *normalized : std::string(language);
}

}  // namespace

std::shared_ptr<NVOTranslateRemoteModel> NVOTranslateRemoteModel::translateRemoteModelWithLanguage(
    absl::string_view language) {
  return std::make_shared<NVOTranslateRemoteModel>(language);
}

NVOTranslateRemoteModel::NVOTranslateRemoteModel(absl::string_view language)
    : NVORemoteModel(remoteModelNameForLanguage(ModelNameSource(language)),
                     NVOTranslateModelManagerInterop),
      language_(NVOTranslateNormalizeLanguageTag(language)) {}

std::string NVOTranslateRemoteModel::translateModelNameForLanguage(absl::string_view language) {
  std::string code = NVOTranslateInternalLanguageCodeForLanguage(language);
  std::string english = NVOTranslateLanguageEnglish;
  // A plain string comparison orders the pair: "de" sorts before English's code, giving "de_en",
  // while "es" sorts after it, giving "en_es".
  if (code < english) return absl::StrCat(code, "_", english);
  return absl::StrCat(english, "_", code);
}

std::string NVOTranslateRemoteModel::remoteModelNameForLanguage(absl::string_view language) {
  return absl::StrCat(kTranslatePrefix, ":", translateModelNameForLanguage(language));
}

std::optional<std::string> NVOTranslateRemoteModel::translateModelNameFromRemoteModelName(
    absl::string_view name) {
  std::vector<absl::string_view> parts = absl::StrSplit(name, ':');
  // "translate:de_en" yields "de_en". A name with a third part, such as "translate:a:b", or with
  // another prefix yields no value.
  if (parts.size() != 2 || parts[0] != kTranslatePrefix) return std::nullopt;
  return std::string(parts[1]);
}

std::string NVOTranslateRemoteModel::description() const {
  return absl::StrCat("NVOTranslateRemoteModel Language: ", language_ ? *language_ : "(null)");
}

std::shared_ptr<NVOModelDownloadConditions> NVOMutableRemoteModel::initialConditions() const {
  // Returns a copy of the shared pointer under the lock, so the caller keeps the object even if it
  // is replaced at the same time.
  absl::MutexLock lock(&mutex_);
  return initial_conditions_;
}

void NVOMutableRemoteModel::setInitialConditions(
    std::shared_ptr<NVOModelDownloadConditions> conditions) {
  absl::MutexLock lock(&mutex_);
  initial_conditions_ = std::move(conditions);
}

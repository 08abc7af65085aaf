/*
 * Builds the HMM engine on the input engine's transliteration front end. FactoryConfig describes
 * one HMM decoder for (language, "en"). Load builds the factory from that configuration, passing a
 * file-handle content provider when there is no model path, and then asks the factory for a
 * transliterator. ApplyModel decodes one piece and joins its words. Until Load succeeds there is
 * no transliterator, and every piece comes back unchanged.
 */
#include "nlp/plenk/translit/api/hmm_translit_model.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "file/base/path.h"
#include "i18n/input/engine/transliteration.pb.h"
#include "nlp/plenk/translit/api/content_provider_by_file_handle.h"
#include "translating/offline/podvault/file_utils.h"
#include "util/task/status_macros.h"

namespace translit {
namespace api {
namespace {

namespace front_end = ::i18n_input::transliteration;

constexpr char kTargetLanguage[] = "en";
constexpr char kSchemeFileFormat[] = "binary";

// The factory configuration of one HMM model for (language, "en").
front_end::proto::TransliteratorFactoryConfig FactoryConfig(absl::string_view language,
                                                            const TranslitModelConfig& config) {
  front_end::proto::TransliteratorFactoryConfig factory_config;
  front_end::proto::TransliteratorConfig* model = factory_config.add_transliterator_config();
  model->set_source_language(std::string(language));
  model->set_target_language(kTargetLanguage);
  model->set_transliterator_type(front_end::proto::HMM_DECODER);
  front_end::proto::HmmDecoderOptions* options = model->mutable_hmm_decoder_options();
  // The data scheme is optional. It is configured only when it exists in the model directory or,
  // without a model path, is a key of the resource map.
  bool has_data_scheme = false;
  if (!config.model_path.empty()) {
    options->set_model_directory(std::string(config.model_path));
    // Any non-OK status from the existence check counts as absent.
    has_data_scheme =
        translating::offline::podvault::FileUtils::GetInstance()
            ->Exists(file::JoinPath(config.model_path, HMMTranslitModel::kHMMDataSchemeFileName),
                     nullptr)
            .ok();
  } else {
    has_data_scheme =
        config.resource_to_file_handle.contains(HMMTranslitModel::kHMMDataSchemeFileName);
  }
  if (has_data_scheme) {
    options->set_data_scheme_file(HMMTranslitModel::kHMMDataSchemeFileName);
    options->set_data_scheme_file_format(kSchemeFileFormat);
  }
  // The setting scheme is always named. When it is missing, the factory yields no transliterator
  // and Load fails.
  options->set_setting_scheme_file(HMMTranslitModel::kHMMSettingSchemeFileName);
  options->set_setting_scheme_file_format(kSchemeFileFormat);
  return factory_config;
}

// The decoder's words ("han_ guk_") joined, each longer than one character without one trailing
// "_" ("hanguk").
std::string JoinDecodedWords(absl::string_view decoded) {
  std::string joined;
  // SkipEmpty drops runs of spaces and leading or trailing spaces. For example, " s_  t " becomes
  // "st".
  for (absl::string_view word : absl::StrSplit(decoded, ' ', absl::SkipEmpty())) {
    // A lone "_" stays "_". Only one underscore is removed, so "x__" becomes "x_".
    if (word.size() > 1 && word.back() == '_') word.remove_suffix(1);
    absl::StrAppend(&joined, word);
  }
  return joined;
}

}  // namespace

HMMTranslitModel::HMMTranslitModel(absl::string_view language, const TranslitModelConfig& config,
                                   absl::string_view rapid_response, int top_k)
    : TranslitModelInterface(language, config, rapid_response, top_k,
                             /*apply_on_whole_text=*/false) {}

HMMTranslitModel::~HMMTranslitModel() = default;

absl::Status HMMTranslitModel::Load() {
  // An error from the base is returned unchanged, and no factory is built.
  RETURN_IF_ERROR(TranslitModelInterface::Load());
  std::unique_ptr<front_end::ContentProviderInterface> provider;
  // With a model path, `provider` stays null and the factory reads files from the directory.
  if (config_.model_path.empty()) {
    provider = std::make_unique<ContentProviderByFileHandle>(config_.resource_to_file_handle);
  }
  // The old transliterator refers to the old factory: both go before the new ones are made.
  transliterator_.reset();
  factory_ = front_end::TransliteratorFactory::Create(FactoryConfig(language_, config_),
                                                      std::move(provider));
  if (factory_ == nullptr) {
    return absl::InternalError(
        absl::StrCat("Failed to create the HMM transliterator factory for language ", language_));
  }
  front_end::proto::TransliteratorOptions options;
  options.set_source_language(language_);
  options.set_target_language(kTargetLanguage);
  options.set_transliterator_type(front_end::proto::HMM_DECODER);
  // These options name the same pair and type as FactoryConfig. The factory is asked for that
  // transliterator.
  transliterator_ = factory_->CreateTransliterator(options);
  if (transliterator_ == nullptr) {
    return absl::InternalError(
        absl::StrCat("Failed to load the HMM transliteration model for language ", language_));
  }
  return absl::OkStatus();
}

std::string HMMTranslitModel::ApplyModel(absl::string_view text) const {
  // Null after a failed Load, which makes every piece fall through to the unchanged case.
  const std::string decoded =
      transliterator_ == nullptr ? std::string() : transliterator_->Transliterate(text);
  // An empty decode means no conversion. The piece is returned as given.
  if (decoded.empty()) {
    VLOG(1) << text << " doesn't have decoded results for HMM model.";
    return std::string(text);
  }
  return JoinDecodedWords(decoded);
}

// Makes the engine creatable by this name from the registry.
REGISTER_TRANSLIT_MODEL("HMMTranslitModel", HMMTranslitModel);

}  // namespace api
}  // namespace translit

/*
 * Builds a TransliteratorFactory from a configuration and answers transliterator requests.
 * Create(path) reads and parses the configuration file and hands it to the other Create, which
 * runs LoadModels on a fresh factory and returns null if that fails. LoadModels keeps one decoder
 * wrapper per type, gives each configured model to its type's wrapper, and records that wrapper
 * under the model's language pair in load order; CreateTransliterator scans the pair's list for
 * the first entry whose type matches.
 */
#include "i18n/input/transliteration/api/transliterator_factory.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "i18n/input/transliteration/internal/decoder_wrapper_interface.h"
#include "translating/offline/podvault/file_utils.h"

namespace i18n_input {
namespace transliteration {
namespace {

// Reads the binary configuration at `path` through the model file facade.
absl::Status ReadFactoryConfig(absl::string_view path, proto::TransliteratorFactoryConfig* config) {
  absl::StatusOr<std::vector<uint8_t>> bytes =
      translating::offline::podvault::FileUtils::GetInstance()->Read(path);
  if (!bytes.ok()) return bytes.status();
  // ParseFromArray takes an int size, so a file larger than INT_MAX is refused with the same error
  // as bytes that do not parse.
  if (bytes->size() > static_cast<size_t>(std::numeric_limits<int>::max()) ||
      !config->ParseFromArray(bytes->data(), static_cast<int>(bytes->size()))) {
    return absl::InvalidArgumentError(absl::StrCat("Could not parse file contents of ", path,
                                                   " as wire-format protobuf of type ",
                                                   config->GetTypeName()));
  }
  return absl::OkStatus();
}

}  // namespace

TransliteratorFactory::TransliteratorFactory() = default;

TransliteratorFactory::~TransliteratorFactory() = default;

std::unique_ptr<TransliteratorFactory> TransliteratorFactory::Create(absl::string_view path) {
  proto::TransliteratorFactoryConfig config;
  absl::Status status = ReadFactoryConfig(path, &config);
  if (!status.ok()) {
    LOG(ERROR) << "Fail to load the models from the config file: " << path << ", because "
               << status;
    return nullptr;
  }
  return Create(std::move(config), nullptr);
}

std::unique_ptr<TransliteratorFactory> TransliteratorFactory::Create(
    proto::TransliteratorFactoryConfig config,
    std::unique_ptr<ContentProviderInterface> content_provider) {
  // Built with new because the constructor is private, which std::make_unique could not reach.
  std::unique_ptr<TransliteratorFactory> factory(new TransliteratorFactory());
  if (!factory->LoadModels(std::move(config), std::move(content_provider))) {
    LOG(ERROR) << "Fail to load the models in the config.";
    return nullptr;
  }
  return factory;
}

bool TransliteratorFactory::LoadModels(proto::TransliteratorFactoryConfig config,
                                       std::unique_ptr<ContentProviderInterface> content_provider) {
  // Stored before any wrapper is created, so the raw pointer each wrapper receives refers to a
  // provider the factory keeps.
  content_provider_ = std::move(content_provider);
  // Only keys whose model loaded are recorded, so a model the wrapper refused does not block a
  // later one with the same pair and type; a repeat of a loaded key is skipped without failing the
  // factory.
  std::set<std::tuple<std::string, std::string, int>> loaded;
  for (const proto::TransliteratorConfig& model : config.transliterator_config()) {
    const std::string& source = model.source_language();
    const std::string& target = model.target_language();
    const proto::TransliteratorType type = model.transliterator_type();
    if (loaded.count({source, target, type}) != 0) {
      LOG(ERROR) << "We already have the transliterator for the language pair: "
                 << "(" << source << "," << target
                 << "), so skip this model: " << model.ShortDebugString();
      continue;
    }
    // operator[] inserts an empty slot for a new type; if creation fails the slot is erased so the
    // map never holds a null wrapper.
    std::unique_ptr<DecoderWrapperInterface>& wrapper = decoder_wrappers_[type];
    if (wrapper == nullptr) {
      wrapper = DecoderWrapperInterface::Create(model, content_provider_.get());
      if (wrapper == nullptr) {
        decoder_wrappers_.erase(type);
        LOG(ERROR) << "Create the decoder wrapper fail, transliterator type: "
                   << static_cast<int>(type);
        // One type without a wrapper fails the factory even when other models already loaded;
        // Create then discards it.
        return false;
      }
    }
    if (!wrapper->AppendModel(model)) {
      LOG(INFO) << "Fail to load the model for the language pair: (" << source << "," << target
                << ") and type: " << static_cast<int>(type);
      continue;
    }
    language_pair_wrappers_[{source, target}].emplace_back(type, wrapper.get());
    loaded.insert({source, target, type});
  }
  // True even when no model loaded: such a factory exists, but every request returns null.
  return true;
}

std::unique_ptr<TransliteratorInterface> TransliteratorFactory::CreateTransliterator(
    const proto::TransliteratorOptions& options) {
  const std::string& source = options.source_language();
  const std::string& target = options.target_language();
  auto it = language_pair_wrappers_.find({source, target});
  if (it == language_pair_wrappers_.end()) {
    LOG(ERROR) << "Fail to find the decoder wrappers for the language pair: (" << source << ","
               << target << ")";
    return nullptr;
  }
  const proto::TransliteratorType requested = options.transliterator_type();
  // Entries are in load order. Example: (ko,en) loaded as FST then HMM; UNKNOWN takes the FST
  // entry, while HMM skips it and takes the second.
  for (const TypedWrapper& entry : it->second) {
    if (requested != proto::UNKNOWN && entry.first != requested) continue;
    if (entry.second == nullptr) continue;
    return entry.second->CreateTransliterator(source, target);
  }
  LOG(ERROR) << "Fail to find the decoder wrappers for the language pair: (" << source << ","
             << target << ") with the transliterator type: " << static_cast<int>(requested);
  return nullptr;
}

}  // namespace transliteration
}  // namespace i18n_input

/*
 * Locates, checks, downloads, unpacks and installs the translate model of one language in one
 * context, and holds the class-wide loader map, downloader factory, back-off, queue and legacy
 * migration. A caller gets a shared loader from the keyed map, and `loadWithConditions` sends
 * `LoadOnQueue` through the shared back-off onto the shared serial loader queue. `LoadOnQueue`
 * fetches model info, compares the saved checksum, and then either completes or deletes the old
 * model and starts the downloader. The downloader answers through `modelDownloader` with a zip
 * path, which is unpacked into a registered unpack directory and installed on the loader queue by
 * `InstallUnpackedModel`. `loads_in_flight_` ties `loadWithConditions` to
 * `markModelLoadingCompleteWithError`, and the set of active unpack directories ties unpacking to
 * the leftover sweep.
 */
#include "api/translate_model_loader.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "absl/base/const_init.h"
#include "absl/status/status.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "api/translate_language.h"
#include "api/unzipper.h"
#include "platform/file_manager.h"
#include "platform/notification_center.h"
#include "platform/nvo_log.h"
#include "platform/settings.h"
#include "platform/user_defaults.h"

const char NVOTranslateModelLoadingDidCompleteNotification[] =
    "com.nuvio.nl.translate.model-loading-did-complete";
const char NVOTranslateModelLoaderUserInfoErrorKey[] = "error";
const char NVOTranslateZipFileModel[] = "NVOTranslateZipFileModel";
const char NVOTranslateModelLoaderEarlyStartup[] = "NVOTranslateModelLoaderEarlyStartup";

namespace {

constexpr char kTranslateRootName[] = "com.vorpex.nuvio.nl.translate";
constexpr char kLegacyRootName[] = "com.vorpex.tarnwickml.nl.translate";
constexpr char kPackageVersion[] = "25";
constexpr char kDownloadedHashName[] = "downloaded_hash";
// Unpack directories sit beside the model directories in the translate root, so that a model
// moves in by one rename on one file system: "." + the model directory name + this infix + six
// characters. No model directory's name begins with a dot.
constexpr char kUnpackingInfix[] = ".unpacking.";
// The six characters mkdtemp puts in place of "XXXXXX".
constexpr size_t kUniqueSuffixLength = 6;

// Guards both the loader map and the downloader factory; `kConstInit` makes it usable during
// static initialization.
absl::Mutex loaders_mutex(absl::kConstInit);
// Allocated on first store and never deleted, so it is not destroyed at exit while another thread
// might still use it. Keys come from `keyForLanguage`.
std::map<std::string, std::shared_ptr<NVOTranslateModelLoader>>* loaders
    ABSL_GUARDED_BY(loaders_mutex) = nullptr;
// Null means loaders use the kit's `downloaderForRemoteModel`; otherwise it points to a heap copy
// that `setDownloaderFactory` owns.
NVOTranslateModelLoader::DownloaderFactory* downloader_factory ABSL_GUARDED_BY(loaders_mutex) =
    nullptr;

// Unpack directories this process is writing or installing from; a sweep for the leftovers of an
// interrupted install spares them.
absl::Mutex unpack_directories_mutex(absl::kConstInit);
// Holds full paths as `mkdtemp` filled them in. Entries are added only under this mutex and in the
// same step that creates the directory.
std::set<std::string>* active_unpack_directories ABSL_GUARDED_BY(unpack_directories_mutex) =
    nullptr;

// Removes the unpack directory at `path`, with whatever it still holds, and forgets it.
void RemoveUnpackDirectory(const std::string& path) {
  // The directory is removed before its path is forgotten, so the sweep keeps sparing it until it
  // is gone.
  NVOFileManager::removeItemIfExistsAtURL(path, nullptr);
  absl::MutexLock lock(&unpack_directories_mutex);
  if (active_unpack_directories != nullptr) active_unpack_directories->erase(path);
}

// Example: "de_en" gives "dict.de_en_25", the directory that an unpacked zip and a model directory
// must contain.
std::string DictionaryDirectoryName(absl::string_view translateModelName) {
  return absl::StrCat("dict.", translateModelName, "_", kPackageVersion);
}

// Log calls always get text, including when a failing call left no error object.
std::string ErrorText(const NVOErrorPtr& error) {
  return error != nullptr ? error->description() : "(null)";
}

// Registers the loader class with the component container when the library is loaded.
[[maybe_unused]] const bool registered_with_container = [] {
  // Runs once during static initialization of this library, before `main` for a statically linked
  // build.
  VPUCCComponentContainer::registerAsComponentRegistrant(
      "NVOTranslateModelLoader", &NVOTranslateModelLoader::componentsToRegister);
  return true;
}();

// Moves the files of `legacyDictionary` into `newDictionary`; a file already there wins and the
// legacy copy is deleted. Failures are logged and skipped.
void MoveLegacyFiles(const std::string& legacyDictionary, const std::string& newDictionary) {
  NVOErrorPtr error;
  std::optional<std::vector<NVODirectoryEntry>> files =
      NVOFileManager::contentsOfDirectoryAtURL(legacyDictionary, &error);
  if (!files) {
    NVOLog(NVOLogLevelError, 22006, "Failed to get contents of legacy dict directory %s: %s",
           legacyDictionary, ErrorText(error));
    return;
  }
  // The new dictionary directory is created with its intermediate directories, and only when there
  // is something to move.
  if (!files->empty() && !NVOFileManager::createDirectoryAtURL(newDictionary, true, &error)) {
    NVOLog(NVOLogLevelError, 22008, "Failed to move legacy dict file %s to %s: %s",
           legacyDictionary, newDictionary, ErrorText(error));
    return;
  }
  for (const NVODirectoryEntry& file : *files) {
    const std::string target = absl::StrCat(newDictionary, "/", file.name);
    // A file already at the target wins over its legacy copy, so the copy is deleted rather than
    // moved.
    if (NVOFileManager::isFileReachableAtURL(target)) {
      if (!NVOFileManager::removeItemIfExistsAtURL(file.path, &error)) {
        NVOLog(NVOLogLevelError, 22007, "Failed to delete legacy dict file %s: %s", file.path,
               ErrorText(error));
      }
    } else if (!NVOFileManager::moveItemFromURL(file.path, target, &error)) {
      NVOLog(NVOLogLevelError, 22008, "Failed to move legacy dict file %s to %s: %s", file.path,
             target, ErrorText(error));
    }
  }
}

// Example: a legacy entry "de_en_x" with "dict.de_en_25" inside moves its files to
// "<root>/de_en_<ctx>/dict.de_en_25". The emptied legacy directories are removed afterwards, and
// the legacy root last.
void MigrateLegacyData(const NVOContext& context) {
  const std::string legacy_root = NVOTranslateModelLoader::translateLegacyRootDirectoryURL();
  if (!NVOFileManager::isFileReachableAtURL(legacy_root)) return;
  NVOErrorPtr error;
  std::optional<std::vector<NVODirectoryEntry>> entries =
      NVOFileManager::contentsOfDirectoryAtURL(legacy_root, &error);
  if (!entries) {
    NVOLog(NVOLogLevelError, 22005, "Failed to get contents of legacy root directory %s: %s",
           legacy_root, ErrorText(error));
    return;
  }
  for (const NVODirectoryEntry& entry : *entries) {
    // The first two parts give the language pair. An entry with two parts or fewer, such as
    // "de_en", and any plain file are skipped.
    std::vector<std::string> parts = absl::StrSplit(entry.name, '_');
    if (!entry.isDirectory || parts.size() <= 2) continue;
    const std::string pair = absl::StrCat(parts[0], "_", parts[1]);
    const std::string legacy_dictionary =
        absl::StrCat(entry.path, "/", DictionaryDirectoryName(pair));
    // An entry without its dictionary is not a model of the old layout: stop and leave the rest.
    if (!NVOFileManager::isFileReachableAtURL(legacy_dictionary)) return;
    const std::string new_dictionary =
        absl::StrCat(NVOTranslateModelLoader::translateRootDirectoryURL(), "/", pair, "_",
                     context.name(), "/", DictionaryDirectoryName(pair));
    MoveLegacyFiles(legacy_dictionary, new_dictionary);

    // Both removals are attempted even if the first fails. A file that could not be moved stays
    // behind, and any failed removal is logged.
    const bool dictionary_removed =
        NVOFileManager::removeEmptyDirectoryAtURL(legacy_dictionary, &error);
    if (!dictionary_removed) {
      NVOLog(NVOLogLevelError, 22009, "Failed to delete legacy directory %s: %s",
             legacy_dictionary, ErrorText(error));
    }
    const bool entry_removed = NVOFileManager::removeEmptyDirectoryAtURL(entry.path, &error);
    if (!entry_removed) {
      NVOLog(NVOLogLevelError, 22009, "Failed to delete legacy directory %s: %s", entry.path,
             ErrorText(error));
    }
    if (dictionary_removed && entry_removed) {
      NVOLog(NVOLogLevelInfo, 22010, "Migrated legacy model at %s", entry.path);
    }
  }
  // Attempted only when the loop ran to the end. The early return for a non-model entry leaves the
  // legacy root in place.
  if (!NVOFileManager::removeEmptyDirectoryAtURL(legacy_root, &error)) {
    NVOLog(NVOLogLevelError, 22009, "Failed to delete legacy directory %s: %s", legacy_root,
           ErrorText(error));
  }
}

}  // namespace

// --- Names and places ---

std::string NVOTranslateModelLoader::translateRootDirectoryURL() {
  return absl::StrCat(NVOFileManager::applicationSupportDirectoryURL(), "/", kTranslateRootName);
}

std::string NVOTranslateModelLoader::translateLegacyRootDirectoryURL() {
  return absl::StrCat(NVOFileManager::applicationSupportDirectoryURL(), "/", kLegacyRootName);
}

// The pair name followed by the context's name, for example "de_en_<ctx>". The same language
// therefore gets separate model directories in different contexts.
std::string NVOTranslateModelLoader::modelDirectoryNameForLanguage(absl::string_view language,
                                                                   const NVOContext& context) {
  return absl::StrCat(NVOTranslateRemoteModel::translateModelNameForLanguage(language), "_",
                      context.name());
}

std::string NVOTranslateModelLoader::modelDirectoryURLForLanguage(absl::string_view language,
                                                                  const NVOContext& context) {
  return absl::StrCat(translateRootDirectoryURL(), "/",
                      modelDirectoryNameForLanguage(language, context));
}

std::string NVOTranslateModelLoader::modelDictionaryURLForLanguage(absl::string_view language,
                                                                   const NVOContext& context) {
  return absl::StrCat(
      modelDirectoryURLForLanguage(language, context), "/",
      DictionaryDirectoryName(NVOTranslateRemoteModel::translateModelNameForLanguage(language)));
}

// Built from the internal engine code, so two public tags that map to the same code share one
// loader.
std::string NVOTranslateModelLoader::keyForLanguage(absl::string_view language,
                                                    const NVOContext& context) {
  return absl::StrCat(NVOTranslateInternalLanguageCodeForLanguage(language), "|", context.name());
}

std::shared_ptr<NVORemoteModel> NVOTranslateModelLoader::zipFileModelForLanguage(
    absl::string_view language) {
  // The zip model's name adds ":_zip" to the remote model name, and it is registered under the
  // `NVOTranslateZipFileModel` protocol.
  return std::make_shared<NVORemoteModel>(
      absl::StrCat(NVOTranslateRemoteModel::remoteModelNameForLanguage(language), ":_zip"),
      NVOTranslateZipFileModel);
}

bool NVOTranslateModelLoader::isLanguageModelAvailableForLanguage(absl::string_view language,
                                                                  const NVOContext& context) {
  // English is the pivot of every pair and needs no download. Other languages count as available
  // when the dictionary directory exists; the saved checksum is not consulted.
  if (language == NVOTranslateLanguageEnglish) return true;
  return NVOFileManager::isFileReachableAtURL(modelDictionaryURLForLanguage(language, context));
}

// --- Class-wide state ---

std::shared_ptr<NVOTranslateModelLoader>
NVOTranslateModelLoader::translateModelLoaderForTranslateModel(
    const NVOTranslateRemoteModel& model, std::shared_ptr<NVOContext> context,
    std::shared_ptr<NVONLAnalyticsLogger> logger) {
  // No loader is made for English or for a model without a language, so every loader has a real
  // pair.
  if (!model.language() || *model.language() == NVOTranslateLanguageEnglish) return nullptr;
  const std::string key = keyForLanguage(*model.language(), *context);
  {
    absl::MutexLock lock(&loaders_mutex);
    if (loaders != nullptr) {
      auto it = loaders->find(key);
      // A fast path under the lock, taken on every request after the first for a key.
      if (it != loaders->end()) return it->second;
    }
  }
  // Made outside the lock (the downloader factory may take its time); the first one stored wins.
  std::shared_ptr<NVOTranslateModelLoader> made =
      initWithTranslateModel(model, std::move(context), std::move(logger));
  absl::MutexLock lock(&loaders_mutex);
  // Created on first store; `clearTranslateModelLoaderInstances` empties the map but keeps it.
  if (loaders == nullptr) {
    loaders = new std::map<std::string, std::shared_ptr<NVOTranslateModelLoader>>;
  }
  // `emplace` does not overwrite. When another thread stored a loader for this key first, that one
  // is returned and `made` is dropped.
  return loaders->emplace(key, std::move(made)).first->second;
}

void NVOTranslateModelLoader::clearTranslateModelLoaderInstances() {
  absl::MutexLock lock(&loaders_mutex);
  if (loaders != nullptr) loaders->clear();
}

std::shared_ptr<NVOModelDownloader> NVOTranslateModelLoader::downloaderWithRemoteModel(
    std::shared_ptr<NVORemoteModel> remoteModel, std::shared_ptr<NVOContext> context,
    std::shared_ptr<NVOModelInfoRetrieverInterop> modelInfoRetriever,
    std::shared_ptr<NVONLAnalyticsLogger>) {
  // The factory is copied under the lock and called outside it. A slow factory then does not block
  // other loaders, and a concurrent `setDownloaderFactory` cannot destroy the function while it
  // runs.
  DownloaderFactory factory;
  {
    absl::MutexLock lock(&loaders_mutex);
    if (downloader_factory != nullptr) factory = *downloader_factory;
  }
  if (factory) {
    return factory(std::move(remoteModel), std::move(context), std::move(modelInfoRetriever));
  }
  return NVOModelDownloader::downloaderForRemoteModel(std::move(remoteModel), std::move(context),
                                                      std::move(modelInfoRetriever));
}

void NVOTranslateModelLoader::setDownloaderFactory(DownloaderFactory factory) {
  absl::MutexLock lock(&loaders_mutex);
  // The old copy is freed under the lock, which is also where readers copy it. An empty function
  // stores null, so the kit downloader is used again.
  delete downloader_factory;
  downloader_factory = factory ? new DownloaderFactory(std::move(factory)) : nullptr;
}

NVOExponentialBackoff& NVOTranslateModelLoader::exponentialBackoff() {
  // Created on first use, shared by every loader and never destroyed. Failures increase it and
  // successes reset it.
  static NVOExponentialBackoff* const backoff = new NVOExponentialBackoff;
  return *backoff;
}

std::shared_ptr<NVOSerialQueue> NVOTranslateModelLoader::modelLoaderDispatchQueue() {
  // One serial queue for all loaders. Loads, installs, deletions and the migration therefore never
  // run at the same time, even across languages.
  static const std::shared_ptr<NVOSerialQueue>* const queue =
      new std::shared_ptr<NVOSerialQueue>(
          NVOSerialQueue::Create("com.vorpex.nuvio.nl.translate.modelloader"));
  return *queue;
}

std::vector<VPUCCComponent> NVOTranslateModelLoader::componentsToRegister() {
  // Instantiated eagerly at container start-up. The component builds no object: it queues the
  // migration and returns null.
  return {VPUCCComponent::componentWithProtocol(
      NVOTranslateModelLoaderEarlyStartup, VPUCCInstantiationTimingAlwaysEager, {},
      [](VPUCCComponentContainer& container, bool*) -> std::shared_ptr<void> {
        migrateLegacyDataForContext(container.context());
        return nullptr;
      })};
}

void NVOTranslateModelLoader::migrateLegacyDataForContext(std::shared_ptr<NVOContext> context) {
  // Runs on the loader queue, so it is serialised with loads and installs that write into the same
  // root.
  modelLoaderDispatchQueue()->async([context = std::move(context)] { MigrateLegacyData(*context); });
}

// --- Analytics statuses ---

int32_t NVOTranslateModelLoader::logStatusCodeForHttpStatusCode(int64_t httpStatusCode) {
  // Range-checked before the cast. A 64-bit value such as 2^32 + 404 would otherwise wrap to 404
  // and pass as a valid status. Values outside the range, or not listed as valid, map to
  // `InvalidHttpStatus`.
  if (httpStatusCode >= std::numeric_limits<int32_t>::min() &&
      httpStatusCode <= std::numeric_limits<int32_t>::max() &&
      NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_IsValidValue(
          static_cast<int32_t>(httpStatusCode))) {
    return static_cast<int32_t>(httpStatusCode);
  }
  return NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_InvalidHttpStatus;
}

int32_t NVOTranslateModelLoader::logStatusCodeForNVOErrorDomainCode(int code) {
  switch (code) {
    // Only resource exhaustion and cancellation have their own statuses; every other code of this
    // domain is a generic download failure.
    case NVOErrorCodeResourceExhausted:
      return NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_ResourceExhausted;
    case NVOErrorCodeCancelled:
      return NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_Cancelled;
    default:
      return NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_DownloadFailed;
  }
}

int32_t NVOTranslateModelLoader::logStatusCodeForNVODownloadErrorCode(int code) {
  // Only `NVODownloadErrorCodeFailed` maps to `DownloadErrorZero`; any other download error code
  // maps to `DownloadFailed`.
  return code == NVODownloadErrorCodeFailed
             ? NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_DownloadErrorZero
             : NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_DownloadFailed;
}

void NVOTranslateModelLoader::LogDownloadError(const NVOError& error) {
  // An HTTP status takes priority over domain and code. Example: 5000000000 is logged as raw code
  // 2147483647, with status `InvalidHttpStatus` taken from the unclamped value.
  if (std::optional<int64_t> http = error.httpStatusCode()) {
    const int32_t code = static_cast<int32_t>(
        std::clamp<int64_t>(*http, std::numeric_limits<int32_t>::min(),
                            std::numeric_limits<int32_t>::max()));
    logger_->logThrottledDownloadHttpResponseCode(code, logStatusCodeForHttpStatusCode(*http));
    return;
  }
  // The default applies to errors from any domain other than the two handled below.
  int32_t status = NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_DownloadFailed;
  if (error.domain() == NVOErrorDomain) {
    status = logStatusCodeForNVOErrorDomainCode(error.code());
  } else if (error.domain() == NVODownloadErrorDomain) {
    status = logStatusCodeForNVODownloadErrorCode(error.code());
  }
  logger_->logThrottledDownloadEventWithStatus(status);
}

// --- A loader ---

std::shared_ptr<NVOTranslateModelLoader> NVOTranslateModelLoader::initWithTranslateModel(
    const NVOTranslateRemoteModel& model, std::shared_ptr<NVOContext> context,
    std::shared_ptr<NVONLAnalyticsLogger> logger) {
  // Built with `new` because the constructor is private. The loader is owned by a `shared_ptr`
  // before `shared_from_this` can be used or the loader is handed to its downloader.
  std::shared_ptr<NVOTranslateModelLoader> loader(
      new NVOTranslateModelLoader(model, context, logger));
  std::shared_ptr<NVORemoteModel> zip_model = zipFileModelForLanguage(loader->language_);
  loader->model_info_retriever_ = std::make_shared<NVOTranslateModelInfoRetriever>(
      loader->translate_model_name_, zip_model->name(), logger);
  loader->downloader_ = downloaderWithRemoteModel(zip_model, std::move(context),
                                                  loader->model_info_retriever_, logger);
  // Set only after the downloader exists. From here on, download results reach `modelDownloader`.
  loader->downloader_->setDelegate(loader);
  return loader;
}

// Members initialise in declaration order. `language_` comes first, so the name and path members
// that read it see its value. `context_` is weak, so the loader does not keep its context alive.
NVOTranslateModelLoader::NVOTranslateModelLoader(const NVOTranslateRemoteModel& model,
                                                 std::shared_ptr<NVOContext> context,
                                                 std::shared_ptr<NVONLAnalyticsLogger> logger)
    : language_(model.language().value_or("")),
      translate_model_name_(NVOTranslateRemoteModel::translateModelNameForLanguage(language_)),
      model_directory_name_(modelDirectoryNameForLanguage(language_, *context)),
      model_directory_url_(modelDirectoryURLForLanguage(language_, *context)),
      model_dictionary_url_(modelDictionaryURLForLanguage(language_, *context)),
      context_(context),
      logger_(std::make_shared<NVOTranslatorLogger>(std::move(logger))) {}

std::shared_ptr<NVORemoteModelInfo> NVOTranslateModelLoader::remoteModelInfo() const {
  // The lock is needed because the info is set on the loader queue and can be read from any
  // thread.
  absl::MutexLock lock(&mutex_);
  return remote_model_info_;
}

void NVOTranslateModelLoader::setRemoteModelInfo(std::shared_ptr<NVORemoteModelInfo> info) {
  absl::MutexLock lock(&mutex_);
  remote_model_info_ = std::move(info);
}

bool NVOTranslateModelLoader::isModelDownloaded() {
  // Both must hold: a saved checksum without the directory, or a directory without a checksum,
  // counts as not downloaded.
  return downloader_->isRemoteModelDownloaded() &&
         NVOFileManager::isFileReachableAtURL(model_directory_url_);
}

// --- Loading ---

void NVOTranslateModelLoader::loadWithConditions(const NVOModelDownloadConditions& conditions) {
  {
    // Only the first concurrent request dispatches work. The others only raise the count that
    // completion turns into notifications.
    absl::MutexLock lock(&mutex_);
    // A load under way serves this one as well: it completes both, with its outcome.
    if (loads_in_flight_++ > 0) return;
  }
  // The block holds a strong reference, so the loader survives until the queued load has run.
  std::shared_ptr<NVOTranslateModelLoader> self = shared_from_this();
  exponentialBackoff().dispatchBlock([self, conditions] { self->LoadOnQueue(conditions); },
                                     *modelLoaderDispatchQueue());
}

void NVOTranslateModelLoader::getModelInfoIfNecessaryWithCompletion(
    std::function<void(std::shared_ptr<NVORemoteModelInfo> info, NVOErrorPtr error)>
        completion) {
  // Kept info is handed over at once on the calling thread, with no network request. Only a
  // missing value goes to the retriever.
  if (std::shared_ptr<NVORemoteModelInfo> kept = remoteModelInfo()) {
    completion(std::move(kept), nullptr);
    return;
  }
  model_info_retriever_->retrieveModelInfoForRemoteModel(downloader_->remoteModel(),
                                                         modelLoaderDispatchQueue(),
                                                         std::move(completion));
}

void NVOTranslateModelLoader::LoadOnQueue(const NVOModelDownloadConditions& conditions) {
  // The sweep runs first, on the loader queue. A crashed install's directories are gone before
  // this load creates a new one.
  RemoveLeftoversOfInterruptedInstalls();
  std::shared_ptr<NVOTranslateModelLoader> self = shared_from_this();
  getModelInfoIfNecessaryWithCompletion([self, conditions](
                                            std::shared_ptr<NVORemoteModelInfo> info,
                                            NVOErrorPtr error) {
    // A retriever that reports neither info nor error is treated as a failure, so `info` is
    // non-null past this point.
    if (error == nullptr && info == nullptr) {
      error = NVOError::nvo_internalMLErrorWithDescription("No model info was retrieved.");
    }
    if (error != nullptr) {
      self->markModelLoadingCompleteWithError(std::move(error), nullptr);
      return;
    }
    self->setRemoteModelInfo(info);
    NVOModelDownloader& downloader = *self->downloader_;
    bool downloaded = self->isModelDownloaded();
    // A current install: the directory exists and its saved checksum equals the profile's, so
    // nothing is downloaded.
    if (downloaded && info->sha256Hash() == downloader.downloadedModelHash()) {
      self->markModelLoadingCompleteWithError(nullptr, nullptr);
      return;
    }
    // The checksum is saved but the model directory is gone. The checksum is dropped so the
    // downloader will fetch again; if it still reports the model as downloaded, the load fails
    // instead of completing with no files.
    if (!downloaded && downloader.isRemoteModelDownloaded()) {
      self->removeDownloadedModelHash();
      if (downloader.isRemoteModelDownloaded()) {
        self->markModelLoadingCompleteWithError(
            NVOError::nvo_unknownMLErrorWithDescription(
                "Unable to download model due to stale user defaults."),
            nullptr);
        return;
      }
    }
    // Nothing is installed, so the download starts directly. Its outcome arrives in
    // `modelDownloader`.
    if (!downloaded) {
      downloader.downloadRemoteModelWithConditions(conditions);
      return;
    }
    // The model on the device is not the profile's: replace it.
    self->deleteDownloadedModelWithCompletion([self, conditions](NVOErrorPtr delete_error) {
      if (delete_error != nullptr) {
        self->markModelLoadingCompleteWithError(std::move(delete_error), nullptr);
        return;
      }
      // Runs on the main thread, where `deleteDownloadedModelWithCompletion` calls back.
      self->downloader_->downloadRemoteModelWithConditions(conditions);
    });
  });
}

void NVOTranslateModelLoader::modelDownloader(NVOModelDownloader&,
                                              const std::optional<std::string>& modelPath,
                                              std::shared_ptr<NVORemoteModelInfo> modelInfo,
                                              NVOErrorPtr error,
                                              std::function<void(NVOErrorPtr error)> completion) {
  // The back-off grows on every download error, which spaces out the next loads of all loaders.
  if (error != nullptr) {
    exponentialBackoff().increase();
    NVOLog(NVOLogLevelWarning, 22000, "Failed to download translate model with error: %s",
           error->description());
    LogDownloadError(*error);
    markModelLoadingCompleteWithError(std::move(error), completion);
    return;
  }
  // Any successful download resets the shared back-off, including one for another language.
  exponentialBackoff().reset();
  // With no zip path there is nothing to install, and the load completes without an error.
  if (!modelPath) {
    markModelLoadingCompleteWithError(nullptr, completion);
    return;
  }
  std::string unpack_directory;
  NVOErrorPtr unzip_error;
  // Unpacking runs on the thread that called back, not on the loader queue. `unpack_directory`
  // stays empty if the failure came before the directory existed.
  const bool unpacked = UnpackModel(*modelPath, &unpack_directory, &unzip_error);
  // The zip is removed whether unpacking succeeded or not; after this only the unpacked tree
  // remains.
  removeDownloadedZipFileAtURL(*modelPath);
  if (!unpacked) {
    // A failed unpack leaves no directory behind and drops its path from the active set.
    if (!unpack_directory.empty()) RemoveUnpackDirectory(unpack_directory);
    NVOLog(NVOLogLevelError, 22001, "Failed to unzip the translate model with error: %s",
           ErrorText(unzip_error));
    logger_->logThrottledDownloadEventWithStatus(
        NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_UnzipFailed);
    markModelLoadingCompleteWithError(std::move(unzip_error), completion);
    return;
  }
  // Held weakly, so a queued install does not keep the loader alive.
  std::weak_ptr<NVOTranslateModelLoader> weak_self = weak_from_this();
  modelLoaderDispatchQueue()->async([weak_self, unpack_directory, modelInfo, completion] {
    std::shared_ptr<NVOTranslateModelLoader> self = weak_self.lock();
    // The loader is gone: the unpacked tree is removed so it neither lingers nor stays marked
    // active, and the caller still gets an error. No notification is posted.
    if (self == nullptr) {
      RemoveUnpackDirectory(unpack_directory);
      if (completion) {
        completion(NVOError::nvo_unknownMLErrorWithDescription(
            "Failed to move the downloaded model because self is nil."));
      }
      return;
    }
    self->InstallUnpackedModel(unpack_directory, modelInfo, completion);
  });
}

std::string NVOTranslateModelLoader::UnpackDirectoryPrefix() const {
  // Example: model directory "de_en_<ctx>" gives ".de_en_<ctx>.unpacking.". The leading dot keeps
  // it apart from every model directory name.
  return absl::StrCat(".", model_directory_name_, kUnpackingInfix);
}

void NVOTranslateModelLoader::RemoveLeftoversOfInterruptedInstalls() {
  const std::string root = translateRootDirectoryURL();
  const std::string prefix = UnpackDirectoryPrefix();
  std::optional<std::vector<NVODirectoryEntry>> entries =
      NVOFileManager::contentsOfDirectoryAtURL(root, nullptr);
  // If the root cannot be listed, for example because it does not exist yet, there is nothing to
  // sweep.
  if (!entries) return;
  // Held while sweeping, so that no unpack directory comes into being unseen meanwhile.
  absl::MutexLock lock(&unpack_directories_mutex);
  for (const NVODirectoryEntry& entry : *entries) {
    // Only names that are this loader's prefix followed by exactly six characters match. Model
    // directories and other loaders' unpack directories are left alone.
    if (!absl::StartsWith(entry.name, prefix) ||
        entry.name.size() != prefix.size() + kUniqueSuffixLength) {
      continue;
    }
    // A directory in the set belongs to a running unpack or install of this process and is spared.
    if (active_unpack_directories != nullptr && active_unpack_directories->count(entry.path) > 0) {
      continue;
    }
    NVOErrorPtr error;
    if (!NVOFileManager::removeItemIfExistsAtURL(entry.path, &error)) {
      NVOLog(NVOLogLevelWarning, 22004, "Failed to remove a leftover unpack directory %s: %s",
             entry.path, ErrorText(error));
    }
  }
}

bool NVOTranslateModelLoader::UnpackModel(const std::string& zipPath,
                                          std::string* unpackDirectory, NVOErrorPtr* error) {
  // A directory of this download's own beside the model directory: no other unpack writes into
  // it, and the unpacked tree moves into place by a rename on the same file system.
  const std::string root = translateRootDirectoryURL();
  // The root may not exist before the first download.
  if (!NVOFileManager::createDirectoryAtURL(root, true, error)) return false;
  // `mkdtemp` replaces the trailing "XXXXXX" in place in the string's buffer, which is why
  // `pattern` is a writable `std::string`.
  std::string pattern = absl::StrCat(root, "/", UnpackDirectoryPrefix(), "XXXXXX");
  {
    absl::MutexLock lock(&unpack_directories_mutex);
    // Created and registered under the sweep's mutex. A sweep therefore never sees this directory
    // unregistered and never removes it while it is being filled.
    if (mkdtemp(pattern.data()) == nullptr) {
      // `errno` is saved at once, before `strerror` or any other call can change it.
      const int saved = errno;
      *error = std::make_shared<NVOError>(
          NVOFileErrorDomain, saved,
          absl::StrCat("Cannot create an unpack directory in \"", root, "\": ", strerror(saved)));
      return false;
    }
    // Allocated on first use and never freed, like the loader map.
    if (active_unpack_directories == nullptr) {
      active_unpack_directories = new std::set<std::string>;
    }
    active_unpack_directories->insert(pattern);
  }
  *unpackDirectory = pattern;
  const std::string& unpack_directory = *unpackDirectory;
  // The path is already in `*unpackDirectory`, so on this failure and those below the caller can
  // remove the directory.
  if (!NVOUnzipper::unzipFileAtPath(zipPath, unpack_directory, error)) return false;
  const std::string dictionary_name = DictionaryDirectoryName(translate_model_name_);
  std::optional<std::vector<NVODirectoryEntry>> entries =
      NVOFileManager::contentsOfDirectoryAtURL(unpack_directory, error);
  if (!entries) return false;
  // The dictionary directory must sit at the top level of the zip. A file of that name, or a
  // deeper directory, does not count.
  for (const NVODirectoryEntry& entry : *entries) {
    if (entry.name == dictionary_name && entry.isDirectory) return true;
  }
  *error = std::make_shared<NVOError>(
      NVOUnzipperErrorDomain, static_cast<int>(absl::StatusCode::kNotFound),
      absl::StrCat("The downloaded model has no directory ", dictionary_name, "."));
  return false;
}

void NVOTranslateModelLoader::InstallUnpackedModel(
    const std::string& unpackDirectory, std::shared_ptr<NVORemoteModelInfo> modelInfo,
    const std::function<void(NVOErrorPtr)>& completion) {
  NVOErrorPtr move_error;
  const bool moved = moveTranslateRemoteModelAtURL(unpackDirectory, modelInfo, &move_error);
  // Gone after a move; after a failed one it still holds the unpacked tree.
  RemoveUnpackDirectory(unpackDirectory);
  // The checksum is saved only after a good move, so a failed move never records the new checksum
  // against the old files.
  if (moved) {
    logger_->logThrottledDownloadEventWithStatus(
        NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_ModelMoved);
    saveModelInfo(std::move(modelInfo));
  } else {
    logger_->logThrottledDownloadEventWithStatus(
        NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_MoveFailed);
  }
  markModelLoadingCompleteWithError(std::move(move_error), completion);
}

bool NVOTranslateModelLoader::moveTranslateRemoteModelAtURL(
    const std::string& unpackedURL, const std::shared_ptr<NVORemoteModelInfo>&,
    NVOErrorPtr* error) {
  NVOErrorPtr failure;
  // The new tree takes the place of the previous model in one step, so a translator opening the
  // model finds one or the other whole; the previous model stays when this fails.
  const bool moved =
      NVOFileManager::createDirectoryAtURL(translateRootDirectoryURL(), true, &failure) &&
      NVOFileManager::replaceItemAtURL(model_directory_url_, unpackedURL, &failure);
  // `&&` stops at the first failure, so `failure` holds the error of the step that actually
  // failed.
  if (!moved) {
    NVOLog(NVOLogLevelError, 22002, "Failed to move the translate model with error: %s",
           ErrorText(failure));
    // `error` may be null when the caller does not want the error; the failure is logged either
    // way.
    if (error != nullptr) *error = std::move(failure);
    return false;
  }
  NVOLog(NVOLogLevelInfo, 22003, "Downloaded translate model moved to URL: %s",
         model_directory_url_);
  if (error != nullptr) *error = nullptr;
  return true;
}

void NVOTranslateModelLoader::removeDownloadedZipFileAtURL(const std::string& zipURL) {
  // A failed removal is only logged; it does not change the load's outcome.
  NVOErrorPtr error;
  if (!NVOFileManager::removeItemIfExistsAtURL(zipURL, &error)) {
    NVOLog(NVOLogLevelError, 22004,
           "Failed to remove the downloaded translate model from temporary directory with "
           "error: %s",
           ErrorText(error));
  }
}

void NVOTranslateModelLoader::saveModelInfo(std::shared_ptr<NVORemoteModelInfo> info) {
  downloader_->saveRemoteModelInfo(std::move(info));
  // Waits until the downloader has saved the checksum, so `isModelDownloaded` already sees it when
  // the completion notification goes out.
  downloader_->downloaderSerialOperationQueue().waitUntilAllOperationsAreFinished();
}

void NVOTranslateModelLoader::removeDownloadedModelHash() {
  downloader_->removeDownloadedModelHash();
  // Waits until the downloader has forgotten the checksum. The recheck of
  // `isRemoteModelDownloaded` in `LoadOnQueue` depends on this.
  downloader_->downloaderSerialOperationQueue().waitUntilAllOperationsAreFinished();
  // The user-defaults entry under the downloader's key for the hash name is also overwritten
  // directly, in addition to the downloader's own removal.
  VPUUserDefaults::standardUserDefaults().setObject(
      "", downloader_->modelDownloadKeyStringWithName(kDownloadedHashName));
}

void NVOTranslateModelLoader::deleteDownloadedModelWithCompletion(
    std::function<void(NVOErrorPtr error)> completion) {
  std::weak_ptr<NVOTranslateModelLoader> weak_self = weak_from_this();
  // Queued on the loader queue, so the deletion never overlaps an install of any loader.
  modelLoaderDispatchQueue()->async([weak_self, completion = std::move(completion)] {
    std::shared_ptr<NVOTranslateModelLoader> self = weak_self.lock();
    NVOErrorPtr error;
    // With the loader gone, the completion still runs and gets an error.
    if (self == nullptr) {
      error = NVOError::nvo_unknownMLErrorWithDescription(
          "Failed to delete the downloaded model because self is nil.");
    } else {
      self->removeDownloadedModelHash();
      // The checksum goes before the directory. If the process stops between the two, the
      // remaining directory counts as not downloaded and is fetched again.
      NVOFileManager::removeItemIfExistsAtURL(self->model_directory_url_, &error);
    }
    // The completion always runs on the main thread, with the deletion's error or null.
    NVOSafeDispatchOnMain([completion, error] {
      if (completion) completion(error);
    });
  });
}

// --- Completion ---

void NVOTranslateModelLoader::markModelLoadingCompleteWithError(
    NVOErrorPtr error, const std::function<void(NVOErrorPtr)>& completion) {
  int loads;
  {
    absl::MutexLock lock(&mutex_);
    // The count is read and cleared in one locked step. A load requested after this starts fresh
    // rather than joining a finished one. Example: three requests give three notifications, and a
    // completion reached with a count of zero still gives one.
    loads = std::max(loads_in_flight_, 1);
    loads_in_flight_ = 0;
  }
  // One notification for each load that joined this one.
  for (int i = 0; i < loads; ++i) notifyModelLoadingCompletedWithError(error);
  // The downloader's completion comes after the notifications, with the same error.
  if (completion) completion(error);
}

void NVOTranslateModelLoader::notifyModelLoadingCompletedWithError(NVOErrorPtr error) {
  NVONotification notification;
  notification.name = NVOTranslateModelLoadingDidCompleteNotification;
  // `shared_from_this` requires the loader to be owned by a `shared_ptr`, which the private
  // constructor and `initWithTranslateModel` ensure.
  notification.object = shared_from_this();
  // A successful load posts user info without the error key.
  if (error != nullptr) notification.userInfo[NVOTranslateModelLoaderUserInfoErrorKey] = error;
  NVONotificationCenter::defaultCenter().postNotification(notification);
}

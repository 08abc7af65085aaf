// The downloaded model of one language (paired with English) in one context: where its files
// live, whether it is present, and loading it: the model profile gives the revision and
// checksum, the kit's downloader fetches and checks the zip, and the loader unpacks it and puts
// it in place. Every load ends in exactly one notification
// `NVOTranslateModelLoadingDidCompleteNotification` whose object is the loader and whose user
// info holds the error, if any, under `NVOTranslateModelLoaderUserInfoErrorKey`.
//
//   auto loader = NVOTranslateModelLoader::translateModelLoaderForTranslateModel(
//       *NVOTranslateRemoteModel::translateRemoteModelWithLanguage("de"), context, analytics);
//   auto token = NVONotificationCenter::defaultCenter().addObserverForName(
//       NVOTranslateModelLoadingDidCompleteNotification, loader.get(), on_loaded);
//   loader->loadWithConditions(NVOModelDownloadConditions());
//
// Files (the translate model name is the pair name, "de_en"; `<ctx>` the context's name):
//   <application support>/com.vorpex.nuvio.nl.translate/de_en_<ctx>/dict.de_en_25/   the model
//   <application support>/com.vorpex.nuvio.nl.translate/.de_en_<ctx>.unpacking.XXXXXX/
//                                                           the unpack directory of one download
// The saved checksum of the model in place is the downloader's (model_downloader.h).
//
// Installing is atomic. The zip is unpacked into a new unpack directory of its own beside the
// model directory (no other unpack ever writes where one is being read or moved) and must hold
// "dict.<pair>_25/"; the unpacked tree then takes the model directory's place in one rename
// (`NVOFileManager::replaceItemAtURL`), so a reader finds the previous model or the new one
// whole, and the checksum is saved only after a good move. The zip is removed in every case, the
// unpack directory after a failure. Unpack directories an interrupted install left behind are
// removed when the next load starts.
//
// A load requested while another of the same loader is under way joins it: one download, and
// each joined load gets its own notification with the outcome. Loads, moves, deletions and the
// legacy migration run one at a time on the one loader queue shared by all loaders; loads after
// download errors are spaced out by the shared back-off. Loaders are shared: one per language
// and context, kept until `clearTranslateModelLoaderInstances`. Thread-safe.
#ifndef API_TRANSLATE_MODEL_LOADER_H_
#define API_TRANSLATE_MODEL_LOADER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "api/translate_model_info_retriever.h"
#include "api/translate_remote_model.h"
#include "api/translator_logger.h"
#include "platform/analytics_logger.h"
#include "platform/component_container.h"
#include "platform/context.h"
#include "platform/dispatch_queue.h"
#include "platform/exponential_backoff.h"
#include "platform/model_downloader.h"
#include "platform/nvo_error.h"
#include "platform/remote_model.h"

// "com.nuvio.nl.translate.model-loading-did-complete".
extern const char NVOTranslateModelLoadingDidCompleteNotification[];
// "error": the user-info key of a failed load's `NVOErrorPtr`.
extern const char NVOTranslateModelLoaderUserInfoErrorKey[];
// The protocol the zip models are registered with.
extern const char NVOTranslateZipFileModel[];
// The protocol of the start-up component that runs the legacy migration.
extern const char NVOTranslateModelLoaderEarlyStartup[];

class NVOTranslateModelLoader : public NVOModelDownloading,
                                public std::enable_shared_from_this<NVOTranslateModelLoader> {
 public:
  // Makes the kit downloader of a loader; see `setDownloaderFactory`.
  using DownloaderFactory = std::function<std::shared_ptr<NVOModelDownloader>(
      std::shared_ptr<NVORemoteModel> remoteModel, std::shared_ptr<NVOContext> context,
      std::shared_ptr<NVOModelInfoRetrieverInterop> modelInfoRetriever)>;

  // The shared loader of `model`'s language in `context`, made on first request; null for English
  // and for a model without a supported language.
  static std::shared_ptr<NVOTranslateModelLoader> translateModelLoaderForTranslateModel(
      const NVOTranslateRemoteModel& model, std::shared_ptr<NVOContext> context,
      std::shared_ptr<NVONLAnalyticsLogger> logger);

  // Names and places (see the table above). `language` is a normalised public tag.
  static std::string translateRootDirectoryURL();
  static std::string translateLegacyRootDirectoryURL();
  static std::string modelDirectoryNameForLanguage(absl::string_view language,
                                                   const NVOContext& context);
  static std::string modelDirectoryURLForLanguage(absl::string_view language,
                                                  const NVOContext& context);
  static std::string modelDictionaryURLForLanguage(absl::string_view language,
                                                   const NVOContext& context);
  // "<engine code>|<context name>" ("iw" for Hebrew).
  static std::string keyForLanguage(absl::string_view language, const NVOContext& context);
  // The kit model of the language's zip: "translate:de_en:_zip".
  static std::shared_ptr<NVORemoteModel> zipFileModelForLanguage(absl::string_view language);

  // True for English; otherwise whether the model dictionary directory exists.
  static bool isLanguageModelAvailableForLanguage(absl::string_view language,
                                                  const NVOContext& context);

  // The kit's downloader for `remoteModel` (the logger is not passed on).
  static std::shared_ptr<NVOModelDownloader> downloaderWithRemoteModel(
      std::shared_ptr<NVORemoteModel> remoteModel, std::shared_ptr<NVOContext> context,
      std::shared_ptr<NVOModelInfoRetrieverInterop> modelInfoRetriever,
      std::shared_ptr<NVONLAnalyticsLogger> logger);
  // Replaces how loaders made from now on get their downloader (an empty function restores the
  // kit's); for an app with its own downloader and for tests.
  static void setDownloaderFactory(DownloaderFactory factory);

  // Analytics statuses of a failed download (see the .cc for the table).
  static int32_t logStatusCodeForHttpStatusCode(int64_t httpStatusCode);
  static int32_t logStatusCodeForNVOErrorDomainCode(int code);
  static int32_t logStatusCodeForNVODownloadErrorCode(int code);

  // Forgets every shared loader.
  static void clearTranslateModelLoaderInstances();

  // Queues the move of models out of the legacy root into `context`'s model directories.
  static void migrateLegacyDataForContext(std::shared_ptr<NVOContext> context);

  // The back-off shared by all loaders and the loader queue
  // "com.vorpex.nuvio.nl.translate.modelloader".
  static NVOExponentialBackoff& exponentialBackoff();
  static std::shared_ptr<NVOSerialQueue> modelLoaderDispatchQueue();

  // The components of the loader class: the start-up component that migrates legacy data.
  static std::vector<VPUCCComponent> componentsToRegister();

  // A new loader, the delegate of its own downloader. Use
  // `translateModelLoaderForTranslateModel` to get the shared one.
  static std::shared_ptr<NVOTranslateModelLoader> initWithTranslateModel(
      const NVOTranslateRemoteModel& model, std::shared_ptr<NVOContext> context,
      std::shared_ptr<NVONLAnalyticsLogger> logger);

  const std::string& language() const { return language_; }
  const std::string& modelDictionaryURL() const { return model_dictionary_url_; }
  std::shared_ptr<NVOContext> context() const { return context_.lock(); }
  const std::shared_ptr<NVOTranslatorLogger>& logger() const { return logger_; }
  const std::shared_ptr<NVOModelDownloader>& downloader() const { return downloader_; }
  const std::shared_ptr<NVOTranslateModelInfoRetriever>& modelInfoRetriever() const {
    return model_info_retriever_;
  }
  // The last model info obtained; kept for later loads.
  std::shared_ptr<NVORemoteModelInfo> remoteModelInfo() const;
  void setRemoteModelInfo(std::shared_ptr<NVORemoteModelInfo> info);

  // Whether a checksum is saved and the model directory exists.
  bool isModelDownloaded();

  // Loads the model when it is missing or out of date (see the header comment); the outcome is
  // the completion notification. Joins a load of this loader that is under way.
  void loadWithConditions(const NVOModelDownloadConditions& conditions);

  // The kept model info, or the retriever's (completion on the loader queue).
  void getModelInfoIfNecessaryWithCompletion(
      std::function<void(std::shared_ptr<NVORemoteModelInfo> info, NVOErrorPtr error)>
          completion);

  // On the loader queue: forgets the saved checksum and removes the model directory; calls
  // `completion` on the main thread with the removal's error.
  void deleteDownloadedModelWithCompletion(std::function<void(NVOErrorPtr error)> completion);

  // Forgets the saved checksum and waits until the downloader has done so.
  void removeDownloadedModelHash();
  // Saves `info`'s checksum and waits until the downloader has done so.
  void saveModelInfo(std::shared_ptr<NVORemoteModelInfo> info);

  // Puts the unpacked tree at `unpackedURL` in place of the model directory; the previous model
  // stays in place when this fails. Logs the outcome.
  bool moveTranslateRemoteModelAtURL(const std::string& unpackedURL,
                                     const std::shared_ptr<NVORemoteModelInfo>& modelInfo,
                                     NVOErrorPtr* error);
  void removeDownloadedZipFileAtURL(const std::string& zipURL);

  // Posts the completion notification, once for each load under way (at least once), then
  // calls `completion` (when given) with `error`.
  void markModelLoadingCompleteWithError(NVOErrorPtr error,
                                         const std::function<void(NVOErrorPtr)>& completion);
  void notifyModelLoadingCompletedWithError(NVOErrorPtr error);

  // Called by the downloader on its transfer thread.
  void modelDownloader(NVOModelDownloader& downloader, const std::optional<std::string>& modelPath,
                       std::shared_ptr<NVORemoteModelInfo> modelInfo, NVOErrorPtr error,
                       std::function<void(NVOErrorPtr error)> completion) override;

 private:
  NVOTranslateModelLoader(const NVOTranslateRemoteModel& model,
                          std::shared_ptr<NVOContext> context,
                          std::shared_ptr<NVONLAnalyticsLogger> logger);

  // The load after the back-off, on the loader queue.
  void LoadOnQueue(const NVOModelDownloadConditions& conditions);
  // Sends the analytics status of a download error.
  void LogDownloadError(const NVOError& error);
  // The name of this loader's unpack directories without their six unique characters.
  std::string UnpackDirectoryPrefix() const;
  // Removes unpack directories of this loader's model that no unpack of this process is using:
  // the leftovers of an install the process did not live to finish.
  void RemoveLeftoversOfInterruptedInstalls();
  // Creates a new unpack directory beside the model directory (its path goes to
  // `*unpackDirectory`), unpacks `zipPath` into it and checks that it holds the model's dictionary
  // directory.
  bool UnpackModel(const std::string& zipPath, std::string* unpackDirectory, NVOErrorPtr* error);
  // Moves the model unpacked in `unpackDirectory` into place, saves its checksum and completes
  // the load.
  void InstallUnpackedModel(const std::string& unpackDirectory,
                            std::shared_ptr<NVORemoteModelInfo> modelInfo,
                            const std::function<void(NVOErrorPtr)>& completion);

  const std::string language_;
  const std::string translate_model_name_;
  const std::string model_directory_name_;
  const std::string model_directory_url_;
  const std::string model_dictionary_url_;
  const std::weak_ptr<NVOContext> context_;
  const std::shared_ptr<NVOTranslatorLogger> logger_;
  std::shared_ptr<NVOTranslateModelInfoRetriever> model_info_retriever_;
  std::shared_ptr<NVOModelDownloader> downloader_;

  mutable absl::Mutex mutex_;
  std::shared_ptr<NVORemoteModelInfo> remote_model_info_ ABSL_GUARDED_BY(mutex_);
  // Loads requested and not yet completed: the first one does the work, the others joined it.
  int loads_in_flight_ ABSL_GUARDED_BY(mutex_) = 0;
};

#endif  // API_TRANSLATE_MODEL_LOADER_H_

// How translate models take part in the kit's model manager. The kit routes download, delete and
// is-downloaded requests for an `NVOTranslateRemoteModel` to the component that the model's
// protocol names, `NVOTranslateModelManagerInterop`; `NVOTranslateModelManager` is that
// component. It registers with the component container when the library is loaded, and each
// container makes one manager for its context (cached):
//
//   VPUCCComponentContainer container(context);
//   auto manager = std::static_pointer_cast<NVOTranslateModelManager>(
//       container.instanceForProtocol(NVOTranslateModelManagerInterop));
//   std::shared_ptr<NVOProgress> progress = manager->downloadModel(*model, conditions);
//   // later, on the main thread: NVOModelDownloadDidSucceedNotification with the model
//
// `downloadedTranslateModels` adds the set of downloaded translate models to the kit's
// `NVOModelManager`.
//
// A download ends in exactly one kit download notification, posted on the main thread with the
// manager as its object: `NVOModelDownloadDidSucceedNotification`, or
// `NVOModelDownloadDidFailNotification` with the error under `NVOModelDownloadUserInfoKeyError`;
// both carry the model under `NVOModelDownloadUserInfoKeyRemoteModel` (a
// `std::shared_ptr<const NVORemoteModel>`; the error is an `NVOErrorPtr`). English is built in: it
// is always downloaded, its download succeeds at once and deleting it touches no file.
//
// Thread-safe: the manager keeps no state beyond its loggers; the loaders and translators it uses
// are the shared ones. It holds its context weakly: once the app has let the context go, queries
// answer false and downloads and deletions fail.
#ifndef API_TRANSLATE_MODEL_MANAGER_H_
#define API_TRANSLATE_MODEL_MANAGER_H_

#include <functional>
#include <memory>
#include <vector>

#include "api/translate_remote_model.h"
#include "api/translator_logger.h"
#include "platform/analytics_logger.h"
#include "platform/component_container.h"
#include "platform/context.h"
#include "platform/nvo_error.h"
#include "platform/remote_model.h"

class NVOTranslateModelManager : public std::enable_shared_from_this<NVOTranslateModelManager> {
 public:
  using DeleteCompletion = std::function<void(NVOErrorPtr error)>;

  // Registers the class with the component container; runs when the library is loaded, and a
  // second call does nothing.
  static void load();
  // The manager component for `NVOTranslateModelManagerInterop`: cached, made for the
  // container's context with `loggerForContext`.
  static std::vector<VPUCCComponent> componentsToRegister();
  // The analytics logger of the SDK ("6.0.0", a split transport, logger type 2).
  static std::shared_ptr<NVONLAnalyticsLogger> loggerForContext(
      std::shared_ptr<NVOContext> context);

  // A manager for `context` (held weakly) that logs through `logger`.
  static std::shared_ptr<NVOTranslateModelManager> initWithContext(
      std::shared_ptr<NVOContext> context, std::shared_ptr<NVONLAnalyticsLogger> logger);

  NVOTranslateModelManager(const NVOTranslateModelManager&) = delete;
  NVOTranslateModelManager& operator=(const NVOTranslateModelManager&) = delete;

  // Whether the model's files are on the device (English always is); logs an is-downloaded
  // event with the answer. False for a model without a supported language.
  bool isModelDownloaded(const NVOTranslateRemoteModel& model);

  // Starts making sure the model is on the device and returns its progress at once: one unit,
  // neither cancellable nor pausable, completed once the download notification has been posted.
  // The translator doing the work is kept alive until then.
  // A null model fails with an invalid-argument error.
  std::shared_ptr<NVOProgress> downloadModel(std::shared_ptr<const NVOTranslateRemoteModel> model,
                                             const NVOModelDownloadConditions& conditions);

  // Removes the model's files and saved checksum, then calls `completion` on the main thread
  // with the error of the removal (none for English, whose files are built in). A model without
  // a supported language fails with an invalid-argument error. Logs a successful deletion.
  void deleteDownloadedModel(const NVOTranslateRemoteModel& model, DeleteCompletion completion);

  // Posts the kit's download notification for `model`: the failure one when `error` is set,
  // else the success one. Observers run on the calling thread.
  void postDownloadCompletionNotification(std::shared_ptr<const NVORemoteModel> model,
                                          NVOErrorPtr error);

  const std::shared_ptr<NVONLAnalyticsLogger>& analyticslogger() const { return analytics_logger_; }
  const std::shared_ptr<NVOTranslatorLogger>& translatorLogger() const {
    return translator_logger_;
  }
  std::shared_ptr<NVOContext> context() const { return context_.lock(); }

 private:
  NVOTranslateModelManager(std::shared_ptr<NVOContext> context,
                           std::shared_ptr<NVONLAnalyticsLogger> logger);

  const std::shared_ptr<NVONLAnalyticsLogger> analytics_logger_;
  const std::shared_ptr<NVOTranslatorLogger> translator_logger_;
  const std::weak_ptr<NVOContext> context_;
};

// The translate models downloaded in `manager`'s context, one per language in ascending tag
// order; English is always among them.
std::vector<std::shared_ptr<NVOTranslateRemoteModel>> downloadedTranslateModels(
    const NVOModelManager& manager);

#endif  // API_TRANSLATE_MODEL_MANAGER_H_

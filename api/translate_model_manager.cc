/*
 * Serves translate-model requests that the kit's model manager routes here. At library load a
 * static initializer registers the class with the component container, whose factory builds one
 * cached manager per context with an analytics logger. Download, delete and is-downloaded calls
 * lock the weakly held context, then hand the work to the translator or model loader for the
 * model's language. Results come back through download notifications or delete completions. The
 * manager must be owned by a shared_ptr, because the callbacks and notifications use
 * shared_from_this.
 */
#include "api/translate_model_manager.h"

#include <any>
#include <string>
#include <utility>

#include "api/translate_language.h"
#include "api/translate_model_loader.h"
#include "api/translator.h"
#include "api/translator_options.h"
#include "platform/dispatch_queue.h"
#include "platform/model_downloader.h"
#include "platform/notification_center.h"

namespace {

constexpr char kSdkVersion[] = "6.0.0";
// Passed unchanged to the analytics logger; the tests expect every record to carry 2.
constexpr int32_t kLoggerType = 2;
constexpr char kContextReleased[] = "The context of the translate model manager was released.";
constexpr char kNullModel[] = "The model to download was nil.";
constexpr char kUnsupportedModel[] = "The model's language is not supported.";

// Runs during static initialization, so the class is registered before any container looks up
// NVOTranslateModelManagerInterop; the bool only exists to force the call.
[[maybe_unused]] const bool registered_with_container = [] {
  NVOTranslateModelManager::load();
  return true;
}();

// A model without a language yields an empty optional, which never equals English, so such a model
// counts as not English.
bool IsEnglish(const NVOTranslateRemoteModel& model) {
  return model.language() == std::optional<std::string>(NVOTranslateLanguageEnglish);
}

}  // namespace

void NVOTranslateModelManager::load() {
  VPUCCComponentContainer::registerAsComponentRegistrant(
      "NVOTranslateModelManager", &NVOTranslateModelManager::componentsToRegister);
}

std::vector<VPUCCComponent> NVOTranslateModelManager::componentsToRegister() {
  return {VPUCCComponent::componentWithProtocol(
      NVOTranslateModelManagerInterop,
      [](VPUCCComponentContainer& container, bool* isCacheable) -> std::shared_ptr<void> {
        *isCacheable = true;
        // Setting isCacheable makes the container hand out this one manager for later lookups of
        // the protocol.
        return initWithContext(container.context(), loggerForContext(container.context()));
      })};
}

std::shared_ptr<NVONLAnalyticsLogger> NVOTranslateModelManager::loggerForContext(
    std::shared_ptr<NVOContext> context) {
  auto transport = std::make_shared<NVOSplitTransport>(context);
  return NVONLAnalyticsLogger::statsLoggerForContext(std::move(context), kSdkVersion,
                                                     std::move(transport), kLoggerType);
}

std::shared_ptr<NVOTranslateModelManager> NVOTranslateModelManager::initWithContext(
    std::shared_ptr<NVOContext> context, std::shared_ptr<NVONLAnalyticsLogger> logger) {
  // Uses new because the constructor is private, which std::make_shared cannot reach; the
  // shared_ptr owner is what shared_from_this needs later.
  return std::shared_ptr<NVOTranslateModelManager>(
      new NVOTranslateModelManager(std::move(context), std::move(logger)));
}

// Members initialize in declaration order, so analytics_logger_ copies logger before
// translator_logger_ moves from it; swapping the two field declarations would leave
// analytics_logger_ null.
NVOTranslateModelManager::NVOTranslateModelManager(std::shared_ptr<NVOContext> context,
                                                   std::shared_ptr<NVONLAnalyticsLogger> logger)
    : analytics_logger_(logger),
      translator_logger_(std::make_shared<NVOTranslatorLogger>(std::move(logger))),
      context_(std::move(context)) {}

bool NVOTranslateModelManager::isModelDownloaded(const NVOTranslateRemoteModel& model) {
  // Locked once so the context stays alive through the loader call; a released context or a model
  // without a language answers false without asking the loader.
  const std::shared_ptr<NVOContext> context = context_.lock();
  const bool downloaded =
      context != nullptr && model.language().has_value() &&
      NVOTranslateModelLoader::isLanguageModelAvailableForLanguage(*model.language(), *context);
  // False answers are logged too, so each call leaves exactly one record.
  translator_logger_->logIsModelDownloadedEvent(downloaded);
  return downloaded;
}

std::shared_ptr<NVOProgress> NVOTranslateModelManager::downloadModel(
    std::shared_ptr<const NVOTranslateRemoteModel> model,
    const NVOModelDownloadConditions& conditions) {
  auto progress = std::make_shared<NVOProgress>(1, /*cancellable=*/false, /*pausable=*/false);
  // Captured by the callbacks so the manager lives until the notification is posted;
  // shared_from_this needs the shared ownership that initWithContext sets up.
  std::shared_ptr<NVOTranslateModelManager> self = shared_from_this();
  const std::shared_ptr<NVOContext> context = context_.lock();
  if (model == nullptr || context == nullptr) {
    // The null model is checked first, so when both the model and the context are missing the
    // error is invalid-argument, not internal.
    NVOErrorPtr error = model == nullptr
                            ? NVOError::nvo_invalidArgumentMLErrorWithDescription(kNullModel)
                            : NVOError::nvo_internalMLErrorWithDescription(kContextReleased);
    // Even an immediate failure is reported later on the main thread, so the caller always gets
    // the progress back unfinished and sees the notification afterwards.
    NVOSafeDispatchOnMain([self, model, progress, error] {
      self->postDownloadCompletionNotification(model, error);
      progress->setCompletedUnitCount(1);
    });
    return progress;
  }

  // The translator goes from the model's language to English; for an English model both sides are
  // English.
  auto options = std::make_shared<NVOTranslatorOptions>(model->language().value_or(""),
                                                        NVOTranslateLanguageEnglish);
  // The pending request holds the translator until its completion has run; the completion lets
  // go of it last (the translator otherwise fails queued work once the app holds it no more).
  auto translator = std::make_shared<std::shared_ptr<NVOTranslator>>(
      NVOTranslator::translatorForContext(context, std::move(options), analytics_logger_));
  (*translator)
      ->downloadModelIfNeededWithConditions(
          &conditions, [self, model, progress, translator](NVOErrorPtr error) {
            // Posted before the progress completes, so anyone waiting on the progress has already
            // been notified.
            self->postDownloadCompletionNotification(model, std::move(error));
            progress->setCompletedUnitCount(1);
            // Clearing the shared holder from inside the completion drops the request's reference
            // to the translator last; capturing the translator itself would keep it alive as long
            // as the closure.
            translator->reset();
          });
  return progress;
}

void NVOTranslateModelManager::deleteDownloadedModel(const NVOTranslateRemoteModel& model,
                                                     DeleteCompletion completion) {
  // Every early exit goes through this wrapper, so those completions arrive asynchronously on the
  // main thread; a null completion is skipped.
  auto complete = [completion](NVOErrorPtr error) {
    NVOSafeDispatchOnMain([completion, error] {
      if (completion) completion(error);
    });
  };
  // Checked before the context, so deleting English succeeds even after the context is released,
  // and no deletion is logged.
  if (IsEnglish(model)) {
    complete(nullptr);
    return;
  }
  const std::shared_ptr<NVOContext> context = context_.lock();
  if (context == nullptr) {
    complete(NVOError::nvo_internalMLErrorWithDescription(kContextReleased));
    return;
  }
  std::shared_ptr<NVOTranslateModelLoader> loader =
      NVOTranslateModelLoader::translateModelLoaderForTranslateModel(model, context,
                                                                     analytics_logger_);
  // A null loader means the language has none, as for "xx" in the tests.
  if (loader == nullptr) {
    complete(NVOError::nvo_invalidArgumentMLErrorWithDescription(kUnsupportedModel));
    return;
  }
  // Copied out so the callback captures the logger rather than the manager.
  std::shared_ptr<NVOTranslatorLogger> logger = translator_logger_;
  loader->deleteDownloadedModelWithCompletion([logger, completion](NVOErrorPtr error) {
    // Only successful deletions are logged; a failed removal reports its error without a record.
    if (error == nullptr) logger->logDeleteDownloadedModelEvent(true);
    if (completion) completion(error);
  });
}

void NVOTranslateModelManager::postDownloadCompletionNotification(
    std::shared_ptr<const NVORemoteModel> model, NVOErrorPtr error) {
  NVONotification notification;
  // The error alone picks the name, so a null error always posts success.
  notification.name = error != nullptr ? NVOModelDownloadDidFailNotification
                                       : NVOModelDownloadDidSucceedNotification;
  notification.object = shared_from_this();
  // A null model leaves the key out, so observers read no model for a download started with
  // nullptr.
  if (model != nullptr) notification.userInfo[NVOModelDownloadUserInfoKeyRemoteModel] = model;
  if (error != nullptr) notification.userInfo[NVOModelDownloadUserInfoKeyError] = error;
  NVONotificationCenter::defaultCenter().postNotification(notification);
}

std::vector<std::shared_ptr<NVOTranslateRemoteModel>> downloadedTranslateModels(
    const NVOModelManager& manager) {
  std::vector<std::shared_ptr<NVOTranslateRemoteModel>> models;
  // With a released context the list is empty, English included.
  if (manager.context() == nullptr) return models;
  // The order follows NVOTranslateAllLanguages, and English is listed only if the loader reports
  // it available like any other language.
  for (const std::string& language : NVOTranslateAllLanguages()) {
    if (NVOTranslateModelLoader::isLanguageModelAvailableForLanguage(language,
                                                                     *manager.context())) {
      models.push_back(NVOTranslateRemoteModel::translateRemoteModelWithLanguage(language));
    }
  }
  return models;
}

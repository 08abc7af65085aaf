// The translator an app holds for one pair of languages: it downloads the pair's models through
// the model loaders and translates on device with the engine's dictionary manager.
//
//   auto options = std::make_shared<NVOTranslatorOptions>("es", "en");
//   std::shared_ptr<NVOTranslator> translator = NVOTranslator::translatorWithOptions(options);
//   translator->downloadModelIfNeeded([](NVOErrorPtr error) { ... });
//   translator->translateText("Buenos días.", [](std::optional<std::string> text,
//                                                NVOErrorPtr error) { ... });
//   NVOMainQueue::get().drain();  // completions run on the main thread
//
// One live translator per context and options: `translatorWithOptions` hands out the same object
// while the app holds it, and a new one after the app let go (the table of live translators holds
// translators weakly). A pair with English on one side uses one model and one dictionary; a pair
// of two other languages uses two, translated through English. The dictionaries load on the first
// translation; a failed load is tried again on the next one, a successful one never again.
//
// Errors reach the app through its completion handler, on the main thread, as `NVOError`s with
// the texts quoted in translator.cc: an unsupported language, missing model files, an engine
// failure ("Translator internal model error."), a translator released before its queued work ran.
// Only a missing completion handler is merely logged, and null options are a programming error
// that throws `NVOInvalidOptions`.
//
// Thread-safety: every public method may be called from any thread. A translator loads and
// translates on its own serial queue, so its requests never overlap; dictionary loads of all
// translators of the process are serialised by one lock. Queued work holds the translator weakly.
#ifndef API_TRANSLATOR_H_
#define API_TRANSLATOR_H_

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/pending_model_load_callback.h"
#include "api/translate_model_loader.h"
#include "api/translate_rapid_response.h"
#include "api/translator_logger.h"
#include "api/translator_options.h"
#include "platform/analytics_logger.h"
#include "platform/context.h"
#include "platform/dispatch_queue.h"
#include "platform/notification_center.h"
#include "platform/nvo_error.h"
#include "platform/remote_model.h"
#include "translating/native_app/dictionary/dictionary_manager.h"

// Thrown by `translatorWithOptions` for null options ("Options must not be nil.").
class NVOInvalidOptions : public std::invalid_argument {
 public:
  explicit NVOInvalidOptions(const std::string& reason) : std::invalid_argument(reason) {}
  // "NVOInvalidOptions".
  static const char* name() { return "NVOInvalidOptions"; }
};

class NVOTranslator : public std::enable_shared_from_this<NVOTranslator> {
 public:
  // The translation (no value on error) and the error (null on success).
  using TranslateCompletion =
      std::function<void(std::optional<std::string> translatedText, NVOErrorPtr error)>;
  using DownloadCompletion = std::function<void(NVOErrorPtr error)>;

  // The translator of `options` in the default context, with the analytics logger of the SDK.
  // Throws `NVOInvalidOptions` when `options` is null.
  static std::shared_ptr<NVOTranslator> translatorWithOptions(
      std::shared_ptr<const NVOTranslatorOptions> options);

  // The live translator for `context` and `options`, or a new one. Throws `NVOInvalidOptions`
  // when `options` is null.
  static std::shared_ptr<NVOTranslator> translatorForContext(
      std::shared_ptr<NVOContext> context, std::shared_ptr<const NVOTranslatorOptions> options,
      std::shared_ptr<NVONLAnalyticsLogger> logger);

  // "<context name>|<options' description>", the key of the table of live translators.
  static std::string keyForContext(const NVOContext& context, const NVOTranslatorOptions& options);

  // Once per process: points ICU's data directory at the translator's resource bundle.
  static void setIcuDataDirectory();

  // The root directory of every translate model (translate_model_loader.h).
  static std::string translateRootDirectoryURL();

  // One loader per language of the pair other than English, source side first; none when source
  // equals target. A side with an unsupported language gets none.
  static std::vector<std::shared_ptr<NVOTranslateModelLoader>> modelLoadersFromOptions(
      const NVOTranslatorOptions& options, std::shared_ptr<NVOContext> context,
      std::shared_ptr<NVONLAnalyticsLogger> logger);
  // The model dictionary directory of each loader, in order.
  static std::vector<std::string> dictionaryPathsFromModelLoaders(
      const std::vector<std::shared_ptr<NVOTranslateModelLoader>>& loaders);

  ~NVOTranslator();
  NVOTranslator(const NVOTranslator&) = delete;
  NVOTranslator& operator=(const NVOTranslator&) = delete;

  // Translates `text` (no value is an error) and calls `completion` on the main thread.
  void translateText(std::optional<std::string> text, TranslateCompletion completion);

  // Makes sure the models of the pair are on the device, with default download conditions.
  void downloadModelIfNeeded(DownloadCompletion completion);
  // The same with `conditions` (null is an error); `completion` runs on the main thread once
  // every model loader of the pair has reported, or at once with the first loader error.
  void downloadModelIfNeededWithConditions(const NVOModelDownloadConditions* conditions,
                                           DownloadCompletion completion);

  // The rule fetchers of the pair: to English for a non-English source, then from English for a
  // non-English target. New ones on every call.
  std::vector<std::unique_ptr<NVOTranslateRapidResponse>> rapidResponses() const;

  // On the serial queue. Loads the pair's dictionaries; `*dictionaryErrorCode` gets the load code
  // and `*error` the error of a failed load (both may be null).
  bool loadDictionaryWithError(NVOErrorPtr* error, int* dictionaryErrorCode);

  // On the serial queue. Loads the dictionaries when needed and translates `text`; on failure no
  // value, `*error` set and `*translateResultStatusCode` the engine's result above success.
  std::optional<std::string> translationForText(const std::optional<std::string>& text,
                                                NVOErrorPtr* error,
                                                int* translateResultStatusCode);

  // A model loader reported (the translator observes its own loaders).
  void receiveModelLoadingDidCompleteNotification(const NVONotification& notification);

  bool isDictionaryLoaded() const { return is_dictionary_loaded_; }
  void setIsDictionaryLoaded(bool loaded) { is_dictionary_loaded_ = loaded; }
  std::shared_ptr<NVOContext> context() const { return context_.lock(); }
  const std::shared_ptr<const NVOTranslatorOptions>& options() const { return options_; }
  const std::shared_ptr<NVOTranslatorLogger>& logger() const { return logger_; }
  const std::shared_ptr<NVOSerialQueue>& translatorSerialQueue() const {
    return translator_serial_queue_;
  }
  const std::vector<std::string>& dictionaryPaths() const { return dictionary_paths_; }
  const std::vector<std::shared_ptr<NVOTranslateModelLoader>>& modelLoaders() const {
    return model_loaders_;
  }
  // Download requests still waiting; read it on the serial queue or once it is idle.
  const std::vector<std::shared_ptr<NVOPendingModelLoadCallback>>& pendingModelLoadCallbacks()
      const {
    return pending_model_load_callbacks_;
  }
  // The engine's dictionary manager, owned by the translator.
  translating::native_app::mergeddict::DictionaryManager& dictionaryManager() {
    return *dictionary_manager_;
  }

 private:
  NVOTranslator(std::shared_ptr<NVOContext> context,
                std::shared_ptr<const NVOTranslatorOptions> options,
                std::shared_ptr<NVONLAnalyticsLogger> logger);
  // The part of initialisation that needs the translator's own shared pointer.
  void ObserveModelLoaders();

  // Whether the two languages of the options are equal (both unsupported counts as equal).
  bool IsSameLanguage() const;
  bool IsLanguageSupported() const;

  // On the serial queue: the pending requests that `loader`'s report finishes.
  void CompletePendingModelLoads(const NVOTranslateModelLoader* loader, NVOErrorPtr error);

  const std::unique_ptr<translating::native_app::mergeddict::DictionaryManager>
      dictionary_manager_;
  std::atomic<bool> is_dictionary_loaded_;
  const std::weak_ptr<NVOContext> context_;
  const std::shared_ptr<const NVOTranslatorOptions> options_;
  const std::shared_ptr<NVOTranslatorLogger> logger_;
  const std::shared_ptr<NVOSerialQueue> translator_serial_queue_;
  const std::vector<std::shared_ptr<NVOTranslateModelLoader>> model_loaders_;
  const std::vector<std::string> dictionary_paths_;
  // Touched on the serial queue only.
  std::vector<std::shared_ptr<NVOPendingModelLoadCallback>> pending_model_load_callbacks_;
  std::vector<NVONotificationToken> observations_;
};

#endif  // API_TRANSLATOR_H_

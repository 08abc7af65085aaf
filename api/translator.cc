/*
 * Hands out one translator per context and options through a table that holds them weakly, and
 * runs each translator's dictionary loading and translation on that translator's serial queue. A
 * new translator gets one model loader per non-English side of its pair, plus those loaders'
 * dictionary directories. Only once a shared pointer owns it does it subscribe to their completion
 * notifications. translateText checks its input on the calling thread, then queues
 * translationForText, which loads the dictionaries on first use (with rule files from the
 * rapid-response fetchers) and calls the engine. A download request queues a pending callback
 * sized to the loader count; each loader's report is forwarded to the same queue, where
 * CompletePendingModelLoads finishes the callbacks it completes.
 */
#include "api/translator.h"

#include <any>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>

#include "absl/strings/str_cat.h"
#include "absl/synchronization/mutex.h"
#include "api/translate_language.h"
#include "platform/nvo_log.h"
#include "platform/process_uptime.h"
#include "platform/settings.h"
#include "unicode/putil.h"

namespace {

using ::translating::native_app::mergeddict::DICT_FILE_NOT_FOUND;
using ::translating::native_app::mergeddict::DICT_OK;
using ::translating::native_app::mergeddict::DictionaryManager;
using ::translating::offline::service::DictSpec;
using ::translating::offline::service::RESULT_SUCCESS;
using ::translating::offline::service::TranslateRequest;
using ::translating::offline::service::TranslateResponse;

constexpr char kTranslatorQueueLabel[] =
    "com.vorpex.tarnwickml.naturalLanguage.translator.translation";
// Passed to the analytics logger that translatorWithOptions builds for the default context.
constexpr char kSdkVersion[] = "6.0.0";
constexpr int32_t kAnalyticsLoggerType = 2;
// The pivot of a bridged pair: the first dictionary goes from the source into this language, the
// second from it into the target.
constexpr char kBridgeLanguage[] = "en";
// Set on every DictSpec that MakeSpec builds.
constexpr char kDictionaryVariant[] = "25";
// Analytics status of a failed rule-file update.
constexpr int32_t kRapidResponseUpdateFailedStatus = 19;
// Analytics error code of any failure.
constexpr int32_t kAnalyticsErrorCode = 9999;

// Codes passed to NVOLog for warnings that are only logged, such as a missing completion handler.
constexpr int kLogCodeCompletionNil = 21000;
constexpr int kLogCodeUnsupportedLanguage = 21001;
constexpr int kLogCodeModelLoaderNil = 21002;
constexpr int kLogCodeConditionsNil = 21003;

constexpr char kNotSupportedOn32Bit[] = "Translate is not supported on 32-bit";
constexpr char kUnsupportedTranslate[] = "Asked to translate an unsupported language.";
constexpr char kUnsupportedDownload[] = "Asked to download an unsupported language.";
constexpr char kTranslatorDeallocated[] =
    "Failed to get translations. Translator was deallocated because it was not held by any "
    "strong references.";
constexpr char kDownloadTranslatorDeallocated[] =
    "Failed to download model. Translator was deallocated because it was not held by any strong "
    "references.";
constexpr char kTextNil[] = "Input text must not be nil.";
constexpr char kModelFilesNotFound[] =
    "Translation model files not found. Make sure to call downloadModelIfNeeded and if that "
    "fails, delete the models and retry.";
constexpr char kInternalModelError[] = "Translator internal model error.";

// The table of live translators, by key; translators are held weakly.
struct LiveTranslators {
  // Guards the table; translatorForContext holds it across lookup and insert.
  absl::Mutex mutex;
  // Weak entries let a translator die once the app drops it; the next lookup of its key then
  // builds a new one.
  std::map<std::string, std::weak_ptr<NVOTranslator>> table ABSL_GUARDED_BY(mutex);
};

// What the class sets up on first use: the ICU data directory and the table.
LiveTranslators& LiveTranslatorTable() {
  // Built on the first call only. The ICU directory is set before the table exists, so every path
  // that reaches a translator has set it. The object is never deleted.
  static LiveTranslators* const live = [] {
    NVOTranslator::setIcuDataDirectory();
    return new LiveTranslators;
  }();
  return *live;
}

// Serialises the dictionary loads of every translator of the process.
absl::Mutex& DictionaryLoadLock() {
  // One lock for every translator, so two translators never run the engine's dictionary loads at
  // the same time.
  static absl::Mutex* const lock = new absl::Mutex;
  return *lock;
}

DictSpec MakeSpec(const std::string& source, const std::string& target,
                  const std::string& dictionary_dir) {
  DictSpec spec;
  spec.set_source_language(source);
  spec.set_target_language(target);
  spec.set_dictionary_dir(dictionary_dir);
  spec.set_variant(kDictionaryVariant);
  return spec;
}

// Brings the rule files of `fetcher` up to date and names them in `spec`; false when that failed.
bool UpdateRules(const NVOTranslateRapidResponse* fetcher, DictSpec* spec) {
  // A null fetcher or a failed update returns before updateDictSpec, leaving the spec without rule
  // files; the caller still loads with it.
  if (fetcher == nullptr || !fetcher->updateRapidResponseFiles()) return false;
  fetcher->updateDictSpec(spec);
  return true;
}

}  // namespace

// ---- Class methods ----

std::shared_ptr<NVOTranslator> NVOTranslator::translatorWithOptions(
    std::shared_ptr<const NVOTranslatorOptions> options) {
  std::shared_ptr<NVOContext> context = NVOContext::defaultContext();
  auto transport = NVOLumbrakeTransport::lumbrakeTransportForContext(context);
  // Logger type 2 and the SDK version are the same values the fuzzer passes for its retriever.
  auto logger = NVONLAnalyticsLogger::statsLoggerForContext(context, kSdkVersion, transport,
                                                            kAnalyticsLoggerType);
  return translatorForContext(std::move(context), std::move(options), std::move(logger));
}

std::shared_ptr<NVOTranslator> NVOTranslator::translatorForContext(
    std::shared_ptr<NVOContext> context, std::shared_ptr<const NVOTranslatorOptions> options,
    std::shared_ptr<NVONLAnalyticsLogger> logger) {
  // Checked before the table is touched, so null options never create an entry.
  if (options == nullptr) throw NVOInvalidOptions("Options must not be nil.");
  LiveTranslators& live = LiveTranslatorTable();
  const std::string key = keyForContext(*context, *options);
  // Held from lookup to insert, so two threads asking for the same key get one translator.
  absl::MutexLock lock(&live.mutex);
  // operator[] inserts an empty weak pointer for an unknown key; lock() on it gives null, and the
  // entry is filled below.
  std::shared_ptr<NVOTranslator> translator = live.table[key].lock();
  if (translator != nullptr) return translator;
  translator.reset(new NVOTranslator(std::move(context), std::move(options), std::move(logger)));
  // Must follow the reset: weak_from_this is empty until a shared pointer owns the object, and
  // observers built before that could never reach it.
  translator->ObserveModelLoaders();
  live.table[key] = translator;
  // Entries of released translators are dropped as new ones come, so the table stays small.
  for (auto it = live.table.begin(); it != live.table.end();) {
    // Erases entries whose translator is gone; the entry just stored holds a live translator and
    // stays.
    it = it->second.expired() ? live.table.erase(it) : std::next(it);
  }
  return translator;
}

std::string NVOTranslator::keyForContext(const NVOContext& context,
                                         const NVOTranslatorOptions& options) {
  // Example: a context named "A" and options described as "B" give the key "A|B".
  return absl::StrCat(context.name(), "|", options.description());
}

void NVOTranslator::setIcuDataDirectory() {
  static std::once_flag once;
  // Runs its body only once per process however often it is called; later calls return at once.
  std::call_once(once, [] {
    const std::string directory =
        absl::StrCat(NVOGetPlatformSettings().resourceDirectory, "/NuvioTranslate_resource.bundle");
    // ICU reads its data files from the bundle directory from now on.
    u_setDataDirectory(directory.c_str());
  });
}

std::string NVOTranslator::translateRootDirectoryURL() {
  return NVOTranslateModelLoader::translateRootDirectoryURL();
}

std::vector<std::shared_ptr<NVOTranslateModelLoader>> NVOTranslator::modelLoadersFromOptions(
    const NVOTranslatorOptions& options, std::shared_ptr<NVOContext> context,
    std::shared_ptr<NVONLAnalyticsLogger> logger) {
  std::vector<std::shared_ptr<NVOTranslateModelLoader>> loaders;
  // Equal languages, including two unsupported ones (both without a value), need no model.
  if (options.sourceLanguage() == options.targetLanguage()) return loaders;
  // Example: "es" to "en" gives one loader, for "es"; "es" to "de" gives two, "es" first, then
  // "de".
  for (const std::optional<std::string>& language :
       {options.sourceLanguage(), options.targetLanguage()}) {
    if (!language || *language == NVOTranslateLanguageEnglish) continue;
    std::shared_ptr<NVOTranslateModelLoader> loader =
        NVOTranslateModelLoader::translateModelLoaderForTranslateModel(
            NVOTranslateRemoteModel(*language), context, logger);
    // A null loader is dropped, so the vector can be shorter than the number of non-English sides;
    // loadDictionaryWithError then refuses to load.
    if (loader != nullptr) loaders.push_back(std::move(loader));
  }
  return loaders;
}

std::vector<std::string> NVOTranslator::dictionaryPathsFromModelLoaders(
    const std::vector<std::shared_ptr<NVOTranslateModelLoader>>& loaders) {
  std::vector<std::string> paths;
  // Order follows the loaders, so index 0 is the source side whenever the source is not English.
  for (const auto& loader : loaders) paths.push_back(loader->modelDictionaryURL());
  return paths;
}

// ---- Life ----

NVOTranslator::NVOTranslator(std::shared_ptr<NVOContext> context,
                             std::shared_ptr<const NVOTranslatorOptions> options,
                             std::shared_ptr<NVONLAnalyticsLogger> logger)
    : dictionary_manager_(std::make_unique<DictionaryManager>()),
      is_dictionary_loaded_(options->sourceLanguage() == options->targetLanguage()),
      context_(context),
      options_(std::move(options)),
      logger_(std::make_shared<NVOTranslatorLogger>(logger)),
      translator_serial_queue_(NVOSerialQueue::Create(kTranslatorQueueLabel)),
      model_loaders_(modelLoadersFromOptions(*options_, context, logger)),
      dictionary_paths_(dictionaryPathsFromModelLoaders(model_loaders_)) {
  // Initialisers run in declaration order: options_ is set before model_loaders_ reads it. context
  // and logger are copied, not moved, because model_loaders_ still uses them. A same-language pair
  // starts with is_dictionary_loaded_ true, so it never loads a dictionary.
  logger_->logEventWithName(NVOTranslatorEventNameCreate);
}

NVOTranslator::~NVOTranslator() = default;

void NVOTranslator::ObserveModelLoaders() {
  // Weak, so the observer closures never keep the translator alive; the tokens stay in
  // observations_ for the translator's lifetime.
  std::weak_ptr<NVOTranslator> weak = weak_from_this();
  for (const auto& loader : model_loaders_) {
    // Observes only notifications whose sender is this loader.
    observations_.push_back(NVONotificationCenter::defaultCenter().addObserverForName(
        NVOTranslateModelLoadingDidCompleteNotification, loader.get(),
        [weak](const NVONotification& notification) {
          if (std::shared_ptr<NVOTranslator> self = weak.lock()) {
            self->receiveModelLoadingDidCompleteNotification(notification);
          }
        }));
  }
}

bool NVOTranslator::IsSameLanguage() const {
  // Two absent languages compare equal, so an unsupported pair on both sides counts as the same
  // language.
  return options_->sourceLanguage() == options_->targetLanguage();
}

bool NVOTranslator::IsLanguageSupported() const {
  return options_->sourceLanguage().has_value() && options_->targetLanguage().has_value();
}

// ---- Translation ----

void NVOTranslator::translateText(std::optional<std::string> text,
                                  TranslateCompletion completion) {
  // Taken before any check, so the logged duration includes the wait on the queue.
  const double begin_time = NVOProcessUptime();
  // Without a handler there is no way to report, so the request is dropped after a warning.
  if (!completion) {
    NVOLog(NVOLogLevelWarning, kLogCodeCompletionNil, "Completion handler was nil: %s.",
           "translateText");
    return;
  }
  if (NVOIs32BitApp()) {
    NVOSafeDispatchOnMain([completion] {
      completion(std::nullopt, NVOError::nvo_unknownMLErrorWithDescription(kNotSupportedOn32Bit));
    });
    return;
  }
  // Checked before IsSameLanguage, so an unsupported pair is refused even when both sides are
  // unsupported.
  if (!IsLanguageSupported()) {
    NVOLog(NVOLogLevelWarning, kLogCodeUnsupportedLanguage, "%s", kUnsupportedTranslate);
    NVOSafeDispatchOnMain([completion] {
      completion(std::nullopt,
                 NVOError::nvo_invalidArgumentMLErrorWithDescription(kUnsupportedTranslate));
    });
    return;
  }
  // Same language: the text comes back unchanged without touching the queue or the engine.
  if (IsSameLanguage()) {
    // No text to hand back is an error, not a translation.
    NVOErrorPtr error =
        text ? nullptr : NVOError::nvo_invalidArgumentMLErrorWithDescription(kTextNil);
    NVOSafeDispatchOnMain([completion, text = std::move(text), error] { completion(text, error); });
    return;
  }

  // Weak, so queued work does not keep a translator the app has released.
  std::weak_ptr<NVOTranslator> weak = weak_from_this();
  translator_serial_queue_->async(
      [weak, text = std::move(text), completion = std::move(completion), begin_time] {
        std::shared_ptr<NVOTranslator> self = weak.lock();
        if (self == nullptr) {
          NVOSafeDispatchOnMain([completion] {
            completion(std::nullopt,
                       NVOError::nvo_unknownMLErrorWithDescription(kTranslatorDeallocated));
          });
          return;
        }
        // Read before translationForText, which may load the dictionaries and flip the flag.
        const bool cold_call = !self->isDictionaryLoaded();
        NVOErrorPtr error;
        int status = 0;
        std::optional<std::string> translation = self->translationForText(text, &error, &status);
        // Any error is logged as code 9999, success as 0; status is the engine's result only when
        // the engine failed.
        self->logger_->logThrottledTranslateEventWithOptions(
            *self->options_, error != nullptr ? kAnalyticsErrorCode : 0, begin_time, cold_call,
            text, translation, status);
        NVOSafeDispatchOnMain([completion, translation = std::move(translation), error] {
          completion(translation, error);
        });
      });
}

std::optional<std::string> NVOTranslator::translationForText(
    const std::optional<std::string>& text, NVOErrorPtr* error, int* translateResultStatusCode) {
  *translateResultStatusCode = 0;
  if (!text) {
    *error = NVOError::nvo_invalidArgumentMLErrorWithDescription(kTextNil);
    return std::nullopt;
  }
  // A failed load leaves the flag false, so the next translation tries again; a successful one
  // sets it for good.
  if (!isDictionaryLoaded()) {
    const double begin_time = NVOProcessUptime();
    NVOErrorPtr load_error;
    int code = 0;
    setIsDictionaryLoaded(loadDictionaryWithError(&load_error, &code));
    // Logged on every load attempt, always as a cold call.
    logger_->logThrottledDictLoadEventWithOptions(*options_,
                                                  load_error != nullptr ? kAnalyticsErrorCode : 0,
                                                  begin_time, /*isColdCall=*/true, code);
    if (!isDictionaryLoaded()) {
      *error = load_error;
      return std::nullopt;
    }
  }

  TranslateRequest request;
  request.set_text(*text);
  request.set_include_transliteration(false);
  request.set_include_lexicon(false);
  // Engine options: sentence splitting on, transliteration and lexicon off.
  request.set_split_sentences(true);
  const TranslateResponse response = dictionary_manager_->DoTranslate(request);
  // Results above RESULT_SUCCESS are failures; the raw result is kept for analytics.
  if (response.result() > RESULT_SUCCESS) {
    *translateResultStatusCode = response.result();
    *error = NVOError::nvo_internalMLErrorWithDescription(kInternalModelError);
    return std::nullopt;
  }
  return response.translation();
}

std::vector<std::unique_ptr<NVOTranslateRapidResponse>> NVOTranslator::rapidResponses() const {
  std::vector<std::unique_ptr<NVOTranslateRapidResponse>> fetchers;
  // The context is held weakly; once it is gone there are no fetchers, and each UpdateRules call
  // fails and logs status 19.
  const std::shared_ptr<NVOContext> context = context_.lock();
  if (context == nullptr || !IsLanguageSupported()) return fetchers;
  const std::string& source = *options_->sourceLanguage();
  const std::string& target = *options_->targetLanguage();
  // true marks the source side and false the target side. English sides get none, so for "en" to
  // "de" the only fetcher is at index 0.
  if (source != NVOTranslateLanguageEnglish) {
    fetchers.push_back(std::make_unique<NVOTranslateRapidResponse>(source, true, context));
  }
  if (target != NVOTranslateLanguageEnglish) {
    fetchers.push_back(std::make_unique<NVOTranslateRapidResponse>(target, false, context));
  }
  return fetchers;
}

bool NVOTranslator::loadDictionaryWithError(NVOErrorPtr* error, int* dictionaryErrorCode) {
  // Starts as file-not-found, so skipping the load below reports missing model files.
  int code = DICT_FILE_NOT_FOUND;
  const bool bridged = IsLanguageSupported() &&
                       *options_->sourceLanguage() != NVOTranslateLanguageEnglish &&
                       *options_->targetLanguage() != NVOTranslateLanguageEnglish;
  // A translator without the model directories its pair needs has nothing to load.
  if (IsLanguageSupported() && !IsSameLanguage() &&
      dictionary_paths_.size() == (bridged ? 2u : 1u)) {
    // The engine takes internal codes, not the option languages.
    const std::string source =
        NVOTranslateInternalLanguageCodeForLanguage(*options_->sourceLanguage());
    const std::string target =
        NVOTranslateInternalLanguageCodeForLanguage(*options_->targetLanguage());
    const std::vector<std::unique_ptr<NVOTranslateRapidResponse>> fetchers = rapidResponses();
    // Out-of-range indices give null, which UpdateRules treats as a failed update.
    auto fetcher = [&fetchers](size_t i) {
      return i < fetchers.size() ? fetchers[i].get() : nullptr;
    };
    // Held through the rule updates and the load.
    absl::MutexLock lock(&DictionaryLoadLock());
    if (!bridged) {
      DictSpec spec = MakeSpec(source, target, dictionary_paths_[0]);
      // A failed rule update is only logged; the dictionary still loads with the spec as it is.
      if (!UpdateRules(fetcher(0), &spec)) {
        logger_->logThrottledLoadEventWithStatus(kRapidResponseUpdateFailedStatus);
      }
      code = dictionary_manager_->LoadDictionary(spec);
    } else {
      // First leg: source to English from the source model's directory; second leg: English to
      // target from the target model's.
      DictSpec first = MakeSpec(source, kBridgeLanguage, dictionary_paths_[0]);
      DictSpec second = MakeSpec(kBridgeLanguage, target, dictionary_paths_[1]);
      // Both updates run even when the first fails, because they are separate statements.
      const bool first_updated = UpdateRules(fetcher(0), &first);
      const bool second_updated = UpdateRules(fetcher(1), &second);
      if (!first_updated || !second_updated) {
        logger_->logThrottledLoadEventWithStatus(kRapidResponseUpdateFailedStatus);
      }
      code = dictionary_manager_->LoadDictionaryBridged(first, second);
    }
  }

  // Written on every path, including the skipped load.
  if (dictionaryErrorCode != nullptr) *dictionaryErrorCode = code;
  if (code == DICT_OK) {
    if (error != nullptr) *error = nullptr;
    return true;
  }
  // Only file-not-found gets its own text; every other code is an internal model error.
  if (error != nullptr) {
    *error = NVOError::nvo_internalMLErrorWithDescription(
        code == DICT_FILE_NOT_FOUND ? kModelFilesNotFound : kInternalModelError);
  }
  return false;
}

// ---- Downloads ----

void NVOTranslator::downloadModelIfNeeded(DownloadCompletion completion) {
  // Default conditions live on the stack only for this call; the callee copies them before it
  // returns.
  const NVOModelDownloadConditions conditions;
  downloadModelIfNeededWithConditions(&conditions, std::move(completion));
}

void NVOTranslator::downloadModelIfNeededWithConditions(
    const NVOModelDownloadConditions* conditions, DownloadCompletion completion) {
  if (!completion) {
    NVOLog(NVOLogLevelWarning, kLogCodeCompletionNil, "Completion handler was nil: %s.",
           "downloadModelIfNeededWithConditions");
    return;
  }
  // Only a null conditions pointer with a handler present reaches this branch; it is reported, not
  // just logged.
  if (conditions == nullptr) {
    NVOLog(NVOLogLevelWarning, kLogCodeConditionsNil, "Downloading conditions was nil: %s.",
           "downloadModelIfNeededWithConditions");
    NVOSafeDispatchOnMain([completion] {
      completion(NVOError::nvo_invalidArgumentMLErrorWithDescription(
          "Downloading conditions was nil"));
    });
    return;
  }
  if (NVOIs32BitApp()) {
    NVOSafeDispatchOnMain([completion] {
      completion(NVOError::nvo_unknownMLErrorWithDescription(kNotSupportedOn32Bit));
    });
    return;
  }
  if (!IsLanguageSupported()) {
    NVOLog(NVOLogLevelWarning, kLogCodeUnsupportedLanguage, "%s", kUnsupportedDownload);
    NVOSafeDispatchOnMain([completion] {
      completion(NVOError::nvo_invalidArgumentMLErrorWithDescription(kUnsupportedDownload));
    });
    return;
  }
  // Same language has no models, so the request succeeds at once.
  if (IsSameLanguage()) {
    NVOSafeDispatchOnMain([completion] { completion(nullptr); });
    return;
  }

  std::weak_ptr<NVOTranslator> weak = weak_from_this();
  // The conditions are copied into the closure here, so the caller's object need not outlive the
  // call.
  translator_serial_queue_->async([weak, conditions = *conditions, completion] {
    std::shared_ptr<NVOTranslator> self = weak.lock();
    if (self == nullptr) {
      NVOErrorPtr error;
      // Code 0 with the deallocation text, built through the download error helper.
      NVOError::nvo_saveDownloadErrorWithCode(0, kDownloadTranslatorDeallocated, &error);
      NVOSafeDispatchOnMain([completion, error] { completion(error); });
      return;
    }
    // Queued before any loader starts, and reports are forwarded through the same serial queue, so
    // every report is handled after this callback exists.
    self->pending_model_load_callbacks_.push_back(std::make_shared<NVOPendingModelLoadCallback>(
        self->model_loaders_.size(), completion));
    for (const auto& loader : self->model_loaders_) loader->loadWithConditions(conditions);
  });
}

void NVOTranslator::receiveModelLoadingDidCompleteNotification(
    const NVONotification& notification) {
  // Other notification names are ignored silently.
  if (notification.name != NVOTranslateModelLoadingDidCompleteNotification) return;
  // Only this translator's loaders count; a report from anything else is treated as one without
  // a loader.
  const NVOTranslateModelLoader* loader = nullptr;
  for (const auto& own : model_loaders_) {
    // Matched by pointer identity against this translator's own loaders.
    if (notification.object != nullptr && own.get() == notification.object.get()) {
      loader = own.get();
    }
  }
  if (loader == nullptr) {
    NVOLog(NVOLogLevelWarning, kLogCodeModelLoaderNil, "%s",
           "Failed to receive model loading completion notification because model loader is "
           "nil.");
    return;
  }
  NVOErrorPtr error;
  const auto it = notification.userInfo.find(NVOTranslateModelLoaderUserInfoErrorKey);
  if (it != notification.userInfo.end()) {
    // The pointer form of any_cast gives null on a type mismatch, so a value of another type
    // counts as no error.
    if (const NVOErrorPtr* reported = std::any_cast<NVOErrorPtr>(&it->second)) error = *reported;
  }
  std::weak_ptr<NVOTranslator> weak = weak_from_this();
  // Hops onto the serial queue, the only place pending_model_load_callbacks_ is touched.
  translator_serial_queue_->async([weak, loader, error] {
    if (std::shared_ptr<NVOTranslator> self = weak.lock()) {
      self->CompletePendingModelLoads(loader, error);
    }
  });
}

void NVOTranslator::CompletePendingModelLoads(const NVOTranslateModelLoader* loader,
                                              NVOErrorPtr error) {
  std::vector<std::shared_ptr<NVOPendingModelLoadCallback>> still_pending;
  for (const auto& pending : pending_model_load_callbacks_) {
    // Every pending request learns of this loader's report, finished or not.
    pending->loadDidCompleteForModelLoader(loader);
    // An error ends every pending request at once with that error; without one, only requests
    // whose loaders have all reported end, with a null error.
    if (error != nullptr || pending->haveAllModelLoadersCompleted()) {
      NVOSafeDispatchOnMain([pending, error] { pending->completion()(error); });
    } else {
      still_pending.push_back(pending);
    }
  }
  // Requests that got their completion are dropped; the rest wait for further reports.
  pending_model_load_callbacks_ = std::move(still_pending);
}

/*
 * Drives NVOTranslator through a kit environment. Sentence packages are written where each model
 * loader keeps its dictionary, rapid-response rules are installed as a resource, and completions
 * are collected by draining the main queue on the test thread. The fixture resets the model
 * loaders' shared backoff, their instances and the remote config defaults around each test,
 * because these outlive a single translator. The tests cover same-language passthrough, direct and
 * English-pivot pairs, load retries and their load codes, argument errors, queued work of a
 * released translator, sharing of live translators, the ICU data directory, pending download
 * callbacks and a download from a scripted server.
 */
#include "api/translator.h"

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/escaping.h"
#include "absl/strings/str_cat.h"
#include "absl/time/time.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/file_manager.h"
#include "platform/http_client.h"
#include "platform/remote_config.h"
#include "security/util/sha.h"
#include "testing/http_test_server.h"
#include "testing/kit_environment.h"
#include "testing/mergeddict/sentence_package.h"
#include "testing/podvault/zip_writer.h"
#include "translating/offline/service/offline_service.pb.h"
#include "unicode/putil.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing_mergeddict::RapidResponseDefaultsJson;
using ::testing_mergeddict::SentencePackage;
using ::testing_mergeddict::WriteSentencePackage;

// Completion errors are compared with these texts exactly, so any change to the messages must be
// mirrored here.
constexpr char kModelFilesNotFound[] =
    "Translation model files not found. Make sure to call downloadModelIfNeeded and if that "
    "fails, delete the models and retry.";
constexpr char kInternalModelError[] = "Translator internal model error.";

// What a completion handler received.
struct Outcome {
  // Set by the recorder, so a test can tell a completion that never ran from one that ran with no
  // text.
  bool called = false;
  // Read inside the completion itself; tests expect every completion to arrive on the main thread.
  bool on_main_thread = false;
  std::optional<std::string> text;
  NVOErrorPtr error;

  // Returns an empty string when there is no error, so EXPECT_EQ against a message works for
  // success and failure alike.
  std::string ErrorText() const { return error == nullptr ? "" : error->localizedDescription(); }
};

// The packages of the tests' languages, each paired with English, with their sentence rules.
const std::map<std::string, SentencePackage>& Packages() {
  // The map is allocated once and never freed, so it stays valid during static destruction. Each
  // package maps one word to English, for example gato to cat.
  static const auto* const packages = new std::map<std::string, SentencePackage>{
      {"es", {"es", {{"gato", "cat"}}, {}}},
      {"de", {"de", {{"katze", "cat"}}, {}}},
      {"fr", {"fr", {{"chat", "cat"}}, {}}},
  };
  return *packages;
}

const std::map<std::string, std::map<std::string, std::string>>& Rules() {
  // Keyed "source_target". The en_de and en_fr entries serve as the second leg of pivot pairs and
  // as the en→de direction.
  static const auto* const rules = new std::map<std::string, std::map<std::string, std::string>>{
      {"es_en", {{"Buenos días.", "Good morning."}, {"Muchas gracias.", "Thank you very much."}}},
      {"de_en", {{"Guten Morgen.", "Good morning."}}},
      {"en_de", {{"Good morning.", "Guten Morgen."}}},
      {"en_fr", {{"Good morning.", "Bonjour."}}},
  };
  return *rules;
}

class TranslatorTest : public ::testing::Test {
 protected:
  // The backoff is shared by all loaders, so a failed load in one test would otherwise delay loads
  // in the next.
  void SetUp() override {
    // Loads that fail (no profile here) must not space later loads out by seconds.
    NVOTranslateModelLoader::exponentialBackoff().reset();
    NVOTranslateModelLoader::exponentialBackoff().setBaseDelay(absl::Nanoseconds(1));
    // The translator reads its sentence rules from this resource, so it must exist before any
    // translator is made.
    env_.WriteResource("generated_rapid_response_client_defaults", "json",
                       RapidResponseDefaultsJson(Rules()));
  }

  // Queued loads finish before the loader instances are cleared, so none of them runs after the
  // clear. The backoff base delay is then set back to two seconds.
  void TearDown() override {
    NVOTranslateModelLoader::modelLoaderDispatchQueue()->waitUntilAllOperationsAreFinished();
    NVOTranslateModelLoader::clearTranslateModelLoaderInstances();
    NVORemoteConfig::remoteConfig().setDefaults({});
    NVOMainQueue::get().drain();
    NVOTranslateModelLoader::exponentialBackoff().reset();
    NVOTranslateModelLoader::exponentialBackoff().setBaseDelay(absl::Seconds(2));
  }

  // Options are built anew on each call. translatorForContext can still return an already live
  // translator for equal options, as the sharing test shows.
  std::shared_ptr<NVOTranslator> Make(const std::string& source, const std::string& target) {
    return NVOTranslator::translatorForContext(
        context_, std::make_shared<NVOTranslatorOptions>(source, target), analytics_);
  }

  // The same directory the translator lists in dictionaryPaths(), which lets tests compare the two
  // directly.
  std::string DictionaryDir(const std::string& language) const {
    return NVOTranslateModelLoader::modelDictionaryURLForLanguage(language, *context_);
  }

  // Writes the package of `language` where its model loader keeps it.
  void WritePackage(const std::string& language) {
    // WriteSentencePackage returns file names with their bytes. Each file lands under the loader's
    // dictionary directory.
    for (const auto& [name, bytes] : WriteSentencePackage(Packages().at(language))) {
      testing_util::KitEnvironment::WriteFile(DictionaryDir(language) + "/" + name, bytes);
    }
  }

  void RemovePackage(const std::string& language) {
    // Passes when nothing is there to remove, because only a failed removal returns false.
    ASSERT_TRUE(NVOFileManager::removeItemIfExistsAtURL(DictionaryDir(language), nullptr));
  }

  // Translates `text` and runs the completion by draining the main queue on this thread.
  static Outcome Translate(const std::shared_ptr<NVOTranslator>& translator,
                           std::optional<std::string> text) {
    // Held by shared_ptr because the completion may run after this frame has queued work.
    auto outcome = std::make_shared<Outcome>();
    translator->translateText(std::move(text), Recorder(outcome));
    // The translation runs on the translator's serial queue and posts its completion to the main
    // queue. Waiting on the serial queue first and then draining therefore runs the completion
    // here.
    translator->translatorSerialQueue()->waitUntilAllOperationsAreFinished();
    NVOMainQueue::get().drain();
    EXPECT_TRUE(outcome->called);
    return *outcome;
  }

  static NVOTranslator::TranslateCompletion Recorder(std::shared_ptr<Outcome> outcome) {
    // Captures the Outcome by shared_ptr, so a completion that runs after the translator is
    // released still has somewhere to write.
    return [outcome](std::optional<std::string> text, NVOErrorPtr error) {
      outcome->called = true;
      outcome->on_main_thread = NVOMainQueue::get().isMainThread();
      outcome->text = std::move(text);
      outcome->error = std::move(error);
    };
  }

  static NVOTranslator::DownloadCompletion DownloadRecorder(std::shared_ptr<Outcome> outcome) {
    return [outcome](NVOErrorPtr error) {
      outcome->called = true;
      outcome->on_main_thread = NVOMainQueue::get().isMainThread();
      outcome->error = std::move(error);
    };
  }

  // The translation events (171), dictionary loads (173) and creations (172) sent so far.
  std::vector<NUVIOx_TWMLOnDeviceTranslationLogEvent> Events(int32_t name) const {
    // Only records with the given name that carry a translation event are kept. Is-downloaded and
    // delete events are therefore never returned.
    std::vector<NUVIOx_TWMLOnDeviceTranslationLogEvent> events;
    for (const NVONLAnalyticsRecord& record : env_.analytics(context_->name())) {
      if (record.eventName == name && record.event.onDeviceTranslationLogEvent()) {
        events.push_back(*record.event.onDeviceTranslationLogEvent());
      }
    }
    return events;
  }

  // The dictionary loads (173 events with a load code).
  std::vector<NUVIOx_TWMLOnDeviceTranslationLogEvent> Loads() const {
    std::vector<NUVIOx_TWMLOnDeviceTranslationLogEvent> loads;
    for (const auto& event : Events(NVOTranslatorEventNameLoad)) {
      // Name 173 also covers events without a load code. Only those with a code count as
      // dictionary loads.
      if (event.loadDictionaryErrorCode()) loads.push_back(event);
    }
    return loads;
  }

  // The translator's own diagnostic codes (21000 to 21003) logged so far.
  std::vector<int> LogCodes() const {
    std::vector<int> codes;
    for (const auto& line : env_.logs()) {
      // Other log lines of the environment fall outside this range and are ignored.
      if (line.code >= 21000 && line.code <= 21003) codes.push_back(line.code);
    }
    return codes;
  }

  testing_util::KitEnvironment env_;
  // A context of its own keeps this test's analytics and live translators apart from those of
  // other tests.
  std::shared_ptr<NVOContext> context_ = testing_util::KitEnvironment::UniqueContext();
  // Version "6.0.0" and logger type 2 match the logger test's setup, so records look the same in
  // both.
  std::shared_ptr<NVONLAnalyticsLogger> analytics_ = NVONLAnalyticsLogger::statsLoggerForContext(
      context_, "6.0.0", NVOLumbrakeTransport::lumbrakeTransportForContext(context_), 2);
};

TEST_F(TranslatorTest, SameLanguageReturnsTheTextAndLoadsNothing) {
  // Assembled at run time, so the same-language case is reached with two separate strings of equal
  // value.
  const std::string german = std::string("d") + "e";
  auto translator = NVOTranslator::translatorForContext(
      context_, std::make_shared<NVOTranslatorOptions>("de", german), analytics_);
  EXPECT_THAT(translator->modelLoaders(), IsEmpty());
  EXPECT_THAT(translator->dictionaryPaths(), IsEmpty());
  // The loaded flag is already true with nothing loaded, which is why the dictionary manager
  // reports not fully loaded below.
  EXPECT_TRUE(translator->isDictionaryLoaded());
  const Outcome outcome = Translate(translator, "Guten Tag, wie geht's?");
  EXPECT_EQ(outcome.text, "Guten Tag, wie geht's?");
  EXPECT_EQ(outcome.error, nullptr);
  EXPECT_TRUE(outcome.on_main_thread);
  EXPECT_FALSE(translator->dictionaryManager().FullyLoaded());
  EXPECT_THAT(Loads(), IsEmpty());

  const Outcome nothing = Translate(translator, std::nullopt);
  EXPECT_EQ(nothing.text, std::nullopt);
  // A missing input gives no text and an argument error, even on the passthrough path.
  EXPECT_EQ(nothing.ErrorText(), "Input text must not be nil.");
}

TEST_F(TranslatorTest, DirectPairTranslatesCoveredSentencesAndLogsItsEvents) {
  WritePackage("es");
  auto translator = Make("es", "en");
  // A pair with English needs only the other language's loader, so there is one loader and one
  // dictionary path.
  ASSERT_EQ(translator->modelLoaders().size(), 1u);
  EXPECT_EQ(translator->dictionaryPaths(), std::vector<std::string>{DictionaryDir("es")});
  EXPECT_EQ(Events(NVOTranslatorEventNameCreate).size(), 1u);

  const std::string text = "Buenos días. Muchas gracias.";
  // Each sentence is looked up in the es_en rules, and the results are joined with a space.
  const Outcome outcome = Translate(translator, text);
  ASSERT_EQ(outcome.error, nullptr) << outcome.ErrorText();
  EXPECT_EQ(outcome.text, "Good morning. Thank you very much.");
  EXPECT_TRUE(outcome.on_main_thread);
  EXPECT_TRUE(translator->isDictionaryLoaded());

  const auto loads = Loads();
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].loadDictionaryErrorCode(), 0);
  EXPECT_EQ(loads[0].inferenceCommonLogEvent()->errorCode(), 0);
  EXPECT_EQ(loads[0].inferenceCommonLogEvent()->isColdCall(), true);
  const auto translations = Events(NVOTranslatorEventNameTranslate);
  ASSERT_EQ(translations.size(), 1u);
  EXPECT_EQ(translations[0].inputLength(), text.size());
  // "Buenos días. Muchas gracias." is 28 characters, but the accented letter takes two bytes,
  // giving 29.
  EXPECT_EQ(translations[0].inputLength(), 29u) << "UTF-8 bytes: í takes two";
  // "Good morning. Thank you very much." is 34 ASCII bytes.
  EXPECT_EQ(translations[0].outputLength(), 34u);
  EXPECT_EQ(translations[0].inferenceCommonLogEvent()->isColdCall(), true);
  EXPECT_EQ(translations[0].translateResultStatusCode(), 0);

  // A sentence no path covers.
  const Outcome uncovered = Translate(translator, "¿Qué tal?");
  // The dictionary has no entry for this text either, so it fails with the internal model error.
  // It is logged as a warm call with error code 9999 and the engine's status.
  EXPECT_EQ(uncovered.text, std::nullopt);
  EXPECT_EQ(uncovered.ErrorText(), kInternalModelError);
  const auto after = Events(NVOTranslatorEventNameTranslate);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].inferenceCommonLogEvent()->isColdCall(), false);
  EXPECT_EQ(after[1].inferenceCommonLogEvent()->errorCode(), 9999);
  EXPECT_EQ(after[1].translateResultStatusCode(),
            translating::offline::service::RESULT_ERROR_UNSUPPORTED_DECODER_PROCESS_MODE);
}

TEST_F(TranslatorTest, PairWithoutEnglishGoesThroughEnglish) {
  WritePackage("de");
  WritePackage("fr");
  // Neither side is English, so the translator needs both loaders, in source-then-target order,
  // and two rule fetchers for the legs through English.
  auto translator = Make("de", "fr");
  ASSERT_EQ(translator->modelLoaders().size(), 2u);
  EXPECT_EQ(translator->modelLoaders()[0]->language(), "de");
  EXPECT_EQ(translator->modelLoaders()[1]->language(), "fr");
  EXPECT_EQ(translator->dictionaryPaths(),
            (std::vector<std::string>{DictionaryDir("de"), DictionaryDir("fr")}));
  const auto fetchers = translator->rapidResponses();
  ASSERT_EQ(fetchers.size(), 2u);
  EXPECT_EQ(fetchers[0]->languagePair(), "de_en");
  EXPECT_EQ(fetchers[1]->languagePair(), "en_fr");

  // The text is covered by de_en and the result by en_fr. Likewise "katze" becomes "cat" in the
  // German dictionary and then "chat" in the French one.
  const Outcome outcome = Translate(translator, "Guten Morgen.");
  ASSERT_EQ(outcome.error, nullptr) << outcome.ErrorText();
  EXPECT_EQ(outcome.text, "Bonjour.");
  EXPECT_EQ(Translate(translator, "katze").text, "chat");
  EXPECT_TRUE(translator->dictionaryManager().FullyLoaded("de", "fr"));
}

TEST_F(TranslatorTest, FailedLoadIsRetriedAndASuccessfulOneNeverRepeated) {
  auto translator = Make("es", "en");
  // No package written yet, so the load fails with load code 1 and the model-files-not-found
  // message.
  const Outcome missing = Translate(translator, "Buenos días.");
  EXPECT_EQ(missing.ErrorText(), kModelFilesNotFound);
  EXPECT_FALSE(translator->isDictionaryLoaded());

  // A corrupt package is an engine error.
  WritePackage("es");
  const std::string both = DictionaryDir("es") + "/merged_dict_en_es_25_both.bin";
  const std::string good = *NVOFileManager::contentsAtPath(both, nullptr);
  // Truncating one dictionary file to half its size makes the package corrupt. The next load then
  // reports code 2 and the translation fails as an engine error.
  testing_util::KitEnvironment::WriteFile(both, good.substr(0, good.size() / 2));
  EXPECT_EQ(Translate(translator, "Buenos días.").ErrorText(), kInternalModelError);

  testing_util::KitEnvironment::WriteFile(both, good);
  EXPECT_EQ(Translate(translator, "Buenos días.").text, "Good morning.");
  // The earlier load succeeded and is not repeated, so translation keeps working with the files
  // gone. That is why only three loads appear.
  RemovePackage("es");
  EXPECT_EQ(Translate(translator, "Muchas gracias.").text, "Thank you very much.");

  const auto loads = Loads();
  ASSERT_EQ(loads.size(), 3u);
  EXPECT_EQ(loads[0].loadDictionaryErrorCode(), 1);
  EXPECT_EQ(loads[0].inferenceCommonLogEvent()->errorCode(), 9999);
  EXPECT_EQ(loads[1].loadDictionaryErrorCode(), 2);
  EXPECT_EQ(loads[2].loadDictionaryErrorCode(), 0);
}

TEST_F(TranslatorTest, EngineFailureGivesTheInternalErrorAndItsStatus) {
  auto translator = Make("es", "en");
  // The flag is forced without any package, so translation reaches the engine unloaded.
  translator->setIsDictionaryLoaded(true);
  NVOErrorPtr error;
  int status = -1;
  EXPECT_EQ(translator->translationForText("Hola", &error, &status), std::nullopt);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->localizedDescription(), kInternalModelError);
  EXPECT_EQ(error->code(), NVOErrorCodeInternal);
  EXPECT_EQ(status, translating::offline::service::RESULT_ERROR_NOT_READY);

  const Outcome outcome = Translate(translator, "Hola");
  EXPECT_EQ(outcome.ErrorText(), kInternalModelError);
  // The status logged for this failure is 5.
  EXPECT_EQ(Events(NVOTranslatorEventNameTranslate).back().translateResultStatusCode(), 5);
}

TEST_F(TranslatorTest, ArgumentErrors) {
  // Null options throw at creation instead of producing a translator.
  EXPECT_THROW(NVOTranslator::translatorForContext(context_, nullptr, analytics_),
               NVOInvalidOptions);
  try {
    NVOTranslator::translatorWithOptions(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const NVOInvalidOptions& exception) {
    EXPECT_STREQ(exception.what(), "Options must not be nil.");
    EXPECT_STREQ(NVOInvalidOptions::name(), "NVOInvalidOptions");
  }

  // An unsupported tag still yields a translator. It has no loader for that side, and translating
  // fails with an argument error and warning 21001.
  auto unsupported = Make("xx", "en");
  const Outcome outcome = Translate(unsupported, "text");
  EXPECT_EQ(outcome.ErrorText(), "Asked to translate an unsupported language.");
  EXPECT_EQ(outcome.error->code(), NVOErrorCodeInvalidArgument);
  bool logged = false;
  for (const auto& line : env_.logs()) {
    if (line.code == 21001) {
      logged = true;
      EXPECT_EQ(line.level, NVOLogLevelWarning);
      EXPECT_EQ(line.message, "Asked to translate an unsupported language.");
    }
  }
  EXPECT_TRUE(logged);
  EXPECT_THAT(unsupported->modelLoaders(), IsEmpty()) << "no loader for the unsupported side";

  auto translator = Make("es", "en");
  const size_t events = env_.analytics(context_->name()).size();
  // With no completion given, neither call posts to the main queue or sends analytics. Each only
  // logs code 21000, which follows the earlier 21001.
  translator->translateText("Buenos días.", nullptr);
  translator->downloadModelIfNeeded(nullptr);
  translator->translatorSerialQueue()->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(NVOMainQueue::get().drain(), 0u) << "nothing else happens";
  EXPECT_EQ(env_.analytics(context_->name()).size(), events);
  EXPECT_EQ(LogCodes(), (std::vector<int>{21001, 21000, 21000}));

  auto download = std::make_shared<Outcome>();
  // Null conditions are reported through the completion and logged as 21003.
  translator->downloadModelIfNeededWithConditions(nullptr, DownloadRecorder(download));
  NVOMainQueue::get().drain();
  EXPECT_EQ(download->ErrorText(), "Downloading conditions was nil");
  EXPECT_EQ(LogCodes().back(), 21003);
}

TEST_F(TranslatorTest, ReleasedTranslatorFailsItsQueuedWork) {
  WritePackage("es");
  auto translator = Make("es", "en");
  // The local reference keeps the queue alive after the translator is released.
  std::shared_ptr<NVOSerialQueue> queue = translator->translatorSerialQueue();
  // Suspending holds both requests in the queue until the translator is gone. When they then run
  // they cannot reach it and fail with the deallocation errors.
  queue->suspend();
  auto translation = std::make_shared<Outcome>();
  auto download = std::make_shared<Outcome>();
  translator->translateText("Buenos días.", Recorder(translation));
  translator->downloadModelIfNeeded(DownloadRecorder(download));
  translator.reset();
  queue->resume();
  queue->waitUntilAllOperationsAreFinished();
  NVOMainQueue::get().drain();
  EXPECT_EQ(translation->ErrorText(),
            "Failed to get translations. Translator was deallocated because it was not held by "
            "any strong references.");
  EXPECT_EQ(translation->error->code(), NVOErrorCodeUnknown);
  EXPECT_EQ(download->ErrorText(),
            "Failed to download model. Translator was deallocated because it was not held by any "
            "strong references.");
  EXPECT_EQ(download->error->domain(), NVODownloadErrorDomain);
}

TEST_F(TranslatorTest, LiveTranslatorsAreSharedWhileHeld) {
  auto first = Make("es", "en");
  // Equal options on the same context return the live instance. Reversed languages or another
  // context give a different one.
  EXPECT_EQ(Make("es", "en"), first);
  EXPECT_NE(Make("en", "es"), first);
  EXPECT_NE(NVOTranslator::translatorForContext(testing_util::KitEnvironment::UniqueContext(),
                                                std::make_shared<NVOTranslatorOptions>("es", "en"),
                                                analytics_),
            first);
  // The table key is the context name, '|', and the options' description.
  EXPECT_EQ(NVOTranslator::keyForContext(*context_, NVOTranslatorOptions("es", "en")),
            context_->name() + "|sourceLanguage: es, targetLanguage: en");
  // Once the test's reference is dropped the translator is gone, so a later Make builds a fresh
  // one.
  std::weak_ptr<NVOTranslator> released = first;
  first.reset();
  EXPECT_TRUE(released.expired()) << "the table holds translators weakly";
  auto second = Make("es", "en");
  EXPECT_NE(second, nullptr);
  // translatorWithOptions uses the default context.
  EXPECT_EQ(NVOTranslator::translatorWithOptions(std::make_shared<NVOTranslatorOptions>("es", "en"))
                ->context(),
            NVOContext::defaultContext());
}

TEST_F(TranslatorTest, IcuDataDirectoryIsTheResourceBundleAndSetOnce) {
  // ICU is pointed at the kit's resource bundle.
  NVOTranslator::setIcuDataDirectory();
  const std::string directory = u_getDataDirectory();
  EXPECT_THAT(directory, ::testing::EndsWith("/NuvioTranslate_resource.bundle"));
  testing_util::KitEnvironment other;
  // A second call, made under a fresh environment, leaves the directory unchanged.
  NVOTranslator::setIcuDataDirectory();
  EXPECT_EQ(u_getDataDirectory(), directory);
}

// Pending download requests of a de→fr translator, completed by reports posted for its two
// loaders while the loader queue is held, so that no real load reports.
TEST_F(TranslatorTest, PendingDownloadsFinishWhenEveryLoaderReportedOrAtTheFirstError) {
  auto translator = Make("de", "fr");
  ASSERT_EQ(translator->modelLoaders().size(), 2u);
  const auto& german = translator->modelLoaders()[0];
  const auto& french = translator->modelLoaders()[1];
  // Posts the completion notification a loader would send, with `error` under the error key when
  // one is given.
  auto post = [](const std::shared_ptr<NVOTranslateModelLoader>& loader, NVOErrorPtr error) {
    NVONotification notification;
    notification.name = NVOTranslateModelLoadingDidCompleteNotification;
    notification.object = loader;
    if (error != nullptr) notification.userInfo[NVOTranslateModelLoaderUserInfoErrorKey] = error;
    NVONotificationCenter::defaultCenter().postNotification(notification);
  };
  auto settle = [&] {
    translator->translatorSerialQueue()->waitUntilAllOperationsAreFinished();
    NVOMainQueue::get().drain();
  };

  std::shared_ptr<NVOSerialQueue> loader_queue = NVOTranslateModelLoader::modelLoaderDispatchQueue();
  // While the loader queue is held, no real load can finish, so only the posted reports complete
  // requests.
  loader_queue->suspend();
  auto first = std::make_shared<Outcome>();
  auto second = std::make_shared<Outcome>();
  translator->downloadModelIfNeeded(DownloadRecorder(first));
  translator->downloadModelIfNeeded(DownloadRecorder(second));
  settle();
  // Each request is kept until the translator's loaders report.
  EXPECT_EQ(translator->pendingModelLoadCallbacks().size(), 2u);
  post(german, nullptr);
  // Both German reports count as one, so the requests still wait for French.
  post(german, nullptr);
  settle();
  EXPECT_FALSE(first->called) << "a loader reporting twice counts once";
  EXPECT_FALSE(second->called);
  post(french, nullptr);
  settle();
  EXPECT_TRUE(first->called && second->called);
  EXPECT_EQ(first->error, nullptr);
  EXPECT_TRUE(first->on_main_thread);
  EXPECT_THAT(translator->pendingModelLoadCallbacks(), IsEmpty());

  auto third = std::make_shared<Outcome>();
  auto fourth = std::make_shared<Outcome>();
  translator->downloadModelIfNeeded(DownloadRecorder(third));
  translator->downloadModelIfNeeded(DownloadRecorder(fourth));
  settle();
  const NVOErrorPtr failure = NVOError::nvo_internalMLErrorWithDescription("no model");
  // A single error report finishes every pending request at once with that error, without waiting
  // for the other loader.
  post(french, failure);
  settle();
  EXPECT_EQ(third->error, failure);
  EXPECT_EQ(fourth->error, failure);
  EXPECT_THAT(translator->pendingModelLoadCallbacks(), IsEmpty());

  // The German loader is shared: one report of it finishes the requests of both directions.
  auto to_english = Make("de", "en");
  auto from_english = Make("en", "de");
  // Both translators get the same German loader instance as the de→fr translator.
  ASSERT_EQ(to_english->modelLoaders()[0], german);
  ASSERT_EQ(from_english->modelLoaders()[0], german);
  auto fifth = std::make_shared<Outcome>();
  auto sixth = std::make_shared<Outcome>();
  to_english->downloadModelIfNeeded(DownloadRecorder(fifth));
  from_english->downloadModelIfNeeded(DownloadRecorder(sixth));
  to_english->translatorSerialQueue()->waitUntilAllOperationsAreFinished();
  from_english->translatorSerialQueue()->waitUntilAllOperationsAreFinished();
  // One report of that loader reaches both translators and finishes each one's request.
  post(german, nullptr);
  to_english->translatorSerialQueue()->waitUntilAllOperationsAreFinished();
  from_english->translatorSerialQueue()->waitUntilAllOperationsAreFinished();
  settle();
  EXPECT_TRUE(fifth->called && sixth->called);
  EXPECT_EQ(fifth->error, nullptr);
  EXPECT_EQ(sixth->error, nullptr);

  // A report that names no loader of the translator is only logged.
  NVONotification stranger;
  stranger.name = NVOTranslateModelLoadingDidCompleteNotification;
  // The notification names no loader of this translator, so it completes nothing and logs 21002.
  translator->receiveModelLoadingDidCompleteNotification(stranger);
  EXPECT_EQ(LogCodes().back(), 21002);
  // Released only after the posted reports, so loads that were held back can now run.
  loader_queue->resume();
}

// The German model downloaded from the scripted server for a German-to-English and an
// English-to-German translator: both requests complete, and both translators then translate.
TEST_F(TranslatorTest, DownloadedModelServesBothDirections) {
  // Without an HTTP client no download can happen, so the test is skipped.
  if (!NVOHttpClientAvailable()) GTEST_SKIP() << "no HTTP client in this build";
  testing_util::HttpTestServer server;
  NVOTranslateModelInfoRetriever::setDownloadEndpoints(server.Url("/edge"), server.Url("/origin"));
  // The archive holds a dict.de_en_25 directory entry and the German package files inside it.
  std::vector<podvault_testing::ZipEntry> entries = {{"dict.de_en_25/", ""}};
  for (const auto& [name, bytes] : WriteSentencePackage(Packages().at("de"))) {
    entries.push_back({"dict.de_en_25/" + name, bytes});
  }
  const std::string zip_path = env_.temporaryDirectory() + "/de.zip";
  podvault_testing::WriteZipOrDie(zip_path, entries);
  const std::string zip = *NVOFileManager::contentsAtPath(zip_path, nullptr);
  NVOFileManager::removeItemIfExistsAtURL(zip_path, nullptr);
  security::SHA256 sha;
  sha.Update(zip);
  // The profile lists de_en with revision 7 and the archive's SHA-256 and byte size. The route
  // below serves the archive under that revision.
  env_.WriteResource("profiles_r29", "json",
                     absl::StrCat(R"({"PKG_HIGH": {"de_en": {"RV": 7, "HASH": ")",
                                  absl::BytesToHexString(sha.Digest()), R"(", "SZ": )",
                                  zip.size(), "}}}"));
  server.SetRoute("/edge/edgedl/translate/offline/v5/high/r7/de_en.zip", {200, zip});

  auto to_english = Make("de", "en");
  auto from_english = Make("en", "de");
  ASSERT_EQ(to_english->modelLoaders()[0], from_english->modelLoaders()[0]) << "shared loader";
  // One load after the other, so that the second finds the model in place.
  for (const auto& translator : {to_english, from_english}) {
    auto outcome = std::make_shared<Outcome>();
    translator->downloadModelIfNeeded(DownloadRecorder(outcome));
    // A download passes through the loader queue, the translator's queue and the main queue, and
    // may post again after each step. All three are polled until the completion has run.
    while (!outcome->called) {
      NVOTranslateModelLoader::modelLoaderDispatchQueue()->waitUntilAllOperationsAreFinished();
      translator->translatorSerialQueue()->waitUntilAllOperationsAreFinished();
      NVOMainQueue::get().drain();
      std::this_thread::yield();
    }
    EXPECT_EQ(outcome->error, nullptr) << outcome->ErrorText();
  }
  // The German loader is shared and the model was already in place, so the second download makes
  // no request.
  EXPECT_EQ(server.requests().size(), 1u) << "the second load finds the model in place";
  EXPECT_EQ(Translate(to_english, "Guten Morgen.").text, "Good morning.");
  EXPECT_EQ(Translate(from_english, "Good morning.").text, "Guten Morgen.");
  NVOTranslateModelLoader::modelLoaderDispatchQueue()->waitUntilAllOperationsAreFinished();
  // The endpoints are cleared so later tests make no requests to this server.
  NVOTranslateModelInfoRetriever::setDownloadEndpoints("", "");
}

}  // namespace

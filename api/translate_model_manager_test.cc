/*
 * Exercises the translate model manager against a kit test environment. The tests cover listing
 * downloaded models, the is-downloaded query and its analytics, deleting English, present and
 * unsupported models, downloads that succeed or fail, a released context, and registration with
 * the component container. The fixture builds a fresh context and manager per test and shortens
 * the loader's backoff. In teardown it drains the loader and main queues and clears cached
 * loaders, so no work leaks into the next test. Asynchronous results are awaited by pumping both
 * queues in SettleUntil, and DownloadNotifications captures the notifications of one sender.
 */
#include "api/translate_model_manager.h"

#include <any>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "api/translate_language.h"
#include "api/translate_model_loader.h"
#include "api/translator.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/model_downloader.h"
#include "platform/notification_center.h"
#include "testing/kit_environment.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Used both as the profile's hash and as the saved model info's checksum; the present-model test
// depends only on the two matching.
constexpr char kModelHash[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// One kit download notification as an observer saw it.
struct Announcement {
  std::string name;
  // A raw pointer so it can be compared with manager_.get(); it does not keep the sender alive.
  const void* object = nullptr;
  std::shared_ptr<const NVORemoteModel> model;
  NVOErrorPtr error;
  // Measured inside the observer, which runs on the thread that posted.
  bool on_main_thread = false;
};

// Records the kit's download notifications of one sender.
class DownloadNotifications {
 public:
  // Observers are registered for this sender only, so notifications from other managers in the
  // process are not recorded.
  explicit DownloadNotifications(const void* sender) {
    for (const char* name :
         {NVOModelDownloadDidSucceedNotification, NVOModelDownloadDidFailNotification}) {
      tokens_.push_back(NVONotificationCenter::defaultCenter().addObserverForName(
          name, sender, [this](const NVONotification& notification) {
            Announcement seen;
            seen.name = notification.name;
            seen.object = notification.object.get();
            seen.on_main_thread = NVOMainQueue::get().isMainThread();
            auto model = notification.userInfo.find(NVOModelDownloadUserInfoKeyRemoteModel);
            if (model != notification.userInfo.end()) {
              seen.model = std::any_cast<std::shared_ptr<const NVORemoteModel>>(model->second);
            }
            auto error = notification.userInfo.find(NVOModelDownloadUserInfoKeyError);
            if (error != notification.userInfo.end()) {
              seen.error = std::any_cast<NVOErrorPtr>(error->second);
            }
            // The lock covers only the append, because the observer may run on a thread other than
            // the test's.
            absl::MutexLock lock(&mutex_);
            seen_.push_back(std::move(seen));
          }));
    }
  }

  // Returns a copy, so callers can inspect it while more notifications arrive.
  std::vector<Announcement> seen() const {
    absl::MutexLock lock(&mutex_);
    return seen_;
  }

 private:
  mutable absl::Mutex mutex_;
  std::vector<Announcement> seen_ ABSL_GUARDED_BY(mutex_);
  std::vector<NVONotificationToken> tokens_;
};

class TranslateModelManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Failed loads must not space later loads out by seconds.
    NVOTranslateModelLoader::exponentialBackoff().reset();
    // A one-nanosecond base keeps the failing downloads from waiting between retries.
    NVOTranslateModelLoader::exponentialBackoff().setBaseDelay(absl::Nanoseconds(1));
  }

  void TearDown() override {
    // The order matters. Loader work finishes first, then cached loaders are cleared so the next
    // test's context gets new ones, then the main queue runs whatever completions the loader work
    // posted.
    NVOTranslateModelLoader::modelLoaderDispatchQueue()->waitUntilAllOperationsAreFinished();
    NVOTranslateModelLoader::clearTranslateModelLoaderInstances();
    NVOMainQueue::get().drain();
    NVOTranslateModelLoader::exponentialBackoff().reset();
    NVOTranslateModelLoader::exponentialBackoff().setBaseDelay(absl::Seconds(2));
  }

  std::string DictionaryDir(const std::string& language) const {
    return NVOTranslateModelLoader::modelDictionaryURLForLanguage(language, *context_);
  }

  void WriteModelFiles(const std::string& language) {
    // One dictionary file is enough for the loader to report the language available, as the
    // is-downloaded test shows for de.
    testing_util::KitEnvironment::WriteFile(DictionaryDir(language) + "/merged_dict.bin", "x");
  }

  // Every path under the application-support directory.
  std::set<std::string> SupportTree() const {
    std::set<std::string> paths;
    // The error_code overloads make a missing directory yield an empty set instead of throwing.
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(env_.supportDirectory(), error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      paths.insert(it->path().string());
    }
    return paths;
  }

  // Runs the loader queue and the main queue until `done` holds; fails after a generous wait.
  static void SettleUntil(const std::function<bool()>& done) {
    const absl::Time deadline = absl::Now() + absl::Seconds(60);
    // Both queues are pumped each round, because loader work posts to the main queue and
    // main-queue callbacks can enqueue more loader work.
    while (!done()) {
      // An ASSERT in a void function returns only from SettleUntil; the caller then finds its
      // condition still unmet.
      ASSERT_LT(absl::Now(), deadline) << "the model manager never finished";
      NVOTranslateModelLoader::modelLoaderDispatchQueue()->waitUntilAllOperationsAreFinished();
      NVOMainQueue::get().drain();
      std::this_thread::yield();
    }
  }

  // What a deletion completed with, and whether its completion ran on the main thread.
  struct Deletion {
    NVOErrorPtr error;
    bool on_main_thread = false;
  };
  // Deletes the model of `language` through `manager` and waits for the completion; nothing when it
  // never came.
  static std::optional<Deletion> DeleteModel(NVOTranslateModelManager& manager,
                                             const std::string& language) {
    // The completion writes this local through a reference, so the function waits for it before
    // returning.
    std::optional<Deletion> deletion;
    manager.deleteDownloadedModel(
        *NVOTranslateRemoteModel::translateRemoteModelWithLanguage(language),
        [&](NVOErrorPtr error) {
          deletion = Deletion{error, NVOMainQueue::get().isMainThread()};
        });
    SettleUntil([&] { return deletion.has_value(); });
    // Empty only when the 60-second deadline passed without a completion.
    return deletion;
  }

  std::vector<NVONLAnalyticsRecord> Records(int32_t name) const {
    std::vector<NVONLAnalyticsRecord> records;
    // Keeps the context's analytics records with the given event name, in their recorded order.
    for (const NVONLAnalyticsRecord& record : env_.analytics(context_->name())) {
      if (record.eventName == name) records.push_back(record);
    }
    return records;
  }

  // Declared before context_, so the environment is constructed before the context.
  testing_util::KitEnvironment env_;
  std::shared_ptr<NVOContext> context_ = testing_util::KitEnvironment::UniqueContext();
  std::shared_ptr<NVOTranslateModelManager> manager_ = NVOTranslateModelManager::initWithContext(
      context_, NVOTranslateModelManager::loggerForContext(context_));
};

std::vector<std::string> Languages(
    const std::vector<std::shared_ptr<NVOTranslateRemoteModel>>& models) {
  std::vector<std::string> languages;
  // "(null)" marks a model without a language so a failed match still prints readable output.
  for (const auto& model : models) languages.push_back(model->language().value_or("(null)"));
  return languages;
}

TEST_F(TranslateModelManagerTest, DownloadedModelsAreEnglishAndWhatIsOnTheDevice) {
  NVOModelManager kit_manager(context_);
  // English needs no files, so it is listed on an empty install.
  EXPECT_THAT(Languages(downloadedTranslateModels(kit_manager)), ElementsAre("en"))
      << "a fresh install holds English only";
  WriteModelFiles("de");
  WriteModelFiles("he");
  const auto models = downloadedTranslateModels(kit_manager);
  // Models come back in language order, not in the order their files were written.
  EXPECT_THAT(Languages(models), ElementsAre("de", "en", "he"));
  // Index 2 is the he model, after de and en.
  EXPECT_EQ(models[2]->name(), "translate:en_iw");
  EXPECT_EQ(models[2]->protocol(), NVOTranslateModelManagerInterop);

  // A new context has its own model paths, so the de and he files are not seen there.
  NVOModelManager other_context(testing_util::KitEnvironment::UniqueContext());
  EXPECT_THAT(Languages(downloadedTranslateModels(other_context)), ElementsAre("en"))
      << "models belong to their context";
}

TEST_F(TranslateModelManagerTest, IsModelDownloadedAnswersAndLogsTheAnswer) {
  // Four calls log four answers in order: en true, de false, de true once its files exist, xx
  // false.
  EXPECT_TRUE(manager_->isModelDownloaded(
      *NVOTranslateRemoteModel::translateRemoteModelWithLanguage("en")));
  EXPECT_FALSE(manager_->isModelDownloaded(
      *NVOTranslateRemoteModel::translateRemoteModelWithLanguage("de")));
  WriteModelFiles("de");
  EXPECT_TRUE(manager_->isModelDownloaded(
      *NVOTranslateRemoteModel::translateRemoteModelWithLanguage("de")));
  EXPECT_FALSE(manager_->isModelDownloaded(
      *NVOTranslateRemoteModel::translateRemoteModelWithLanguage("xx")));

  std::vector<bool> answers;
  for (const NVONLAnalyticsRecord& record : Records(NVOTranslatorEventNameIsModelDownloaded)) {
    ASSERT_TRUE(record.event.isModelDownloadedLogEvent());
    answers.push_back(record.event.isModelDownloadedLogEvent()->isDownloaded().value_or(false));
    // Is-downloaded events are not throttled, unlike the deletion event checked below.
    EXPECT_FALSE(record.throttled);
    EXPECT_EQ(record.sdkVersion, "6.0.0");
    EXPECT_EQ(record.loggerType, 2);
    EXPECT_EQ(record.transportKind, "split");
    EXPECT_EQ(record.contextName, context_->name());
  }
  EXPECT_THAT(answers, ElementsAre(true, false, true, false));
}

TEST_F(TranslateModelManagerTest, DeletingEnglishCompletesOnTheMainThreadAndTouchesNoFile) {
  WriteModelFiles("de");
  const std::set<std::string> before = SupportTree();
  const std::optional<Deletion> deletion = DeleteModel(*manager_, "en");
  ASSERT_TRUE(deletion.has_value());
  EXPECT_EQ(deletion->error, nullptr);
  EXPECT_TRUE(deletion->on_main_thread);
  // The tree, de files included, is unchanged, and English's early return leaves no deletion
  // record.
  EXPECT_EQ(SupportTree(), before);
  EXPECT_THAT(Records(NVOTranslatorEventNameDeleteModel), IsEmpty());
}

TEST_F(TranslateModelManagerTest, DeletingAModelRemovesItsDirectoryAndLogsTheDeletion) {
  WriteModelFiles("de");
  WriteModelFiles("fr");
  const std::optional<Deletion> deletion = DeleteModel(*manager_, "de");
  ASSERT_TRUE(deletion.has_value());
  // The message is built only when the check fails, that is when error is non-null, so
  // description() is never called on null.
  EXPECT_EQ(deletion->error, nullptr) << deletion->error->description();
  EXPECT_TRUE(deletion->on_main_thread);
  // The whole de model directory is removed, while fr's dictionary stays.
  EXPECT_FALSE(NVOFileManager::isFileReachableAtURL(
      NVOTranslateModelLoader::modelDirectoryURLForLanguage("de", *context_)));
  EXPECT_TRUE(NVOFileManager::isFileReachableAtURL(DictionaryDir("fr")));
  const auto deletions = Records(NVOTranslatorEventNameDeleteModel);
  ASSERT_EQ(deletions.size(), 1u);
  ASSERT_TRUE(deletions[0].event.deleteModelLogEvent());
  EXPECT_EQ(deletions[0].event.deleteModelLogEvent()->isSuccessful(), true);
  // Deletion events are recorded as throttled.
  EXPECT_TRUE(deletions[0].throttled);
}

TEST_F(TranslateModelManagerTest, DeletingAnUnsupportedModelFails) {
  // xx has no loader, so the deletion fails with invalid-argument and logs nothing.
  const std::optional<Deletion> deletion = DeleteModel(*manager_, "xx");
  ASSERT_TRUE(deletion.has_value());
  EXPECT_NE(deletion->error, nullptr);
  EXPECT_THAT(Records(NVOTranslatorEventNameDeleteModel), IsEmpty());
}

// A model already in place with the profile's checksum: the download succeeds without fetching,
// and the translator that did the work lives exactly until the completion has run.
TEST_F(TranslateModelManagerTest, DownloadingAPresentModelSucceedsWithTheModel) {
  // The profile gives de_en a revision and the hash. With matching saved info and files on disk,
  // the loader treats the model as present and does not fetch it.
  env_.WriteResource(
      "profiles_r29", "json",
      std::string(R"({"PKG_HIGH": {"de_en": {"RV": 7, "HASH": ")") + kModelHash + R"("}}})");
  WriteModelFiles("de");
  auto model = NVOTranslateRemoteModel::translateRemoteModelWithLanguage("de");
  NVOTranslateModelLoader::translateModelLoaderForTranslateModel(*model, context_,
                                                                 manager_->analyticslogger())
      ->saveModelInfo(std::make_shared<NVORemoteModelInfo>("translate:de_en:_zip", "", kModelHash));
  DownloadNotifications notifications(manager_.get());

  // Suspending the loader queue holds the download back, so the progress and the translator can be
  // checked while it is pending.
  NVOTranslateModelLoader::modelLoaderDispatchQueue()->suspend();
  std::shared_ptr<NVOProgress> progress =
      manager_->downloadModel(model, NVOModelDownloadConditions());
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->totalUnitCount(), 1);
  EXPECT_FALSE(progress->isCancellable());
  EXPECT_FALSE(progress->isPausable());
  EXPECT_FALSE(progress->isFinished()) << "the progress is returned before the work is done";
  // The same options yield the translator the download uses. The temporary shared_ptr dies at
  // once, so only the pending request can keep it alive.
  const std::weak_ptr<NVOTranslator> translator = NVOTranslator::translatorForContext(
      context_, std::make_shared<NVOTranslatorOptions>("de", "en"), manager_->analyticslogger());
  EXPECT_FALSE(translator.expired()) << "the pending download holds the translator";
  NVOTranslateModelLoader::modelLoaderDispatchQueue()->resume();

  // The progress finishes after the notification is posted, so the recorded list is complete once
  // this returns.
  SettleUntil([&] { return progress->isFinished(); });
  const std::vector<Announcement> seen = notifications.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, NVOModelDownloadDidSucceedNotification);
  EXPECT_EQ(seen[0].object, manager_.get());
  EXPECT_EQ(seen[0].model, model);
  EXPECT_EQ(seen[0].error, nullptr) << seen[0].error->description();
  EXPECT_TRUE(seen[0].on_main_thread);
  // Once the completion has reset the holder, nothing keeps the translator alive.
  EXPECT_TRUE(translator.expired()) << "the completion let go of the translator";
}

TEST_F(TranslateModelManagerTest, DownloadingEnglishSucceedsAtOnce) {
  DownloadNotifications notifications(manager_.get());
  auto model = NVOTranslateRemoteModel::translateRemoteModelWithLanguage("en");
  // No profile is written, yet English succeeds.
  std::shared_ptr<NVOProgress> progress =
      manager_->downloadModel(model, NVOModelDownloadConditions());
  SettleUntil([&] { return progress->isFinished(); });
  const std::vector<Announcement> seen = notifications.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, NVOModelDownloadDidSucceedNotification);
  EXPECT_EQ(seen[0].model, model);
}

TEST_F(TranslateModelManagerTest, FailedDownloadPostsTheFailureWithItsError) {
  // No model profile: the loader cannot learn where the model is.
  DownloadNotifications notifications(manager_.get());
  struct Case {
    std::shared_ptr<NVOTranslateRemoteModel> model;
    const char* why;
  };
  // de fails for lack of a profile, xx for lack of a supported language, and nullptr before any
  // work starts.
  for (const Case& c : std::vector<Case>{
           {NVOTranslateRemoteModel::translateRemoteModelWithLanguage("de"), "no profile"},
           {NVOTranslateRemoteModel::translateRemoteModelWithLanguage("xx"), "unsupported"},
           {nullptr, "no model"}}) {
    // Compared against the previous total because the observer stays registered across cases.
    const size_t before = notifications.seen().size();
    std::shared_ptr<NVOProgress> progress =
        manager_->downloadModel(c.model, NVOModelDownloadConditions());
    SettleUntil([&] { return progress->isFinished(); });
    const std::vector<Announcement> seen = notifications.seen();
    ASSERT_EQ(seen.size(), before + 1) << c.why;
    EXPECT_EQ(seen.back().name, NVOModelDownloadDidFailNotification) << c.why;
    EXPECT_NE(seen.back().error, nullptr) << c.why;
    // For nullptr the notification carries no model, so the recorded model stays null.
    EXPECT_EQ(seen.back().model, c.model) << c.why;
    EXPECT_TRUE(seen.back().on_main_thread) << c.why;
  }
}

TEST_F(TranslateModelManagerTest, ReleasedContextFailsDownloadsAndDeletions) {
  auto context = testing_util::KitEnvironment::UniqueContext();
  // The logger holds its own context; only the manager's is let go here.
  auto manager = NVOTranslateModelManager::initWithContext(
      context, NVOTranslateModelManager::loggerForContext(context_));
  // Dropping the only strong reference expires the manager's weak context.
  context.reset();
  EXPECT_EQ(manager->context(), nullptr);
  EXPECT_FALSE(
      manager->isModelDownloaded(*NVOTranslateRemoteModel::translateRemoteModelWithLanguage("de")));

  DownloadNotifications notifications(manager.get());
  std::shared_ptr<NVOProgress> progress =
      manager->downloadModel(NVOTranslateRemoteModel::translateRemoteModelWithLanguage("de"),
                             NVOModelDownloadConditions());
  SettleUntil([&] { return progress->isFinished(); });
  ASSERT_EQ(notifications.seen().size(), 1u);
  EXPECT_EQ(notifications.seen()[0].name, NVOModelDownloadDidFailNotification);

  // Fails with an internal error, because de is not English and so reaches the context check.
  const std::optional<Deletion> deletion = DeleteModel(*manager, "de");
  ASSERT_TRUE(deletion.has_value());
  EXPECT_NE(deletion->error, nullptr);
}

TEST_F(TranslateModelManagerTest, ContainerMakesOneCachedManagerForItsContext) {
  VPUCCComponentContainer container(context_);
  container.start();
  std::shared_ptr<void> first = container.instanceForProtocol(NVOTranslateModelManagerInterop);
  ASSERT_NE(first, nullptr) << "the manager registers itself when the library is loaded";
  // The factory marked the manager cacheable, so the second lookup returns the same object.
  EXPECT_EQ(container.instanceForProtocol(NVOTranslateModelManagerInterop), first);
  auto manager = std::static_pointer_cast<NVOTranslateModelManager>(first);
  EXPECT_EQ(manager->context(), context_);
  // The translator logger wraps the same analytics logger that the manager keeps.
  EXPECT_EQ(manager->translatorLogger()->analyticsLogger(), manager->analyticslogger());
  // loggerForContext built the logger on the container's context.
  EXPECT_EQ(manager->analyticslogger()->context(), context_);
}

}  // namespace

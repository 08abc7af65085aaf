/*
 * Tests the translate model loader end to end against a scripted HTTP server: the profile names a
 * zip's checksum and size, and a load downloads it, checks it, unpacks it into a hidden directory
 * under the translate root, moves it into the model directory, saves the checksum and posts a
 * completion notification. Small helpers hash bytes, list directories, record notifications, run
 * the main queue on a thread and cap file sizes. ModelLoaderTest points the download endpoints at
 * the server and serves a fresh zip per test. The backoff, downloader factory, loader cache and
 * endpoints are process-wide, so TearDown restores them; looping tests call TearDown then SetUp
 * per case. Migration tests start a component container and wait on the loader queue.
 */
#include "api/translate_model_loader.h"

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/escaping.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/synchronization/notification.h"
#include "api/unzipper.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/file_manager.h"
#include "platform/http_client.h"
#include "platform/notification_center.h"
#include "security/util/sha.h"
#include "testing/http_test_server.h"
#include "testing/kit_environment.h"
#include "testing/podvault/zip_writer.h"

namespace {

using podvault_testing::ZipEntry;

// BytesToHexString gives 64 lowercase hex characters for the 32-byte digest. That form is what
// SetProfile writes as HASH and what downloadedModelHash is compared against.
std::string Sha256Hex(absl::string_view data) {
  security::SHA256 sha;
  sha.Update(data);
  return absl::BytesToHexString(sha.Digest());
}

// An unreadable or missing file yields "<missing>", so an equality check fails with a readable
// value instead of crashing on an empty optional.
std::string ReadFile(const std::string& path) {
  return NVOFileManager::contentsAtPath(path, nullptr).value_or("<missing>");
}

// Lists entry names only, in the order the file manager returns them. An unreadable or absent
// directory gives an empty vector, so tests that expect a directory to be gone or emptied compare
// against {}.
std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry :
       NVOFileManager::contentsOfDirectoryAtURL(directory, nullptr).value_or(
           std::vector<NVODirectoryEntry>())) {
    names.push_back(entry.name);
  }
  return names;
}

// Each call builds a new logger over the context's transport. What it records is later read back
// per context name through env.analytics and env.statuses.
std::shared_ptr<NVONLAnalyticsLogger> Analytics(const std::shared_ptr<NVOContext>& context) {
  return NVONLAnalyticsLogger::statsLoggerForContext(
      context, "6.0.0", NVOLumbrakeTransport::lumbrakeTransportForContext(context), 2);
}

// A downloader whose saved checksum cannot be removed.
class StuckHashDownloader : public NVOModelDownloader {
 public:
  using NVOModelDownloader::NVOModelDownloader;
  // Builds the subclass through the inherited constructor.
  // SavedChecksumThatCannotBeRemovedIsAnError installs it with setDownloaderFactory, so the
  // loader's own downloader is one whose hash removal does nothing.
  static std::shared_ptr<NVOModelDownloader> Make(
      std::shared_ptr<NVORemoteModel> model, std::shared_ptr<NVOContext> context,
      std::shared_ptr<NVOModelInfoRetrieverInterop> retriever, VPUUserDefaults* defaults) {
    return std::shared_ptr<NVOModelDownloader>(
        new StuckHashDownloader(std::move(model), std::move(context), std::move(retriever),
                                defaults));
  }
  // Leaves the saved hash in place. A loader that must forget a stale hash therefore finds it
  // still present and fails the load without sending a request.
  void removeDownloadedModelHash() override {}
};

// While it lives, files this process writes may not grow past `bytes`: a write beyond fails with
// EFBIG (the signal the kernel would send is ignored meanwhile), as on a full disk.
class ScopedFileSizeLimit {
 public:
  // SIGXFSZ is ignored before the limit is lowered, so a write past the limit returns an error
  // instead of terminating the process. The limit is copied from the current one, so only the soft
  // limit changes and the hard limit stays as it was. The return values of getrlimit and setrlimit
  // are not checked.
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    previous_handler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_limit_);
    rlimit limit = previous_limit_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit is raised back before the handler is restored. Once the default SIGXFSZ action is
  // back, no write is still capped by the low limit, which could otherwise kill the test process.
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_limit_);
    signal(SIGXFSZ, previous_handler_);
  }
  // Copying is disabled because each copy's destructor would restore the saved limit and handler
  // again.
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  // Filled by getrlimit in the constructor and written back unchanged by the destructor.
  rlimit previous_limit_;
  sighandler_t previous_handler_;
};

// Records the completion notifications of one loader.
class Completions {
 public:
  // token_ is declared after mutex_ and errors_, so both exist before the observer is registered.
  // The observer filters on the loader pointer, so only this loader's completions are recorded. A
  // notification without the error key is a success and is recorded as a null error. The callback
  // runs on whichever thread posts, hence the mutex.
  explicit Completions(const std::shared_ptr<NVOTranslateModelLoader>& loader)
      : token_(NVONotificationCenter::defaultCenter().addObserverForName(
            NVOTranslateModelLoadingDidCompleteNotification, loader.get(),
            [this](const NVONotification& notification) {
              NVOErrorPtr error;
              auto it = notification.userInfo.find(NVOTranslateModelLoaderUserInfoErrorKey);
              // std::any_cast throws bad_any_cast if the stored value is not an NVOErrorPtr.
              if (it != notification.userInfo.end()) error = std::any_cast<NVOErrorPtr>(it->second);
              absl::MutexLock lock(&mutex_);
              errors_.push_back(error);
            })) {}

  // Waits until at least `count` completions arrived since the last `Take`, and returns them.
  std::vector<NVOErrorPtr> Take(size_t count) {
    absl::MutexLock lock(&mutex_);
    wanted_ = count;
    mutex_.Await(absl::Condition(this, &Completions::Arrived));
    std::vector<NVOErrorPtr> taken;
    taken.swap(errors_);
    return taken;
  }

 private:
  // Evaluated by Await with mutex_ held. For example, with wanted_ = 3 it stays false until the
  // third completion is appended.
  bool Arrived() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return errors_.size() >= wanted_; }

  absl::Mutex mutex_;
  std::vector<NVOErrorPtr> errors_ ABSL_GUARDED_BY(mutex_);
  // Set only by Take before it waits. It starts at 0, so a condition checked before any Take is
  // true.
  size_t wanted_ ABSL_GUARDED_BY(mutex_) = 0;
  NVONotificationToken token_;
};

// Runs the main queue on a thread of its own while the test lives.
class MainQueueThread {
 public:
  // Runs the main queue's loop on its own thread. The destructor stops the loop and then joins,
  // and both must happen before the test ends. Needed where completions are delivered on the main
  // thread, as DeleteRemovesModelAndChecksumOnTheMainThread checks with isMainThread.
  MainQueueThread() : thread_([] { NVOMainQueue::get().run(); }) {}
  ~MainQueueThread() {
    NVOMainQueue::get().stop();
    thread_.join();
  }

 private:
  std::thread thread_;
};

// Paths hang off the environment's support directory. "he" maps to the "iw" code and to the en_iw
// pair, while "de" gives de_en. A key is the language code, a bar, and the context name. "en" is
// available without a download and gets no loader (nullptr). Loaders are cached per model and
// context: an equal model built another way returns the same instance, another context gets a
// different one, and clearing the cache forces a new one.
TEST(ModelLoaderNamesTest, PlacesKeysAndSharing) {
  testing_util::KitEnvironment env;
  auto context = std::make_shared<NVOContext>("names");
  const std::string root = env.supportDirectory() + "/com.vorpex.nuvio.nl.translate";
  EXPECT_EQ(NVOTranslateModelLoader::translateRootDirectoryURL(), root);
  EXPECT_EQ(NVOTranslateModelLoader::translateLegacyRootDirectoryURL(),
            env.supportDirectory() + "/com.vorpex.tarnwickml.nl.translate");
  EXPECT_EQ(NVOTranslateModelLoader::modelDictionaryURLForLanguage("de", *context),
            root + "/de_en_names/dict.de_en_25");
  EXPECT_EQ(NVOTranslateModelLoader::modelDictionaryURLForLanguage("he", *context),
            root + "/en_iw_names/dict.en_iw_25");
  EXPECT_EQ(NVOTranslateModelLoader::keyForLanguage("he", *context), "iw|names");
  EXPECT_EQ(NVOTranslateModelLoader::keyForLanguage("de", *context), "de|names");
  auto zip = NVOTranslateModelLoader::zipFileModelForLanguage("de");
  EXPECT_EQ(zip->name(), "translate:de_en:_zip");
  EXPECT_EQ(zip->protocol(), NVOTranslateZipFileModel);

  EXPECT_TRUE(NVOTranslateModelLoader::isLanguageModelAvailableForLanguage("en", *context));
  EXPECT_FALSE(NVOTranslateModelLoader::isLanguageModelAvailableForLanguage("de", *context));

  auto analytics = Analytics(context);
  EXPECT_EQ(NVOTranslateModelLoader::translateModelLoaderForTranslateModel(
                NVOTranslateRemoteModel("en"), context, analytics),
            nullptr);
  auto german = NVOTranslateModelLoader::translateModelLoaderForTranslateModel(
      NVOTranslateRemoteModel("de"), context, analytics);
  ASSERT_NE(german, nullptr);
  EXPECT_EQ(german, NVOTranslateModelLoader::translateModelLoaderForTranslateModel(
                        *NVOTranslateRemoteModel::translateRemoteModelWithLanguage("de"), context,
                        analytics));
  EXPECT_NE(german, NVOTranslateModelLoader::translateModelLoaderForTranslateModel(
                        NVOTranslateRemoteModel("de"), std::make_shared<NVOContext>("other"),
                        analytics));
  EXPECT_EQ(german->modelDictionaryURL(), root + "/de_en_names/dict.de_en_25");
  EXPECT_EQ(german->downloader()->remoteModel()->name(), "translate:de_en:_zip");
  EXPECT_EQ(german->modelInfoRetriever()->translateModelName(), "de_en");
  NVOTranslateModelLoader::clearTranslateModelLoaderInstances();
  EXPECT_NE(german, NVOTranslateModelLoader::translateModelLoaderForTranslateModel(
                        NVOTranslateRemoteModel("de"), context, analytics));
  // Cleared again so the loader cached just above does not outlive this test in the process-wide
  // cache.
  NVOTranslateModelLoader::clearTranslateModelLoaderInstances();
}

// A download failure's analytics status, by the error the downloader reports.
TEST(ModelLoaderStatusTest, DownloadErrorStatuses) {
  // httpCode is what the event must carry as the response code (nullopt when the error holds
  // none), and status is the analytics status expected for that error.
  struct Case {
    NVOErrorPtr error;
    std::optional<int32_t> httpCode;
    int32_t status;
  };
  // Wraps an HTTP status code in the error's user info. Per the table, 404 is reported as status
  // 404, while 999 is reported as status 8 but still records 999 as the response code.
  auto http = [](int64_t code) {
    return std::make_shared<NVOError>(NVODownloadErrorDomain, NVODownloadErrorCodeHttpStatus, "x",
                                      NVOErrorUserInfo{{NVOErrorUserInfoKeyHttpStatusCode, code}});
  };
  auto error = [](const char* domain, int code) {
    return std::make_shared<NVOError>(domain, code, "x");
  };
  // Non-HTTP errors map by domain and code as listed. An unknown domain falls to 15, and so do
  // unlisted codes such as download code 3 and general code 5.
  const std::vector<Case> cases = {
      {http(404), 404, 404},
      {http(999), 999, 8},
      {error(NVOErrorDomain, 8), std::nullopt, 11},
      {error(NVOErrorDomain, 1), std::nullopt, 499},
      {error(NVOErrorDomain, 5), std::nullopt, 15},
      {error(NVODownloadErrorDomain, 0), std::nullopt, 20},
      {error(NVODownloadErrorDomain, 3), std::nullopt, 15},
      {error("SomeOtherDomain", 0), std::nullopt, 15},
  };
  // One context serves every case, but each case builds its own KitEnvironment. The assertion of
  // exactly one analytics record per case relies on that fresh environment.
  auto context = testing_util::KitEnvironment::UniqueContext();
  for (const Case& c : cases) {
    testing_util::KitEnvironment env;
    auto loader = NVOTranslateModelLoader::initWithTranslateModel(NVOTranslateRemoteModel("de"),
                                                                  context, Analytics(context));
    NVOErrorPtr reported;
    // Calls the downloader delegate directly with no path, no model info and the case's error, so
    // no real transfer happens. The completion must receive that same error object back.
    loader->modelDownloader(*loader->downloader(), std::nullopt, nullptr, c.error,
                            [&](NVOErrorPtr e) { reported = e; });
    EXPECT_EQ(reported, c.error);
    const auto records = env.analytics(context->name());
    ASSERT_EQ(records.size(), 1u) << c.error->description();
    EXPECT_EQ(records[0].eventName, 175);
    const auto& event = *records[0].event.onDeviceTranslationLogEvent();
    EXPECT_EQ(event.status(), c.status) << c.error->description();
    EXPECT_EQ(event.downloadHTTPResponseCode(), c.httpCode) << c.error->description();
    EXPECT_TRUE(env.HasLog(22000));
  }
  // Failed downloads may have raised the shared backoff, so it is reset and later tests in the
  // process start from zero delay.
  NVOTranslateModelLoader::exponentialBackoff().reset();
}

// Loads against the scripted server, with a fresh context, profile and model zip per test.
class ModelLoaderTest : public ::testing::Test {
 public:
  // When there is no HTTP client the test is skipped and env_ stays null, which is how TearDown
  // knows there is nothing to undo. The edge and origin endpoints both point at this fixture's
  // server, and the default zip is a valid model.
  void SetUp() override {
    if (!NVOHttpClientAvailable()) GTEST_SKIP() << "no HTTP client in this build";
    env_ = std::make_unique<testing_util::KitEnvironment>();
    NVOTranslateModelInfoRetriever::setDownloadEndpoints(server_.Url("/edge"),
                                                         server_.Url("/origin"));
    NVOTranslateModelLoader::exponentialBackoff().reset();
    // A nonzero base makes increases visible while keeping retries immediate.
    NVOTranslateModelLoader::exponentialBackoff().setBaseDelay(absl::Nanoseconds(1));
    context_ = testing_util::KitEnvironment::UniqueContext();
    model_dir_ = NVOTranslateModelLoader::modelDirectoryURLForLanguage("de", *context_);
    SetModelZip({{"dict.de_en_25/", ""}, {"dict.de_en_25/model.bin", "new model"}});
  }

  // Waits for the loader queue first, so no queued install runs while the process-wide factory,
  // cache, endpoints and backoff are reset. The backoff goes back to a 2-second base. Looping
  // tests call this directly followed by SetUp.
  void TearDown() override {
    if (env_ == nullptr) return;
    NVOTranslateModelLoader::modelLoaderDispatchQueue()->waitUntilAllOperationsAreFinished();
    NVOTranslateModelLoader::setDownloaderFactory(nullptr);
    NVOTranslateModelLoader::clearTranslateModelLoaderInstances();
    NVOTranslateModelInfoRetriever::setDownloadEndpoints("", "");
    NVOTranslateModelLoader::exponentialBackoff().reset();
    NVOTranslateModelLoader::exponentialBackoff().setBaseDelay(absl::Seconds(2));
    env_.reset();
  }

  // Serves a zip of `entries` at the edge address with a profile that names its checksum.
  void SetModelZip(const std::vector<ZipEntry>& entries) {
    // The zip is built on disk, read into memory, then deleted. This keeps the temporary directory
    // empty for tests that assert it is empty, and the profile gets the in-memory bytes' hash and
    // size.
    const std::string path = env_->temporaryDirectory() + "/fixture.zip";
    podvault_testing::WriteZipOrDie(path, entries);
    zip_ = ReadFile(path);
    NVOFileManager::removeItemIfExistsAtURL(path, nullptr);
    SetProfile(Sha256Hex(zip_), zip_.size());
    server_.SetRoute(kEdgePath, {200, zip_});
  }

  // SetProfile("ab…", 1234) writes {"PKG_HIGH": {"de_en": {"RV": 7, "HASH": "ab…", "SZ": 1234}}}.
  // The revision 7 matches the r7 segment of kEdgePath and kOriginPath.
  void SetProfile(const std::string& hash, size_t size) {
    env_->WriteResource(
        "profiles_r29", "json",
        absl::StrCat(R"({"PKG_HIGH": {"de_en": {"RV": 7, "HASH": ")", hash, R"(", "SZ": )", size,
                     "}}}"));
  }

  // Goes through the loader cache, so calls within one test return the same instance until
  // clearTranslateModelLoaderInstances runs.
  std::shared_ptr<NVOTranslateModelLoader> Loader() {
    return NVOTranslateModelLoader::translateModelLoaderForTranslateModel(
        NVOTranslateRemoteModel("de"), context_, Analytics(context_));
  }

  // Starts one load and waits for its notification; returns the notification's error.
  NVOErrorPtr Load(const std::shared_ptr<NVOTranslateModelLoader>& loader) {
    absl::Notification done;
    NVOErrorPtr error;
    // The observer is registered before the load starts, so an early completion cannot be missed.
    NVONotificationToken token = NVONotificationCenter::defaultCenter().addObserverForName(
        NVOTranslateModelLoadingDidCompleteNotification, loader.get(),
        [&](const NVONotification& notification) {
          // Every notification is counted, not just the first, so tests can check that a load
          // posts exactly one.
          ++notifications_;
          auto it = notification.userInfo.find(NVOTranslateModelLoaderUserInfoErrorKey);
          if (it != notification.userInfo.end()) error = std::any_cast<NVOErrorPtr>(it->second);
          // The guard keeps Notify to a single call if more notifications arrive;
          // absl::Notification allows only one.
          if (!done.HasBeenNotified()) done.Notify();
        });
    loader->loadWithConditions(NVOModelDownloadConditions());
    done.WaitForNotification();
    // A completion may be posted before the loader's queued work ends. Waiting here makes the file
    // and checksum state final before the caller asserts on it.
    NVOTranslateModelLoader::modelLoaderDispatchQueue()->waitUntilAllOperationsAreFinished();
    return error;
  }

  // Puts a previous model in place without a saved checksum, so a load downloads over it.
  void PlacePreviousModel() {
    // Leaves old.bin as the only file of the dictionary, so a replaced model shows up as old.bin
    // gone or kept.
    testing_util::KitEnvironment::WriteFile(model_dir_ + "/dict.de_en_25/old.bin", "old model");
  }

  // What a failed load must leave: the previous model, no checksum, no zip, no unpack directory.
  void ExpectNothingInstalled(const std::shared_ptr<NVOTranslateModelLoader>& loader,
                              const std::string& what) {
    EXPECT_EQ(ReadFile(model_dir_ + "/dict.de_en_25/old.bin"), "old model") << what;
    EXPECT_EQ(Names(model_dir_ + "/dict.de_en_25"), std::vector<std::string>{"old.bin"}) << what;
    EXPECT_EQ(loader->downloader()->downloadedModelHash(), "") << what;
    // Downloaded zips end in ".download" and are looked for in the temporary directory. "evil" is
    // the target of the escaping zip entries in BadDownloadsLeaveThePreviousModel.
    for (const std::string& name : Names(env_->temporaryDirectory())) {
      EXPECT_FALSE(absl::EndsWith(name, ".download")) << what << ": zip left: " << name;
      EXPECT_FALSE(absl::StartsWith(name, "de_en_" + context_->name()))
          << what << ": unpack directory left: " << name;
      EXPECT_NE(name, "evil") << what << ": written outside the unpack directory";
    }
    // Hidden unpack directories live under the translate root. A root holding only the model
    // directory means none was left behind and no aside copy remains.
    EXPECT_EQ(Names(NVOTranslateModelLoader::translateRootDirectoryURL()),
              std::vector<std::string>{"de_en_" + context_->name()})
        << what;
  }

  // The edge address is tried first. When it fails the origin address is tried too, which is why a
  // 404 load costs two requests in LoadsRequestedDuringALoadJoinIt.
  static constexpr char kEdgePath[] = "/edge/edgedl/translate/offline/v5/high/r7/de_en.zip";
  static constexpr char kOriginPath[] = "/origin/translate/offline/v5/high/r7/de_en.zip";

  testing_util::HttpTestServer server_;
  std::unique_ptr<testing_util::KitEnvironment> env_;
  std::shared_ptr<NVOContext> context_;
  std::string model_dir_;
  std::string zip_;
  // Atomic because the observer in Load may run on another thread than the test body.
  std::atomic<int> notifications_{0};
};

TEST_F(ModelLoaderTest, GoodDownloadIsUnpackedMovedInAndItsChecksumSaved) {
  // Raising the backoff before a good load shows that a success resets it to zero.
  NVOTranslateModelLoader::exponentialBackoff().increase();
  auto loader = Loader();
  NVOErrorPtr error = Load(loader);
  ASSERT_EQ(error, nullptr) << error->description();
  EXPECT_EQ(ReadFile(NVOTranslateModelLoader::translateRootDirectoryURL() + "/de_en_" +
                     context_->name() + "/dict.de_en_25/model.bin"),
            "new model");
  EXPECT_TRUE(loader->isModelDownloaded());
  EXPECT_TRUE(NVOTranslateModelLoader::isLanguageModelAvailableForLanguage("de", *context_));
  EXPECT_EQ(loader->downloader()->downloadedModelHash(), Sha256Hex(zip_));
  EXPECT_EQ(env_->statuses(context_->name()), std::vector<int32_t>{0});
  EXPECT_EQ(NVOTranslateModelLoader::exponentialBackoff().currentDelay(), absl::ZeroDuration());
  EXPECT_TRUE(env_->HasLog(22003));
  EXPECT_EQ(Names(env_->temporaryDirectory()), std::vector<std::string>{}) << "zip or unpack left";
  const auto requests = server_.requests();
  // Exactly one request, to the edge path, shows that a good edge response is never followed by an
  // origin request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, kEdgePath);
  EXPECT_EQ(requests[0].headers.at("user-agent"), "TRANSLATE_OPM5_TEST_1");
  EXPECT_EQ(notifications_, 1);
}

// The first load downloads and saves the hash. After the cache is cleared, the new loader reads
// the profile, finds the saved hash equal to its HASH and completes without a request.
// notifications_ counts both loads.
TEST_F(ModelLoaderTest, CurrentModelCompletesWithoutARequest) {
  auto loader = Loader();
  ASSERT_EQ(Load(loader), nullptr);
  NVOTranslateModelLoader::clearTranslateModelLoaderInstances();
  auto fresh = Loader();  // reads the profile again
  ASSERT_NE(fresh, loader);
  EXPECT_EQ(Load(fresh), nullptr);
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(notifications_, 2);
}

// The saved hash "0ld" plus a model on disk makes isModelDownloaded true. The profile names
// another hash, so the load still downloads, and old.bin must be gone afterwards.
TEST_F(ModelLoaderTest, ModelWithAnotherChecksumIsReplaced) {
  MainQueueThread main_queue;
  auto loader = Loader();
  PlacePreviousModel();
  loader->saveModelInfo(std::make_shared<NVORemoteModelInfo>("m", "u", "0ld"));
  ASSERT_TRUE(loader->isModelDownloaded());
  NVOErrorPtr error = Load(loader);
  ASSERT_EQ(error, nullptr) << error->description();
  EXPECT_EQ(Names(model_dir_ + "/dict.de_en_25"), std::vector<std::string>{"model.bin"});
  EXPECT_EQ(loader->downloader()->downloadedModelHash(), Sha256Hex(zip_));
  EXPECT_EQ(server_.requests().size(), 1u);
}

// A model directory with no saved hash is still downloaded over. The root check shows that the
// copy moved aside during the install was removed.
TEST_F(ModelLoaderTest, NewModelReplacesAPreviousOneWithoutChecksum) {
  auto loader = Loader();
  PlacePreviousModel();
  ASSERT_EQ(Load(loader), nullptr);
  EXPECT_EQ(Names(model_dir_ + "/dict.de_en_25"), std::vector<std::string>{"model.bin"});
  EXPECT_EQ(Names(NVOTranslateModelLoader::translateRootDirectoryURL()),
            std::vector<std::string>{"de_en_" + context_->name()})
      << "the replaced model must be gone";
}

TEST_F(ModelLoaderTest, SavedChecksumThatCannotBeRemovedIsAnError) {
  auto defaults = std::make_unique<VPUUserDefaults>(env_->temporaryDirectory() + "/d.json");
  // The factory captures defaults by reference, so it must not be used after this test body ends.
  // TearDown clears it.
  NVOTranslateModelLoader::setDownloaderFactory(
      [&](auto model, auto context, auto retriever) {
        return StuckHashDownloader::Make(model, context, retriever, defaults.get());
      });
  auto loader = Loader();
  // A saved hash with no model on disk must be forgotten before downloading. StuckHashDownloader
  // cannot forget it, so the load fails before any request.
  loader->saveModelInfo(std::make_shared<NVORemoteModelInfo>("m", "u", "0ld"));
  NVOErrorPtr error = Load(loader);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->domain(), NVOErrorDomain);
  EXPECT_EQ(error->code(), NVOErrorCodeUnknown);
  EXPECT_EQ(error->localizedDescription(), "Unable to download model due to stale user defaults.");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ModelLoaderTest, ChecksumWithoutModelIsForgottenAndTheModelDownloaded) {
  auto loader = Loader();
  // Same start as the previous test, but with a downloader that can forget the hash. The load
  // succeeds and the profile's hash replaces "0ld".
  loader->saveModelInfo(std::make_shared<NVORemoteModelInfo>("m", "u", "0ld"));
  ASSERT_FALSE(loader->isModelDownloaded());
  EXPECT_EQ(Load(loader), nullptr);
  EXPECT_EQ(loader->downloader()->downloadedModelHash(), Sha256Hex(zip_));
}

TEST_F(ModelLoaderTest, ProfileErrorEndsTheLoad) {
  // The profile has no de_en entry, so the load ends with an internal error before any request.
  env_->WriteResource("profiles_r29", "json", R"({"PKG_HIGH": {}})");
  NVOErrorPtr error = Load(Loader());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), NVOErrorCodeInternal);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ModelLoaderTest, BadDownloadsLeaveThePreviousModel) {
  // Expectations per case: statuses are the analytics statuses logged, log_code is a log entry
  // that must appear, and backoff_increased says whether the shared delay must end above zero.
  struct Case {
    const char* name;
    std::function<void(ModelLoaderTest&)> arrange;
    std::vector<int32_t> statuses;
    int log_code;
    bool backoff_increased;
  };
  // Transfer and checksum failures (404, 15, 20) raise the backoff. Rejected zip contents (18) do
  // not, whether an entry escapes the unpack directory or the dictionary directory is missing or
  // is a file.
  const std::vector<Case> cases = {
      {"server error",
       [](ModelLoaderTest& t) {
         t.server_.SetRoute(kEdgePath, {404, "gone"});
         t.server_.SetRoute(kOriginPath, {404, "gone"});
       },
       {404}, 22000, true},
      {"wrong checksum", [](ModelLoaderTest& t) { t.SetProfile(std::string(64, 'a'), t.zip_.size()); },
       {15}, 22000, true},
      {"truncated",
       [](ModelLoaderTest& t) {
         // The route carries half the zip's size. The case expects the transfer to end short of
         // the full body, giving status 20.
         testing_util::HttpTestServer::Route cut{200, t.zip_, static_cast<long>(t.zip_.size() / 2), false};
         t.server_.SetRoute(kEdgePath, cut);
         t.server_.SetRoute(kOriginPath, cut);
       },
       {20}, 22000, true},
      {"parent entry", [](ModelLoaderTest& t) {
         t.SetModelZip({{"dict.de_en_25/a.bin", "a"}, {"../evil", "x"}});
       }, {18}, 22001, false},
      {"absolute entry", [](ModelLoaderTest& t) {
         t.SetModelZip({{"dict.de_en_25/a.bin", "a"}, {"/tmp/evil", "x"}});
       }, {18}, 22001, false},
      {"no dictionary directory", [](ModelLoaderTest& t) {
         t.SetModelZip({{"dict.fr_en_25/a.bin", "a"}, {"model.bin", "x"}});
       }, {18}, 22001, false},
      {"dictionary name is a file", [](ModelLoaderTest& t) {
         t.SetModelZip({{"dict.de_en_25", "a"}});
       }, {18}, 22001, false},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh context, profile, routes and backoff, so the fixture is rebuilt.
    // notifications_ is not part of that rebuild and is zeroed by hand.
    TearDown();
    SetUp();
    notifications_ = 0;
    c.arrange(*this);
    auto loader = Loader();
    PlacePreviousModel();
    NVOErrorPtr error = Load(loader);
    ASSERT_NE(error, nullptr) << c.name;
    EXPECT_EQ(notifications_, 1) << c.name;
    EXPECT_EQ(env_->statuses(context_->name()), c.statuses) << c.name;
    EXPECT_TRUE(env_->HasLog(c.log_code)) << c.name;
    EXPECT_EQ(NVOTranslateModelLoader::exponentialBackoff().currentDelay() > absl::ZeroDuration(),
              c.backoff_increased)
        << c.name;
    ExpectNothingInstalled(loader, c.name);
  }
}

TEST_F(ModelLoaderTest, DownloadsWhoseMovesAreQueuedTogetherInstallTheirOwnFiles) {
  // Both zips below hold only model.bin, as "1" and "2", so the file left in place shows which
  // move ran last.
  auto loader = Loader();
  // Two downloads finish before the first one's move runs on the loader queue (a second load
  // started while the first was under way): each move must find its own unpacked tree.
  const std::string first = env_->temporaryDirectory() + "/first.download";
  const std::string second = env_->temporaryDirectory() + "/second.download";
  for (const auto& [path, model] : {std::pair{first, "1"}, std::pair{second, "2"}}) {
    podvault_testing::WriteZipOrDie(path,
                                    {{"dict.de_en_25/", ""}, {"dict.de_en_25/model.bin", model}});
  }
  // The saved hash comes from info and not from these zips, so it must equal the hash of the
  // fixture zip.
  auto info = std::make_shared<NVORemoteModelInfo>("m", "u", Sha256Hex(zip_));
  // Needs no lock: the queue runs moves one at a time, and the vector is read only after the queue
  // is idle.
  std::vector<std::string> outcomes;  // written on the loader queue, read after it is idle
  auto record = [&](NVOErrorPtr error) {
    outcomes.push_back(error == nullptr ? "ok" : error->description());
  };
  std::shared_ptr<NVOSerialQueue> queue = NVOTranslateModelLoader::modelLoaderDispatchQueue();
  // While the queue is suspended, both delegate calls enqueue their moves before either runs. A
  // shared unpack directory would let the first move take the second's tree and log 22002.
  queue->suspend();
  loader->modelDownloader(*loader->downloader(), first, info, nullptr, record);
  loader->modelDownloader(*loader->downloader(), second, info, nullptr, record);
  queue->resume();
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(outcomes, (std::vector<std::string>{"ok", "ok"}));
  EXPECT_FALSE(env_->HasLog(22002)) << "a move found no unpacked model";
  EXPECT_EQ(Names(model_dir_ + "/dict.de_en_25"), std::vector<std::string>{"model.bin"});
  EXPECT_EQ(ReadFile(model_dir_ + "/dict.de_en_25/model.bin"), "2") << "the later download wins";
  EXPECT_EQ(loader->downloader()->downloadedModelHash(), Sha256Hex(zip_));
  // Both .download files must be gone once the moves are done, showing that each move cleans up
  // its own zip.
  EXPECT_EQ(Names(env_->temporaryDirectory()), std::vector<std::string>{})
      << "zip or unpack directory left";
}

TEST_F(ModelLoaderTest, FailedMoveKeepsThePreviousModelAndSavesNoChecksum) {
  auto loader = Loader();
  PlacePreviousModel();
  // The unpacked tree cannot be renamed in when the unpack directory is taken away first: a move
  // of a missing directory fails after the previous model went aside, which must come back.
  NVOErrorPtr error;
  // Moving a source that does not exist must fail after the previous model was set aside, and the
  // aside copy must be put back in place.
  ASSERT_FALSE(loader->moveTranslateRemoteModelAtURL(env_->temporaryDirectory() + "/missing",
                                                     nullptr, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(env_->HasLog(22002));
  EXPECT_EQ(ReadFile(model_dir_ + "/dict.de_en_25/old.bin"), "old model");
  EXPECT_EQ(Names(NVOTranslateModelLoader::translateRootDirectoryURL()),
            std::vector<std::string>{"de_en_" + context_->name()});
}

TEST_F(ModelLoaderTest, MoveFailureIsStatus17) {
  auto loader = Loader();
  PlacePreviousModel();
  const std::string zip = env_->temporaryDirectory() + "/model.download";
  podvault_testing::WriteZipOrDie(zip, {{"dict.de_en_25/", ""}, {"dict.de_en_25/model.bin", "m"}});
  // A non-null sentinel, so a completion that never runs shows as this error instead of passing as
  // success.
  NVOErrorPtr outcome = std::make_shared<NVOError>("x", 0, "not called");
  std::shared_ptr<NVOSerialQueue> queue = NVOTranslateModelLoader::modelLoaderDispatchQueue();
  // The unpacked tree vanishes before its move runs.
  queue->suspend();
  loader->modelDownloader(*loader->downloader(), zip,
                          std::make_shared<NVORemoteModelInfo>("m", "u", Sha256Hex(zip_)), nullptr,
                          [&](NVOErrorPtr error) { outcome = error; });
  // modelDownloader has already unpacked into a hidden directory under the root before returning.
  // Deleting the dot-named entries while the queue is suspended removes that tree before its move
  // runs.
  for (const std::string& name : Names(NVOTranslateModelLoader::translateRootDirectoryURL())) {
    if (absl::StartsWith(name, ".")) {
      NVOFileManager::removeItemIfExistsAtURL(
          NVOTranslateModelLoader::translateRootDirectoryURL() + "/" + name, nullptr);
    }
  }
  queue->resume();
  queue->waitUntilAllOperationsAreFinished();
  ASSERT_NE(outcome, nullptr);
  EXPECT_EQ(outcome->domain(), NVOFileErrorDomain);
  // A vanished tree fails in the move step: status 17 with log 22002, as opposed to 18 and 22001
  // for unpack failures.
  EXPECT_EQ(env_->statuses(context_->name()), std::vector<int32_t>{17});
  EXPECT_TRUE(env_->HasLog(22002));
  ExpectNothingInstalled(loader, "vanished unpack");
}

// A write that fails in the middle of the unpack (the model file is larger than the process may
// write) ends the load before anything moved.
TEST_F(ModelLoaderTest, UnpackFailingHalfWayLeavesThePreviousModelAndNoUnpackDirectory) {
  // model.bin is 4 MiB against a 1 MiB write limit, so the unpack fails partway after a.bin was
  // written. The half-written unpack directory must then be removed.
  SetModelZip({{"dict.de_en_25/", ""},
               {"dict.de_en_25/a.bin", "first"},
               {"dict.de_en_25/model.bin", std::string(4 << 20, 'm')}});
  auto loader = Loader();
  PlacePreviousModel();
  NVOErrorPtr error;
  {
    // The limit covers only the load. The fixture's zip was written in SetModelZip before it took
    // effect.
    ScopedFileSizeLimit limit(1 << 20);
    error = Load(loader);
  }
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->domain(), NVOUnzipperErrorDomain);
  EXPECT_THAT(error->description(), ::testing::HasSubstr("model.bin"));
  EXPECT_EQ(env_->statuses(context_->name()), std::vector<int32_t>{18});
  EXPECT_TRUE(env_->HasLog(22001));
  ExpectNothingInstalled(loader, "write failure");
}

TEST_F(ModelLoaderTest, LeftoversOfAnInterruptedInstallAreRemovedByTheNextLoad) {
  const std::string root = NVOTranslateModelLoader::translateRootDirectoryURL();
  const std::string prefix = root + "/.de_en_" + context_->name() + ".unpacking.";
  // The directory ending Ab12Cd is a leftover that the next load must remove before it completes.
  // The one ending longer1 must survive.
  testing_util::KitEnvironment::WriteFile(prefix + "Ab12Cd/dict.de_en_25/model.bin", "half");
  // Not an unpack directory of this loader: stays.
  testing_util::KitEnvironment::WriteFile(prefix + "longer1/x", "x");
  ASSERT_EQ(Load(Loader()), nullptr);
  EXPECT_FALSE(NVOFileManager::isFileReachableAtURL(prefix + "Ab12Cd"));
  EXPECT_EQ(ReadFile(prefix + "longer1/x"), "x");
  EXPECT_EQ(ReadFile(model_dir_ + "/dict.de_en_25/model.bin"), "new model");
}

// Loads requested while one is under way join it: one download, and every load hears its outcome.
TEST_F(ModelLoaderTest, LoadsRequestedDuringALoadJoinIt) {
  struct Case {
    const char* what;
    int status;
    // requests is the count expected per case: 1 for a good edge download, 2 when the edge fails
    // and the origin is tried as well.
    size_t requests;  // a failed download tries the fallback address too
  };
  for (const Case& c : {Case{"good download", 200, 1}, Case{"server error", 404, 2}}) {
    TearDown();
    SetUp();
    if (c.status != 200) {
      server_.SetRoute(kEdgePath, {c.status, "gone"});
      server_.SetRoute(kOriginPath, {c.status, "gone"});
    }
    auto loader = Loader();
    Completions completions(loader);
    // The server outlives TearDown and SetUp, so requests are counted as a difference from this
    // point.
    const size_t requests_before = server_.requests().size();
    std::shared_ptr<NVOSerialQueue> queue = NVOTranslateModelLoader::modelLoaderDispatchQueue();
    // With the queue suspended, all three loads are requested before any work runs, so the second
    // and third find the first under way.
    queue->suspend();
    for (int i = 0; i < 3; ++i) loader->loadWithConditions(NVOModelDownloadConditions());
    queue->resume();
    const std::vector<NVOErrorPtr> errors = completions.Take(3);
    queue->waitUntilAllOperationsAreFinished();
    ASSERT_EQ(errors.size(), 3u) << c.what;
    for (const NVOErrorPtr& error : errors) {
      EXPECT_EQ(error == nullptr, c.status == 200) << c.what;
      EXPECT_EQ(error, errors[0]) << c.what << ": every load gets the one outcome";
    }
    EXPECT_EQ(server_.requests().size() - requests_before, c.requests) << c.what;
    // Take(0) right after the queue is idle shows that three loads produced exactly three
    // notifications.
    EXPECT_EQ(completions.Take(0).size(), 0u) << c.what << ": no further notification";
  }
}

// Overlapping loads of one package from several threads, round after round. Each round forgets the
// saved checksum, so the package is downloaded again and installed over the model in place.
TEST_F(ModelLoaderTest, OverlappingLoadsOfOnePackageAllSucceed) {
  // About 3000 vocabulary lines and a 70000-byte model give the unpack several files of real size
  // to write while other loads overlap.
  std::string vocabulary;
  for (int i = 0; i < 3000; ++i) absl::StrAppend(&vocabulary, "word", i, "\n");
  const std::vector<ZipEntry> files = {{"dict.de_en_25/model.bin", std::string(70000, 'w')},
                                       {"dict.de_en_25/vocab.txt", vocabulary}};
  std::vector<ZipEntry> entries = {{"dict.de_en_25/", ""}};
  entries.insert(entries.end(), files.begin(), files.end());
  SetModelZip(entries);
  auto loader = Loader();
  Completions completions(loader);
  const std::string root = NVOTranslateModelLoader::translateRootDirectoryURL();
  // Rounds of 2 and of 8 concurrent loads, 200 each, make 400 rounds. The final count of 400
  // requests means each round's loads shared one download.
  for (const int loads : {2, 8}) {
    for (int round = 0; round < 200; ++round) {
      const std::string what = absl::StrCat(loads, " loads, round ", round);
      // Forgetting the hash each round makes the loader treat the installed model as stale, so
      // every round downloads and installs over it.
      loader->removeDownloadedModelHash();
      std::vector<std::thread> threads;
      for (int i = 0; i < loads; ++i) {
        // Threads capture loader by reference and are all joined before Take. Take(loads) then
        // waits until each load's notification has arrived.
        threads.emplace_back([&] { loader->loadWithConditions(NVOModelDownloadConditions()); });
      }
      for (std::thread& thread : threads) thread.join();
      const std::vector<NVOErrorPtr> errors = completions.Take(loads);
      NVOTranslateModelLoader::modelLoaderDispatchQueue()->waitUntilAllOperationsAreFinished();
      ASSERT_EQ(errors.size(), static_cast<size_t>(loads)) << what;
      for (const NVOErrorPtr& error : errors) {
        ASSERT_EQ(error, nullptr) << what << ": " << error->description();
      }
      for (const ZipEntry& file : files) {
        ASSERT_EQ(Sha256Hex(ReadFile(model_dir_ + "/" + file.name)), Sha256Hex(file.contents))
            << what << ": " << file.name;
      }
      ASSERT_EQ(loader->downloader()->downloadedModelHash(), Sha256Hex(zip_)) << what;
      // After every round the root must hold only the model directory. A hidden unpack or aside
      // directory left by an overlapping load would fail here.
      ASSERT_EQ(Names(root), std::vector<std::string>{"de_en_" + context_->name()})
          << what << ": an unpack directory was left";
    }
  }
  EXPECT_EQ(server_.requests().size(), 400u) << "one download per round";
  EXPECT_EQ(Names(env_->temporaryDirectory()), std::vector<std::string>{});
}

TEST_F(ModelLoaderTest, DeleteRemovesModelAndChecksumOnTheMainThread) {
  // The delete completion is delivered on the main queue, so without this thread done would never
  // be notified.
  MainQueueThread main_queue;
  auto loader = Loader();
  ASSERT_EQ(Load(loader), nullptr);
  absl::Notification done;
  // A sentinel that a completion which never runs would leave non-null.
  NVOErrorPtr error = std::make_shared<NVOError>("x", 0, "not called");
  bool on_main = false;
  loader->deleteDownloadedModelWithCompletion([&](NVOErrorPtr e) {
    error = e;
    on_main = NVOMainQueue::get().isMainThread();
    done.Notify();
  });
  done.WaitForNotification();
  EXPECT_EQ(error, nullptr);
  EXPECT_TRUE(on_main);
  EXPECT_FALSE(NVOFileManager::isFileReachableAtURL(model_dir_));
  EXPECT_EQ(loader->downloader()->downloadedModelHash(), "");
  EXPECT_FALSE(NVOTranslateModelLoader::isLanguageModelAvailableForLanguage("de", *context_));
}

// env_ is declared before legacy_, so the legacy path is computed under this test's environment.
// TearDown deletes the legacy root, which migrations may leave behind.
class ModelLoaderMigrationTest : public ::testing::Test {
 protected:
  void TearDown() override {
    NVOFileManager::removeItemIfExistsAtURL(
        NVOTranslateModelLoader::translateLegacyRootDirectoryURL(), nullptr);
  }

  void Migrate(const std::shared_ptr<NVOContext>& context) {
    // Starting the container sets off the migration as work on the loader queue. Waiting for that
    // queue makes the moved files visible to the assertions.
    VPUCCComponentContainer container(context);
    container.start();
    NVOTranslateModelLoader::modelLoaderDispatchQueue()->waitUntilAllOperationsAreFinished();
  }

  testing_util::KitEnvironment env_;
  const std::string legacy_ = NVOTranslateModelLoader::translateLegacyRootDirectoryURL();
};

TEST_F(ModelLoaderMigrationTest, LegacyFilesMoveIntoTheContextsModel) {
  auto context = testing_util::KitEnvironment::UniqueContext();
  // de_en_old has a dict.de_en_25 directory, so its files go into the context's de dictionary and
  // the entry is then removed.
  testing_util::KitEnvironment::WriteFile(legacy_ + "/de_en_old/dict.de_en_25/a.bin", "legacy a");
  testing_util::KitEnvironment::WriteFile(legacy_ + "/de_en_old/dict.de_en_25/b.bin", "legacy b");
  testing_util::KitEnvironment::WriteFile(legacy_ + "/de_en/dict.de_en_25/c.bin", "two parts");
  const std::string dictionary =
      NVOTranslateModelLoader::modelDictionaryURLForLanguage("de", *context);
  // A file already at the destination is not overwritten: b.bin keeps "current b" even though the
  // legacy tree also has a b.bin.
  testing_util::KitEnvironment::WriteFile(dictionary + "/b.bin", "current b");
  Migrate(context);
  EXPECT_EQ(ReadFile(dictionary + "/a.bin"), "legacy a");
  EXPECT_EQ(ReadFile(dictionary + "/b.bin"), "current b");
  EXPECT_FALSE(NVOFileManager::isFileReachableAtURL(legacy_ + "/de_en_old"));
  // The de_en entry is not migrated: its c.bin stays in the legacy root after the migration.
  EXPECT_EQ(ReadFile(legacy_ + "/de_en/dict.de_en_25/c.bin"), "two parts");
  EXPECT_TRUE(env_.HasLog(22010));
}

TEST_F(ModelLoaderMigrationTest, EntryWithoutDictionaryEndsTheMigration) {
  auto context = testing_util::KitEnvironment::UniqueContext();
  // de_en_old has no dict directory. The test expects fr_en_old to stay untouched and no 22010 log
  // afterwards.
  testing_util::KitEnvironment::WriteFile(legacy_ + "/de_en_old/other/a.bin", "a");
  testing_util::KitEnvironment::WriteFile(legacy_ + "/fr_en_old/dict.fr_en_25/f.bin", "f");
  Migrate(context);
  EXPECT_EQ(ReadFile(legacy_ + "/fr_en_old/dict.fr_en_25/f.bin"), "f");
  EXPECT_FALSE(NVOFileManager::isFileReachableAtURL(
      NVOTranslateModelLoader::modelDictionaryURLForLanguage("fr", *context)));
  EXPECT_FALSE(env_.HasLog(22010));
}

TEST_F(ModelLoaderMigrationTest, EmptyLegacyRootIsRemoved) {
  auto context = testing_util::KitEnvironment::UniqueContext();
  testing_util::KitEnvironment::WriteFile(legacy_ + "/es_en_v1/dict.en_es_25/x.bin", "x");
  // "es_en" names no dictionary of its own ("en_es" is the pair): the migration stops there.
  Migrate(context);
  // The first migration stops at es_en_v1 and leaves the legacy root in place.
  EXPECT_TRUE(NVOFileManager::isFileReachableAtURL(legacy_));
  testing_util::KitEnvironment::WriteFile(legacy_ + "/en_es_v1/dict.en_es_25/y.bin", "y");
  // With en_es_v1 as the only entry, the second migration moves y.bin into the es dictionary and
  // deletes the now empty legacy root.
  NVOFileManager::removeItemIfExistsAtURL(legacy_ + "/es_en_v1", nullptr);
  Migrate(context);
  EXPECT_EQ(ReadFile(NVOTranslateModelLoader::modelDictionaryURLForLanguage("es", *context) +
                     "/y.bin"),
            "y");
  EXPECT_FALSE(NVOFileManager::isFileReachableAtURL(legacy_));
}

}  // namespace

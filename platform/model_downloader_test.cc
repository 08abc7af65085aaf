/*
 * Tests the model downloader end to end against a local HTTP test server, plus one remote-config
 * test that shares the same fixture. Each test gets a fresh directory under /tmp, which holds the
 * user-defaults file and serves as the temporary directory the downloader writes into. A fixed
 * retriever hands out the model info, and a recording delegate captures the path, error and file
 * contents, then signals a notification the test waits on. The cases cover request headers,
 * checksum and HTTP errors, resuming and restarting cut transfers, the fallback address, non-HTTP
 * addresses and the saved checksum.
 */
#include "platform/model_downloader.h"

#include <string>
#include <vector>

#include "absl/strings/escaping.h"
#include "absl/strings/str_cat.h"
#include "absl/synchronization/notification.h"
#include "gtest/gtest.h"
#include "platform/file_manager.h"
#include "platform/http_client.h"
#include "platform/remote_config.h"
#include "platform/settings.h"
#include "security/util/sha.h"
#include "testing/http_test_server.h"

namespace {

std::string Sha256Hex(absl::string_view data) {
  security::SHA256 sha;
  sha.Update(data);
  return absl::BytesToHexString(sha.Digest());
}

// Hands out a fixed model info on the queue it is given.
class FixedRetriever : public NVOModelInfoRetrieverInterop {
 public:
  explicit FixedRetriever(std::shared_ptr<NVORemoteModelInfo> info) : info_(std::move(info)) {}
  void retrieveModelInfoForRemoteModel(
      std::shared_ptr<NVORemoteModel>, std::shared_ptr<NVODispatchQueue> queue,
      std::function<void(std::shared_ptr<NVORemoteModelInfo>, NVOErrorPtr)> completion) override {
    // The completion is called on the given queue, as the interface requires, so the download then
    // runs on the downloader's transfer queue.
    queue->async([info = info_, completion = std::move(completion)] { completion(info, nullptr); });
  }

 private:
  std::shared_ptr<NVORemoteModelInfo> info_;
};

// Records the outcome of one download and keeps the file's contents.
class RecordingDelegate : public NVOModelDownloading {
 public:
  void modelDownloader(NVOModelDownloader&, const std::optional<std::string>& modelPath,
                       std::shared_ptr<NVORemoteModelInfo>, NVOErrorPtr error,
                       std::function<void(NVOErrorPtr)> completion) override {
    path = modelPath;
    this->error = error;
    // The contents are read before done is notified, so the waiting test sees them.
    if (modelPath) contents = NVOFileManager::contentsAtPath(*modelPath, nullptr);
    // The completion is still called, and passing the error through lets the downloader log it.
    completion(error);
    done.Notify();
  }

  std::optional<std::string> path;
  std::optional<std::string> contents;
  NVOErrorPtr error;
  absl::Notification done;
};

class ModelDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // When the test is skipped, root_ stays empty, which is why TearDown returns early.
    if (!NVOHttpClientAvailable()) GTEST_SKIP() << "no HTTP client in this build";
    char pattern[] = "/tmp/nvo_downloader_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    saved_settings_ = NVOGetPlatformSettings();
    // root_ goes into the settings' temporary-directory slot, so partial and finished files land
    // there, which LeftoverFiles relies on.
    NVOSetPlatformSettings({root_ + "/support", "", root_, ""});
    defaults_ = std::make_unique<VPUUserDefaults>(root_ + "/defaults.json");
  }
  void TearDown() override {
    if (root_.empty()) return;
    NVOSetPlatformSettings(saved_settings_);
    NVOFileManager::removeItemIfExistsAtURL(root_, nullptr);
  }

  std::shared_ptr<NVORemoteModelInfo> Info(const std::string& path, const std::string& body) {
    auto info = std::make_shared<NVORemoteModelInfo>("translate:de_en:_zip", server_.Url(path),
                                                     Sha256Hex(body));
    info->setSize(static_cast<int64_t>(body.size()));
    // A custom header lets the tests check that the info's headers reach both the primary and the
    // fallback address.
    info->setRequestHeaders({{"User-Agent", "TRANSLATE_OPM5_TEST_1"}});
    return info;
  }

  // Runs one download of `info` and waits for the delegate.
  std::shared_ptr<RecordingDelegate> Download(std::shared_ptr<NVORemoteModelInfo> info) {
    auto model = std::make_shared<NVORemoteModel>("translate:de_en:_zip", "zip");
    auto downloader = NVOModelDownloader::downloaderForRemoteModel(
        model, std::make_shared<NVOContext>("ctx"), std::make_shared<FixedRetriever>(info),
        defaults_.get());
    auto delegate = std::make_shared<RecordingDelegate>();
    downloader->setDelegate(delegate);
    downloader->downloadRemoteModelWithConditions(NVOModelDownloadConditions());
    // Blocks until Report calls the delegate, which it does for both success and failure.
    delegate->done.WaitForNotification();
    return delegate;
  }

  // Files left in the temporary directory other than the defaults.
  std::vector<std::string> LeftoverFiles() {
    std::vector<std::string> names;
    const auto entries = NVOFileManager::contentsOfDirectoryAtURL(root_, nullptr);
    for (const auto& entry : entries.value()) {
      if (entry.name != "defaults.json") names.push_back(entry.name);
    }
    return names;
  }

  testing_util::HttpTestServer server_;
  std::string root_;
  NVOPlatformSettings saved_settings_;
  std::unique_ptr<VPUUserDefaults> defaults_;
};

TEST_F(ModelDownloaderTest, GoodFileArrivesCheckedWithTheInfosHeaders) {
  const std::string body(100000, 'z');
  server_.SetRoute("/m.zip", {200, body});
  auto result = Download(Info("/m.zip", body));
  ASSERT_EQ(result->error, nullptr) << result->error->description();
  ASSERT_TRUE(result->path.has_value());
  EXPECT_EQ(result->contents, body);
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].headers["user-agent"], "TRANSLATE_OPM5_TEST_1");
  // With no partial file the range start is 0, and no Range header is sent.
  EXPECT_EQ(server_.requests()[0].headers.count("range"), 0u);
}

TEST_F(ModelDownloaderTest, WrongChecksumIsAnErrorAndLeavesNoFile) {
  server_.SetRoute("/m.zip", {200, "tampered"});
  auto info = Info("/m.zip", "original");
  // With no size, the size check is skipped and only the SHA-256 comparison fails, which deletes
  // the file.
  info->setSize(std::nullopt);
  auto result = Download(info);
  ASSERT_NE(result->error, nullptr);
  EXPECT_EQ(result->error->domain(), NVODownloadErrorDomain);
  EXPECT_EQ(result->error->code(), NVODownloadErrorCodeChecksumMismatch);
  EXPECT_FALSE(result->path.has_value());
  EXPECT_TRUE(LeftoverFiles().empty());
}

TEST_F(ModelDownloaderTest, HttpErrorCarriesItsStatus) {
  server_.SetRoute("/m.zip", {500, "server error"});
  auto result = Download(Info("/m.zip", "body"));
  ASSERT_NE(result->error, nullptr);
  // The status reaches the error through the NVOErrorUserInfoKeyHttpStatusCode entry that
  // FetchInto adds.
  EXPECT_EQ(result->error->httpStatusCode(), 500);
  EXPECT_FALSE(result->path.has_value());
  EXPECT_TRUE(LeftoverFiles().empty());
}

TEST_F(ModelDownloaderTest, CutTransferResumesWithRange) {
  const std::string body = std::string(5000, 'a') + std::string(5000, 'b');
  // The server stops after 4000 of the 10000 bytes, which leaves a 4000-byte partial file named by
  // the checksum.
  server_.SetRoute("/m.zip", {200, body, /*cutAfter=*/4000});
  auto info = Info("/m.zip", body);
  auto cut = Download(info);
  ASSERT_NE(cut->error, nullptr) << "a cut transfer must not succeed";
  EXPECT_EQ(cut->error->code(), NVODownloadErrorCodeFailed);
  EXPECT_EQ(LeftoverFiles().size(), 1u) << "the partial file stays";

  server_.SetRoute("/m.zip", {200, body});
  // 4000 does not equal the expected 10000, so the fetch runs again, with a range start of 4000,
  // and appends to the partial file.
  auto resumed = Download(info);
  ASSERT_EQ(resumed->error, nullptr) << resumed->error->description();
  EXPECT_EQ(resumed->contents, body);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].headers.at("range"), "bytes=4000-");
}

TEST_F(ModelDownloaderTest, ServerIgnoringRangeStartsOver) {
  const std::string body(3000, 'q');
  server_.SetRoute("/m.zip", {200, body, /*cutAfter=*/1000});
  auto info = Info("/m.zip", body);
  ASSERT_NE(Download(info)->error, nullptr);
  // The server answers 200 with the whole body despite the range, so the sink truncates the file
  // and the 1000 stale bytes are replaced by all 3000.
  server_.SetRoute("/m.zip", {200, body, -1, /*honourRange=*/false});
  auto result = Download(info);
  ASSERT_EQ(result->error, nullptr) << result->error->description();
  EXPECT_EQ(result->contents, body);
}

TEST_F(ModelDownloaderTest, FailingPrimaryFallsBack) {
  const std::string body = "model bytes";
  server_.SetRoute("/primary.zip", {404, "missing"});
  server_.SetRoute("/fallback.zip", {200, body});
  auto info = Info("/primary.zip", body);
  // The 404 from the primary makes FetchInto return an HTTP-status error, which triggers the
  // fallback.
  info->setFallbackDownloadURL(server_.Url("/fallback.zip"));
  auto result = Download(info);
  ASSERT_EQ(result->error, nullptr) << result->error->description();
  EXPECT_EQ(result->contents, body);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/primary.zip");
  EXPECT_EQ(requests[1].path, "/fallback.zip");
  EXPECT_EQ(requests[1].headers.at("user-agent"), "TRANSLATE_OPM5_TEST_1");
}

TEST_F(ModelDownloaderTest, OnlyHttpAddresses) {
  // No size is set, so a fetch is attempted; the client's invalid-argument status maps to
  // UnsupportedURL.
  auto info = std::make_shared<NVORemoteModelInfo>("m", "file:///etc/passwd", Sha256Hex(""));
  auto result = Download(info);
  ASSERT_NE(result->error, nullptr);
  EXPECT_EQ(result->error->code(), NVODownloadErrorCodeUnsupportedURL);
}

TEST_F(ModelDownloaderTest, SavedHashLivesInUserDefaults) {
  auto model = std::make_shared<NVORemoteModel>("translate:de_en:_zip", "zip");
  auto downloader = NVOModelDownloader::downloaderForRemoteModel(
      model, std::make_shared<NVOContext>("ctx"), nullptr, defaults_.get());
  EXPECT_FALSE(downloader->isRemoteModelDownloaded());
  downloader->saveRemoteModelInfo(std::make_shared<NVORemoteModelInfo>("m", "u", "abc"));
  // saveRemoteModelInfo only queues the write, so the test waits before reading.
  downloader->downloaderSerialOperationQueue().waitUntilAllOperationsAreFinished();
  EXPECT_EQ(downloader->downloadedModelHash(), "abc");
  EXPECT_TRUE(downloader->isRemoteModelDownloaded());
  // A second defaults object reading the same file shows that the hash reached disk.
  EXPECT_EQ(VPUUserDefaults(root_ + "/defaults.json")
                .objectForKey(downloader->modelDownloadKeyStringWithName("downloaded_hash")),
            "abc");
  downloader->removeDownloadedModelHash();
  downloader->downloaderSerialOperationQueue().waitUntilAllOperationsAreFinished();
  EXPECT_EQ(downloader->downloadedModelHash(), "");
  EXPECT_FALSE(downloader->isRemoteModelDownloaded());
}

// Fetches and waits; returns the fetch's error.
NVOErrorPtr FetchAndWait(NVORemoteConfig& config) {
  // The notification turns the asynchronous fetch callback into a blocking call.
  absl::Notification done;
  NVOErrorPtr result;
  config.fetchAndActivate([&](NVOErrorPtr error) {
    result = error;
    done.Notify();
  });
  done.WaitForNotification();
  return result;
}

TEST_F(ModelDownloaderTest, RemoteConfigDefaultsFetchAndFailedFetch) {
  NVORemoteConfig config;
  config.setDefaults({{"a", "default-a"}, {"b", "default-b"}});
  EXPECT_EQ(config.configValueForKey("a"), "default-a");
  EXPECT_EQ(config.configValueForKey("unset"), "");
  // No fetch URL has been set yet, so the fetch fails.
  EXPECT_NE(FetchAndWait(config), nullptr) << "no address set";

  server_.SetRoute("/config", {200, R"({"a": "fetched-a", "n": 5})"});
  config.setFetchURL(server_.Url("/config"));
  EXPECT_EQ(FetchAndWait(config), nullptr);
  EXPECT_EQ(config.configValueForKey("a"), "fetched-a");
  EXPECT_EQ(config.configValueForKey("b"), "default-b");
  EXPECT_EQ(config.configValueForKey("n"), "") << "non-text members are ignored";

  for (const testing_util::HttpTestServer::Route& bad :
       std::vector<testing_util::HttpTestServer::Route>{{500, "{}"}, {200, "not json"},
                                                        {200, "[1]"}}) {
    server_.SetRoute("/config", bad);
    EXPECT_NE(FetchAndWait(config), nullptr) << bad.body;
    // Each bad answer (a 500, text that is not JSON, a JSON array) fails and leaves the earlier
    // fetched value in place.
    EXPECT_EQ(config.configValueForKey("a"), "fetched-a") << "a failed fetch keeps the values";
  }
}

}  // namespace

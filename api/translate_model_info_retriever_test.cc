/*
 * Drives the retriever end to end against profiles written into a test kit environment. For bad
 * profiles it checks the error text, the single analytics status recorded for a fresh context and
 * the queue the completion runs on. For a good entry it checks both addresses, the size and the
 * request header.
 */
#include "api/translate_model_info_retriever.h"

#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "absl/synchronization/notification.h"
#include "gtest/gtest.h"
#include "testing/kit_environment.h"

namespace {

// Collects what the completion saw, so the test thread can check it after waiting.
struct Outcome {
  std::shared_ptr<NVORemoteModelInfo> info;
  NVOErrorPtr error;
  bool ranOnCallbackQueue = false;
  std::string context;  // the name of the context the retriever sent its events for
};

class ModelInfoRetrieverTest : public ::testing::Test {
 protected:
  // Asks a "de_en" retriever, logging for a context of its own, for its info and waits for the
  // completion.
  Outcome Retrieve() {
    // A unique context for each call keeps statuses from earlier retrievals out of this call's
    // list.
    auto context = testing_util::KitEnvironment::UniqueContext();
    auto analytics = NVONLAnalyticsLogger::statsLoggerForContext(
        context, "6.0.0", NVOLumbrakeTransport::lumbrakeTransportForContext(context), 2);
    NVOTranslateModelInfoRetriever retriever("de_en", "translate:de_en:_zip", analytics);
    auto queue = NVOSerialQueue::Create("test.callback");
    Outcome outcome;
    outcome.context = context->name();
    absl::Notification done;
    // Passes a null model, which the retriever ignores.
    retriever.retrieveModelInfoForRemoteModel(
        nullptr, queue,
        [&](std::shared_ptr<NVORemoteModelInfo> info, NVOErrorPtr error) {
          outcome.info = std::move(info);
          outcome.error = std::move(error);
          // Recorded inside the completion to show that it runs on the given serial queue.
          outcome.ranOnCallbackQueue = queue->isCurrent();
          done.Notify();
        });
    // Blocks until the completion has run; the reference captures above depend on this wait.
    done.WaitForNotification();
    return outcome;
  }

  testing_util::KitEnvironment env_;
};

TEST_F(ModelInfoRetrieverTest, BadProfilesGiveInternalErrorsAndTheirStatuses) {
  struct Case {
    const char* name;
    std::optional<std::string> profile;  // no value: no profile file
    const char* error;
    int32_t status;
  };
  const std::string missing =
      "Model profile was not found from JSON or JSON could not be parsed for model de_en.";
  // The expected statuses are 1 for no file, 2 for a missing pair or revision, 3 for text that is
  // not JSON and 4 for no checksum. Only the revision and hash failures have their own messages;
  // all profile-level failures share `missing`.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, missing.c_str(), 1},
      {"not JSON", "{\"PKG_HIGH\": ", missing.c_str(), 3},
      {"no PKG_HIGH", R"({"PKG_LOW": {"de_en": {"RV": 7, "HASH": "ab"}}})", missing.c_str(), 2},
      {"PKG_HIGH not an object", R"({"PKG_HIGH": [1]})", missing.c_str(), 2},
      {"no entry", R"({"PKG_HIGH": {"fr_en": {"RV": 7, "HASH": "ab"}}})", missing.c_str(), 2},
      {"entry not an object", R"({"PKG_HIGH": {"de_en": "x"}})", missing.c_str(), 2},
      {"revision as text", R"({"PKG_HIGH": {"de_en": {"RV": "7", "HASH": "ab"}}})",
       "Model revision was not found from JSON for model de_en.", 2},
      {"no hash", R"({"PKG_HIGH": {"de_en": {"RV": 7, "SZ": 3}}})",
       "Model hash was not found from JSON for model de_en.", 4},
      {"hash as number", R"({"PKG_HIGH": {"de_en": {"RV": 7, "HASH": 12}}})",
       "Model hash was not found from JSON for model de_en.", 4},
  };
  for (const Case& c : cases) {
    // A fresh environment for each case, so one case's profile does not carry into the next.
    // Writing no resource means there is no profile file.
    testing_util::KitEnvironment env;
    if (c.profile) env.WriteResource("profiles_r29", "json", *c.profile);
    Outcome outcome = Retrieve();
    EXPECT_EQ(outcome.info, nullptr) << c.name;
    ASSERT_NE(outcome.error, nullptr) << c.name;
    EXPECT_EQ(outcome.error->domain(), NVOErrorDomain) << c.name;
    EXPECT_EQ(outcome.error->code(), NVOErrorCodeInternal) << c.name;
    EXPECT_EQ(outcome.error->localizedDescription(), c.error) << c.name;
    // Each failure must record exactly one status.
    EXPECT_EQ(env.statuses(outcome.context), std::vector<int32_t>{c.status}) << c.name;
    EXPECT_TRUE(outcome.ranOnCallbackQueue) << c.name;
  }
}

TEST_F(ModelInfoRetrieverTest, GoodEntryGivesBothAddressesSizeAndHeader) {
  // Custom bases show that the base is prefixed to the fixed path.
  NVOTranslateModelInfoRetriever::setDownloadEndpoints("https://edge.test", "https://origin.test");
  env_.WriteResource("profiles_r29", "json",
                     R"({"PKG_HIGH": {"de_en": {"RV": 7, "HASH": "abc123", "SZ": 4096}}})");
  Outcome outcome = Retrieve();
  // Reset before the assertions, so a failing ASSERT cannot leave custom endpoints in place for
  // later tests.
  NVOTranslateModelInfoRetriever::setDownloadEndpoints("", "");
  ASSERT_EQ(outcome.error, nullptr) << outcome.error->description();
  ASSERT_NE(outcome.info, nullptr);
  EXPECT_TRUE(outcome.ranOnCallbackQueue);
  EXPECT_EQ(outcome.info->name(), "translate:de_en:_zip");
  EXPECT_EQ(outcome.info->downloadURL(),
            "https://edge.test/edgedl/translate/offline/v5/high/r7/de_en.zip");
  EXPECT_EQ(outcome.info->fallbackDownloadURL(),
            "https://origin.test/translate/offline/v5/high/r7/de_en.zip");
  EXPECT_EQ(outcome.info->sha256Hash(), "abc123");
  EXPECT_EQ(outcome.info->size(), std::optional<int64_t>(4096));
  EXPECT_EQ(outcome.info->requestHeaders(),
            (std::map<std::string, std::string>{{"User-Agent", "TRANSLATE_OPM5_TEST_1"}}));
  // A successful retrieval logs no status.
  EXPECT_TRUE(env_.statuses(outcome.context).empty());
}

TEST_F(ModelInfoRetrieverTest, DefaultEndpointsAreHttps) {
  env_.WriteResource("profiles_r29", "json",
                     R"({"PKG_HIGH": {"de_en": {"RV": 12, "HASH": "abc123"}}})");
  Outcome outcome = Retrieve();
  ASSERT_NE(outcome.info, nullptr);
  // Checks only the scheme and the revision and pair tail of each default address.
  EXPECT_TRUE(absl::StartsWith(outcome.info->downloadURL(), "https://"));
  EXPECT_TRUE(absl::EndsWith(outcome.info->downloadURL(), "/v5/high/r12/de_en.zip"));
  EXPECT_TRUE(absl::StartsWith(outcome.info->fallbackDownloadURL(), "https://"));
  EXPECT_TRUE(absl::EndsWith(outcome.info->fallbackDownloadURL(), "/v5/high/r12/de_en.zip"));
}

TEST_F(ModelInfoRetrieverTest, SizeThatIsNoByteCountIsLeftOut) {
  // The empty string gives an entry with no size. The others are text, negative, fractional and
  // too large; each leaves the size unset while the retrieval still succeeds.
  for (const char* size : {"", ", \"SZ\": \"4096\"", ", \"SZ\": -1", ", \"SZ\": 1.5",
                           ", \"SZ\": 1e300"}) {
    testing_util::KitEnvironment env;
    env.WriteResource("profiles_r29", "json",
                      absl::StrCat(R"({"PKG_HIGH": {"de_en": {"RV": 7, "HASH": "ab")", size,
                                   "}}}"));
    Outcome outcome = Retrieve();
    ASSERT_NE(outcome.info, nullptr) << size;
    EXPECT_FALSE(outcome.info->size().has_value()) << size;
  }
}

TEST(ModelInfoRetrieverUrlTest, RevisionPrintsInDecimal) {
  // A null analytics logger is enough here, because building an address sends no events.
  NVOTranslateModelInfoRetriever retriever("en_es", "translate:en_es:_zip", nullptr);
  EXPECT_EQ(retriever.downloadURLWithFormat("x/%s/r%s/%s.zip", 7), "x/v5/r7/en_es.zip");
  // 12345678 exercises the integer path; a double printed with six significant digits would not
  // match.
  EXPECT_EQ(retriever.downloadURLWithFormat("x/%s/r%s/%s.zip", 12345678), "x/v5/r12345678/en_es.zip");
}

}  // namespace

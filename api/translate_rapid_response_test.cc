/*
 * Checks that rapid-response names and keys follow the direction, and that configuration values
 * become files and spec fields. The tests also cover how undecodable values, a blocked directory
 * and a failure in an early kind leave existing files alone, and how the defaults resource feeds
 * the configuration when fetching is on. The fixture turns fetching off and clears the defaults
 * before and after each test, so the values are set through setConfigDefaultBase64ValuesWithNmt
 * and no test depends on a fetch succeeding. Each test gets a unique context, so model directories
 * do not collide between tests.
 */
#include "api/translate_rapid_response.h"

#include <string>

#include "absl/strings/str_cat.h"
#include "absl/synchronization/notification.h"

#include "api/translate_model_loader.h"
#include "gtest/gtest.h"
#include "platform/http_client.h"
#include "platform/file_manager.h"
#include "platform/json.h"
#include "platform/remote_config.h"
#include "testing/http_test_server.h"
#include "testing/kit_environment.h"

namespace {

using translating::offline::service::DictSpec;

// Gives no value when the file is absent, so comparisons with std::nullopt work as existence
// checks.
std::optional<std::string> ReadFile(const std::string& path) {
  return NVOFileManager::contentsAtPath(path, nullptr);
}

// Each test works in a new context, sets the configuration's values through its defaults and
// never lets a fetch succeed (the configuration address is unset).
class RapidResponseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With fetching off, updateRapidResponseFiles does not overwrite the defaults that the tests
    // set, and it sends no request.
    NVOTranslateRapidResponse::setRapidResponseFetchingEnabled(false);
    NVORemoteConfig::remoteConfig().setDefaults({});
  }
  void TearDown() override {
    // Restores the process-wide flag so later tests and other suites start with fetching on.
    NVOTranslateRapidResponse::setRapidResponseFetchingEnabled(true);
    NVORemoteConfig::remoteConfig().setDefaults({});
  }

  testing_util::KitEnvironment env_;
  std::shared_ptr<NVOContext> context_ = testing_util::KitEnvironment::UniqueContext();
};

TEST_F(RapidResponseTest, DirectionsShareTheDirectoryButNotKeysOrFiles) {
  NVOTranslateRapidResponse to_english("de", true, context_);
  NVOTranslateRapidResponse from_english("de", false, context_);
  EXPECT_EQ(to_english.languagePair(), "de_en");
  EXPECT_EQ(from_english.languagePair(), "en_de");
  // Both directions share one directory; only the pair inside file names and keys tells them
  // apart.
  EXPECT_EQ(to_english.modelDictionaryURL(), from_english.modelDictionaryURL());
  EXPECT_EQ(to_english.modelDictionaryURL(),
            NVOTranslateModelLoader::modelDictionaryURLForLanguage("de", *context_));
  EXPECT_EQ(to_english.remoteConfigKeyForKind(2), "nl_translate_rapid_response_stt_de_en");
  EXPECT_EQ(from_english.remoteConfigKeyForKind(2), "nl_translate_rapid_response_stt_en_de");
  EXPECT_EQ(to_english.remoteConfigKeyForKind(0), "nl_translate_rapid_response_nmt_de_en");
  EXPECT_EQ(to_english.remoteConfigKeyForKind(1), "nl_translate_rapid_response_pbmt_de_en");
  EXPECT_EQ(to_english.fileNameForKind(0), "nmt_rapid_response_de_en.pb.bin");
  EXPECT_EQ(to_english.fileNameForKind(1), "fallback_to_pb_de_en.pb.bin");
  EXPECT_EQ(from_english.fileNameForKind(2), "stt_rapid_response_en_de.pb.bin");
  EXPECT_EQ(from_english.pathURLForKind(2),
            from_english.modelDictionaryURL() + "/stt_rapid_response_en_de.pb.bin");
  // Kinds outside 0 to 2 give no name or key, and updating them fails.
  EXPECT_EQ(to_english.fileNameForKind(3), std::nullopt);
  EXPECT_EQ(to_english.remoteConfigKeyForKind(-1), std::nullopt);
  EXPECT_FALSE(to_english.updateRapidResponseFileForKind(3));
  // The pair uses the internal code, not the public tag that was passed in.
  EXPECT_EQ(NVOTranslateRapidResponse("he", true, context_).languagePair(), "iw_en");
}

TEST_F(RapidResponseTest, Base64ValueBecomesTheFileAndEntersTheSpec) {
  NVOTranslateRapidResponse fetcher("de", true, context_);
  // The literal holds embedded zero and high bytes, so the string is built with the explicit
  // length (sizeof minus the terminator) to keep every byte through the base64 round trip.
  const char kRules[] = "\x0a\x03" "abc\x00\xff rules";
  const std::string rules(kRules, sizeof kRules - 1);
  // Only kind 2 gets rules; the empty values of kinds 0 and 1 remove their files, which were never
  // there, and that still counts as success.
  fetcher.setConfigDefaultBase64ValuesWithNmt("", "", NVOBase64Encode(rules));
  ASSERT_TRUE(fetcher.updateRapidResponseFiles());
  EXPECT_EQ(ReadFile(*fetcher.pathURLForKind(2)), rules);
  EXPECT_FALSE(NVOFileManager::isFileReachableAtURL(*fetcher.pathURLForKind(0)));
  EXPECT_FALSE(NVOFileManager::isFileReachableAtURL(*fetcher.pathURLForKind(1)));
  DictSpec spec;
  fetcher.updateDictSpec(&spec);
  EXPECT_EQ(spec.stt_rapid_response_file(), *fetcher.pathURLForKind(2));
  // updateDictSpec sets fields only for files that exist, so the fields of the missing kinds stay
  // unset.
  EXPECT_FALSE(spec.has_nmt_rapid_response_file());
  EXPECT_FALSE(spec.has_pbmt_fallback_rules_file());

  // An empty value takes the rules away again.
  fetcher.setConfigDefaultBase64ValuesWithNmt("", "", "");
  ASSERT_TRUE(fetcher.updateRapidResponseFiles());
  EXPECT_FALSE(NVOFileManager::isFileReachableAtURL(*fetcher.pathURLForKind(2)));
  DictSpec emptied;
  fetcher.updateDictSpec(&emptied);
  EXPECT_FALSE(emptied.has_stt_rapid_response_file());
}

TEST_F(RapidResponseTest, EveryKindFillsItsField) {
  // A direction from English, so this also covers the "en_fr" pair.
  NVOTranslateRapidResponse fetcher("fr", false, context_);
  fetcher.setConfigDefaultBase64ValuesWithNmt(NVOBase64Encode("n"), NVOBase64Encode("p"),
                                              NVOBase64Encode("s"));
  ASSERT_TRUE(fetcher.updateRapidResponseFiles());
  DictSpec spec;
  fetcher.updateDictSpec(&spec);
  EXPECT_EQ(spec.nmt_rapid_response_file(), *fetcher.pathURLForKind(0));
  EXPECT_EQ(spec.pbmt_fallback_rules_file(), *fetcher.pathURLForKind(1));
  EXPECT_EQ(spec.stt_rapid_response_file(), *fetcher.pathURLForKind(2));
  // Each base64 value is decoded back to its raw bytes: "p" is stored as "p".
  EXPECT_EQ(ReadFile(*fetcher.pathURLForKind(1)), "p");
}

TEST_F(RapidResponseTest, ValueThatIsNotBase64FailsAndKeepsTheFile) {
  NVOTranslateRapidResponse fetcher("de", true, context_);
  fetcher.setConfigDefaultBase64ValuesWithNmt("", "", NVOBase64Encode("good rules"));
  ASSERT_TRUE(fetcher.updateRapidResponseFiles());
  // The test expects NVOBase64Decode to reject each of these: stray characters, a trailing
  // newline, a short length and padding in the middle.
  for (const char* bad : {"not base64!", "YWJj\n", "YWJ", "YW=j"}) {
    fetcher.setConfigDefaultBase64ValuesWithNmt("", "", bad);
    // Calls the single-kind update directly, so no fetch or reset of the defaults runs between
    // iterations.
    EXPECT_FALSE(fetcher.updateRapidResponseFileForKind(2)) << bad;
    EXPECT_EQ(ReadFile(*fetcher.pathURLForKind(2)), "good rules") << bad;
  }
}

TEST_F(RapidResponseTest, FailureOfKindZeroLeavesTheOtherKindsUntouched) {
  NVOTranslateRapidResponse fetcher("de", true, context_);
  fetcher.setConfigDefaultBase64ValuesWithNmt(NVOBase64Encode("n1"), NVOBase64Encode("p1"),
                                              NVOBase64Encode("s1"));
  ASSERT_TRUE(fetcher.updateRapidResponseFiles());
  // Kind 0 cannot be decoded, so the loop stops there. Kind 1 is not rewritten to "p2", and kind 2
  // is not removed despite its empty value.
  fetcher.setConfigDefaultBase64ValuesWithNmt("%%%", NVOBase64Encode("p2"), "");
  EXPECT_FALSE(fetcher.updateRapidResponseFiles());
  EXPECT_EQ(ReadFile(*fetcher.pathURLForKind(0)), "n1");
  EXPECT_EQ(ReadFile(*fetcher.pathURLForKind(1)), "p1");
  EXPECT_EQ(ReadFile(*fetcher.pathURLForKind(2)), "s1");
}

TEST_F(RapidResponseTest, UnwritableDirectoryFailsTheUpdate) {
  NVOTranslateRapidResponse fetcher("de", true, context_);
  // A file where the model directory belongs.
  const std::string dictionary = fetcher.modelDictionaryURL();
  // Puts a plain file where the dictionary's parent directory should be, so creating the directory
  // fails and so does the write that depends on it.
  testing_util::KitEnvironment::WriteFile(dictionary.substr(0, dictionary.rfind('/')), "file");
  fetcher.setConfigDefaultBase64ValuesWithNmt(NVOBase64Encode("n"), "", "");
  EXPECT_FALSE(fetcher.updateRapidResponseFiles());
  // Removes the blocking file so the directory can be created again later.
  NVOFileManager::removeItemIfExistsAtURL(dictionary.substr(0, dictionary.rfind('/')), nullptr);
}

TEST_F(RapidResponseTest, DefaultsResourceFeedsTheConfigurationWhenFetching) {
  NVOTranslateRapidResponse fetcher("de", true, context_);
  EXPECT_EQ(fetcher.rapidResponseDefaults(), std::nullopt);
  // A JSON array is not an object, so there are still no defaults.
  env_.WriteResource("generated_rapid_response_client_defaults", "json", "[1, 2]");
  EXPECT_EQ(fetcher.rapidResponseDefaults(), std::nullopt);
  // The numeric member is dropped, leaving only the one string key, hence the size of 1.
  env_.WriteResource("generated_rapid_response_client_defaults", "json",
                     absl::StrCat(R"({"nl_translate_rapid_response_pbmt_de_en": ")",
                                  NVOBase64Encode("from defaults"), R"(", "other": 3})"));
  ASSERT_TRUE(fetcher.rapidResponseDefaults().has_value());
  EXPECT_EQ(fetcher.rapidResponseDefaults()->size(), 1u);

  // With fetching on, the update installs the resource as the defaults, so kind 1 comes from the
  // resource. Kinds 0 and 2 have no key there, so their values are empty and their files are
  // removed.
  NVOTranslateRapidResponse::setRapidResponseFetchingEnabled(true);
  ASSERT_TRUE(fetcher.updateRapidResponseFiles());
  EXPECT_EQ(ReadFile(*fetcher.pathURLForKind(1)), "from defaults");
}

TEST_F(RapidResponseTest, DisabledFetchingSendsNoRequestAndUsesActiveValues) {
  testing_util::HttpTestServer server;
  NVORemoteConfig::remoteConfig().setFetchURL(server.Url("/config"));
  env_.WriteResource("generated_rapid_response_client_defaults", "json",
                     absl::StrCat(R"({"nl_translate_rapid_response_stt_de_en": ")",
                                  NVOBase64Encode("from resource"), R"("})"));
  NVOTranslateRapidResponse fetcher("de", true, context_);
  fetcher.setConfigDefaultBase64ValuesWithNmt("", "", NVOBase64Encode("active"));
  ASSERT_TRUE(fetcher.updateRapidResponseFiles());
  EXPECT_EQ(ReadFile(*fetcher.pathURLForKind(2)), "active");
  // Fetching is off, so the defaults set above stay active and no request is sent.
  EXPECT_TRUE(server.requests().empty());

  // The fetch half runs only where an HTTP client is available.
  if (NVOHttpClientAvailable()) {
    NVOTranslateRapidResponse::setRapidResponseFetchingEnabled(true);
    absl::Notification fetched;
    ASSERT_TRUE(fetcher.updateRapidResponseFiles());
    // Turning fetching on makes the update replace the "active" defaults with the resource, before
    // the fetch has answered.
    EXPECT_EQ(ReadFile(*fetcher.pathURLForKind(2)), "from resource");
    // The fetch was started; wait for it to reach the server (it fails there: no route).
    NVORemoteConfig::remoteConfig().fetchAndActivate([&](NVOErrorPtr) { fetched.Notify(); });
    fetched.WaitForNotification();
    EXPECT_GE(server.requests().size(), 1u);
  }
  NVORemoteConfig::remoteConfig().setFetchURL("");
}

}  // namespace

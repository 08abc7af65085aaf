/*
 * Tests the kit's small platform pieces one by one: JSON member lookup and typing, strict base64,
 * notification filtering and token lifetime, exponential backoff and its delayed dispatch, eager
 * and lazy components, error construction, and the log hook. Each test builds its own objects,
 * except that component registration and the log hook are process-wide; the log test restores the
 * previous hook.
 */
#include <atomic>
#include <string>
#include <vector>

#include "absl/synchronization/notification.h"
#include "gtest/gtest.h"
#include "platform/component_container.h"
#include "platform/exponential_backoff.h"
#include "platform/json.h"
#include "platform/notification_center.h"
#include "platform/nvo_error.h"
#include "platform/nvo_log.h"

namespace {

TEST(JsonTest, NumbersAndStringsStayApart) {
  // RV is the number 7 and HASH the string "7"; the lookups show the two kinds stay distinct.
  auto value = NVOJSONObjectWithData(R"({"PKG_HIGH": {"de_en": {"RV": 7, "HASH": "7"}}})");
  ASSERT_TRUE(value.ok()) << value.status();
  const auto* entry = NVOJSONMember(*NVOJSONMember(*value, "PKG_HIGH"), "de_en");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(NVOJSONMember(*entry, "RV")->kind_case(), google::protobuf::Value::kNumberValue);
  EXPECT_EQ(NVOJSONMember(*entry, "HASH")->kind_case(), google::protobuf::Value::kStringValue);
  EXPECT_EQ(NVOJSONMember(*entry, "SZ"), nullptr);
  // Looking up a member of a number gives null rather than failing.
  EXPECT_EQ(NVOJSONMember(*NVOJSONMember(*entry, "RV"), "x"), nullptr) << "not an object";
}

TEST(JsonTest, RejectsNonJson) {
  // Empty text, an unclosed object, a missing value, a truncated literal, a missing comma and a
  // non-string key each fail.
  for (const char* text : {"", "{", "{\"a\":}", "nul", "[1 2]", "{1:2}"}) {
    EXPECT_FALSE(NVOJSONObjectWithData(text).ok()) << text;
  }
}

TEST(Base64Test, StrictDecoding) {
  struct Case {
    const char* text;
    std::optional<std::string> want;
  };
  // Only canonical padded text decodes: Zg and Zg= lack padding, new lines and spaces are stray
  // characters, Zh== and Zm9= leave nonzero bits past the last byte, padding may not come before
  // data, and - is outside the standard alphabet.
  const std::vector<Case> cases = {
      {"", std::string()},        {"Zg==", std::string("f")}, {"Zm8=", std::string("fo")},
      {"Zm9v", std::string("foo")}, {"Zg", std::nullopt},     {"Zg=", std::nullopt},
      {"Zm9v\n", std::nullopt},   {"Z m9v", std::nullopt},    {"Zh==", std::nullopt},
      {"Zm9=", std::nullopt},     {"Zg==Zg==", std::nullopt}, {"=Zg=", std::nullopt},
      {"Zm-v", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(NVOBase64Decode(c.text), c.want) << c.text;
  // The explicit length keeps the leading NUL byte and all seven bytes in the string.
  const std::string bytes("\x00\xFF\x10rule", 7);
  EXPECT_EQ(NVOBase64Decode(NVOBase64Encode(bytes)), bytes);
}

TEST(NotificationCenterTest, ObservesByNameAndSenderUntilTokenGoes) {
  NVONotificationCenter center;
  auto sender = std::make_shared<int>(1);
  auto other = std::make_shared<int>(2);
  std::vector<std::string> seen;
  // A null sender observes name n from any sender; the second observer takes n only from sender.
  NVONotificationToken any = center.addObserverForName(
      "n", nullptr, [&](const NVONotification&) { seen.push_back("any"); });
  NVONotificationToken one = center.addObserverForName(
      "n", sender.get(), [&](const NVONotification& note) {
        seen.push_back(std::any_cast<std::string>(note.userInfo.at("error")));
      });
  center.postNotification({"n", sender, {{"error", std::string("e")}}});
  center.postNotification({"n", other, {}});
  center.postNotification({"other", sender, {}});
  // The first post reaches both observers in registration order, the second only the any-sender
  // one, the third neither since its name differs.
  EXPECT_EQ(seen, (std::vector<std::string>{"any", "e", "any"}));
  // Dropping the token unregisters that observer.
  one.reset();
  seen.clear();
  center.postNotification({"n", sender, {{"error", std::string("e")}}});
  EXPECT_EQ(seen, (std::vector<std::string>{"any"}));
}

TEST(NotificationCenterTest, ObserverRemovedDuringPostIsNotCalled) {
  NVONotificationCenter center;
  NVONotificationToken second;
  bool second_called = false;
  // The first observer drops the second's token while the post is running; the second is then
  // skipped in that same post.
  NVONotificationToken first =
      center.addObserverForName("n", nullptr, [&](const NVONotification&) { second.reset(); });
  second = center.addObserverForName("n", nullptr,
                                     [&](const NVONotification&) { second_called = true; });
  center.postNotification({"n", nullptr, {}});
  EXPECT_FALSE(second_called);
}

TEST(ExponentialBackoffTest, NoDelayBeforeFailureThenDoubling) {
  NVOExponentialBackoff backoff(absl::Seconds(1), absl::Seconds(5));
  EXPECT_EQ(backoff.currentDelay(), absl::ZeroDuration());
  std::vector<absl::Duration> delays;
  for (int i = 0; i < 5; ++i) {
    backoff.increase();
    delays.push_back(backoff.currentDelay());
  }
  // Base 1 s doubles per increase, 1, 2, 4, then the 5 s cap holds.
  EXPECT_EQ(delays, (std::vector<absl::Duration>{absl::Seconds(1), absl::Seconds(2),
                                                 absl::Seconds(4), absl::Seconds(5),
                                                 absl::Seconds(5)}));
  // A hundred more doublings still give the cap.
  for (int i = 0; i < 100; ++i) backoff.increase();
  EXPECT_EQ(backoff.currentDelay(), absl::Seconds(5));
  backoff.reset();
  EXPECT_EQ(backoff.currentDelay(), absl::ZeroDuration());

  backoff.setBaseDelay(absl::Milliseconds(1));
  backoff.increase();
  auto queue = NVOSerialQueue::Create("test.backoff");
  std::atomic<bool> ran{false};
  // The test expects the block to have run once the queue reports all operations finished.
  backoff.dispatchBlock([&] { ran = true; }, *queue);
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(ran);
}

TEST(ComponentContainerTest, EagerComponentsRunAtStartLazyOnesCachedWhenAsked) {
  static std::atomic<int> eager_runs{0};
  static std::atomic<int> lazy_runs{0};
  // The registration is process-wide and kept from an earlier run of this test; the counts are not.
  eager_runs = 0;
  lazy_runs = 0;
  // Registers one component created at start and one created on first request, whose factory marks
  // its instance cacheable.
  VPUCCComponentContainer::registerAsComponentRegistrant("TestRegistrant", [] {
    return std::vector<VPUCCComponent>{
        VPUCCComponent::componentWithProtocol(
            "EarlyStartup", VPUCCInstantiationTimingAlwaysEager, {},
            [](VPUCCComponentContainer& container, bool*) -> std::shared_ptr<void> {
              EXPECT_EQ(container.context()->name(), "ctx");
              ++eager_runs;
              return nullptr;
            }),
        VPUCCComponent::componentWithProtocol(
            "Manager", [](VPUCCComponentContainer&, bool* cacheable) -> std::shared_ptr<void> {
              *cacheable = true;
              ++lazy_runs;
              return std::make_shared<int>(5);
            }),
    };
  });
  VPUCCComponentContainer container(std::make_shared<NVOContext>("ctx"));
  EXPECT_EQ(eager_runs, 0) << "nothing runs before start";
  container.start();
  // A second start does not run the eager component again.
  container.start();
  EXPECT_EQ(eager_runs, 1);
  EXPECT_EQ(lazy_runs, 0);
  auto first = container.instanceForProtocol("Manager");
  auto second = container.instanceForProtocol("Manager");
  // The cacheable instance is built once and the same pointer returned both times.
  EXPECT_EQ(first, second);
  EXPECT_EQ(lazy_runs, 1);
  EXPECT_EQ(container.instanceForProtocol("Unknown"), nullptr);
}

TEST(NVOErrorTest, CategoryErrorsAndDownloadError) {
  NVOErrorPtr invalid = NVOError::nvo_invalidArgumentMLErrorWithDescription("bad");
  EXPECT_EQ(invalid->domain(), NVOErrorDomain);
  EXPECT_EQ(invalid->code(), NVOErrorCodeInvalidArgument);
  EXPECT_EQ(invalid->localizedDescription(), "bad");
  EXPECT_EQ(NVOError::nvo_internalMLErrorWithDescription("x")->code(), NVOErrorCodeInternal);
  EXPECT_EQ(NVOError::nvo_unknownMLErrorWithDescription("x")->code(), NVOErrorCodeUnknown);
  NVOErrorPtr download;
  // The download error is stored through the out pointer; a null pointer is accepted, as the next
  // call shows.
  NVOError::nvo_saveDownloadErrorWithCode(0, "gone", &download);
  ASSERT_NE(download, nullptr);
  EXPECT_EQ(download->domain(), NVODownloadErrorDomain);
  EXPECT_EQ(download->code(), 0);
  NVOError::nvo_saveDownloadErrorWithCode(0, "gone", nullptr);
  // The HTTP status is read from the userInfo entry; an error without that entry has none.
  NVOError http(NVODownloadErrorDomain, NVODownloadErrorCodeHttpStatus, "500",
                {{NVOErrorUserInfoKeyHttpStatusCode, int64_t{500}}});
  EXPECT_EQ(http.httpStatusCode(), 500);
  EXPECT_EQ(invalid->httpStatusCode(), std::nullopt);
}

TEST(NVOLogTest, HookRecordsLevelCodeAndFormattedText) {
  struct Line {
    int level, code;
    std::string text;
  };
  std::vector<Line> lines;
  NVOLogHook previous = NVOSetLogHook(
      [&](int level, int code, const std::string& text) { lines.push_back({level, code, text}); });
  NVOLog(NVOLogLevelWarning, 21000, "Completion handler was nil: %s.", "translateText");
  NVOLogMessage(NVOLogLevelInfo, 22003, "moved");
  // Restoring the previous hook stops recording, so the error line below is not collected and two
  // lines remain.
  NVOSetLogHook(previous);
  NVOLog(NVOLogLevelError, 1, "not recorded");
  ASSERT_EQ(lines.size(), 2u);
  // The warning level is recorded as 4, and the text is formatted from the printf-style arguments.
  EXPECT_EQ(lines[0].level, 4);
  EXPECT_EQ(lines[0].code, 21000);
  EXPECT_EQ(lines[0].text, "Completion handler was nil: translateText.");
  EXPECT_EQ(lines[1].code, 22003);
}

}  // namespace

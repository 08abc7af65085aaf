// A scratch place for tests of the class interface: while a `KitEnvironment` lives, the platform
// settings point at fresh directories under one temporary root of the test process, and every
// analytics event and kit log line is recorded.
//
//   testing_util::KitEnvironment env;
//   env.WriteResource("profiles_r29", "json", "{...}");
//   ... code under test ...
//   EXPECT_TRUE(env.HasLog(22001));
//
// The application-support, resource and temporary directories are new for each environment and
// lie under one root of the test process, removed when the process exits (the standard user
// defaults settle on the first environment's file and keep it, so they stay inside that root).
// `UniqueContext` gives names no other test of the process uses, so saved checksums never carry
// over. Thread-safe recording.
#ifndef TESTING_KIT_ENVIRONMENT_H_
#define TESTING_KIT_ENVIRONMENT_H_

#include <stdlib.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "absl/synchronization/mutex.h"
#include "platform/analytics_logger.h"
#include "platform/context.h"
#include "platform/file_manager.h"
#include "platform/nvo_log.h"
#include "platform/settings.h"

namespace testing_util {

class KitEnvironment {
 public:
  struct LogLine {
    int level;
    int code;
    std::string message;
  };

  KitEnvironment() {
    static std::atomic<int> environments{0};
    const int number = ++environments;
    root_ = ProcessRoot();
    previous_settings_ = NVOGetPlatformSettings();
    NVOPlatformSettings settings;
    settings.applicationSupportDirectory = absl::StrCat(root_, "/support", number);
    settings.resourceDirectory = absl::StrCat(root_, "/resources", number);
    settings.temporaryDirectory = absl::StrCat(root_, "/tmp", number);
    CHECK(NVOFileManager::createDirectoryAtURL(settings.temporaryDirectory, true, nullptr));
    NVOSetPlatformSettings(settings);
    settings_ = settings;
    // The recorder is shared with the hooks: a kit thread may still be inside one of them when
    // the environment goes.
    previous_sink_ = NVONLSetAnalyticsSink([recorder = recorder_](
                                               const NVONLAnalyticsRecord& record) {
      absl::MutexLock lock(&recorder->mutex);
      recorder->analytics.push_back(record);
    });
    previous_hook_ = NVOSetLogHook([recorder = recorder_](int level, int code,
                                                          const std::string& message) {
      absl::MutexLock lock(&recorder->mutex);
      recorder->logs.push_back({level, code, message});
    });
  }

  ~KitEnvironment() {
    NVOSetLogHook(previous_hook_);
    NVONLSetAnalyticsSink(previous_sink_);
    NVOSetPlatformSettings(previous_settings_);
    NVOFileManager::removeItemIfExistsAtURL(settings_.applicationSupportDirectory, nullptr);
    NVOFileManager::removeItemIfExistsAtURL(settings_.resourceDirectory, nullptr);
    NVOFileManager::removeItemIfExistsAtURL(settings_.temporaryDirectory, nullptr);
  }

  KitEnvironment(const KitEnvironment&) = delete;
  KitEnvironment& operator=(const KitEnvironment&) = delete;

  const NVOPlatformSettings& settings() const { return settings_; }
  const std::string& supportDirectory() const { return settings_.applicationSupportDirectory; }
  const std::string& temporaryDirectory() const { return settings_.temporaryDirectory; }

  // A context whose name no other environment of the process hands out.
  static std::shared_ptr<NVOContext> UniqueContext() {
    static std::atomic<int> contexts{0};
    return std::make_shared<NVOContext>(absl::StrCat("ctx", ++contexts));
  }

  // Writes the resource `name`.`type` of the translator's resource bundle.
  void WriteResource(const std::string& name, const std::string& type,
                     const std::string& contents) {
    const std::string directory =
        absl::StrCat(settings_.resourceDirectory, "/NuvioTranslate_resource.bundle");
    CHECK(NVOFileManager::createDirectoryAtURL(directory, true, nullptr));
    CHECK(NVOFileManager::writeData(contents, absl::StrCat(directory, "/", name, ".", type),
                                    false, nullptr));
  }

  // Writes `contents` at `path`, making its directory.
  static void WriteFile(const std::string& path, const std::string& contents) {
    CHECK(NVOFileManager::createDirectoryAtURL(path.substr(0, path.rfind('/')), true, nullptr));
    CHECK(NVOFileManager::writeData(contents, path, false, nullptr)) << path;
  }

  // The events sent so far, in order; given a context's name, only the events sent for that
  // context. Work that an earlier test left on a global queue may still send events of its own
  // while this environment records, so a test that counts events sends them for a context of its
  // own (UniqueContext) and names it here.
  std::vector<NVONLAnalyticsRecord> analytics(const std::string& contextName = "") const {
    absl::MutexLock lock(&recorder_->mutex);
    if (contextName.empty()) return recorder_->analytics;
    std::vector<NVONLAnalyticsRecord> out;
    for (const NVONLAnalyticsRecord& record : recorder_->analytics) {
      if (record.contextName == contextName) out.push_back(record);
    }
    return out;
  }
  // The statuses of the on-device translation events sent so far (for one context), in order.
  std::vector<int32_t> statuses(const std::string& contextName = "") const {
    std::vector<int32_t> out;
    for (const NVONLAnalyticsRecord& record : analytics(contextName)) {
      const auto& event = record.event.onDeviceTranslationLogEvent();
      if (event && event->status()) out.push_back(*event->status());
    }
    return out;
  }
  std::vector<LogLine> logs() const {
    absl::MutexLock lock(&recorder_->mutex);
    return recorder_->logs;
  }
  bool HasLog(int code) const {
    for (const LogLine& line : logs()) {
      if (line.code == code) return true;
    }
    return false;
  }

 private:
  // One root per test process, removed when the process ends.
  static std::string ProcessRoot() {
    static const std::string* const root = [] {
      char pattern[] = "/tmp/nvo_kit_test_XXXXXX";
      CHECK(mkdtemp(pattern) != nullptr);
      auto* made = new std::string(pattern);
      atexit([] { NVOFileManager::removeItemIfExistsAtURL(*root, nullptr); });
      return made;
    }();
    return *root;
  }

  std::string root_;
  NVOPlatformSettings settings_;
  NVOPlatformSettings previous_settings_;
  NVONLAnalyticsSink previous_sink_;
  NVOLogHook previous_hook_;
  struct Recorder {
    absl::Mutex mutex;
    std::vector<NVONLAnalyticsRecord> analytics ABSL_GUARDED_BY(mutex);
    std::vector<LogLine> logs ABSL_GUARDED_BY(mutex);
  };
  const std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

}  // namespace testing_util

#endif  // TESTING_KIT_ENVIRONMENT_H_

// The kit's remote configuration: text values by key, from defaults the app sets and from values
// fetched over HTTP and activated.
//
//   NVORemoteConfig& config = NVORemoteConfig::remoteConfig();
//   config.setDefaults({{"nl_translate_rapid_response_stt_de_en", "..."}});
//   config.fetchAndActivate();
//   std::string value = config.configValueForKey("nl_translate_rapid_response_stt_de_en");
//
// A fetch GETs the configuration address (settings.h, or `setFetchURL`), which must answer 200
// with a JSON object of text members (other members are ignored), at most 16 MiB. A successful
// fetch replaces the activated values; a failed one keeps them. Thread-safe; fetches run one at a
// time on the configuration's own queue.
#ifndef PLATFORM_REMOTE_CONFIG_H_
#define PLATFORM_REMOTE_CONFIG_H_

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "platform/dispatch_queue.h"
#include "platform/nvo_error.h"

class NVORemoteConfig {
 public:
  // The process-wide configuration (never destroyed).
  static NVORemoteConfig& remoteConfig();

  NVORemoteConfig();

  // Fetch from `url` instead of the settings' address.
  void setFetchURL(std::string url);

  // Replaces the defaults.
  void setDefaults(std::map<std::string, std::string> defaults);

  // Fetches and activates in the background; `completion`, when given, gets null or the error
  // (the fetch's values are active before it runs), on the configuration's queue.
  void fetchAndActivate(std::function<void(NVOErrorPtr error)> completion = nullptr);

  // The activated value of `key`, else its default, else "".
  std::string configValueForKey(absl::string_view key) const;

 private:
  NVOErrorPtr FetchAndActivateNow();

  std::shared_ptr<NVOSerialQueue> queue_;
  mutable absl::Mutex mutex_;
  std::optional<std::string> fetch_url_ ABSL_GUARDED_BY(mutex_);
  std::map<std::string, std::string> defaults_ ABSL_GUARDED_BY(mutex_);
  std::map<std::string, std::string> active_ ABSL_GUARDED_BY(mutex_);
};

#endif  // PLATFORM_REMOTE_CONFIG_H_

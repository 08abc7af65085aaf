/*
 * Keeps the defaults, the activated values and an optional fetch address under one mutex.
 * fetchAndActivate queues a job on the serial queue; the job reads the address, downloads the body
 * under a size cap, parses it as JSON and swaps in its text members as the active map. Lookups
 * check the active values first, then the defaults. The queued job captures this, which the
 * never-destroyed shared instance keeps valid.
 */
#include "platform/remote_config.h"

#include <utility>

#include "absl/strings/str_cat.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/nvo_log.h"
#include "platform/settings.h"

namespace {

// 16 << 20 is 16,777,216 bytes (16 MiB).
constexpr size_t kMaximumConfigBytes = 16 << 20;

NVOErrorPtr FetchError(absl::string_view text) {
  return std::make_shared<NVOError>(NVOErrorDomain, NVOErrorCodeUnknown,
                                    absl::StrCat("Remote configuration fetch failed: ", text));
}

}  // namespace

NVORemoteConfig& NVORemoteConfig::remoteConfig() {
  static NVORemoteConfig* const config = new NVORemoteConfig;
  return *config;
}

NVORemoteConfig::NVORemoteConfig()
    : queue_(NVOSerialQueue::Create("com.vorpex.nuvio.remoteconfig")) {}

void NVORemoteConfig::setFetchURL(std::string url) {
  absl::MutexLock lock(&mutex_);
  fetch_url_ = std::move(url);
}

void NVORemoteConfig::setDefaults(std::map<std::string, std::string> defaults) {
  absl::MutexLock lock(&mutex_);
  defaults_ = std::move(defaults);
}

void NVORemoteConfig::fetchAndActivate(std::function<void(NVOErrorPtr error)> completion) {
  queue_->async([this, completion = std::move(completion)] {
    NVOErrorPtr error = FetchAndActivateNow();
    if (error != nullptr) {
      // A failure is logged as a warning with code 0, and then the completion receives the same
      // error.
      NVOLog(NVOLogLevelWarning, 0, "%s", error->localizedDescription());
    }
    if (completion) completion(error);
  });
}

NVOErrorPtr NVORemoteConfig::FetchAndActivateNow() {
  std::string url;
  {
    absl::MutexLock lock(&mutex_);
    // An address set through setFetchURL wins even when it is empty, in which case the fetch fails
    // below instead of falling back to the settings.
    url = fetch_url_ ? *fetch_url_ : NVOGetPlatformSettings().remoteConfigURL;
  }
  if (url.empty()) return FetchError("no configuration address is set");
  std::string body;
  NVOHttpRequest request;
  request.url = url;
  absl::StatusOr<NVOHttpResponse> response =
      NVOHttpGet(request, [&body](long, absl::string_view chunk) {
        // A chunk that would push the body past 16 MiB is refused by returning false and is not
        // appended.
        if (body.size() + chunk.size() > kMaximumConfigBytes) return false;
        body.append(chunk.data(), chunk.size());
        return true;
      });
  if (!response.ok()) return FetchError(response.status().ToString());
  if (response->statusCode != 200) return FetchError(absl::StrCat("HTTP ", response->statusCode));
  absl::StatusOr<google::protobuf::Value> parsed = NVOJSONObjectWithData(body);
  if (!parsed.ok() || parsed->kind_case() != google::protobuf::Value::kStructValue) {
    return FetchError("the answer is not a JSON object");
  }
  std::map<std::string, std::string> values;
  for (const auto& [key, value] : parsed->struct_value().fields()) {
    // Only text members are kept, and numbers, booleans, null and nested values are dropped, so
    // {"a":"x","b":2} activates only a="x".
    if (value.kind_case() == google::protobuf::Value::kStringValue) {
      values[key] = value.string_value();
    }
  }
  absl::MutexLock lock(&mutex_);
  // The active map is replaced as a whole, so a key missing from this answer loses its fetched
  // value and falls back to its default.
  active_ = std::move(values);
  return nullptr;
}

std::string NVORemoteConfig::configValueForKey(absl::string_view key) const {
  absl::MutexLock lock(&mutex_);
  const std::string name(key);
  // The key is copied into a std::string because the maps compare std::string keys.
  if (auto it = active_.find(name); it != active_.end()) return it->second;
  if (auto it = defaults_.find(name); it != defaults_.end()) return it->second;
  return "";
}

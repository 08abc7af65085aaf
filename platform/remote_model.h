// The kit's description of a downloadable model: the model itself (`NVORemoteModel`), where and
// how to fetch it (`NVORemoteModelInfo`), the conditions of a download
// (`NVOModelDownloadConditions`), the manager that answers for models (`NVOModelManager`) and the
// progress of a download (`NVOProgress`).
#ifndef PLATFORM_REMOTE_MODEL_H_
#define PLATFORM_REMOTE_MODEL_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "absl/synchronization/mutex.h"
#include "platform/context.h"

// A model known by name; `protocol` names the component that downloads, deletes and reports it.
// Immutable.
class NVORemoteModel {
 public:
  NVORemoteModel(std::string name, std::string protocol)
      : name_(std::move(name)), protocol_(std::move(protocol)) {}
  virtual ~NVORemoteModel() = default;

  const std::string& name() const { return name_; }
  const std::string& protocol() const { return protocol_; }

 private:
  const std::string name_;
  const std::string protocol_;
};

// Where a model is fetched and what it must be: its primary and fallback addresses, the headers
// of the request, its size in bytes (when known) and the SHA-256 of the file as 64 hex digits.
// Not thread-safe while it is being filled in; read-only afterwards.
class NVORemoteModelInfo {
 public:
  NVORemoteModelInfo(std::string name, std::string downloadURL, std::string sha256Hash)
      : name_(std::move(name)),
        download_url_(std::move(downloadURL)),
        sha256_hash_(std::move(sha256Hash)) {}

  const std::string& name() const { return name_; }
  const std::string& downloadURL() const { return download_url_; }
  const std::string& sha256Hash() const { return sha256_hash_; }

  const std::string& fallbackDownloadURL() const { return fallback_download_url_; }
  void setFallbackDownloadURL(std::string url) { fallback_download_url_ = std::move(url); }

  const std::optional<int64_t>& size() const { return size_; }
  void setSize(std::optional<int64_t> size) { size_ = size; }

  const std::map<std::string, std::string>& requestHeaders() const { return request_headers_; }
  void setRequestHeaders(std::map<std::string, std::string> headers) {
    request_headers_ = std::move(headers);
  }

 private:
  std::string name_;
  std::string download_url_;
  std::string sha256_hash_;
  std::string fallback_download_url_;  // empty when there is none
  std::optional<int64_t> size_;
  std::map<std::string, std::string> request_headers_;
};

// When a download may run. The defaults allow every network; this layer has no metered networks
// and no background sessions, so the flags are kept for the caller but do not restrict anything.
struct NVOModelDownloadConditions {
  bool allowsCellularAccess = true;
  bool allowsBackgroundDownloading = false;
};

// Answers for the models of one context.
class NVOModelManager {
 public:
  explicit NVOModelManager(std::shared_ptr<NVOContext> context) : context_(std::move(context)) {}
  virtual ~NVOModelManager() = default;

  const std::shared_ptr<NVOContext>& context() const { return context_; }

 private:
  const std::shared_ptr<NVOContext> context_;
};

// Progress of a piece of work in units. Thread-safe.
class NVOProgress {
 public:
  NVOProgress(int64_t totalUnitCount, bool cancellable, bool pausable)
      : total_(totalUnitCount), cancellable_(cancellable), pausable_(pausable) {}

  int64_t totalUnitCount() const { return total_; }
  bool isCancellable() const { return cancellable_; }
  bool isPausable() const { return pausable_; }

  int64_t completedUnitCount() const {
    absl::MutexLock lock(&mutex_);
    return completed_;
  }
  void setCompletedUnitCount(int64_t count) {
    absl::MutexLock lock(&mutex_);
    completed_ = count;
  }
  // Whether every unit is done.
  bool isFinished() const {
    absl::MutexLock lock(&mutex_);
    return completed_ >= total_;
  }

 private:
  const int64_t total_;
  const bool cancellable_;
  const bool pausable_;
  mutable absl::Mutex mutex_;
  int64_t completed_ ABSL_GUARDED_BY(mutex_) = 0;
};

#endif  // PLATFORM_REMOTE_MODEL_H_

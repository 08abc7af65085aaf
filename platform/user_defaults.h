// The utilities library's user defaults: a small persistent map from keys to texts, kept in one
// JSON file under the application-support root and rewritten atomically on every change.
//
//   VPUUserDefaults::standardUserDefaults().setObject("abc123", "downloaded_hash");
//   std::optional<std::string> hash = VPUUserDefaults::standardUserDefaults().objectForKey(...);
//
// The file is read on first use. A file that is missing reads as empty; one that is damaged (not
// a JSON object of texts) reads as empty too, is logged, and is replaced by the next change.
// Thread-safe.
#ifndef PLATFORM_USER_DEFAULTS_H_
#define PLATFORM_USER_DEFAULTS_H_

#include <map>
#include <optional>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"

class VPUUserDefaults {
 public:
  // The defaults of the process, in "user_defaults.json" under the application-support root of
  // the settings when first used. Never destroyed.
  static VPUUserDefaults& standardUserDefaults();

  // Defaults kept in the file at `path`, whose directory is created when needed.
  explicit VPUUserDefaults(std::string path);

  // Stores `value` under `key` and writes the file. Returns false, with the value kept in
  // memory, when the file could not be written (logged).
  bool setObject(absl::string_view value, absl::string_view key);
  std::optional<std::string> objectForKey(absl::string_view key);
  bool removeObjectForKey(absl::string_view key);

  const std::string& path() const { return path_; }

 private:
  void LoadLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  bool SaveLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  const std::string path_;
  absl::Mutex mutex_;
  bool loaded_ ABSL_GUARDED_BY(mutex_) = false;
  std::map<std::string, std::string> values_ ABSL_GUARDED_BY(mutex_);
};

#endif  // PLATFORM_USER_DEFAULTS_H_

/*
 * Stores the app's settings in a lazily allocated global under one mutex and fills the empty
 * places with defaults on every read, not on write, so the stored settings stay as the app gave
 * them. It also makes a private temporary directory once per process and caches it under the same
 * mutex.
 */
#include "platform/settings.h"

#include <stdlib.h>

#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "platform/nvo_log.h"

namespace {

absl::Mutex settings_mutex(absl::kConstInit);
NVOPlatformSettings* settings ABSL_GUARDED_BY(settings_mutex) = nullptr;
std::string* private_temporary_directory ABSL_GUARDED_BY(settings_mutex) = nullptr;

// An absolute directory from the environment variable `name`, or empty.
std::string AbsoluteDirectoryFromEnvironment(const char* name) {
  const char* value = getenv(name);
  // Relative or empty values are rejected, so HOME=foo counts as unset.
  if (value == nullptr || value[0] != '/') return "";
  return value;
}

std::string DefaultDataHome() {
  std::string data_home = AbsoluteDirectoryFromEnvironment("XDG_DATA_HOME");
  if (!data_home.empty()) return data_home;
  std::string home = AbsoluteDirectoryFromEnvironment("HOME");
  if (home.empty()) home = "/tmp";
  // HOME=/home/u without XDG_DATA_HOME gives /home/u/.local/share. With neither variable set, the
  // result is /tmp/.local/share.
  return absl::StrCat(home, "/.local/share");
}

NVOPlatformSettings WithDefaults(NVOPlatformSettings given) {
  if (given.applicationSupportDirectory.empty()) {
    given.applicationSupportDirectory = absl::StrCat(DefaultDataHome(), "/nvotranslate");
  }
  if (given.resourceDirectory.empty()) {
    // The resource default derives from the application support directory filled in just above, so
    // setting only that directory moves both.
    given.resourceDirectory = absl::StrCat(given.applicationSupportDirectory, "/resources");
  }
  return given;
}

std::string MakePrivateTemporaryDirectory() {
  std::string base = AbsoluteDirectoryFromEnvironment("TMPDIR");
  if (base.empty()) base = "/tmp";
  std::string pattern = absl::StrCat(base, "/nvotranslate-XXXXXX");
  // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy of
  // the pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp makes the directory with mode 0700 and a name no other process holds.
  if (mkdtemp(buffer.data()) == nullptr) {
    NVOLog(NVOLogLevelError, 0, "Failed to create a temporary directory under %s", base);
    return "";
  }
  return buffer.data();
}

}  // namespace

NVOPlatformSettings NVOGetPlatformSettings() {
  absl::MutexLock lock(&settings_mutex);
  // Because defaults are applied on each call, the environment variables are read again on every
  // call while a place stays unset.
  return WithDefaults(settings != nullptr ? *settings : NVOPlatformSettings());
}

void NVOSetPlatformSettings(const NVOPlatformSettings& replacement) {
  absl::MutexLock lock(&settings_mutex);
  if (settings == nullptr) settings = new NVOPlatformSettings;
  *settings = replacement;
}

std::string NVOTemporaryDirectory() {
  absl::MutexLock lock(&settings_mutex);
  // A configured temporary directory wins on every call and is returned as given, without being
  // created.
  if (settings != nullptr && !settings->temporaryDirectory.empty()) {
    return settings->temporaryDirectory;
  }
  if (private_temporary_directory == nullptr) {
    std::string made = MakePrivateTemporaryDirectory();
    if (made.empty()) return "";  // tried again on the next call
    // The directory made here is cached for the rest of the process, and later settings changes do
    // not remove it.
    private_temporary_directory = new std::string(std::move(made));
  }
  return *private_temporary_directory;
}

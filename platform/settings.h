// Where the class interface keeps its files and finds its configuration. The app may set every
// place before it first uses the library; otherwise the defaults hold:
//
//   application support   $XDG_DATA_HOME/nvotranslate ($HOME/.local/share/nvotranslate without it)
//   resources             <application support>/resources
//   temporary directory   a private (0700) directory made under $TMPDIR (or /tmp) on first use
//   remote configuration  no address: fetches fail and the defaults stay in force
//
// Thread-safe.
#ifndef PLATFORM_SETTINGS_H_
#define PLATFORM_SETTINGS_H_

#include <string>

struct NVOPlatformSettings {
  std::string applicationSupportDirectory;
  std::string resourceDirectory;
  // Empty: the private directory made on first use.
  std::string temporaryDirectory;
  // The http or https address that remote configuration is fetched from; empty when unset.
  std::string remoteConfigURL;
};

// The current settings, with the defaults filled in for places the app left empty.
NVOPlatformSettings NVOGetPlatformSettings();

// Replaces the settings. Empty places take their defaults.
void NVOSetPlatformSettings(const NVOPlatformSettings& settings);

// The process's temporary directory: the one the settings name, or a private directory (mode
// 0700, fresh for the process) made on first use. Empty when none could be made.
std::string NVOTemporaryDirectory();

#endif  // PLATFORM_SETTINGS_H_

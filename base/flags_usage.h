// What Abseil's flag library prints for help and version requests: which files' flags short and
// package help list, how source file names are shown, and the version text.
//
// InstallFlagsUsageConfig() is called by every argument parse (flags_parsing.h); the reports
// below print to standard output and never exit. Thread-safe.
#ifndef BASE_FLAGS_USAGE_H_
#define BASE_FLAGS_USAGE_H_

#include <string>

#include "absl/strings/string_view.h"

// Installs the functions below as the flag library's usage configuration.
void InstallFlagsUsageConfig();

// A source path as help shows it: without anything up to the last "/vorpex3/" and without
// leading slashes ("/home/x/vorpex3/base/a.cc" is "base/a.cc").
std::string CleanFileName(absl::string_view file);

// Whether short help lists the flags of `file`: its base name (after the last '/' or '\') is
// the short program name followed by ".", "-main." or "_main.".
bool ContainsHelpshortFlags(absl::string_view file);

// Whether package help lists the flags of `file`: its directory begins with the build target's
// package or with the directory of a file that short help lists.
bool ContainsHelppackageFlags(absl::string_view file);

namespace base {

// The version text: program name, build time and the build's facts, one per line.
std::string VersionString();

// Print help for `usage` (the program usage message when empty): all flags, those matching
// `match`, short help or full help.
void ReportCommandLineHelp(absl::string_view match, absl::string_view usage);
void ReportCommandLineShortHelp(absl::string_view usage);
void ReportCommandLineFullHelp(absl::string_view usage);
void ReportCommandLineHelpMatch(absl::string_view match, absl::string_view usage);

}  // namespace base

#endif  // BASE_FLAGS_USAGE_H_

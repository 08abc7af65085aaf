/*
 * Supplies the flag library's usage configuration and the help and version reports. Short help
 * takes files whose base name is the short program name plus a fixed suffix. Package help takes
 * files under the build target's package, or under the directory of any file that short help
 * takes. That directory list is built once by PackageDirectories and kept for the life of the
 * process. Each report sets the library's help mode, prints through HandleUsageFlags to standard
 * output, and then sets the mode back to none.
 */
#include "base/flags_usage.h"

#include <iostream>
#include <vector>

#include "absl/base/call_once.h"
#include "absl/flags/commandlineflag.h"
#include "absl/flags/internal/registry.h"
#include "absl/flags/internal/usage.h"
#include "absl/flags/usage.h"
#include "absl/flags/usage_config.h"
#include "absl/strings/match.h"
#include "absl/strings/strip.h"
#include "absl/strings/str_cat.h"
#include "base/argv.h"
#include "platform/build_data.h"

namespace {

// The directory part of `file` up to and including its last '/' or '\'; empty without one.
absl::string_view DirectoryOf(absl::string_view file) {
  // The separator is kept in the result, so "a/b.cc" gives "a/". A prefix match against it then
  // covers whole directory names.
  const size_t separator = file.find_last_of("/\\");
  return separator == absl::string_view::npos ? absl::string_view() : file.substr(0, separator + 1);
}

const std::vector<std::string>& PackageDirectories() {
  static absl::once_flag once;
  static std::vector<std::string>* directories = nullptr;
  // The list is built once on first use, and the heap vector is never freed.
  absl::call_once(once, [] {
    directories = new std::vector<std::string>();
    const absl::string_view target = NUVIOx_BuildData::BuildTarget();
    const size_t colon = target.find(':');
    // A target like "//x/y:t" gives "x/y/". A target without a leading "//" or without a colon
    // adds no package entry.
    if (absl::StartsWith(target, "//") && colon != absl::string_view::npos) {
      directories->push_back(absl::StrCat(target.substr(2, colon - 2), "/"));
    }
    absl::flags_internal::ForEachFlag([](absl::CommandLineFlag& flag) {
      if (flag.IsRetired()) return;
      // Every flag from the same file pushes the same directory again. The duplicates only repeat
      // prefix checks.
      const std::string file = flag.Filename();
      if (ContainsHelpshortFlags(file)) directories->emplace_back(DirectoryOf(file));
    });
  });
  return *directories;
}

void ReportHelp(absl::flags_internal::HelpMode mode, absl::string_view match,
                absl::string_view usage) {
  // The mode is set before HandleUsageFlags, which reads it, and is reset afterwards so that it
  // does not carry into later calls.
  absl::flags_internal::SetFlagsHelpMode(mode);
  if (mode == absl::flags_internal::HelpMode::kMatch) {
    absl::flags_internal::SetFlagsHelpMatchSubstr(match);
  }
  // An empty `usage` falls back to the program usage message.
  absl::flags_internal::HandleUsageFlags(std::cout,
                                         usage.empty() ? absl::ProgramUsageMessage() : usage);
  absl::flags_internal::SetFlagsHelpMode(absl::flags_internal::HelpMode::kNone);
}

}  // namespace

void InstallFlagsUsageConfig() {
  absl::FlagsUsageConfig config;
  config.contains_helpshort_flags = &ContainsHelpshortFlags;
  config.contains_help_flags = &ContainsHelppackageFlags;
  config.contains_helppackage_flags = &ContainsHelppackageFlags;
  config.version_string = &base::VersionString;
  config.normalize_filename = &CleanFileName;
  absl::SetFlagsUsageConfig(config);
}

std::string CleanFileName(absl::string_view file) {
  constexpr absl::string_view kRoot = "/vorpex3/";
  // rfind takes the last root marker, so a path with two markers keeps only what follows the
  // second. Leading slashes are then stripped: "//a.cc" becomes "a.cc", and "///" becomes empty.
  const size_t root = file.rfind(kRoot);
  if (root != absl::string_view::npos) file.remove_prefix(root + kRoot.size());
  while (!file.empty() && file[0] == '/') file.remove_prefix(1);
  return std::string(file);
}

bool ContainsHelpshortFlags(absl::string_view file) {
  const size_t separator = file.find_last_of("/\\");
  absl::string_view base_name =
      separator == absl::string_view::npos ? file : file.substr(separator + 1);
  const absl::string_view program = base::ProgramInvocationShortName();
  // ConsumePrefix removes the program name, and the rest must begin with a listed suffix. For the
  // name "tool", "toolx.cc" leaves "x.cc" and is rejected.
  if (!absl::ConsumePrefix(&base_name, program)) return false;
  return absl::StartsWith(base_name, ".") || absl::StartsWith(base_name, "-main.") ||
         absl::StartsWith(base_name, "_main.");
}

bool ContainsHelppackageFlags(absl::string_view file) {
  const absl::string_view directory = DirectoryOf(file);
  // The scan stops at the first package or short-help directory that prefixes the file's
  // directory.
  for (const std::string& candidate : PackageDirectories()) {
    if (absl::StartsWith(directory, candidate)) return true;
  }
  return false;
}

namespace base {

std::string VersionString() {
  namespace build = NUVIOx_BuildData;
  std::string text = absl::StrCat(ProgramInvocationShortName(), "\n", build::Timestamp(),
                                  "\nBuilt by ", build::BuildInfo(), "\nBuilt as ",
                                  build::TargetName());
  // The client and label lines are added only when they are non-empty. Every other line is always
  // present.
  if (!build::BuildClient().empty()) absl::StrAppend(&text, "\nBuilt from ", build::BuildClient());
  if (!build::BuildLabel().empty()) absl::StrAppend(&text, "\nBuild label: ", build::BuildLabel());
  absl::StrAppend(&text, "\nBuild tool: ", build::BuildTool(), "\nBuild target ",
                  build::BuildTarget(), "\nBuilt with --verifiable=",
                  build::IsVerifiable() ? "true" : "false", "\nBuild FDO type: ", build::FdoType(),
                  "\nBuild LTO type: ", build::LtoType(),
                  "\nBuild Propeller type: ", build::PropellerType(),
                  "\nBuild PGHO type: ", build::PghoType(), "\nNo DRX version info\n");
  return text;
}

void ReportCommandLineHelp(absl::string_view match, absl::string_view usage) {
  // An empty `match` selects full help instead of match help.
  if (match.empty()) {
    ReportCommandLineFullHelp(usage);
  } else {
    ReportCommandLineHelpMatch(match, usage);
  }
}

void ReportCommandLineShortHelp(absl::string_view usage) {
  ReportHelp(absl::flags_internal::HelpMode::kShort, "", usage);
}

void ReportCommandLineFullHelp(absl::string_view usage) {
  ReportHelp(absl::flags_internal::HelpMode::kFull, "", usage);
}

void ReportCommandLineHelpMatch(absl::string_view match, absl::string_view usage) {
  ReportHelp(absl::flags_internal::HelpMode::kMatch, match, usage);
}

}  // namespace base

/*
 * Parses command-line flags through Abseil's parser, rearranges argv afterwards, and applies flag
 * texts given as strings. ParseCommandLineFlagsInternal records argv, lets Abseil set the flags,
 * marks the command line as parsed and then reorders argv with RewriteArguments.
 * ReadFlagsFromString saves every flag's state and runs a CommandLineFlagParser over the text line
 * by line. The parser follows --flagfile, --fromenv and --tryfromenv within limits on nesting and
 * expansions and collects one error text per flag. If any error remains, it is reported, and the
 * process either exits or gets its saved flag state back.
 */
#include "base/flags_parsing.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "absl/flags/commandlineflag.h"
#include "absl/flags/internal/commandlineflag.h"
#include "absl/flags/internal/parse.h"
#include "absl/flags/internal/private_handle_accessor.h"
#include "absl/flags/internal/registry.h"
#include "absl/flags/internal/usage.h"
#include "absl/flags/parse.h"
#include "absl/flags/reflection.h"
#include "absl/flags/usage.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "base/argv.h"
#include "base/commandlineflags.h"
#include "base/flags_usage.h"
#include "base/logging.h"

namespace {

using absl::flags_internal::FlagStateInterface;
using absl::flags_internal::PrivateHandleAccessor;
using absl::flags_internal::ValueSource;

// Set by IgnoreUndefinedCommandLineFlags and never reset. Both the command-line parse and
// ReadFlagsFromString read it.
bool ignore_undefined_flags = false;

// Flag files and environment flags may name each other; deeper nesting than this is an error
// rather than unbounded recursion.
constexpr int kMaxNesting = 32;
// Nor may one text expand more flag files and environment lists than this in total (a list
// naming itself twice would otherwise double at every level).
constexpr int kMaxExpansions = 256;
// A flag file larger than this is refused (a name like /dev/zero would never end).
constexpr size_t kMaxFlagFileBytes = 16 << 20;
// The number of bytes asked for on each read call.
constexpr size_t kFlagFileChunkBytes = 8092;

// Writes `text` to standard error; level 0 also goes to the status message hook.
void ReportError(int level, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  // Only the first 255 characters go to the status message hook.
  if (level == 0) base_logging::QRVStatusMessage(absl::string_view(text).substr(0, 255));
  std::fflush(stderr);
}

bool MatchPath(absl::string_view /*pattern*/, absl::string_view /*path*/) {
  // Always false, so a program-name line applies only when a name matches exactly.
  LOG(INFO) << "MatchPath called when not supported";
  return false;
}

// Every flag's state, restored on request.
class AllFlagsState {
 public:
  AllFlagsState() {
    absl::flags_internal::ForEachFlag([this](absl::CommandLineFlag& flag) {
      // Flags for which SaveState returns null are not saved, so they are not restored.
      if (std::unique_ptr<FlagStateInterface> state = PrivateHandleAccessor::SaveState(flag)) {
        states_.push_back(std::move(state));
      }
    });
  }
  void Restore() const {
    for (const auto& state : states_) state->Restore();
  }

 private:
  std::vector<std::unique_ptr<FlagStateInterface>> states_;
};

// The reader of a flag file: its whole text, or an error message.
bool ReadFlagFile(const std::string& path, std::string* contents, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = absl::StrCat(path, ": ", std::strerror(errno));
    return false;
  }
  char chunk[kFlagFileChunkBytes];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof(chunk));
    if (n < 0) {
      // A read that a signal interrupted is retried.
      if (errno == EINTR) continue;
      *error = absl::StrCat(path, ": ", std::strerror(errno));
      close(fd);
      return false;
    }
    if (n == 0) break;
    // Checked before appending, so contents never exceeds kMaxFlagFileBytes. For example, 100
    // bytes short of the limit, a full 8092-byte chunk is refused.
    if (contents->size() + static_cast<size_t>(n) > kMaxFlagFileBytes) {
      *error = absl::StrCat(path, ": flag file larger than ", kMaxFlagFileBytes, " bytes");
      close(fd);
      return false;
    }
    contents->append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

// One application of a flag text.
class CommandLineFlagParser {
 public:
  explicit CommandLineFlagParser(ValueSource value_source) : value_source_(value_source) {}

  std::string ProcessOptionsFromString(absl::string_view text, absl::string_view source,
                                       int depth);

  std::map<std::string, std::string>& error_flags() { return error_flags_; }
  const std::set<std::string>& undefined_names() const { return undefined_names_; }

 private:
  void ProcessProgramNames(absl::string_view line, bool* flags_are_relevant) const;
  std::string ProcessFlagLine(absl::string_view line, absl::string_view source, int depth);
  std::string ProcessSingleOption(absl::CommandLineFlag& flag, absl::string_view value,
                                  int depth);
  std::string ProcessFlagfiles(const std::vector<std::string>& paths, int depth);
  std::string ProcessFromenv(const std::vector<std::string>& names, bool errors_are_fatal,
                             int depth);

  const ValueSource value_source_;
  std::map<std::string, std::string> error_flags_;  // empty text: no error
  std::set<std::string> undefined_names_;
  // Counts --flagfile, --fromenv and --tryfromenv expansions over the whole parse, at every depth.
  int expansions_ = 0;
};

std::string CommandLineFlagParser::ProcessOptionsFromString(absl::string_view text,
                                                            absl::string_view source,
                                                            int depth) {
  std::string output;
  bool flags_are_relevant = true;
  bool in_filename_section = false;
  for (absl::string_view line : absl::StrSplit(text, '\n')) {
    line = absl::StripLeadingAsciiWhitespace(line);
    // Leading whitespace is stripped first, so indented comments and blank lines are skipped too.
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '-') {
      // A flag line ends any program-name section, so the next name line starts a new section.
      in_filename_section = false;
      if (!flags_are_relevant) continue;
      output += ProcessFlagLine(line, source, depth);
      continue;
    }
    // A line of program names: the flag lines after it apply only to the programs it names.
    if (!in_filename_section) flags_are_relevant = false;
    in_filename_section = true;
    if (!flags_are_relevant) ProcessProgramNames(line, &flags_are_relevant);
  }
  return output;
}

void CommandLineFlagParser::ProcessProgramNames(absl::string_view line,
                                                bool* flags_are_relevant) const {
  // Each name is compared with both the full argv[0] and the short invocation name.
  const absl::string_view program = base::GetArgv0();
  const absl::string_view short_program = base::ProgramInvocationShortName();
  for (absl::string_view name : absl::StrSplit(line, ' ', absl::SkipEmpty())) {
    if (name == program || name == short_program) {
      *flags_are_relevant = true;
      return;
    }
    // The results are ignored, since pattern matching is not supported here.
    MatchPath(name, program);
    MatchPath(name, short_program);
  }
}

std::string CommandLineFlagParser::ProcessFlagLine(absl::string_view line,
                                                   absl::string_view source, int depth) {
  // Drops one or two leading dashes: "--x=1" and "-x=1" both become "x=1".
  absl::string_view flag_text = line.substr(1);
  if (!flag_text.empty() && flag_text[0] == '-') flag_text.remove_prefix(1);
  const size_t equals = flag_text.find('=');
  // With no '=', find gives npos and the whole text is the key.
  const absl::string_view key = flag_text.substr(0, equals);
  if (absl::CommandLineFlag* flag = absl::FindCommandLineFlag(key)) {
    if (equals != absl::string_view::npos) {
      return ProcessSingleOption(*flag, flag_text.substr(equals + 1), depth);
    }
    // A bare bool flag means true. A bare flag of any other type is skipped without a message.
    if (flag->IsOfType<bool>()) return ProcessSingleOption(*flag, "1", depth);
    return "";
  }
  // "nofoo" sets the bool flag foo to 0. If foo is not a bool flag, the line falls through to the
  // error.
  if (absl::StartsWith(key, "no")) {
    absl::CommandLineFlag* flag = absl::FindCommandLineFlag(key.substr(2));
    if (flag != nullptr && flag->IsOfType<bool>()) return ProcessSingleOption(*flag, "0", depth);
  }
  // Level 1 goes only to standard error. It is not put in error_flags_ or undefined_names_, so it
  // does not make ReadFlagsFromString fail.
  ReportError(1, absl::StrCat("ERROR: flag '", key, "' specified in ", source,
                              " does not exist\n"));
  return "";
}

std::string CommandLineFlagParser::ProcessSingleOption(absl::CommandLineFlag& flag,
                                                       absl::string_view value, int depth) {
  const std::string name(flag.Name());
  std::string error;
  if (!PrivateHandleAccessor::ParseFrom(flag, value, absl::flags_internal::SET_FLAGS_VALUE,
                                        value_source_, error)) {
    // Errors of retired flags are dropped. A later error for the same flag replaces the earlier
    // one.
    if (!flag.IsRetired()) error_flags_[name] = absl::StrCat("ERROR: ", error, "\n");
    return "";
  }
  std::string output = absl::StrCat(name, " set to ", flag.CurrentValue(), "\n");
  // Only the three expanding flags go on to read further text.
  if (name != "flagfile" && name != "fromenv" && name != "tryfromenv") return output;

  // depth is 0 for the text given to ReadFlagsFromString and one more for each expansion, so
  // expansions run at depths 0 to 31. The flag keeps its new value even when its expansion is
  // refused.
  if (depth >= kMaxNesting) {
    error_flags_[name] = absl::StrCat("ERROR: --", name, " nested more than ", kMaxNesting,
                                      " levels deep\n");
    return output;
  }
  // Counted before expanding, so the 257th expansion in one parse is refused.
  if (++expansions_ > kMaxExpansions) {
    error_flags_[name] = absl::StrCat("ERROR: more than ", kMaxExpansions,
                                      " --flagfile, --fromenv and --tryfromenv expansions\n");
    return output;
  }
  // The list is read back from the flag that was just set. A value of any other type gives an
  // empty list.
  const std::vector<std::string> list =
      flag.TryGet<std::vector<std::string>>().value_or(std::vector<std::string>());
  if (name == "flagfile") {
    output += ProcessFlagfiles(list, depth + 1);
  } else {
    // A missing variable is an error for --fromenv and is skipped silently for --tryfromenv.
    output += ProcessFromenv(list, /*errors_are_fatal=*/name == "fromenv", depth + 1);
  }
  return output;
}

std::string CommandLineFlagParser::ProcessFlagfiles(const std::vector<std::string>& paths,
                                                    int depth) {
  std::string output;
  for (const std::string& path : paths) {
    std::string contents;
    std::string error;
    if (!ReadFlagFile(path, &contents, &error)) {
      // Appended, so the errors for several unreadable files all appear under "flagfile". The
      // remaining files are still read.
      error_flags_["flagfile"] += absl::StrCat("ERROR: ", error, "\n");
      continue;
    }
    // The file path becomes the source named in the errors for its lines.
    output += ProcessOptionsFromString(contents, path, depth);
  }
  return output;
}

std::string CommandLineFlagParser::ProcessFromenv(const std::vector<std::string>& names,
                                                  bool errors_are_fatal, int depth) {
  std::string output;
  for (const std::string& name : names) {
    absl::CommandLineFlag* flag = absl::FindCommandLineFlag(name);
    if (flag == nullptr) {
      error_flags_[name] = absl::StrCat("ERROR: Unknown command line flag '", name,
                                        "' (via --fromenv or --tryfromenv)\n");
      // Recorded so that --undefok or IgnoreUndefinedCommandLineFlags can clear this error later.
      undefined_names_.insert(name);
      continue;
    }
    // For the name port, the variable read is FLAGS_port.
    const std::string variable = absl::StrCat("FLAGS_", name);
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr) {
      if (errors_are_fatal) {
        error_flags_[name] = absl::StrCat("ERROR: ", variable, " not found in environment\n");
      }
      continue;
    }
    // A value naming fromenv or tryfromenv is refused rather than applied.
    if (std::strcmp(value, "fromenv") == 0 || std::strcmp(value, "tryfromenv") == 0) {
      error_flags_[name] =
          absl::StrCat("ERROR: infinite recursion on environment flag '", value, "'\n");
      continue;
    }
    // Retired flags are skipped without an error.
    if (!flag->IsRetired()) output += ProcessSingleOption(*flag, value, depth);
  }
  return output;
}

// The program name and the positional arguments that the flag library returned, placed over
// `*argv` as the header describes.
int RewriteArguments(const std::vector<char*>& positional, bool remove_flags, int* argc,
                     char*** argv) {
  const int count = static_cast<int>(positional.size());
  if (remove_flags) {
    // Moves the program name and the positional arguments to the end of argv and points argv
    // there. With argc 5 and positional {prog, a}, start is argv + 3, argc becomes 2 and the
    // return is 1.
    char** start = *argv + (*argc - count);
    for (int i = 0; i < count; ++i) start[i] = positional[i];
    *argv = start;
    *argc = count;
    return 1;
  }
  std::vector<char*> flags;
  std::vector<char*> rest;
  // positional[0] is the program name, which is already in argv[0], so matching starts at 1.
  size_t next_positional = 1;
  for (int i = 1; i < *argc; ++i) {
    char* argument = (*argv)[i];
    // Positional arguments are matched by pointer and in order. Every other argument counts as a
    // flag.
    if (next_positional < positional.size() && argument == positional[next_positional]) {
      rest.push_back(argument);
      ++next_positional;
    } else {
      flags.push_back(argument);
    }
  }
  int out = 1;
  for (char* argument : flags) (*argv)[out++] = argument;
  for (char* argument : rest) (*argv)[out++] = argument;
  // Returns the index of the first positional argument. With positional {prog, x}, argv {prog,
  // --a, x, --b} becomes {prog, --a, --b, x} and the result is 3.
  return 1 + static_cast<int>(flags.size());
}

}  // namespace

int ParseCommandLineFlagsInternal(int* argc, char*** argv, bool remove_flags, bool handle_help) {
  InstallFlagsUsageConfig();
  base::SetArgv(*argc, *argv);
  // Undefined flags abort the parse unless IgnoreUndefinedCommandLineFlags was called before it.
  const std::vector<char*> positional = absl::flags_internal::ParseCommandLineImpl(
      *argc, *argv, absl::flags_internal::ArgvListAction::kRemoveParsedArgs,
      handle_help ? absl::flags_internal::UsageFlagsAction::kHandleUsage
                  : absl::flags_internal::UsageFlagsAction::kIgnoreUsage,
      ignore_undefined_flags ? absl::flags_internal::OnUndefinedFlag::kIgnoreUndefined
                             : absl::flags_internal::OnUndefinedFlag::kAbortIfUndefined);
  base_commandlineflags_internal::MarkCommandLineParsed();
  return RewriteArguments(positional, remove_flags, argc, argv);
}

int ParseCommandLineFlags(int* argc, char*** argv, bool remove_flags) {
  return ParseCommandLineFlagsInternal(argc, argv, remove_flags, /*handle_help=*/true);
}

int ParseCommandLineNonHelpFlags(int* argc, char*** argv, bool remove_flags) {
  return ParseCommandLineFlagsInternal(argc, argv, remove_flags, /*handle_help=*/false);
}

// Takes effect only for parses that start after this call.
void IgnoreUndefinedCommandLineFlags() { ignore_undefined_flags = true; }

bool ReadFlagsFromString(const std::string& text, const char* /*program_name*/,
                         bool errors_are_fatal) {
  // The snapshot is taken before any change, so a non-fatal failure can undo every flag the text
  // set.
  const AllFlagsState saved;
  CommandLineFlagParser parser(ValueSource::kProgrammaticChange);
  parser.ProcessOptionsFromString(text, "user-provided string", /*depth=*/0);

  const int usage_exit =
      absl::flags_internal::HandleUsageFlags(std::cout, absl::ProgramUsageMessage());
  // A usage flag set by the text ends the process with the status that HandleUsageFlags gives. -1
  // means no usage flag was set.
  if (usage_exit != -1) std::exit(usage_exit);

  std::map<std::string, std::string>& errors = parser.error_flags();
  // undefok may not be registered, in which case no name is excused.
  const absl::CommandLineFlag* undefok = absl::FindCommandLineFlag("undefok");
  const std::vector<std::string> undefok_names =
      undefok != nullptr
          ? undefok->TryGet<std::vector<std::string>>().value_or(std::vector<std::string>())
          : std::vector<std::string>();
  for (const std::string& name : undefok_names) {
    // A cleared entry counts as no error, and both the name and its "no" form are excused. Entries
    // that did not exist are created empty, which adds nothing to the report.
    if (parser.undefined_names().count(name) != 0) errors[name].clear();
    if (parser.undefined_names().count("no" + name) != 0) errors["no" + name].clear();
  }
  if (ignore_undefined_flags) {
    for (const std::string& name : parser.undefined_names()) errors[name].clear();
  }

  std::string report;
  // Entries are joined in flag-name order, and empty entries add nothing.
  for (const auto& entry : errors) report += entry.second;
  if (report.empty()) return true;
  report += "NOTE: command line flags are disabled in this build\n";
  ReportError(0, report);
  if (errors_are_fatal) std::exit(1);
  // Undoes every flag this text set, including the ones set without an error.
  saved.Restore();
  return false;
}

namespace base {

int ParseCommandLine(int* argc, char*** argv) {
  InstallFlagsUsageConfig();
  base::SetArgv(*argc, *argv);
  const std::vector<char*> positional = absl::ParseCommandLine(*argc, *argv);
  base_commandlineflags_internal::MarkCommandLineParsed();
  // This path always removes the parsed flags from argv.
  return RewriteArguments(positional, /*remove_flags=*/true, argc, argv);
}

}  // namespace base

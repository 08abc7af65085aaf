// Parsing flags: argument vectors through Abseil's flag library, and texts in the flag-file
// format (one "--name=value" per line, '#' comments, program-name sections, --flagfile,
// --fromenv, --tryfromenv and --undefok).
//
//   int main(int argc, char** argv) {
//     ParseCommandLineFlags(&argc, &argv, /*remove_flags=*/true);  // argv: program, positionals
//   }
//   if (!ReadFlagsFromString(settings_text, nullptr, /*errors_are_fatal=*/false)) { ... }
//
// A flag text is outside data: lines naming unknown flags are reported on standard error and
// skipped, a value that does not parse makes the whole text fail and every flag roll back.
//
// Not thread-safe against other parses: call during start-up, on one thread.
#ifndef BASE_FLAGS_PARSING_H_
#define BASE_FLAGS_PARSING_H_

#include <string>

// Parses the flags of `*argv[0..*argc)` and records the arguments (base/argv.h). Help flags
// print help and exit (ParseCommandLineNonHelpFlags leaves them alone); an undefined flag ends
// the process unless IgnoreUndefinedCommandLineFlags() was called.
//
// With `remove_flags`, `*argv` moves forward so that it holds the program name and the
// positional arguments only, `*argc` becomes their number, and the result is 1. Without it the
// vector is reordered in place: program name, the flag arguments in their order, then the
// positional arguments; `*argc` stays, and the result is the index of the first positional one.
int ParseCommandLineFlags(int* argc, char*** argv, bool remove_flags);
int ParseCommandLineNonHelpFlags(int* argc, char*** argv, bool remove_flags);
int ParseCommandLineFlagsInternal(int* argc, char*** argv, bool remove_flags, bool handle_help);

// From now on undefined flags are ignored by argument parsing and flag texts.
void IgnoreUndefinedCommandLineFlags();

// Applies the flag text `text` (program_name is unused). Returns true when every line applied;
// otherwise reports the errors on standard error and either restores every flag to its value
// before the call or, with `errors_are_fatal`, exits with status 1. Flag files named inside are
// read (at most 16 MiB each, nested at most 32 deep,
// at most 256 expansions of flag files and environment lists); one that cannot be read is an error.
bool ReadFlagsFromString(const std::string& text, const char* program_name,
                         bool errors_are_fatal);

namespace base {

// ParseCommandLineFlags(argc, argv, true) with the flag library's default handling of help and
// undefined flags.
int ParseCommandLine(int* argc, char*** argv);

}  // namespace base

#endif  // BASE_FLAGS_PARSING_H_

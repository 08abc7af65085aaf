// The by-name flag interface that older code uses, on top of Abseil's flag library.
//
// Native flags are defined with ABSL_FLAG and read directly. Legacy flags are plain `FLAGS_name`
// variables registered by address with `FlagRegisterer` (usually through DEFINE_LEGACY_FLAG);
// the flag library then sees them like its own flags, so both kinds can be looked up, set, saved
// and restored by name:
//
//   DEFINE_LEGACY_FLAG(int32_t, retries, 3, "How often to retry.");
//   ...
//   SetCommandLineOption("retries", "5");   // "retries set to 5\n"
//   RegisterFlagValidator(&FLAGS_retries, &IsPositive);
//
// A legacy flag also tracks direct assignment: a variable that differs from its default counts
// as modified, so SET_FLAG_IF_DEFAULT leaves it alone.
//
// Thread-safety: every function may be called from any thread. Each legacy flag has its own
// mutex; validators run with it held and must not touch the same flag.
#ifndef BASE_COMMANDLINEFLAGS_H_
#define BASE_COMMANDLINEFLAGS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/flags/commandlineflag.h"
#include "absl/flags/internal/commandlineflag.h"
#include "absl/strings/string_view.h"
#include "absl/types/source_location.h"

// How SetCommandLineOptionWithMode changes a flag: the current value; the current value only if
// the flag was never set; or the default (and the current value when it was never set).
using FlagSettingMode = absl::flags_internal::FlagSettingMode;
using absl::flags_internal::SET_FLAG_IF_DEFAULT;
using absl::flags_internal::SET_FLAGS_DEFAULT;
using absl::flags_internal::SET_FLAGS_VALUE;

// A description of one flag, native or legacy.
struct CommandLineFlagInfo {
  std::string name;
  std::string type;  // "bool", "int32", "int64", "uint64", "double", "string"; empty for native
  std::string description;
  std::string current_value;
  std::string default_value;
  std::string filename;  // normalised as help output shows it
  bool has_validator_fn = false;
  bool is_default = true;
  const void* flag_ptr = nullptr;  // a legacy flag's variable; null for native flags
};

// Registers a legacy flag whose current value lives at `current_storage` and whose default at
// `default_storage` (both of the C++ type that `type` names, and both living for the whole
// process; `name`, `help` and `filename` are not copied). `type` is taken after its last ':'
// ("std::string" is "string"); an unknown type logs ERROR "Unknown flag type '<type>'" and gives
// a flag whose values never parse. Registering a name the flag library already has ends the
// process (the flag library's rule).
class FlagRegisterer {
 public:
  FlagRegisterer(const char* name, const char* type, const char* help, const char* filename,
                 void* current_storage, void* default_storage);
};

// Attaches `validator` to the legacy flag whose variable is `*flag_storage`. The same validator
// again succeeds; null clears; a different one over an existing one is refused with a WARNING.
// Without a flag at that address logs a WARNING naming the caller and returns false.
bool RegisterFlagValidator(const bool* flag_storage, bool (*validator)(const char*, bool),
                           absl::SourceLocation location = absl::SourceLocation::current());
bool RegisterFlagValidator(const int32_t* flag_storage, bool (*validator)(const char*, int32_t),
                           absl::SourceLocation location = absl::SourceLocation::current());
bool RegisterFlagValidator(const int64_t* flag_storage, bool (*validator)(const char*, int64_t),
                           absl::SourceLocation location = absl::SourceLocation::current());
bool RegisterFlagValidator(const uint64_t* flag_storage,
                           bool (*validator)(const char*, uint64_t),
                           absl::SourceLocation location = absl::SourceLocation::current());
bool RegisterFlagValidator(const double* flag_storage, bool (*validator)(const char*, double),
                           absl::SourceLocation location = absl::SourceLocation::current());
bool RegisterFlagValidator(const std::string* flag_storage,
                           bool (*validator)(const char*, const std::string&),
                           absl::SourceLocation location = absl::SourceLocation::current());

// The current value of flag `name` as text. False for an empty, unknown or retired name.
bool GetCommandLineOption(const char* name, std::string* value);

// Sets flag `name` from `value` with `mode`, as a programmatic change. Returns
// "<name> set to <value>\n", or the empty text for an unknown or retired name or a value that
// does not parse or validate (the parse error goes to the flag library's usage-error reporter).
std::string SetCommandLineOptionWithMode(const char* name, const char* value,
                                         FlagSettingMode mode);
std::string SetCommandLineOption(const char* name, const char* value);

// Describes flag `name`. False for an empty, unknown or retired name.
bool GetCommandLineFlagInfo(const char* name, CommandLineFlagInfo* info);
// The description of flag `name`; ends the process with FATAL when there is none.
CommandLineFlagInfo GetCommandLineFlagInfoOrDie(const char* name);

// Fills `info` from `flag`.
void FillCommandLineFlagInfo(absl::CommandLineFlag& flag, CommandLineFlagInfo* info);

// Appends a description of every flag that is not retired to `output`, then sorts all of
// `output` by file name and flag name.
void GetAllFlags(std::vector<CommandLineFlagInfo>* output);

// "--<name>=<current value>\n" for every flag, in GetAllFlags order.
std::string CommandlineFlagsIntoString();

namespace base {

// Whether flag `name` was given on the command line (the flag library's record); false before
// any argument vector was parsed.
bool WasPresentOnCommandLine(absl::string_view name);
// True for a flag defined with ABSL_FLAG, false for a legacy flag.
bool IsAbseilFlag(const absl::CommandLineFlag& flag);
// Whether `flag` is a legacy flag with a validator.
bool FlagHasValidatorFn(const absl::CommandLineFlag& flag);
// Whether `value` would be accepted by flag `name`: false for an unknown name, true for a
// retired one.
bool IsValidFlagValue(absl::string_view name, absl::string_view value);

}  // namespace base

namespace base_commandlineflags_internal {

// Called by the argument parsers once the flag library has parsed an argument vector.
void MarkCommandLineParsed();

// The type name FlagRegisterer expects for the C++ type of a legacy flag.
template <typename T>
struct LegacyFlagTypeName;
template <>
struct LegacyFlagTypeName<bool> {
  static constexpr const char* kName = "bool";
};
template <>
struct LegacyFlagTypeName<int32_t> {
  static constexpr const char* kName = "int32";
};
template <>
struct LegacyFlagTypeName<int64_t> {
  static constexpr const char* kName = "int64";
};
template <>
struct LegacyFlagTypeName<uint64_t> {
  static constexpr const char* kName = "uint64";
};
template <>
struct LegacyFlagTypeName<double> {
  static constexpr const char* kName = "double";
};
template <>
struct LegacyFlagTypeName<std::string> {
  static constexpr const char* kName = "string";
};

}  // namespace base_commandlineflags_internal

// Defines the legacy flag `FLAGS_<name>` of C++ type `type` (bool, int32_t, int64_t, uint64_t,
// double or std::string) in the global namespace and registers it. Use at namespace scope of
// one source file; other files declare it with DECLARE_LEGACY_FLAG.
#define DEFINE_LEGACY_FLAG(type, name, default_value, help)                                     \
  type FLAGS_##name = default_value;                                                            \
  namespace base_commandlineflags_defaults {                                                    \
  static type FLAGS_default_##name = default_value;                                             \
  static const ::FlagRegisterer legacy_flag_registerer_##name(                                   \
      #name, ::base_commandlineflags_internal::LegacyFlagTypeName<type>::kName, help, __FILE__, \
      &::FLAGS_##name, &FLAGS_default_##name);                                                  \
  }                                                                                             \
  static_assert(true, "")

#define DECLARE_LEGACY_FLAG(type, name) extern type FLAGS_##name

#endif  // BASE_COMMANDLINEFLAGS_H_

/*
 * Checks the by-name flag layer against four legacy flags and one native flag defined below,
 * covering registration, parse failures, setting modes, validators, saving and restoring, and
 * listing. Tests that change a flag hold an absl::FlagSaver so the value is put back when the test
 * ends. Parse and validation errors are read from captured stderr, where the flag library's
 * usage-error reporter writes them, and log lines are read through ScopedLogCollector.
 */
#include "base/commandlineflags.h"

#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

// These defaults are what later tests expect to see after each FlagSaver restore: true, 7, "hello"
// and 1.5.
DEFINE_LEGACY_FLAG(bool, cmdflags_test_bool, true, "A legacy bool.");
DEFINE_LEGACY_FLAG(int32_t, cmdflags_test_int, 7, "A legacy int.");
DEFINE_LEGACY_FLAG(std::string, cmdflags_test_string, "hello", "A legacy string.");
DEFINE_LEGACY_FLAG(double, cmdflags_test_double, 1.5, "A legacy double.");
ABSL_FLAG(int32_t, cmdflags_test_native, 11, "A native int.");

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_util::ScopedLogCollector;

// Two different validators for one flag, so that registering the second over the first can be
// shown to be refused.
bool NonNegative(const char*, int32_t value) { return value >= 0; }
bool BelowHundred(const char*, int32_t value) { return value < 100; }

TEST(FlagRegistererTest, QualifiedStringTypeGivesStringFlag) {
  // Static because the registerer keeps both addresses for the whole process; `fallback` is the
  // default storage.
  static std::string current = "a";
  static std::string fallback = "a";
  FlagRegisterer("cmdflags_test_qualified", "std::string", "help", __FILE__, &current, &fallback);
  CommandLineFlagInfo info;
  ASSERT_TRUE(GetCommandLineFlagInfo("cmdflags_test_qualified", &info));
  EXPECT_EQ(info.type, "string");
  EXPECT_EQ(SetCommandLineOption("cmdflags_test_qualified", "b c"),
            "cmdflags_test_qualified set to b c\n");
  // Only the current storage changes: setting "b c" leaves the default storage at "a".
  EXPECT_EQ(current, "b c");
  EXPECT_EQ(fallback, "a");
}

TEST(FlagRegistererTest, UnknownTypeLogsAndNeverParses) {
  static float current = 1;
  static float fallback = 1;
  ScopedLogCollector log;
  // "float" is not a known type, so the flag is still registered but every value fails to parse.
  FlagRegisterer("cmdflags_test_float", "float", "", __FILE__, &current, &fallback);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre("Unknown flag type 'float'"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(SetCommandLineOption("cmdflags_test_float", "2"), "");
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Illegal value '2' specified for flag 'cmdflags_test_float'"));
  std::string value = "unset";
  // The lookup still succeeds, yet the value text comes back empty rather than "1".
  ASSERT_TRUE(GetCommandLineOption("cmdflags_test_float", &value));
  EXPECT_EQ(value, "");
}

TEST(CommandLineFlagsTest, BadBoolValueIsReportedAndChangesNothing) {
  absl::FlagSaver saver;
  testing::internal::CaptureStderr();
  EXPECT_EQ(SetCommandLineOption("cmdflags_test_bool", "maybe"), "");
  // Abseil's bool parser gives no reason, so nothing follows the quoted name.
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Illegal value 'maybe' specified for bool flag 'cmdflags_test_bool'\n"));
  // A rejected value leaves the variable at its default of true.
  EXPECT_TRUE(FLAGS_cmdflags_test_bool);
}

TEST(CommandLineFlagsTest, SetsLegacyAndNativeFlagsByName) {
  absl::FlagSaver saver;
  EXPECT_EQ(SetCommandLineOption("cmdflags_test_int", "42"), "cmdflags_test_int set to 42\n");
  EXPECT_EQ(FLAGS_cmdflags_test_int, 42);
  EXPECT_EQ(SetCommandLineOption("cmdflags_test_native", "12"), "cmdflags_test_native set to 12\n");
  EXPECT_EQ(absl::GetFlag(FLAGS_cmdflags_test_native), 12);
  std::string value;
  // Reading needs no FlagSaver; the double default 1.5 prints as "1.5".
  ASSERT_TRUE(GetCommandLineOption("cmdflags_test_double", &value));
  EXPECT_EQ(value, "1.5");
}

TEST(CommandLineFlagsTest, UnknownNameTakesTheNotFoundBranch) {
  std::string value = "kept";
  // A failed lookup must not touch the output, so "kept" survives both the unknown name and the
  // empty one.
  EXPECT_FALSE(GetCommandLineOption("cmdflags_no_such_flag", &value));
  EXPECT_FALSE(GetCommandLineOption("", &value));
  EXPECT_EQ(value, "kept");
  EXPECT_EQ(SetCommandLineOption("cmdflags_no_such_flag", "1"), "");
  CommandLineFlagInfo info;
  EXPECT_FALSE(GetCommandLineFlagInfo("cmdflags_no_such_flag", &info));
  EXPECT_FALSE(base::IsValidFlagValue("cmdflags_no_such_flag", "1"));
  // With an unknown name the process must end; the expected text is matched as a regular
  // expression, hence the escaped parentheses.
  EXPECT_DEATH(GetCommandLineFlagInfoOrDie("cmdflags_no_such_flag"),
               "VORPEX_COMMANDLINEFLAGS_FULL_API=0 in this build; GetCommandLineFlagInfoOrDie\\(\\) "
               "should not be called.");
}

TEST(CommandLineFlagsTest, SetIfDefaultLeavesDirectlyAssignedFlagAlone) {
  absl::FlagSaver saver;
  // Direct assignment counts as a modification because 8 differs from the default 7, so
  // SET_FLAG_IF_DEFAULT ignores "9" and the returned text reports the value the flag keeps, 8.
  FLAGS_cmdflags_test_int = 8;
  EXPECT_EQ(SetCommandLineOptionWithMode("cmdflags_test_int", "9", SET_FLAG_IF_DEFAULT),
            "cmdflags_test_int set to 8\n");
  EXPECT_EQ(FLAGS_cmdflags_test_int, 8);
  EXPECT_FALSE(GetCommandLineFlagInfoOrDie("cmdflags_test_int").is_default);
}

TEST(CommandLineFlagsTest, SetDefaultMovesUnmodifiedCurrentValueAlong) {
  absl::FlagSaver saver;
  // The flag still holds its default, so changing the default to "x" carries the current value
  // along and the flag still counts as default.
  SetCommandLineOptionWithMode("cmdflags_test_string", "x", SET_FLAGS_DEFAULT);
  CommandLineFlagInfo info = GetCommandLineFlagInfoOrDie("cmdflags_test_string");
  EXPECT_EQ(info.default_value, "x");
  EXPECT_EQ(info.current_value, "x");
  EXPECT_TRUE(info.is_default);
  EXPECT_EQ(info.flag_ptr, &FLAGS_cmdflags_test_string);

  SetCommandLineOption("cmdflags_test_string", "y");
  // After "y" was set the flag counts as modified, so the new default "z" leaves the current value
  // at "y".
  SetCommandLineOptionWithMode("cmdflags_test_string", "z", SET_FLAGS_DEFAULT);
  EXPECT_EQ(FLAGS_cmdflags_test_string, "y");
  // Puts the default back to its defined "hello", since the steps above changed it.
  SetCommandLineOptionWithMode("cmdflags_test_string", "hello", SET_FLAGS_DEFAULT);
}

TEST(CommandLineFlagsTest, ValidatorsRejectValuesAndOnlyOneIsKept) {
  absl::FlagSaver saver;
  EXPECT_TRUE(RegisterFlagValidator(&FLAGS_cmdflags_test_int, &NonNegative));
  // Registering the same function a second time is accepted.
  EXPECT_TRUE(RegisterFlagValidator(&FLAGS_cmdflags_test_int, &NonNegative));
  {
    ScopedLogCollector log;
    EXPECT_FALSE(RegisterFlagValidator(&FLAGS_cmdflags_test_int, &BelowHundred));
    EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
                ElementsAre("Ignoring SetValidator() for flag 'cmdflags_test_int': validate-fn "
                            "already registered"));
  }
  testing::internal::CaptureStderr();
  // NonNegative rejects -3, so the call returns empty text and the variable keeps 7.
  EXPECT_EQ(SetCommandLineOption("cmdflags_test_int", "-3"), "");
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Failed validation of new value '-3' for flag 'cmdflags_test_int'"));
  EXPECT_EQ(FLAGS_cmdflags_test_int, 7);
  EXPECT_FALSE(base::IsValidFlagValue("cmdflags_test_int", "-1"));
  // 1000 passes because only NonNegative is attached; BelowHundred was refused above.
  EXPECT_TRUE(base::IsValidFlagValue("cmdflags_test_int", "1000"));
  EXPECT_TRUE(base::FlagHasValidatorFn(*absl::FindCommandLineFlag("cmdflags_test_int")));
  EXPECT_FALSE(base::FlagHasValidatorFn(*absl::FindCommandLineFlag("cmdflags_test_native")));
  // A null validator of the matching type clears the one attached, leaving the flag without a
  // validator.
  EXPECT_TRUE(RegisterFlagValidator(&FLAGS_cmdflags_test_int,
                                    static_cast<bool (*)(const char*, int32_t)>(nullptr)));
  EXPECT_FALSE(base::FlagHasValidatorFn(*absl::FindCommandLineFlag("cmdflags_test_int")));
}

TEST(CommandLineFlagsTest, ValidatorForUnknownAddressIsRefused) {
  static int32_t not_a_flag = 0;
  ScopedLogCollector log;
  // The warning names the caller's file, taken from the defaulted source location argument.
  EXPECT_FALSE(RegisterFlagValidator(&not_a_flag, &NonNegative));
  ASSERT_EQ(log.texts(absl::LogSeverity::kWarning).size(), 1u);
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning)[0],
              HasSubstr("commandlineflags_test.cc:"));
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning)[0],
              HasSubstr(": no flag found at that address"));
}

TEST(CommandLineFlagsTest, RestoreLogsOnlyWhatChanged) {
  ScopedLogCollector log;
  { absl::FlagSaver unchanged; }
  EXPECT_THAT(log.texts(), testing::Not(testing::Contains(HasSubstr("Restore saved value"))));
  {
    absl::FlagSaver saver;
    // Direct assignment is enough for the saver to notice the change, restore 1.5 and log the
    // restore at INFO.
    FLAGS_cmdflags_test_double = 4.25;
  }
  EXPECT_EQ(FLAGS_cmdflags_test_double, 1.5);
  EXPECT_THAT(log.texts(absl::LogSeverity::kInfo),
              testing::Contains("Restore saved value of cmdflags_test_double to: 1.5"));
}

TEST(CommandLineFlagsTest, GetAllFlagsSortsOldAndNewRecordsTogether) {
  // Two hand-made records placed before the call show that existing entries are sorted together
  // with the appended ones: the empty file name sorts first, and "zzz/last.cc" is expected to sort
  // after every real file.
  std::vector<CommandLineFlagInfo> flags(2);
  flags[0].filename = "zzz/last.cc";
  flags[0].name = "a";
  flags[1].filename = "";
  flags[1].name = "b";
  GetAllFlags(&flags);
  EXPECT_EQ(flags.front().name, "b");
  EXPECT_EQ(flags.back().filename, "zzz/last.cc");
  EXPECT_TRUE(std::is_sorted(flags.begin(), flags.end(),
                             [](const CommandLineFlagInfo& x, const CommandLineFlagInfo& y) {
                               return std::tie(x.filename, x.name) < std::tie(y.filename, y.name);
                             }));
  int legacy = 0;
  int native = 0;
  for (const CommandLineFlagInfo& info : flags) {
    if (info.name == "cmdflags_test_bool") {
      ++legacy;
      EXPECT_EQ(info.type, "bool");
      EXPECT_EQ(info.description, "A legacy bool.");
    }
    if (info.name == "cmdflags_test_native") {
      ++native;
      // Native flags report an empty type and no variable address.
      EXPECT_EQ(info.type, "");
      EXPECT_EQ(info.flag_ptr, nullptr);
    }
  }
  EXPECT_EQ(legacy, 1);
  EXPECT_EQ(native, 1);
  EXPECT_THAT(CommandlineFlagsIntoString(), HasSubstr("--cmdflags_test_int=7\n"));
}

TEST(CommandLineFlagsTest, TellsNativeFromLegacyFlags) {
  EXPECT_TRUE(base::IsAbseilFlag(*absl::FindCommandLineFlag("cmdflags_test_native")));
  EXPECT_FALSE(base::IsAbseilFlag(*absl::FindCommandLineFlag("cmdflags_test_int")));
  // Expects false because this flag is not given on the test's command line.
  EXPECT_FALSE(base::WasPresentOnCommandLine("cmdflags_test_int"));
}

}  // namespace

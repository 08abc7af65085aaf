/*
 * Tests the flag-text parser and the argument-vector parser against five test flags: three Abseil
 * flags and two legacy flags, with defaults true, 5, empty, 1 and false. Apply captures standard
 * error around each text. The fixture's FlagSaver puts every flag back after each test, so every
 * test starts from those defaults. Flag files are written as temporary files and removed at the
 * end of their test. The environment variables a test sets are unset before it finishes. Arguments
 * gives the argument parser mutable char* vectors that it may move or reorder.
 */
#include "base/flags_parsing.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/strings/match.h"
#include "base/argv.h"
#include "base/commandlineflags.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

ABSL_FLAG(bool, parse_test_bool, true, "");
ABSL_FLAG(int32_t, parse_test_int, 5, "");
ABSL_FLAG(std::string, parse_test_string, "", "");
// Legacy flags are read as plain FLAGS_ variables rather than through absl::GetFlag, so the tests
// cover both kinds of flag.
DEFINE_LEGACY_FLAG(int32_t, parse_test_legacy_int, 1, "");
DEFINE_LEGACY_FLAG(bool, parse_test_legacy_bool, false, "");

namespace {

using ::testing::HasSubstr;

// Applies `text` and returns what was written to standard error.
bool Apply(const std::string& text, std::string* errors = nullptr) {
  // Capture must start before the parse so that its reports land in `written`. The captured text
  // is fetched even when `errors` is null, so every capture is ended.
  testing::internal::CaptureStderr();
  const bool ok = ReadFlagsFromString(text, nullptr, false);
  const std::string written = testing::internal::GetCapturedStderr();
  if (errors != nullptr) *errors = written;
  return ok;
}

std::string WriteTempFile(const std::string& contents) {
  std::string path = testing::TempDir() + "flags_parsing_test_XXXXXX";
  // mkstemp replaces the trailing XXXXXX in place, so `path` names the created file afterwards.
  const int fd = mkstemp(&path[0]);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
  close(fd);
  return path;
}

class ReadFlagsFromStringTest : public testing::Test {
 protected:
  // The short program name becomes "flagtool", which is the name that program sections in
  // ProgramSectionsSelectFlagLines must match.
  ReadFlagsFromStringTest() {
    const char* argv[] = {"/usr/bin/flagtool"};
    base::ResetArgv(1, argv);
  }
  absl::FlagSaver saver_;
};

TEST_F(ReadFlagsFromStringTest, SetsFlagsLineByLine) {
  // The comment line and the blank line are skipped, and leading spaces are ignored. A single dash
  // is accepted, and the value keeps its trailing space ("a b "). A bare bool flag sets it to
  // true, and the "no" prefix sets a bool to false.
  EXPECT_TRUE(Apply("# comment\n\n  --parse_test_int=8\n-parse_test_string=a b \n"
                    "--parse_test_legacy_bool\n--noparse_test_bool\n"));
  EXPECT_EQ(absl::GetFlag(FLAGS_parse_test_int), 8);
  EXPECT_EQ(absl::GetFlag(FLAGS_parse_test_string), "a b ");
  EXPECT_TRUE(FLAGS_parse_test_legacy_bool);
  EXPECT_FALSE(absl::GetFlag(FLAGS_parse_test_bool));
}

TEST_F(ReadFlagsFromStringTest, NoPrefixOnANonBoolFlagDoesNotExist) {
  std::string errors;
  // "no" is only a prefix for bool flags, so the first line is an unknown flag: it is reported and
  // skipped, and the text still succeeds. The bare non-bool line writes no message and leaves the
  // value at 5.
  EXPECT_TRUE(Apply("--noparse_test_int\n--parse_test_int\n", &errors));
  EXPECT_EQ(errors,
            "ERROR: flag 'noparse_test_int' specified in user-provided string does not exist\n");
  EXPECT_EQ(absl::GetFlag(FLAGS_parse_test_int), 5);
}

TEST_F(ReadFlagsFromStringTest, ProgramSectionsSelectFlagLines) {
  // A line without a leading dash starts a section. Its flags apply only when one of its words is
  // the short name or the full argv[0]. Traced: "other_program" skips int=1, "flagtool" applies
  // legacy_int=2, "other_program another" skips the string, and "/usr/bin/flagtool" in the last
  // header applies bool=false.
  EXPECT_TRUE(Apply("other_program\n--parse_test_int=1\n"
                    "flagtool\n--parse_test_legacy_int=2\n"
                    "other_program another\n--parse_test_string=no\n"
                    "x /usr/bin/flagtool\n--parse_test_bool=false\n"));
  EXPECT_EQ(absl::GetFlag(FLAGS_parse_test_int), 5);
  EXPECT_EQ(FLAGS_parse_test_legacy_int, 2);
  EXPECT_EQ(absl::GetFlag(FLAGS_parse_test_string), "");
  EXPECT_FALSE(absl::GetFlag(FLAGS_parse_test_bool));
}

TEST_F(ReadFlagsFromStringTest, FailedTextRollsEveryFlagBack) {
  std::string errors;
  // "maybe" is not a bool, so the whole text fails. The values already applied (int 9 and
  // legacy_int 3) go back to 5 and 1.
  EXPECT_FALSE(Apply("--parse_test_int=9\n--parse_test_legacy_int=3\n--parse_test_bool=maybe\n",
                     &errors));
  // Restoring the flags logs after the report.
  EXPECT_TRUE(absl::StartsWith(errors,
                               "ERROR: Illegal value 'maybe' specified for flag 'parse_test_bool'\n"
                               "NOTE: command line flags are disabled in this build\n"))
      << errors;
  EXPECT_EQ(absl::GetFlag(FLAGS_parse_test_int), 5);
  EXPECT_EQ(FLAGS_parse_test_legacy_int, 1);
}

TEST_F(ReadFlagsFromStringTest, ErrorsAreFatalWhenAsked) {
  // EXPECT_EXIT runs the call in a child process and matches the regex against its standard error.
  EXPECT_EXIT(ReadFlagsFromString("--parse_test_int=x\n", nullptr, true),
              testing::ExitedWithCode(1), "Illegal value 'x'");
}

TEST_F(ReadFlagsFromStringTest, EnvironmentFlags) {
  setenv("FLAGS_parse_test_int", "21", 1);
  EXPECT_TRUE(Apply("--fromenv=parse_test_int\n"));
  EXPECT_EQ(absl::GetFlag(FLAGS_parse_test_int), 21);

  // A variable whose value is "fromenv" is reported as infinite recursion and fails the text.
  setenv("FLAGS_parse_test_int", "fromenv", 1);
  std::string errors;
  EXPECT_FALSE(Apply("--tryfromenv=parse_test_int\n", &errors));
  EXPECT_THAT(errors, HasSubstr("ERROR: infinite recursion on environment flag 'fromenv'\n"));
  unsetenv("FLAGS_parse_test_int");

  // With the variable unset, --tryfromenv succeeds, while --fromenv fails and names the missing
  // variable.
  EXPECT_TRUE(Apply("--tryfromenv=parse_test_int\n"));
  EXPECT_FALSE(Apply("--fromenv=parse_test_int\n", &errors));
  EXPECT_THAT(errors, HasSubstr("ERROR: FLAGS_parse_test_int not found in environment\n"));
}

TEST_F(ReadFlagsFromStringTest, SelfNamingEnvironmentFlagIsBounded) {
  // Each expansion reads FLAGS_fromenv again and names itself twice, so expansions keep growing
  // until the cap of 256 stops them.
  setenv("FLAGS_fromenv", "fromenv,fromenv", 1);
  std::string errors;
  EXPECT_FALSE(Apply("--fromenv=fromenv\n", &errors));
  EXPECT_THAT(errors, HasSubstr("ERROR: more than 256 --flagfile, --fromenv and --tryfromenv "
                                "expansions\n"));
  unsetenv("FLAGS_fromenv");
}

TEST_F(ReadFlagsFromStringTest, UndefokClearsTheNameAndItsNoForm) {
  std::string errors;
  // Without --undefok, the unknown no-form name from the environment list fails the text.
  // --undefok=parse_test_gone accepts both the name and its "no" form.
  EXPECT_FALSE(Apply("--tryfromenv=parse_test_gone,noparse_test_gone\n", &errors));
  EXPECT_THAT(errors, HasSubstr("ERROR: Unknown command line flag 'noparse_test_gone' (via "
                                "--fromenv or --tryfromenv)\n"));
  EXPECT_TRUE(Apply("--undefok=parse_test_gone\n"
                    "--tryfromenv=parse_test_gone,noparse_test_gone\n"));
}

TEST_F(ReadFlagsFromStringTest, FlagFiles) {
  // `outer` names `inner`, so one line applies two nested files.
  const std::string inner = WriteTempFile("--parse_test_legacy_int=4\n");
  const std::string outer = WriteTempFile("--parse_test_int=7\n--flagfile=" + inner + "\n");
  EXPECT_TRUE(Apply("--flagfile=" + outer + "\n"));
  EXPECT_EQ(absl::GetFlag(FLAGS_parse_test_int), 7);
  EXPECT_EQ(FLAGS_parse_test_legacy_int, 4);
  // EXPECT failures do not abort the test, so these removals run even after a failed check.
  std::remove(inner.c_str());
  std::remove(outer.c_str());
}

TEST_F(ReadFlagsFromStringTest, UnreadableFlagFileIsAnErrorNotAnExit) {
  std::string errors;
  // int=6 was applied before the unreadable file, and the failure rolls it back to 5. The process
  // exits only when errors are fatal.
  EXPECT_FALSE(Apply("--parse_test_int=6\n--flagfile=/nonexistent/flags\n", &errors));
  EXPECT_THAT(errors, HasSubstr("ERROR: /nonexistent/flags: No such file or directory\n"));
  EXPECT_EQ(absl::GetFlag(FLAGS_parse_test_int), 5);
  EXPECT_EXIT(ReadFlagsFromString("--flagfile=/nonexistent/flags\n", nullptr, true),
              testing::ExitedWithCode(1), "/nonexistent/flags");
}

TEST_F(ReadFlagsFromStringTest, SelfIncludingFlagFileIsBounded) {
  // The file is first created empty and then rewritten to name itself. The nesting limit of 32
  // stops it before the expansion cap of 256 is reached.
  std::string path = WriteTempFile("");
  FILE* file = std::fopen(path.c_str(), "w");
  std::fprintf(file, "--flagfile=%s\n", path.c_str());
  std::fclose(file);
  std::string errors;
  EXPECT_FALSE(Apply("--flagfile=" + path + "\n", &errors));
  EXPECT_THAT(errors, HasSubstr("nested more than 32 levels deep"));
  std::remove(path.c_str());
}

// Copies of argument vectors the parser may rearrange.
struct Arguments {
  // `pointers` point into the strings in `storage`, so `storage` must not change size afterwards.
  // `argv` starts at pointers.data(); the parser may move it forward or reorder the pointers.
  explicit Arguments(std::vector<std::string> args) : storage(std::move(args)) {
    for (std::string& arg : storage) pointers.push_back(&arg[0]);
    argc = static_cast<int>(pointers.size());
    argv = pointers.data();
  }
  // Reads through `argv` and `argc`, so the result shows the parser's new start, count and order.
  std::vector<std::string> Current() const { return {argv, argv + argc}; }
  std::vector<std::string> storage;
  std::vector<char*> pointers;
  int argc;
  char** argv;
};

TEST(ParseCommandLineFlagsTest, KeepsOrRemovesFlags) {
  absl::FlagSaver saver;
  Arguments keep({"prog", "--parse_test_int=1", "pos"});
  // The flag already comes before the positional argument, so nothing moves and "pos" is at index
  // 2.
  EXPECT_EQ(ParseCommandLineFlags(&keep.argc, &keep.argv, false), 2);
  EXPECT_THAT(keep.Current(), testing::ElementsAre("prog", "--parse_test_int=1", "pos"));
  EXPECT_EQ(absl::GetFlag(FLAGS_parse_test_int), 1);

  Arguments reorder({"prog", "a", "--parse_test_int=2", "b", "--parse_test_legacy_int=3"});
  // The flags are gathered after "prog" in their order and followed by "a" and "b", so the first
  // positional argument is at index 3.
  EXPECT_EQ(ParseCommandLineFlags(&reorder.argc, &reorder.argv, false), 3);
  EXPECT_THAT(reorder.Current(), testing::ElementsAre("prog", "--parse_test_int=2",
                                                      "--parse_test_legacy_int=3", "a", "b"));
  EXPECT_EQ(FLAGS_parse_test_legacy_int, 3);

  Arguments remove({"prog", "--parse_test_int=1", "pos"});
  // `argv` is moved past the flags: "prog" and "pos" remain, `argc` is 2 and the result is 1.
  EXPECT_EQ(ParseCommandLineFlags(&remove.argc, &remove.argv, true), 1);
  EXPECT_EQ(remove.argc, 2);
  EXPECT_THAT(remove.Current(), testing::ElementsAre("prog", "pos"));
}

TEST(ParseCommandLineFlagsTest, UndefinedFlagEndsTheProcess) {
  Arguments args({"prog", "--parse_test_undefined=1"});
  EXPECT_EXIT(ParseCommandLineNonHelpFlags(&args.argc, &args.argv, true),
              testing::ExitedWithCode(1), "parse_test_undefined");
}

}  // namespace

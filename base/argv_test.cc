/*
 * Tests the argument record. Tests that depend on the record starting empty, or on SetArgv's
 * first-call-only rule, run as death tests. Each one runs in a child process that starts with no
 * record, so other tests cannot disturb it.
 */
#include "base/argv.h"

#include <cstdlib>
#include <cstring>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

// Runs in the death-test child. Its exit code is 0 only when the second SetArgv was ignored.
void RecordTwiceAndCheckFirstWins() {
  const char* first[] = {"first"};
  const char* second[] = {"second", "x"};
  base::SetArgv(1, first);
  base::SetArgv(2, second);
  std::exit(base::GetArgv() == "first" ? 0 : 1);
}

// The "threadsafe" style re-executes the test binary for the child. The child therefore starts
// with the record in its default state.
TEST(ArgvDeathTest, UnknownBeforeAnyRecord) {
  // A fresh process: other tests of this program record arguments.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool fresh = std::strcmp(base::GetArgv0(), "UNKNOWN") == 0 &&
                           base::GetArgv().empty() && base::GetArgvs().empty();
        std::exit(fresh ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ArgvTest, RecordsJoinedCommandLineAndByteSum) {
  const char* argv[] = {"/usr/bin/prog", "a", "b"};
  // ResetArgv is used here because an earlier SetArgv in this process would make a SetArgv call do
  // nothing.
  base::ResetArgv(3, argv);
  EXPECT_EQ(base::GetArgv(), "/usr/bin/prog a b");
  EXPECT_THAT(base::GetArgvs(), testing::ElementsAre("/usr/bin/prog", "a", "b"));
  EXPECT_STREQ(base::GetArgv0(), "/usr/bin/prog");
  EXPECT_STREQ(base::ProgramInvocationName(), "/usr/bin/prog");
  EXPECT_STREQ(base::ProgramInvocationShortName(), "prog");
  uint32_t sum = 0;
  for (unsigned char c : std::string("/usr/bin/prog a b")) sum += c;
  EXPECT_EQ(base::GetArgvSum(), sum);

  const char* again[] = {"prog", "a", "b"};
  base::ResetArgv(3, again);
  // Replacing the record changes the sum: it is recomputed from the new line "prog a b".
  EXPECT_EQ(base::GetArgvSum(), 'p' + 'r' + 'o' + 'g' + ' ' + 'a' + ' ' + 'b');
}

// This must run in a child process. In the parent, any earlier SetArgv would already have claimed
// the single recording.
TEST(ArgvDeathTest, SetArgvRecordsOnlyOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      RecordTwiceAndCheckFirstWins(),
      testing::ExitedWithCode(0), "");
}

}  // namespace

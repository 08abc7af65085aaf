/*
 * Checks file-name cleaning, short-help matching and the version text under a program name set
 * through ResetArgv. It also checks that match help prints to standard output.
 */
#include "base/flags_usage.h"

#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "base/argv.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

TEST(FlagsUsageTest, CleanFileName) {
  struct Case {
    absl::string_view in, want;
  };
  // The second case shows that the last root marker wins. "///" shows that stripping slashes can
  // leave nothing.
  for (const Case& c : std::vector<Case>{{"/home/x/vorpex3/base/a.cc", "base/a.cc"},
                                         {"/a/vorpex3/b/vorpex3/c.cc", "c.cc"},
                                         {"//a.cc", "a.cc"},
                                         {"///", ""},
                                         {"base/a.cc", "base/a.cc"},
                                         {"", ""}}) {
    EXPECT_EQ(CleanFileName(c.in), c.want) << "in: " << c.in;
  }
}

TEST(FlagsUsageTest, ContainsHelpshortFlags) {
  // The short program name becomes "tool", which every case below is matched against.
  const char* argv[] = {"/bin/tool"};
  base::ResetArgv(1, argv);
  struct Case {
    absl::string_view file;
    bool want;
  };
  // Only the base name counts, after either separator. So "tool/x.cc" is judged on "x.cc" and
  // fails.
  for (const Case& c : std::vector<Case>{{"tool.cc", true},
                                         {"dir/tool-main.cc", true},
                                         {"dir\\tool_main.cc", true},
                                         {"tool", false},
                                         {"toolx.cc", false},
                                         {"tool-other.cc", false},
                                         {"tool/x.cc", false}}) {
    EXPECT_EQ(ContainsHelpshortFlags(c.file), c.want) << "file: " << c.file;
  }
}

TEST(FlagsUsageTest, VersionStringListsTheBuild) {
  const char* argv[] = {"/bin/tool"};
  base::ResetArgv(1, argv);
  const std::string version = base::VersionString();
  EXPECT_TRUE(absl::StartsWith(version, "tool\n")) << version;
  // This checks the build fact as the test binary reports it.
  EXPECT_THAT(version, testing::HasSubstr("\nBuilt with --verifiable=false\nBuild FDO type: "));
  EXPECT_TRUE(absl::EndsWith(version, "\nNo DRX version info\n")) << version;
}

TEST(FlagsUsageTest, HelpMatchPrintsMatchingFlagsAndDoesNotExit) {
  testing::internal::CaptureStdout();
  base::ReportCommandLineHelpMatch("gid", "usage text");
  const std::string help = testing::internal::GetCapturedStdout();
  // Reaching this check shows that the match report returns rather than exiting.
  EXPECT_THAT(help, testing::HasSubstr("-gid"));
}

}  // namespace

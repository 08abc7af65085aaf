#include "absl/log/internal/fatal_hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "absl/base/attributes.h"
#include "absl/log/check.h"
#include "absl/log/internal/globals.h"
#include "absl/log/log.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

// Replaces the library's weak no-op definition in this test program.
extern "C" void AbslInternalOnFatalLogMessage(const absl::LogEntry& entry) {
  std::fprintf(stderr, "hook saw <%s>\n", std::string(entry.text_message()).c_str());
}

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace log_internal {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

void AppendToString(const char* text, void* arg) { static_cast<std::string*>(arg)->append(text); }

void FakeDumper(int, StackTraceWriter writer, void* arg) { writer("    @ fake frame\n", arg); }

void PreAbort() { WriteToStderr("pre-abort ran\n", absl::LogSeverity::kFatal); }

// The dumper skips its own frame, so the first line listed is this helper's frame, whose
// return address lies in the test body.
ABSL_ATTRIBUTE_NOINLINE void DumpFromHelper(int skip_frames, std::string* trace) {
  DefaultStackTraceDumper(skip_frames, &AppendToString, trace);
  // Keeps the call above from becoming a tail call, which would drop this frame.
  asm volatile("" ::: "memory");
}

TEST(FatalHooksTest, DefaultDumperWritesOneFramePerLine) {
  std::string trace;
  DumpFromHelper(0, &trace);
  EXPECT_THAT(trace, MatchesRegex("    @ +0x[0-9a-f]+  [^\n]*"
                                  "FatalHooksTest_DefaultDumperWritesOneFramePerLine[^\n]*\n"
                                  "(    @ +0x[0-9a-f]+  [^\n]+\n)*"));

  std::string skipped;
  DumpFromHelper(1, &skipped);
  EXPECT_THAT(skipped, Not(HasSubstr("FatalHooksTest_DefaultDumperWritesOneFramePerLine")));

  EnableSymbolizeLogStackTrace(false);
  std::string bare;
  DumpFromHelper(0, &bare);
  EnableSymbolizeLogStackTrace(true);
  // Four spaces, "@ ", the address right-aligned in 18 columns, and nothing else.
  EXPECT_THAT(bare, MatchesRegex("(    @ [ 0-9a-fx]{18}\n)+"));
}

TEST(FatalHooksTest, FrameLimitApplies) {
  SetMaxFramesInLogStackTrace(1);
  std::string trace;
  DefaultStackTraceDumper(0, &AppendToString, &trace);
  SetMaxFramesInLogStackTrace(64);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 1);
}

TEST(FatalHooksDeathTest, FatalRunsHooksInOrder) {
  EXPECT_DEATH(
      {
        SetStackTraceDumper(&FakeDumper);
        SetPreAbortHook(&PreAbort);
        LOG(FATAL) << "going down";
      },
      "hook saw <going down>\nF[^\n]*\\] going down\n"
      "Stack trace:\n    @ fake frame\npre-abort ran\n");
}

TEST(FatalHooksDeathTest, QuietFatalSkipsStackTraceButRunsHooks) {
  EXPECT_EXIT(
      {
        SetPreAbortHook(&PreAbort);
        QCHECK(false);
      },
      ::testing::ExitedWithCode(1), "hook saw <Check failed: false >\nF[^\n]*\npre-abort ran\n$");
}

TEST(FatalHooksDeathTest, FatalInsideFatalHandlingStillAborts) {
  EXPECT_DEATH(
      {
        SetPreAbortHook([] { LOG(FATAL) << "second fatal"; });
        LOG(FATAL) << "first fatal";
      },
      "first fatal\nStack trace:\n(.*\n)*F[^\n]*\\] second fatal\n");
}

}  // namespace
}  // namespace log_internal
ABSL_NAMESPACE_END
}  // namespace absl

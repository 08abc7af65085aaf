/*
 * Tests base's stack-trace dumping: the header and first frame of CurrentStackTrace, how the
 * symbolize_stacktrace and dump_stack_frames_limit flags shape the output, and the exact text
 * DumpPCAndStackTrace writes for unsymbolized and unknown frames. It also covers SavedStackTrace,
 * the stream and file writers, and the register, address-map and stack-pointer dumps of a
 * getcontext snapshot. Output goes through DebugWriteToString into a std::string passed as the
 * writer's argument. A test that changes a flag holds a FlagSaver, so later tests see the old
 * value.
 */
#include "base/stack_trace.h"

#include <signal.h>
#include <ucontext.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "absl/base/attributes.h"
#include "absl/flags/flag.h"
#include "absl/strings/match.h"
#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;

// Restores a flag when the test ends.
template <typename T>
class FlagSaver {
 public:
  // Copies the flag's value at construction, and the destructor writes that copy back, so the
  // value is restored however the test ends, even after a failed ASSERT.
  explicit FlagSaver(absl::Flag<T>* flag) : flag_(flag), value_(absl::GetFlag(*flag)) {}
  ~FlagSaver() { absl::SetFlag(flag_, value_); }

 private:
  absl::Flag<T>* flag_;
  T value_;
};

// Frame lines other than the "PC: " line and the note of dropped frames.
int FrameLines(const std::string& text) {
  int count = 0;
  // Lines whose text contains "..." are not counted, so "PC: x\n    @ 0x2  f\n    @ ... y\n" gives
  // 1.
  for (absl::string_view line : absl::StrSplit(text, '\n')) {
    if (absl::StartsWith(line, "    @ ") && !absl::StrContains(line, "...")) ++count;
  }
  return count;
}

// Kept out of line as a frame of its own, so the line after the header can name it.
ABSL_ATTRIBUTE_NOINLINE std::string CallerOfCurrentStackTrace() {
  std::string trace = base::CurrentStackTrace();
  // Keeps this frame from being folded into its caller.
  asm volatile("" ::: "memory");
  return trace;
}

TEST(StackTraceTest, CurrentStackTraceStartsWithHeaderAndCallerFrame) {
  const std::string trace = CallerOfCurrentStackTrace();
  EXPECT_THAT(trace, StartsWith("Stack trace:\n    @ "));
  // SkipEmpty drops the empty piece after the final newline. lines[0] is the "Stack trace:" header
  // and lines[1] is the first frame.
  const std::vector<std::string> lines = absl::StrSplit(trace, '\n', absl::SkipEmpty());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_THAT(lines[1], HasSubstr("CallerOfCurrentStackTrace"));
}

TEST(StackTraceTest, SymbolizeFlagReachesEveryDump) {
  FlagSaver<bool> saver(&FLAGS_symbolize_stacktrace);
  absl::SetFlag(&FLAGS_symbolize_stacktrace, false);
  const std::vector<std::string> lines =
      absl::StrSplit(CallerOfCurrentStackTrace(), '\n', absl::SkipEmpty());
  ASSERT_GE(lines.size(), 2u);
  for (size_t i = 1; i < lines.size(); ++i) {
    // MatchesRegex must match the whole line, so any symbol text after the address fails.
    EXPECT_THAT(lines[i], MatchesRegex("    @ +0x[0-9a-f]+"));
  }
}

TEST(StackTraceTest, UnsymbolizedFrameLine) {
  FlagSaver<bool> saver(&FLAGS_symbolize_stacktrace);
  absl::SetFlag(&FLAGS_symbolize_stacktrace, false);
  void* frames[] = {reinterpret_cast<void*>(0x1234)};
  std::string text;
  base::DumpPCAndStackTrace(nullptr, frames, 1, base::DebugWriteToString, &text);
  char want[64];
  // Builds the expected line with the same %18p conversion, so the test does not depend on how
  // this platform prints pointers.
  std::snprintf(want, sizeof(want), "    @ %18p\n", frames[0]);
  EXPECT_EQ(text, want);
}

TEST(StackTraceTest, UnknownSymbolAndEmptyDump) {
  void* frames[] = {reinterpret_cast<void*>(0x10)};
  std::string text;
  base::DumpPCAndStackTrace(nullptr, frames, 0, base::DebugWriteToString, &text);
  EXPECT_EQ(text, "");
  // text is not cleared between the calls, so this expectation also needs the first call, with no
  // PC and no frames, to have written nothing.
  base::DumpPCAndStackTrace(reinterpret_cast<void*>(0x10), frames, 0, base::DebugWriteToString,
                            &text);
  EXPECT_THAT(text, MatchesRegex("    @ +0x10  \\(unknown\\)\n"));
}

TEST(StackTraceTest, SavedStackTraceAndWriters) {
  base::SavedStackTrace saved;
  saved.CreateCurrent(0);
  EXPECT_GT(saved.depth, 0);
  EXPECT_LE(saved.depth, base::SavedStackTrace::kMaxFrames);

  std::ostringstream stream;
  base::DebugWriteToStream("to stream", &stream);
  EXPECT_EQ(stream.str(), "to stream");
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  base::DebugWriteToFile("to file", file);
  std::rewind(file);
  char buffer[16] = {};
  // Up to 15 bytes are asked for, but the file holds only the 7 of "to file". The zeroed buffer
  // supplies the terminator that EXPECT_STREQ needs.
  EXPECT_EQ(std::fread(buffer, 1, sizeof(buffer) - 1, file), 7u);
  EXPECT_STREQ(buffer, "to file");
  std::fclose(file);
}

TEST(StackTraceTest, SignalHandlerDumpHonoursFrameLimit) {
  ucontext_t context;
  ASSERT_EQ(getcontext(&context), 0);
  FlagSaver<int> saver(&FLAGS_dump_stack_frames_limit);
  absl::SetFlag(&FLAGS_dump_stack_frames_limit, 1);
  std::string text;
  base::DumpPCAndStackTraceForSignalHandler(&context, base::DebugWriteToString, &text);
  EXPECT_THAT(text, StartsWith("PC: "));
  // Only the program counter's line, and a note of the dropped frames.
  EXPECT_EQ(FrameLines(text), 0) << text;

  absl::SetFlag(&FLAGS_dump_stack_frames_limit, 1000);
  text.clear();
  base::DumpPCAndStackTraceForSignalHandler(&context, base::DebugWriteToString, &text);
  EXPECT_GT(FrameLines(text), 0) << text;
  EXPECT_LE(FrameLines(text), 127) << text;
}

TEST(StackTraceTest, RegistersAddressMapAndStackPointer) {
  ucontext_t context;
  ASSERT_EQ(getcontext(&context), 0);
  std::string registers;
  base::DumpRegisterContext(&context, base::DebugWriteToString, &registers);
  EXPECT_FALSE(registers.empty());
#if defined(__x86_64__)
  EXPECT_THAT(registers, HasSubstr("rip    0x"));
  EXPECT_NE(base::GetSP(&context), nullptr);
#endif
  std::string maps;
  base::DumpAddressMap(base::DebugWriteToString, &maps);
  EXPECT_THAT(maps, HasSubstr("[stack]"));
}

}  // namespace

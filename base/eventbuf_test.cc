/*
 * Checks the event ring buffer, the process-wide buffer and its failure-time printout,
 * printf-style formatting, trimming of the production domain from the host name, and the inert
 * profiling hooks. Most tests fill a local EventBuffer, dump it forward, reversed or in part, and
 * compare the event texts that Events() pulls out of each dump. NoGlobalBufferAtFirst holds only
 * while no earlier test in the process has called InitEventBuffer.
 */
#include "base/eventbuf.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/log/log_sink.h"
#include "absl/log/log_sink_registry.h"
#include "absl/strings/match.h"
#include "absl/strings/str_split.h"
#include "base/context.h"
#include "base/failure_handling.h"
#include "base/hostname.h"
#include "base/profiling_hooks.h"
#include "base/stringprintf.h"
#include "gtest/gtest.h"

namespace {

// The event texts of a dump: its lines after "Cycles/Sec", without the "E <cycles> " prefix.
std::vector<std::string> Events(const std::string& dump) {
  // SkipEmpty drops the empty piece after the final newline, so a dump that ends in a newline
  // yields no blank event.
  std::vector<std::string> lines = absl::StrSplit(dump, '\n', absl::SkipEmpty());
  EXPECT_FALSE(lines.empty());
  EXPECT_TRUE(absl::StartsWith(lines[0], "Cycles/Sec: ")) << dump;
  std::vector<std::string> events;
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_TRUE(absl::StartsWith(lines[i], "E ")) << lines[i];
    // find(' ', 2) skips the "E " prefix and lands on the space after the cycle count: for "E
    // 12345 B2" it returns 7, and substr(8) gives "B2".
    events.push_back(lines[i].substr(lines[i].find(' ', 2) + 1));
  }
  return events;
}

TEST(EventBufferTest, NoGlobalBufferAtFirst) {
  EXPECT_EQ(ShowGlobalEventbuffer(), "(no event buffer)");
  EXPECT_EQ(ShowGlobalEventbufferReverse(), "(no event buffer)");
}

TEST(EventBufferTest, RingKeepsTheLastEvents) {
  // With room for three events, the fourth Add overwrites A, so B is the oldest event left.
  EventBuffer buffer(3);
  buffer.Add("A%ld", 1, 0, 0, 0);
  buffer.Add("B%ld", 2, 0, 0, 0);
  buffer.AddPreformatted("C as text");
  buffer.Add("D %ld %ld %ld %ld", 4, 5, 6, 7);
  std::string forward, reverse, last_two;
  buffer.Dump(&forward, false);
  buffer.Dump(&reverse, true);
  // The newest two events, still oldest first.
  buffer.DumpLastN(&last_two, 2, false);
  EXPECT_EQ(Events(forward), (std::vector<std::string>{"B2", "C as text", "D 4 5 6 7"}));
  EXPECT_EQ(Events(reverse), (std::vector<std::string>{"D 4 5 6 7", "C as text", "B2"}));
  EXPECT_EQ(Events(last_two), (std::vector<std::string>{"C as text", "D 4 5 6 7"}));
  // Overwriting the preformatted slot frees its copy (LeakSanitizer would report it otherwise).
  buffer.Add("E", 0L, 0, 0, 0);
  // E and F replace B and C, which leaves D as the oldest event.
  buffer.Add("F", 0L, 0, 0, 0);
  std::string after;
  buffer.Dump(&after, false);
  EXPECT_EQ(Events(after), (std::vector<std::string>{"D 4 5 6 7", "E", "F"}));

  std::ostringstream stream;
  stream << buffer;
  // Streaming writes the forward dump followed by one NUL character.
  EXPECT_EQ(stream.str(), after + std::string(1, '\0'));
}

TEST(EventBufferTest, ClearedBufferDumpsOnlyTheRate) {
  EventBuffer buffer(4);
  buffer.AddPreformatted("x");
  buffer.Clear();
  std::string dump;
  buffer.Dump(&dump, false);
  EXPECT_TRUE(absl::StartsWith(dump, "Cycles/Sec: "));
  // A single newline means only the rate line is left after Clear.
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 1);
  EXPECT_TRUE(Events(dump).empty());
}

TEST(EventBufferTest, PrettyPrintStampsLocalTime) {
  EventBuffer buffer(2);
  buffer.AddPreformatted("hello");
  std::string text;
  buffer.PrettyPrint(&text, 2, false);
  // "MM/DD hh:mm:ss.mmm hello\n"
  ASSERT_EQ(text.size(), 19u + 6u) << text;
  // Indexes 2, 8 and 14 come right after the month, the hour and the seconds of the stamp.
  EXPECT_EQ(text[2], '/');
  EXPECT_EQ(text[8], ':');
  EXPECT_EQ(text[14], '.');
  EXPECT_TRUE(absl::EndsWith(text, " hello\n"));
}

// Collects INFO lines.
class InfoSink : public absl::LogSink {
 public:
  // Registering here and removing in the destructor limits capture to the sink's scope, so each
  // block sees only its own output.
  InfoSink() { absl::AddLogSink(this); }
  ~InfoSink() override { absl::RemoveLogSink(this); }
  // text_message carries no log prefix, so the start and end checks see the printed text itself.
  void Send(const absl::LogEntry& entry) override { text += std::string(entry.text_message()); }
  std::string text;
};

TEST(EventBufferTest, GlobalBufferAndFailureOutput) {
  InitEventBuffer(2);
  EventBuffer::Event("first %ld", 1, 0, 0, 0);
  // A null pointer under %p is expected to print as "(nil)".
  EventBuffer::Event("second %p", reinterpret_cast<const void*>(0), 0, 0, 0);
  // The reversed dump puts the newest event first.
  EXPECT_EQ(Events(ShowGlobalEventbufferReverse()).front(), "second (nil)");
  {
    InfoSink sink;
    event_buffer_internal::PrintGlobalEventBufferForTesting();
    EXPECT_TRUE(absl::StartsWith(sink.text, "Global EventBuffer:\n")) << sink.text;
    EXPECT_TRUE(absl::EndsWith(sink.text, "\nDone"));
  }
  {
    absl::FlagSaver saver;
    // FlagSaver puts the flag back when the block ends, so later output prints normally.
    absl::SetFlag(&FLAGS_suppress_failure_output, true);
    InfoSink sink;
    event_buffer_internal::PrintGlobalEventBufferForTesting();
    EXPECT_EQ(sink.text, "");
  }
}

TEST(StringPrintfTest, BothRoutes) {
  // Lengths run from empty and short to around 1024 and well past it, so the formatting is checked
  // on both routes the test name refers to.
  for (size_t length : {0, 1, 1023, 1024, 5000}) {
    const std::string text(length, 'q');
    EXPECT_EQ(StringPrintf("%s", text.c_str()), text) << length;
    std::string out = "pre";
    StringAppendF(&out, "%s!", text.c_str());
    EXPECT_EQ(out, "pre" + text + "!") << length;
  }
  EXPECT_EQ(StringPrintf("%d-%s", 7, "x"), "7-x");
}

TEST(HostnameTest, TrimsOnlyTheProductionDomain) {
  struct Case {
    std::string in, want;
  };
  const std::string prod = base::hostname_internal::kProdDomainSuffix;
  // Only the exact suffix after a single-label name is cut. Text after the suffix, or a dotted
  // name in front of it, leaves the name unchanged.
  const Case cases[] = {
      {"box", "box"},
      {"box" + prod, "box"},
      {"box.example.org", "box.example.org"},
      {"box" + prod + "x", "box" + prod + "x"},
      {"a.b" + prod, "a.b" + prod},
  };
  for (const Case& c : cases) {
    std::string name = c.in;
    base::hostname_internal::TrimProdHostname(&name);
    EXPECT_EQ(name, c.want) << c.in;
  }
  EXPECT_FALSE(base::Hostname().empty());
  EXPECT_EQ(std::string(Hostname()), std::string(base::Hostname()));
  EXPECT_EQ(base::Hostname().data(), base::Hostname().data());  // computed once
}

TEST(ProfilingHooksTest, InertAnswers) {
  base::SubmitMutexProfileData(1);
  base::SampledTraceMutex("m", nullptr, 2);
  stats_census::weak::RootInfo info;
  info.root_id = 77;
  // The inert hook answers 0 and leaves the struct as it was.
  EXPECT_EQ(stats_census::weak::GetRootInfoSignalSafe(&info), 0);
  EXPECT_EQ(info.root_id, 77u);
  EXPECT_EQ(stats_census::weak::GetCensusHandleForMemoryStats().get(), nullptr);
  int64_t cycles = 5;
  absl::Duration duration = absl::Seconds(1);
  EXPECT_FALSE(base::GetMutexProfile(&cycles, &duration));
  EXPECT_EQ(cycles, 5);
}

TEST(ProfilingHooksTest, FreshThreadHasNoRootAndGetsNoContext) {
  // A fresh thread has had no root or context set on it by the test thread.
  std::thread([] {
    EXPECT_EQ(base::GetCensusRootIdentifierSignalSafe(), 0u);
    EXPECT_EQ(base::CurrentTraceContextNoAlloc(), nullptr);
  }).join();
}

}  // namespace

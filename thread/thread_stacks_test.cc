/*
 * Checks the dump format: the caller's section plus the failure count for the others, notes with
 * the stale warning, address wrapping, `GetPCs` bounds, the status line, and a nested signal-safe
 * dump that returns nothing. `StringWriter` collects output, `WaitingThread` keeps a second live
 * thread, and `TakeOwnTrace` gathers the caller's trace through `Thread_ProcessStackTraces` with a
 * filter.
 */
#include "thread/thread_stacks.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_split.h"
#include "absl/synchronization/notification.h"
#include "base/context.h"
#include "base/failure_handling.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "thread/closure_thread.h"
#include "thread/thread_notes.h"

namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// Collects everything written.
class StringWriter : public ThreadStackWriter {
 public:
  void Write(const char* text, int length) override { text_.append(text, length); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// A started thread that waits until the test ends.
class WaitingThread {
 public:
  // The thread is joinable, so the destructor can `Join` it.
  WaitingThread()
      : thread_(JoinableOptions(), "waiter", [this] {
          running_.Notify();
          release_.WaitForNotification();
        }) {
    thread_.Start();
    running_.WaitForNotification();  // the body runs once the thread's record is live
  }
  ~WaitingThread() {
    // The release must come first, or `Join` would wait forever on the blocked body.
    release_.Notify();
    thread_.Join();
  }

 private:
  static thread::Options JoinableOptions() {
    thread::Options options;
    options.set_joinable(true);
    return options;
  }
  absl::Notification running_;
  absl::Notification release_;
  ClosureThread thread_;
};

// The calling thread's trace, taken through the processing entry point.
StackTrace TakeOwnTrace() {
  // The filter and the callback share this struct through their void* arguments.
  struct Capture {
    const LiveThread* self;
    StackTrace trace;
    bool found;
  } capture{Thread_GetMyLiveThread(), {}, false};
  Thread_ProcessStackTracesArg arg;
  // Captureless lambdas convert to the plain function pointers that the arg fields hold.
  arg.filter = [](void* c, const LiveThread* thread) {
    return thread == static_cast<Capture*>(c)->self;
  };
  arg.filter_arg = &capture;
  arg.callback = [](void* c, const LiveThread*, const StackTrace* trace) {
    auto* capture = static_cast<Capture*>(c);
    // The trace is copied because the processor's storage is reused after the callback returns.
    capture->trace = *trace;
    capture->found = true;
  };
  arg.callback_arg = &capture;
  // Only the caller passes the filter, and its stack is read directly, so no failure is expected.
  EXPECT_EQ(Thread_ProcessStackTraces(arg), 0);
  EXPECT_TRUE(capture.found);
  return capture.trace;
}

// Other threads yield no trace, so the waiter is counted in the failure line but gets no section.
TEST(ThreadStacksTest, DumpPrintsTheCallerAndCountsTheOthers) {
  WaitingThread other;
  StringWriter writer;
  Thread_ExtractStacks(&writer);
  const LiveThread* self = Thread_GetMyLiveThread();
  ASSERT_NE(self, nullptr);
  EXPECT_THAT(writer.text(),
              HasSubstr(absl::StrFormat("--- Thread %lx (name: %s) stack: ---\n",
                                        static_cast<unsigned long>(LiveThread_Pthread_TID(self)),
                                        LiveThread_Name(self))));
  EXPECT_THAT(writer.text(), ContainsRegex("---- no stack trace for [1-9][0-9]* threads ----\n"));
  EXPECT_THAT(writer.text(), Not(HasSubstr("(name: waiter/")));
  // Starting a thread installed the all-threads dumper as the base runtime's crash-time hook.
  EXPECT_EQ(thread_stack_dumper, &ThreadStackDumper);
}

TEST(ThreadStacksTest, NotesPrintOldestFirstAndWarnWhenTheTraceIsOlder) {
  const LiveThread* self = Thread_GetMyLiveThread();
  ASSERT_NE(self, nullptr);
  // `a` lives for the whole test, while `b` ends with the inner scope and changes the notes
  // generation, which makes `older` stale.
  thread::Note a("first note");
  StackTrace older;
  {
    thread::Note b("second note");
    const StackTrace trace = TakeOwnTrace();
    StringWriter writer;
    StackTrace_Print(&writer, self, &trace);
    EXPECT_THAT(writer.text(), HasSubstr("note: first note\nnote: second note\n"));
    EXPECT_THAT(writer.text(), Not(HasSubstr("WARNING")));
    EXPECT_THAT(LiveThread_GetNotes(self), testing::ElementsAre("first note", "second note"));
    older = trace;
  }
  StringWriter writer;
  // The current notes (only the first) are printed, along with the warning, because the generation
  // changed after `older` was taken.
  StackTrace_Print(&writer, self, &older);
  EXPECT_THAT(writer.text(),
              HasSubstr("(WARNING: Thread notes may be out of date with stack trace."));
  EXPECT_THAT(writer.text(), HasSubstr("note: first note\n"));
  EXPECT_THAT(writer.text(), Not(HasSubstr("second note")));
  bool stale = false;
  EXPECT_THAT(LiveThread_GetNotesForTrace(self, &older, &stale), testing::ElementsAre("first note"));
  EXPECT_TRUE(stale);
}

TEST(ThreadStacksTest, RawAddressesWrapBelowEightyColumns) {
  StackTrace trace = TakeOwnTrace();
  // With 40 items of 15 characters and four per line, the section has 10 address lines; each
  // starts with the 5-space indent plus the item's leading space.
  trace.depth = 40;
  for (int i = 0; i < 40; ++i) {
    trace.pcs[i] = reinterpret_cast<void*>(uintptr_t{0x7f1234560000} + 16 * i);
  }
  StringWriter writer;
  StackTrace_Print(&writer, Thread_GetMyLiveThread(), &trace);
  int addresses = 0;
  int address_lines = 0;
  for (absl::string_view line : absl::StrSplit(writer.text(), '\n')) {
    if (!absl::StartsWith(line, "      0x")) continue;
    ++address_lines;
    EXPECT_LT(line.size(), 80u) << line;
    // Each address contains exactly one 'x', so counting them counts addresses.
    addresses += static_cast<int>(std::count(line.begin(), line.end(), 'x'));
  }
  EXPECT_EQ(addresses, 40);
  EXPECT_GT(address_lines, 1);
}

TEST(ThreadStacksTest, GetPCsCopiesAtMostMax) {
  StackTrace trace = TakeOwnTrace();
  trace.depth = 20;
  const void* out[20];
  EXPECT_EQ(StackTrace_GetPCs(&trace, 10, out), 10);
  EXPECT_EQ(out[9], trace.pcs[9]);
  EXPECT_EQ(StackTrace_GetPCs(&trace, 0, out), 0);
  EXPECT_GT(TakeOwnTrace().depth, 0);
}

TEST(ThreadStacksTest, TraceCarriesTheThreadStatus) {
  base::WithThreadStatus status("decoding batch 7");
  const StackTrace trace = TakeOwnTrace();
  StringWriter writer;
  StackTrace_Print(&writer, Thread_GetMyLiveThread(), &trace);
  EXPECT_THAT(writer.text(), HasSubstr("status: decoding batch 7\n"));
}

// Starts a second signal-safe dump from inside the first one's writer.
class NestingWriter : public ThreadStackWriter {
 public:
  void Write(const char* text, int length) override {
    outer_.append(text, length);
    if (!nested_) {
      nested_ = true;
      // The outer dump still holds the shared buffer here, so this call returns at once; `nested_`
      // is set first so only one nested call is made.
      Thread_SignalSafe_DumpStacksTo(&inner_);
    }
  }
  std::string outer_;
  StringWriter inner_;
  bool nested_ = false;
};

TEST(ThreadStacksTest, SignalSafeDumpInsideAnotherReturnsWithoutOutput) {
  NestingWriter writer;
  Thread_SignalSafe_DumpStacksTo(&writer);
  // The outer dump still prints the caller's section after the nested call.
  EXPECT_THAT(writer.outer_, HasSubstr("--- Thread "));
  EXPECT_TRUE(writer.nested_);
  EXPECT_EQ(writer.inner_.text(), "");
}

}  // namespace

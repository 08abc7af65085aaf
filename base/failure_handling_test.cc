/*
 * Tests the failure callback lists through their public functions and the internal execute
 * functions, with Record() logging each callback's argument and signal number into Calls(). The
 * lists are process-wide, so each test cancels what it registers or leaves behind a list that has
 * already run. The dying mark is set inside a death-test child because it is never cleared.
 */
#include "base/failure_handling.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "absl/base/internal/sysinfo.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/allocator.h"

namespace {

std::vector<std::string>& Calls() {
  // Allocated once and never freed, so it stays valid for every test.
  static auto* calls = new std::vector<std::string>();
  return *calls;
}

void Record(FailureContext context) {
  // Entries look like "first/11": the argument text, a slash and the signal number.
  Calls().push_back(std::string(static_cast<const char*>(context.arg)) + "/" +
                    std::to_string(context.signo));
}

TEST(FailureHandlingTest, TicketsInterleaveAcrossBothLists) {
  const int first = RunOnFailure(&Record, const_cast<char*>("a"));
  const int second = RunSignalSafeOnFailure(&Record, const_cast<char*>("b"));
  const int third = RunOnFailure(&Record, const_cast<char*>("c"));
  // Consecutive tickets across the two lists show that the lists share one counter.
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(third, second + 1);
  // A ticket cancels only in its own list.
  EXPECT_FALSE(CancelRunSignalSafeOnFailure(first));
  EXPECT_FALSE(CancelRunOnFailure(second));
  EXPECT_TRUE(CancelRunOnFailure(first));
  EXPECT_TRUE(CancelRunSignalSafeOnFailure(second));
  EXPECT_TRUE(CancelRunOnFailure(third));
  // This ticket was already removed by the line before.
  EXPECT_FALSE(CancelRunOnFailure(third));
  EXPECT_FALSE(CancelRunOnFailure(third + 100));
}

TEST(FailureHandlingTest, ListRunsOnceInOrderWithoutCancelledEntries) {
  Calls().clear();
  RunSignalSafeOnFailure(&Record, const_cast<char*>("first"));
  const int middle = RunSignalSafeOnFailure(&Record, const_cast<char*>("middle"));
  const int last = RunSignalSafeOnFailure(&Record, const_cast<char*>("last"));
  const int other = RunOnFailure(&Record, const_cast<char*>("ordinary"));
  EXPECT_TRUE(CancelRunSignalSafeOnFailure(middle));

  // The kSafe list holds first and last. The ordinary list is left untouched.
  base::internal::ExecuteFailureCallbacks(11, nullptr, nullptr, base::internal::kSafe);
  EXPECT_THAT(Calls(), testing::ElementsAre("first/11", "last/11"));
  // The first run took the list, so nothing is called again.
  base::internal::ExecuteFailureCallbacks(11, nullptr, nullptr, base::internal::kSafe);
  EXPECT_EQ(Calls().size(), 2u);
  // Running the list dropped its tickets along with it.
  EXPECT_FALSE(CancelRunSignalSafeOnFailure(last));
  EXPECT_TRUE(CancelRunOnFailure(other));
}

int crash_data_calls = 0;
int crash_data_value = 0;

TEST(FailureHandlingTest, CrashDataCallbackRunsOnce) {
  base::internal::ExecuteCrashDataCallback(6, nullptr, nullptr, 1);  // none set: nothing
  base::CrashData::SetCallback([](const base::CrashData* data) {
    ++crash_data_calls;
    crash_data_value = data->value * 100 + data->signo;
  });
  base::internal::ExecuteCrashDataCallback(6, nullptr, nullptr, 4);
  base::internal::ExecuteCrashDataCallback(6, nullptr, nullptr, 5);
  EXPECT_EQ(crash_data_calls, 1);
  // 406 is 4 * 100 + 6 from the first call. The second call, with 5, found no callback.
  EXPECT_EQ(crash_data_value, 406);
}

TEST(FailureHandlingTest, DyingMarkStays) {
  // Runs in a child process, so the permanent mark never reaches the other tests.
  EXPECT_EXIT(
      {
        const bool before = base::ProcessIsDying();
        base::SignalThatProcessIsDying();
        std::exit(!before && base::ProcessIsDying() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(FailureHandlingTest, FailureHandlerThread) {
  EXPECT_FALSE(IsFailureSignalHandlerRunning());
  EXPECT_FALSE(InFailureSignalHandler());
  base::internal::failed_tid.store(static_cast<int>(absl::base_internal::GetTID()));
  EXPECT_TRUE(IsFailureSignalHandlerRunning());
  EXPECT_TRUE(InFailureSignalHandler());
  // Put back to -1 so later tests see no running handler.
  base::internal::failed_tid.store(-1);
}

TEST(FailureHandlingTest, SignalPolicy) {
  const int page = getpagesize();
  // 128 KiB, times the stack size multiplier of the build (larger under the sanitizers).
  const size_t multiplier =
      NUVIOx_tcmalloc::MallocExtension::GetNumericProperty("dynamic_tool.stack_size_multiplier")
          .value_or(1);
  EXPECT_EQ(GetRequiredAlternateSignalStackSize(),
            (131072 + page - 1) / page * page * static_cast<int>(multiplier));
  EXPECT_FALSE(UseAlternateSignalHandlerStack());
  EXPECT_FALSE(UseAlternateStackForSignal(11));
  EXPECT_FALSE(ShouldInstallDefaultSignalHandler("failure", 11));
  EXPECT_EQ(GetMainThreadPid(), getpid());
}

}  // namespace

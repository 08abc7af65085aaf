/*
 * Covers ParseFrequency's precedence, validation and clamping; the profile handler's bookkeeping
 * when it may not install a handler; the fatal stop on a repeated unregister; and PosixTimer calls
 * that report no support.
 */
#include "base/profile_handler.h"

#include <signal.h>

#include <vector>

#include "gtest/gtest.h"

namespace {

TEST(ProfileHandlerTest, Frequency) {
  using base::profile_handler_internal::ParseFrequency;
  struct Case {
    const char* cpuprofile_frequency;
    const char* frequency;
    int want;
  };
  // Rejected text falls back to 100, and a set CPUPROFILE_FREQUENCY beats FREQUENCY: {"20", "300"}
  // gives 20.
  for (const Case& c : std::vector<Case>{{"250", nullptr, 250},
                                         {"250x", nullptr, 100},
                                         {"0", nullptr, 100},
                                         {"-5", nullptr, 100},
                                         {"", nullptr, 100},
                                         {"100000", nullptr, 4000},
                                         {"4000", nullptr, 4000},
                                         {nullptr, "300", 300},
                                         {"20", "300", 20},
                                         {nullptr, nullptr, 100}}) {
    EXPECT_EQ(ParseFrequency(c.cpuprofile_frequency, c.frequency), c.want)
        << (c.cpuprofile_frequency ? c.cpuprofile_frequency : "unset") << " / "
        << (c.frequency ? c.frequency : "unset");
  }
}

void Tick(int, siginfo_t*, void*, void*) {}

TEST(ProfileHandlerTest, BookkeepingOnlyWithoutInstalling) {
  struct sigaction before;
  // The SIGPROF disposition is recorded before registering, so the test can show afterwards that
  // it did not change.
  sigaction(SIGPROF, nullptr, &before);
  ProfileHandlerRegisterThread();
  ProfileHandlerToken* a = ProfileHandlerRegisterCallback(&Tick, nullptr);
  ProfileHandlerToken* b = ProfileHandlerRegisterCallback(&Tick, nullptr);
  ProfileHandlerState state;
  ProfileHandlerGetState(&state);
  EXPECT_FALSE(state.allowed);
  EXPECT_FALSE(state.per_thread_timers);
  EXPECT_EQ(state.callback_count, 2);
  // No timer was started, so no signal has been handled or skipped.
  EXPECT_EQ(state.interrupts, 0);
  struct sigaction after;
  sigaction(SIGPROF, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  itimerval timer;
  getitimer(ITIMER_PROF, &timer);
  // A zero remaining time means the profiling timer was never armed.
  EXPECT_EQ(timer.it_value.tv_sec + timer.it_value.tv_usec, 0);
  ProfileHandlerUnregisterCallback(a);
  ProfileHandlerGetState(&state);
  EXPECT_EQ(state.callback_count, 1);
  ProfileHandlerReset();
  ProfileHandlerGetState(&state);
  EXPECT_EQ(state.callback_count, 0);
  (void)b;  // freed by the reset
  EXPECT_EQ(ProfileHandlerEnableStuckPcDetection(), 0);
  EXPECT_FALSE(base::profile_handler_internal::IsThisThreadPerThreadTimerValid());
}

TEST(ProfileHandlerDeathTest, UnregisteringTwiceStops) {
  // The second unregister no longer finds the token in the list, which stops the process with
  // "Invalid token".
  EXPECT_DEATH(
      {
        ProfileHandlerToken* token = ProfileHandlerRegisterCallback(&Tick, nullptr);
        ProfileHandlerUnregisterCallback(token);
        ProfileHandlerUnregisterCallback(token);
      },
      "Invalid token");
}

TEST(PosixTimerTest, NotAvailable) {
  using base::posix_timer_internal::PosixTimer;
  // Each call fails in its own way: an error status with a message, kUnimplemented, and -1 with
  // errno ENOSYS. A default timer prints as "0".
  EXPECT_FALSE(PosixTimer::IsSupported());
  PosixTimer timer;
  EXPECT_EQ(PosixTimer::TimerCreate(CLOCK_THREAD_CPUTIME_ID, nullptr, &timer).message(),
            "timer_create not available on this platform");
  EXPECT_EQ(PosixTimer::TimerDelete(timer).code(), absl::StatusCode::kUnimplemented);
  EXPECT_EQ(PosixTimer::TimerSetTime(timer, nullptr, nullptr), -1);
  EXPECT_EQ(errno, ENOSYS);
  EXPECT_EQ(DoStringify(timer), "0");
}

}  // namespace

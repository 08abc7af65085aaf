/*
 * Implements Timer on clock_gettime: Restart() sets each clock's start and last reading to one
 * current value, the elapsed readers refresh the last reading while running, and a Cycle stores
 * those elapsed values so Get can subtract them.
 */
#include "nlp/varok/base/timer.h"

#include <time.h>

#include "absl/log/check.h"

namespace varok_base {
namespace {

int64_t ReadClock(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  // For example 2 s and 500 ns give 2000000500 ns.
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

void Timer::Restart() {
  is_running_ = true;
  wall_start_ = wall_last_ = ReadClock(CLOCK_MONOTONIC);
  cpu_start_ = cpu_last_ = ReadClock(CLOCK_THREAD_CPUTIME_ID);
}

// Before the first Restart() both fields are 0, so this returns 0.
int64_t Timer::CPUInNsec() {
  if (is_running_) cpu_last_ = ReadClock(CLOCK_THREAD_CPUTIME_ID);
  return cpu_last_ - cpu_start_;
}

int64_t Timer::WallInNsec() {
  if (is_running_) wall_last_ = ReadClock(CLOCK_MONOTONIC);
  return wall_last_ - wall_start_;
}

void Timer::Restart(Cycle* cycle) {
  QCHECK(IsRunning());
  cycle->cpu_mark = CPUInNsec();
  cycle->wall_mark = WallInNsec();
}

void Timer::Get(Cycle* cycle) {
  QCHECK(is_running_);
  cycle->cpu_nsec = CPUInNsec() - cycle->cpu_mark;
  cycle->wall_nsec = WallInNsec() - cycle->wall_mark;
}

}  // namespace varok_base

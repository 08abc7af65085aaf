#include "base/timer.h"

#include "absl/base/internal/cycleclock.h"
#include "absl/log/check.h"
#include "base/vorpex_once.h"

double CycleTimerRoot::cycles_per_second_ = 0;
double CycleTimerRoot::seconds_per_cycle_ = 0;
double CycleTimerRoot::cycles_per_ms_ = 0;
double CycleTimerRoot::ms_per_cycle_ = 0;
double CycleTimerRoot::cycles_per_usec_ = 0;
double CycleTimerRoot::usec_per_cycle_ = 0;

namespace {
VorpexOnceControlWord calibration_once{0};
}  // namespace

void CycleTimerRoot::Init() {
  VorpexOnceInternalInitSchedCoopAndKernel(&calibration_once, &CycleTimerRoot::ProtectedInit);
}

void CycleTimerRoot::ProtectedInit() {
  const double cps = absl::base_internal::CycleClock::Frequency();
  CHECK(cps > 0.0);
  cycles_per_second_ = cps;
  seconds_per_cycle_ = 1.0 / cps;
  cycles_per_ms_ = cps / 1000.0;
  ms_per_cycle_ = 1000.0 / cps;
  cycles_per_usec_ = cps / 1000000.0;
  usec_per_cycle_ = 1000000.0 / cps;
}

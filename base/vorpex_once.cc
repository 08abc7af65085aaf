/*
 * Forwards both once-only entry points to Abseil's CallOnceImpl, which runs the function for the
 * first caller and makes later callers wait until it returns.
 */
#include "base/vorpex_once.h"

#include "absl/base/call_once.h"

void VorpexOnceInternalInit(VorpexOnceControlWord* control, void (*function)(),
                            void (*function_with_arg)(void*), void* arg,
                            absl::base_internal::SchedulingMode mode) {
  // A non-null `function` wins; `function_with_arg` and `arg` are then ignored.
  if (function != nullptr) {
    absl::base_internal::CallOnceImpl(control, mode, function);
  } else {
    absl::base_internal::CallOnceImpl(control, mode, function_with_arg, arg);
  }
}

void VorpexOnceInternalInitSchedCoopAndKernel(VorpexOnceControlWord* control,
                                              void (*function)()) {
  VorpexOnceInternalInit(control, function, nullptr, nullptr,
                         absl::base_internal::SCHEDULE_COOPERATIVE_AND_KERNEL);
}

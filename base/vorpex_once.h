// Once-only initialisation on a caller-owned control word. Lazily built singletons and tables call
// these so that an initialisation function runs exactly once per control word, however many
// threads reach it; every caller returns only after the function has finished.
#ifndef BASE_VORPEX_ONCE_H_
#define BASE_VORPEX_ONCE_H_

#include <atomic>
#include <cstdint>

#include "absl/base/internal/scheduling_mode.h"

// The control word must be statically initialised to 0 and must outlive every caller.
using VorpexOnceControlWord = std::atomic<uint32_t>;

// Runs `function` once for `control` when it is not null, otherwise `function_with_arg(arg)`.
// `mode` says whether a waiting thread may yield to a cooperative scheduler.
void VorpexOnceInternalInit(VorpexOnceControlWord* control, void (*function)(),
                            void (*function_with_arg)(void*), void* arg,
                            absl::base_internal::SchedulingMode mode);

// VorpexOnceInternalInit with no argument function and cooperative-and-kernel scheduling.
void VorpexOnceInternalInitSchedCoopAndKernel(VorpexOnceControlWord* control, void (*function)());

#endif  // BASE_VORPEX_ONCE_H_

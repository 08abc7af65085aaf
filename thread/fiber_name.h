// The calling thread's current fiber name: a view of text that the caller keeps alive, kept in a
// per-thread variable. The scheduling layer saves and restores it around a hosting-thread
// donation, so that the donor's name survives the recipient's run.
#ifndef THREAD_FIBER_NAME_H_
#define THREAD_FIBER_NAME_H_

#include "absl/strings/string_view.h"

namespace thread {

// The name last set on this thread; empty when none was set. Never allocates.
absl::string_view InternalGetCurrentFiberName();

// Stores the view itself (not a copy) as this thread's fiber name.
void InternalSetCurrentFiberName(absl::string_view name);

}  // namespace thread

#endif  // THREAD_FIBER_NAME_H_

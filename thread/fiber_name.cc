/*
 * Keeps the current fiber name as a string_view in a per-thread slot. It stores the caller's view
 * and never copies the text.
 */
#include "thread/fiber_name.h"

#include "absl/strings/string_view.h"
#include "base/per_thread.h"

namespace thread {
namespace {

PER_THREAD_VARIABLE(absl::string_view, current_fiber_name);

}  // namespace

absl::string_view InternalGetCurrentFiberName() {
  // Reading uses the non-allocating accessor and treats a null slot as the empty name.
  const absl::string_view* name = ThreadLocal_current_fiber_name::pointer_no_alloc();
  return name == nullptr ? absl::string_view() : *name;
}

void InternalSetCurrentFiberName(absl::string_view name) {
  *ThreadLocal_current_fiber_name::pointer() = name;
}

}  // namespace thread

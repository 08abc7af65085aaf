/*
 * Implements the stack-size hook. Because the launcher check is fixed at false, every size returns
 * unchanged before the test check or any logging is reached.
 */
#include "thread/python_stack_size.h"

#include <stdlib.h>

#include <cstddef>

#include "absl/log/log.h"

namespace thread {
namespace python {
namespace {

constexpr size_t kPythonStackSize = 245760;

// Whether an embedded interpreter's launcher is linked in: never in this library.
bool PythonLauncherLinkage() { return false; }

bool IsTest() {
  // Worked out once per process by the static's initialisation; a set TEST_TMPDIR marks a test
  // run.
  static const bool is_test = getenv("TEST_TMPDIR") != nullptr;
  return is_test;
}

}  // namespace

size_t MaybeAdjustStackSize(size_t stack_size, const char* thread_name) {
  if (!PythonLauncherLinkage()) return stack_size;
  const bool is_test = IsTest();
  // Zero and sizes already at 245,760 or more pass through; for example, 65,536 would be raised to
  // 245,760 outside tests.
  if (stack_size == 0 || stack_size >= kPythonStackSize) return stack_size;
  if (!is_test) {
    LOG_FIRST_N(INFO, 4) << thread_name << " thread stack size increased to " << kPythonStackSize
                         << " for non-test Python use.";
    return kPythonStackSize;
  }
  LOG_EVERY_POW_2(INFO) << thread_name << " thread stack size of " << stack_size
                        << " might be too small for Python callbacks."
                        << " Crash? Read the thread library's notes on stack sizes.";
  return stack_size;
}

}  // namespace python
}  // namespace thread

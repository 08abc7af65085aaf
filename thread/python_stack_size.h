// The hook through which thread pools may enlarge small stacks when an embedded Python
// interpreter is linked into the process. No interpreter is ever linked into this library, so
// sizes come back unchanged.
#ifndef THREAD_PYTHON_STACK_SIZE_H_
#define THREAD_PYTHON_STACK_SIZE_H_

#include <cstddef>

namespace thread {
namespace python {

// The stack size to use for a thread named `thread_name` asked to have `stack_size` bytes: with
// an interpreter linked in and outside tests, sizes from 1 to 245,759 bytes grow to 245,760 (and
// are logged the first four times); in tests (TEST_TMPDIR set) they are kept and logged on the
// 1st, 2nd, 4th, 8th ... occasion. Thread-safe.
size_t MaybeAdjustStackSize(size_t stack_size, const char* thread_name);

}  // namespace python
}  // namespace thread

#endif  // THREAD_PYTHON_STACK_SIZE_H_

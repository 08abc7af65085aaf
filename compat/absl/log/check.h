// Fatal checks of internal invariants and programming errors:
//
//   CHECK(ptr != nullptr) << "while loading " << name;
//   CHECK_EQ(header.version, kVersion);
//
// A failed check writes "Check failed: <condition> " (for the comparisons also "(<v1> vs. <v2>) ")
// followed by the streamed text as a FATAL line, prints a stack trace and aborts. The streamed
// operands are evaluated only on failure; each compared value is evaluated exactly once.
//
//   CHECK(cond)                         CHECK_EQ/NE/LT/LE/GT/GE(a, b)
//   CHECK_OK(status_or_statusor)        "Check failed: <expr> is OK (<status>) "
//   CHECK_STREQ/STRNE(a, b)             C strings (null equals null only)
//   CHECK_STRCASEEQ/STRCASENE(a, b)     C strings ignoring ASCII case
//   PCHECK(cond)                        appends ": <errno text> [<errno>]"
//   QCHECK*(...)                        as CHECK*, without the stack trace, ending with _exit(1)
//   DCHECK*(...)                        as CHECK* unless NDEBUG is defined; then compiled, not run
//
// Checks are for what the code itself controls. Data from files, the network or callers is
// validated and answered with a status instead.
#ifndef ABSL_LOG_CHECK_H_
#define ABSL_LOG_CHECK_H_

#include "absl/log/internal/check_impl.h"

// CHECK expands exactly as ABSL_CHECK does, so the two spellings can be mixed in one program and
// produce identical messages.
#define CHECK(condition) ABSL_LOG_INTERNAL_CHECK_IMPL(LogMessageFatal, condition, #condition)
// The operator string and the comparison token travel separately: Eq picks the comparison and "=="
// is only printed. So CHECK_EQ(x, 3) failing with x equal to 1 logs x == 3 (1 vs. 3).
#define CHECK_EQ(val1, val2)                                                            \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, Eq, "==", val1, #val1, val2, #val2)
#define CHECK_NE(val1, val2)                                                            \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, Ne, "!=", val1, #val1, val2, #val2)
// Signed and unsigned operands are compared by value, not by the built-in conversion. CHECK_LT(-1,
// 0u) passes, although -1 < 0u is false in plain C++ because -1 becomes the largest unsigned
// value.
#define CHECK_LT(val1, val2)                                                           \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, Lt, "<", val1, #val1, val2, #val2)
#define CHECK_LE(val1, val2)                                                            \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, Le, "<=", val1, #val1, val2, #val2)
// Values are printed by their own streaming. A char prints as 'a', a nonprintable char as char
// value 10, an enum as its number, a null pointer as (null), and a type with no output operator as
// (unprintable value).
#define CHECK_GT(val1, val2)                                                           \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, Gt, ">", val1, #val1, val2, #val2)
#define CHECK_GE(val1, val2)                                                            \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, Ge, ">=", val1, #val1, val2, #val2)
// CHECK_OK accepts either a status or a status-or value; it passes for absl::OkStatus() and for a
// status-or that holds a value.
#define CHECK_OK(val) ABSL_LOG_INTERNAL_CHECK_OK_IMPL(LogMessageFatal, val, #val)
// CHECK_STREQ(nullptr, nullptr) passes, while CHECK_STREQ("abc", nullptr) fails and prints (null)
// for the missing string.
#define CHECK_STREQ(s1, s2)                                                        \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, StrEq, "==", s1, #s1, s2, #s2)
#define CHECK_STRNE(s1, s2)                                                        \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, StrNe, "!=", s1, #s1, s2, #s2)
// Message text for the case-insensitive forms uses plain == and !=, so a log line alone does not
// tell CHECK_STRCASEEQ from CHECK_STREQ; the source location does.
#define CHECK_STRCASEEQ(s1, s2)                                                        \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, StrCaseEq, "==", s1, #s1, s2, #s2)
#define CHECK_STRCASENE(s1, s2)                                                        \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, StrCaseNe, "!=", s1, #s1, s2, #s2)
// PCHECK builds on the CHECK expansion, so streamed text comes before the errno suffix. With errno
// set to ENOENT, PCHECK(false) << "open" logs false open: No such file or directory [2].
#define PCHECK(condition) CHECK(condition).WithPerror()

// QCHECK differs from CHECK only in the message class it passes, LogMessageQuietlyFatal; operand
// evaluation and message text are the same.
#define QCHECK(condition)                                                      \
  ABSL_LOG_INTERNAL_CHECK_IMPL(LogMessageQuietlyFatal, condition, #condition)
#define QCHECK_EQ(val1, val2)                                                                  \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageQuietlyFatal, Eq, "==", val1, #val1, val2, #val2)
#define QCHECK_NE(val1, val2)                                                                  \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageQuietlyFatal, Ne, "!=", val1, #val1, val2, #val2)
#define QCHECK_LT(val1, val2)                                                                 \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageQuietlyFatal, Lt, "<", val1, #val1, val2, #val2)
#define QCHECK_LE(val1, val2)                                                                  \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageQuietlyFatal, Le, "<=", val1, #val1, val2, #val2)
#define QCHECK_GT(val1, val2)                                                                 \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageQuietlyFatal, Gt, ">", val1, #val1, val2, #val2)
#define QCHECK_GE(val1, val2)                                                                  \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageQuietlyFatal, Ge, ">=", val1, #val1, val2, #val2)
// QCHECK_OK follows CHECK_OK in accepting a status or a status-or value.
#define QCHECK_OK(val) ABSL_LOG_INTERNAL_CHECK_OK_IMPL(LogMessageQuietlyFatal, val, #val)
#define QCHECK_STREQ(s1, s2)                                                              \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageQuietlyFatal, StrEq, "==", s1, #s1, s2, #s2)
#define QCHECK_STRNE(s1, s2)                                                              \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageQuietlyFatal, StrNe, "!=", s1, #s1, s2, #s2)
#define QCHECK_STRCASEEQ(s1, s2)                                                              \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageQuietlyFatal, StrCaseEq, "==", s1, #s1, s2, #s2)
#define QCHECK_STRCASENE(s1, s2)                                                              \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageQuietlyFatal, StrCaseNe, "!=", s1, #s1, s2, #s2)

// Every D form wraps the full CHECK expansion, so a DCHECK still needs its operands to compile and
// must not carry side effects the program depends on.
#define DCHECK(condition)                                                                \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_INTERNAL_CHECK_IMPL(LogMessageFatal, condition,  \
                               #condition))
// A debug comparison does not evaluate its operands when the wrapper disables it, so calls placed
// inside it are skipped in such builds.
#define DCHECK_EQ(val1, val2)                                                                    \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, Eq, "==", val1,  \
                               #val1, val2, #val2))
#define DCHECK_NE(val1, val2)                                                                    \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, Ne, "!=", val1,  \
                               #val1, val2, #val2))
#define DCHECK_LT(val1, val2)                                                                   \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, Lt, "<", val1,  \
                               #val1, val2, #val2))
#define DCHECK_LE(val1, val2)                                                                    \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, Le, "<=", val1,  \
                               #val1, val2, #val2))
#define DCHECK_GT(val1, val2)                                                                   \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, Gt, ">", val1,  \
                               #val1, val2, #val2))
#define DCHECK_GE(val1, val2)                                                                    \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, Ge, ">=", val1,  \
                               #val1, val2, #val2))
// DCHECK_OK wraps CHECK_OK's expansion in the same way, so a status expression inside it runs only
// when debug checks are active.
#define DCHECK_OK(val)                                                                       \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_INTERNAL_CHECK_OK_IMPL(LogMessageFatal, val, #val))
#define DCHECK_STREQ(s1, s2)                                                                      \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, StrEq, "==", s1,  \
                               #s1, s2, #s2))
#define DCHECK_STRNE(s1, s2)                                                                      \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, StrNe, "!=", s1,  \
                               #s1, s2, #s2))
#define DCHECK_STRCASEEQ(s1, s2)                                                                  \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, StrCaseEq, "==",  \
                               s1, #s1, s2, #s2))
#define DCHECK_STRCASENE(s1, s2)                                                                  \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, StrCaseNe, "!=",  \
                               s1, #s1, s2, #s2))

#endif  // ABSL_LOG_CHECK_H_

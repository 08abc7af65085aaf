// The check macros of check.h under ABSL_-prefixed names (ABSL_CHECK, ABSL_CHECK_EQ,
// ABSL_DCHECK, ...), for code that must not use the unprefixed names, for instance next to
// headers of other libraries that define their own CHECK.
#ifndef ABSL_LOG_ABSL_CHECK_H_
#define ABSL_LOG_ABSL_CHECK_H_

#include "absl/log/internal/check_impl.h"

// Each macro passes three things: the message class that decides how a failure ends, the
// condition, and its source text made by # stringizing. So a failed ABSL_CHECK(n > 0) reports the
// text n > 0, not a value.
#define ABSL_CHECK(condition) ABSL_LOG_INTERNAL_CHECK_IMPL(LogMessageFatal, condition, #condition)
// Comparison forms pass a token naming the comparison (Eq, Ne, ...), the operator text printed in
// the message, and each operand with its own stringized source. ABSL_CHECK_EQ(a, 2) failing with a
// equal to 1 reports a == 2 (1 vs. 2).
#define ABSL_CHECK_EQ(val1, val2)                                                       \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, Eq, "==", val1, #val1, val2, #val2)
#define ABSL_CHECK_NE(val1, val2)                                                       \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, Ne, "!=", val1, #val1, val2, #val2)
#define ABSL_CHECK_LT(val1, val2)                                                      \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, Lt, "<", val1, #val1, val2, #val2)
#define ABSL_CHECK_LE(val1, val2)                                                       \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, Le, "<=", val1, #val1, val2, #val2)
// The operator text is only printed; the comparison itself is picked by the Gt token, so the two
// must be kept in step whenever a form is added or edited.
#define ABSL_CHECK_GT(val1, val2)                                                      \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, Gt, ">", val1, #val1, val2, #val2)
#define ABSL_CHECK_GE(val1, val2)                                                       \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, Ge, ">=", val1, #val1, val2, #val2)
// ABSL_CHECK_OK takes one expression, a status or a status-or value, and reports it with its
// source text, for example absl::InternalError("boom") is OK (INTERNAL: boom).
#define ABSL_CHECK_OK(val) ABSL_LOG_INTERNAL_CHECK_OK_IMPL(LogMessageFatal, val, #val)
// The string forms compare the pointed-to C strings, not the pointers, and print the strings
// themselves as the values, as in "abc" == "abd" (abc vs. abd).
#define ABSL_CHECK_STREQ(s1, s2)                                                   \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, StrEq, "==", s1, #s1, s2, #s2)
#define ABSL_CHECK_STRNE(s1, s2)                                                   \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, StrNe, "!=", s1, #s1, s2, #s2)
// The case-insensitive forms reuse the operator text == and !=, so their failure messages read
// like those of ABSL_CHECK_STREQ and ABSL_CHECK_STRNE; only the StrCaseEq and StrCaseNe tokens
// differ.
#define ABSL_CHECK_STRCASEEQ(s1, s2)                                                   \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, StrCaseEq, "==", s1, #s1, s2, #s2)
#define ABSL_CHECK_STRCASENE(s1, s2)                                                   \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, StrCaseNe, "!=", s1, #s1, s2, #s2)
// ABSL_PCHECK appends .WithPerror() to the ABSL_CHECK expansion, so text streamed after it still
// lands in the message, and errno must still hold the failing call's value when the check runs.
#define ABSL_PCHECK(condition) ABSL_CHECK(condition).WithPerror()

// The Q forms are the same expansions with LogMessageQuietlyFatal in place of LogMessageFatal;
// that class alone makes the difference in how the process ends.
#define ABSL_QCHECK(condition)                                                 \
  ABSL_LOG_INTERNAL_CHECK_IMPL(LogMessageQuietlyFatal, condition, #condition)
#define ABSL_QCHECK_EQ(val1, val2)                                                             \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageQuietlyFatal, Eq, "==", val1, #val1, val2, #val2)
#define ABSL_QCHECK_NE(val1, val2)                                                             \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageQuietlyFatal, Ne, "!=", val1, #val1, val2, #val2)
#define ABSL_QCHECK_LT(val1, val2)                                                            \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageQuietlyFatal, Lt, "<", val1, #val1, val2, #val2)
#define ABSL_QCHECK_LE(val1, val2)                                                             \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageQuietlyFatal, Le, "<=", val1, #val1, val2, #val2)
#define ABSL_QCHECK_GT(val1, val2)                                                            \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageQuietlyFatal, Gt, ">", val1, #val1, val2, #val2)
#define ABSL_QCHECK_GE(val1, val2)                                                             \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageQuietlyFatal, Ge, ">=", val1, #val1, val2, #val2)
// ABSL_QCHECK_OK, like the other quiet forms, shares the operand handling of its fatal twin, so
// moving a check between the two families changes only how a failure ends.
#define ABSL_QCHECK_OK(val) ABSL_LOG_INTERNAL_CHECK_OK_IMPL(LogMessageQuietlyFatal, val, #val)
#define ABSL_QCHECK_STREQ(s1, s2)                                                         \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageQuietlyFatal, StrEq, "==", s1, #s1, s2, #s2)
#define ABSL_QCHECK_STRNE(s1, s2)                                                         \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageQuietlyFatal, StrNe, "!=", s1, #s1, s2, #s2)
#define ABSL_QCHECK_STRCASEEQ(s1, s2)                                                         \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageQuietlyFatal, StrCaseEq, "==", s1, #s1, s2, #s2)
#define ABSL_QCHECK_STRCASENE(s1, s2)                                                         \
  ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageQuietlyFatal, StrCaseNe, "!=", s1, #s1, s2, #s2)

// The D forms wrap the complete fatal expansion in ABSL_LOG_INTERNAL_DEBUG_ONLY. The condition and
// any streamed operands therefore stay compiled, and must keep compiling, in builds where that
// wrapper keeps them from running.
#define ABSL_DCHECK(condition)                                                           \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_INTERNAL_CHECK_IMPL(LogMessageFatal, condition,  \
                               #condition))
// Operands of a debug comparison must not have side effects the program needs, since whether they
// are evaluated depends on the build.
#define ABSL_DCHECK_EQ(val1, val2)                                                               \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, Eq, "==", val1,  \
                               #val1, val2, #val2))
#define ABSL_DCHECK_NE(val1, val2)                                                               \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, Ne, "!=", val1,  \
                               #val1, val2, #val2))
#define ABSL_DCHECK_LT(val1, val2)                                                              \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, Lt, "<", val1,  \
                               #val1, val2, #val2))
#define ABSL_DCHECK_LE(val1, val2)                                                               \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, Le, "<=", val1,  \
                               #val1, val2, #val2))
#define ABSL_DCHECK_GT(val1, val2)                                                              \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, Gt, ">", val1,  \
                               #val1, val2, #val2))
#define ABSL_DCHECK_GE(val1, val2)                                                               \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, Ge, ">=", val1,  \
                               #val1, val2, #val2))
#define ABSL_DCHECK_OK(val)                                                                  \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_INTERNAL_CHECK_OK_IMPL(LogMessageFatal, val, #val))
#define ABSL_DCHECK_STREQ(s1, s2)                                                                 \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, StrEq, "==", s1,  \
                               #s1, s2, #s2))
#define ABSL_DCHECK_STRNE(s1, s2)                                                                 \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, StrNe, "!=", s1,  \
                               #s1, s2, #s2))
#define ABSL_DCHECK_STRCASEEQ(s1, s2)                                                             \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, StrCaseEq, "==",  \
                               s1, #s1, s2, #s2))
#define ABSL_DCHECK_STRCASENE(s1, s2)                                                             \
  ABSL_LOG_INTERNAL_DEBUG_ONLY(ABSL_LOG_INTERNAL_CHECK_OP_IMPL(LogMessageFatal, StrCaseNe, "!=",  \
                               s1, #s1, s2, #s2))

#endif  // ABSL_LOG_ABSL_CHECK_H_

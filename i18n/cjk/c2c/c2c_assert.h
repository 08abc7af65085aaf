// The fatal assertion of the conversion engine, for faults in its compiled-in tables: prints
// "FATAL ERROR: assertion error in <file> line <line>: <condition>" to standard error and aborts.
#ifndef I18N_CJK_C2C_C2C_ASSERT_H_
#define I18N_CJK_C2C_C2C_ASSERT_H_

#include <cstdio>
#include <cstdlib>

#define C2C_ASSERT(condition) C2C_ASSERT_TEXT(condition, #condition)

// The same, printing `text` as the condition.
#define C2C_ASSERT_TEXT(condition, text)                                                  \
  do {                                                                                    \
    if (!(condition)) {                                                                   \
      std::fprintf(stderr, "FATAL ERROR: assertion error in %s line %d: %s\n", __FILE__, \
                   __LINE__, text);                                                       \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)

#endif  // I18N_CJK_C2C_C2C_ASSERT_H_

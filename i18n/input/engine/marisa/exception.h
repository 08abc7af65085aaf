// The one error type of the succinct trie store.
//
// Every failure of the store (bad arguments, wrong state, I/O failures, malformed images, failed
// allocations) is thrown as a `marisa::Exception`; nothing is returned as an error value. A search
// that finds nothing is no failure: it answers false. Callers outside the store that must not let
// an exception escape (the offline lexicon, the engine's trie adapter) catch `marisa::Exception`
// around every call that is documented to throw.
#ifndef I18N_INPUT_ENGINE_MARISA_EXCEPTION_H_
#define I18N_INPUT_ENGINE_MARISA_EXCEPTION_H_

#include <exception>

#include "i18n/input/engine/marisa/base.h"

namespace marisa {

// The source location of the failed check, its code and a static message of the form
// "<file>:<line>: <code name>: <condition>", for example
// "...:120: MARISA_FORMAT_ERROR: !test_header(ptr)". Cheap to copy: it holds static texts only.
class Exception : public std::exception {
 public:
  Exception(const char* filename, int line, ErrorCode error_code, const char* error_message)
      : filename_(filename), line_(line), error_code_(error_code), error_message_(error_message) {}

  const char* filename() const { return filename_; }
  int line() const { return line_; }
  ErrorCode error_code() const { return error_code_; }
  const char* error_message() const { return error_message_; }

  const char* what() const noexcept override { return error_message_; }

 private:
  const char* filename_;
  int line_;
  ErrorCode error_code_;
  const char* error_message_;
};

}  // namespace marisa

#define MARISA_INTERNAL_TEXT(x) #x
#define MARISA_INTERNAL_LINE_TEXT(line) MARISA_INTERNAL_TEXT(line)

// Throws `error_code` (a bare `ErrorCode` name) with `error_message` (a string literal).
#define MARISA_THROW(error_code, error_message)                                          \
  throw ::marisa::Exception(__FILE__, __LINE__, ::marisa::error_code,                   \
                            __FILE__ ":" MARISA_INTERNAL_LINE_TEXT(__LINE__) ": " #error_code \
                                                                             ": " error_message)

// Throws `error_code` when `condition` holds; the message ends in the condition's own text.
#define MARISA_THROW_IF(condition, error_code)   \
  do {                                           \
    if (condition) {                             \
      MARISA_THROW(error_code, #condition);      \
    }                                            \
  } while (false)

#endif  // I18N_INPUT_ENGINE_MARISA_EXCEPTION_H_

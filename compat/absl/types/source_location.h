// absl::SourceLocation: the file and line of a call site, captured through default arguments so
// that a function can learn where it was called from without a macro at the call site:
//
//   void Fail(absl::string_view why, absl::SourceLocation loc = absl::SourceLocation::current());
//
// Built on the compiler's __builtin_FILE() / __builtin_LINE() / __builtin_FUNCTION(), which work
// in C++17. A SourceLocation is a small value type; copy it freely.
#ifndef ABSL_TYPES_SOURCE_LOCATION_H_
#define ABSL_TYPES_SOURCE_LOCATION_H_

#include <cstdint>

#include "absl/base/config.h"

namespace absl {
ABSL_NAMESPACE_BEGIN

class SourceLocation {
  // Keeps callers from passing the line and file arguments of current() themselves.
  struct PrivateTag {
   private:
    explicit constexpr PrivateTag() = default;
    friend class SourceLocation;
  };

 public:
  // An unknown location: line 1 of the empty file name.
  constexpr SourceLocation() : line_(1), file_name_(""), function_name_("") {}

  // The location of the expression that calls current(), or of the call whose default argument
  // it is.
  static constexpr SourceLocation current(PrivateTag = PrivateTag(),
                                          std::uint_least32_t line = __builtin_LINE(),
                                          const char* file_name = __builtin_FILE(),
                                          const char* function_name = __builtin_FUNCTION()) {
    return SourceLocation(line, file_name, function_name);
  }

  // Use ABSL_LOC (or current()) instead; this exists for code that carries locations through
  // other layers.
  static constexpr SourceLocation DoNotInvokeDirectlyNoSeriouslyDont(std::uint_least32_t line,
                                                                     const char* file_name) {
    return SourceLocation(line, file_name, "");
  }

  constexpr std::uint_least32_t line() const { return line_; }
  // The file name as the compiler saw it (often a full path); never null.
  constexpr const char* file_name() const { return file_name_; }
  // The enclosing function's name, or "" when unknown; never null.
  constexpr const char* function_name() const { return function_name_; }
  // The compiler gives no column; always 0.
  constexpr std::uint_least32_t column() const { return 0; }

 private:
  constexpr SourceLocation(std::uint_least32_t line, const char* file_name,
                           const char* function_name)
      : line_(line), file_name_(file_name), function_name_(function_name) {}

  std::uint_least32_t line_;
  const char* file_name_;
  const char* function_name_;
};

ABSL_NAMESPACE_END
}  // namespace absl

// The current source location, for passing explicitly.
#define ABSL_LOC ::absl::SourceLocation::current()

#endif  // ABSL_TYPES_SOURCE_LOCATION_H_

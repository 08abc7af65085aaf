// Named error spaces: families of failure codes with their own texts.
//
// A status always carries a canonical code (`absl::StatusCode`). An error space adds a code of its
// own (an errno value, an ICU error code, a file-layer code) with a text for it and the canonical
// code it maps to. The space travels inside the status as a payload (see status.h and
// error_space_payload.h); statuses in the generic space carry no payload at all.
//
// Defining a space:
//
//   class MyErrorSpace : public util::ErrorSpaceImpl<MyErrorSpace> {
//    public:
//     static absl::string_view space_name() { return "my::ErrorSpace"; }
//     static std::string code_to_string(int code);
//     static absl::StatusCode canonical_code(int code);
//   };
//
// `MyErrorSpace::GetBase()` returns the single record of that space. Any program that refers to
// `GetBase()` registers the space once, at load time, so that `util::ErrorSpace::Find` finds it by
// name (statuses read back from messages name their space).
//
// Thread-safety: everything here may be called from any thread, also during static
// initialisation. Spaces are never destroyed and are compared by address.

#ifndef UTIL_TASK_ERROR_SPACE_H_
#define UTIL_TASK_ERROR_SPACE_H_

#include <string>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"

namespace util {

class ErrorSpace {
 public:
  using SpaceNameFunction = absl::string_view (*)(const ErrorSpace* space);
  using CodeToStringFunction = std::string (*)(const ErrorSpace* space, int code);
  using CanonicalCodeFunction = absl::StatusCode (*)(const ErrorSpace* space, int code);

  ErrorSpace(const ErrorSpace&) = delete;
  ErrorSpace& operator=(const ErrorSpace&) = delete;

  // The space's name; the view lives as long as the process.
  absl::string_view SpaceName() const { return space_name_(this); }
  // The text of a space-specific code. Codes outside the space's range get the space's own text
  // for them (the generic space prints the number).
  std::string String(int code) const { return code_to_string_(this, code); }
  // The canonical code that a space-specific code maps to.
  absl::StatusCode CanonicalCode(int code) const { return canonical_code_(this, code); }

  // Static registration: `factory` is called when the first `Find` builds the table of static
  // spaces (or at once if that already happened). Always returns true, so that it can initialise
  // a static token.
  static bool Register(const ErrorSpace* (*factory)());
  // Registers `space` under `name`, replacing an earlier space of that name registered this way.
  // The name "generic" is ignored: the generic space cannot be replaced.
  static void Register(absl::string_view name, const ErrorSpace* space);
  // The space registered under `name`, or null. "generic" always gives the generic space. A name
  // registered both statically and at run time gives the static one.
  static const ErrorSpace* Find(absl::string_view name);

  // `Registerer<Space>::register_token` registers `Space::GetBase` once per process, however many
  // translation units mention it.
  template <typename Space>
  struct Registerer {
    static const bool register_token;
  };

 protected:
  constexpr ErrorSpace(SpaceNameFunction space_name, CodeToStringFunction code_to_string,
                       CanonicalCodeFunction canonical_code)
      : space_name_(space_name), code_to_string_(code_to_string), canonical_code_(canonical_code) {}
  ~ErrorSpace() = default;

 private:
  SpaceNameFunction space_name_;
  CodeToStringFunction code_to_string_;
  CanonicalCodeFunction canonical_code_;
};

template <typename Space>
const bool ErrorSpace::Registerer<Space>::register_token = ErrorSpace::Register(&Space::GetBase);

template <typename Space>
class ErrorSpaceImpl;

namespace internal_status {

// The one record of each space class. Constant-initialised, so it is usable from any static
// initialiser.
template <typename Space>
struct ErrorSpaceInstance {
  static const ErrorSpaceImpl<Space> value;
};

}  // namespace internal_status

// Fills the record of `ErrorSpace` from the static functions `space_name()`,
// `code_to_string(int)` and `canonical_code(int)` of `Space`.
template <typename Space>
class ErrorSpaceImpl : public ErrorSpace {
 public:
  constexpr ErrorSpaceImpl() : ErrorSpace(&SpaceNameOf, &CodeToStringOf, &CanonicalCodeOf) {}

  // The single record of `Space`. Mentioning this function registers the space at load time.
  static const ErrorSpace* GetBase() {
    static_cast<void>(ErrorSpace::Registerer<Space>::register_token);
    return &internal_status::ErrorSpaceInstance<Space>::value;
  }

 private:
  static absl::string_view SpaceNameOf(const ErrorSpace*) { return Space::space_name(); }
  static std::string CodeToStringOf(const ErrorSpace*, int code) {
    return Space::code_to_string(code);
  }
  static absl::StatusCode CanonicalCodeOf(const ErrorSpace*, int code) {
    return Space::canonical_code(code);
  }
};

template <typename Space>
const ErrorSpaceImpl<Space> internal_status::ErrorSpaceInstance<Space>::value;

// The generic space, named "generic": its codes are the canonical codes. Code texts are the
// enumerator names in lower case ("OK" for 0, "unknown" for the reserved 20, the number in decimal
// for anything else); codes outside 0..16 map to UNKNOWN.
class GenericErrorSpace : public ErrorSpaceImpl<GenericErrorSpace> {
 public:
  static absl::string_view space_name();
  static std::string code_to_string(int code);
  static absl::StatusCode canonical_code(int code);
};

// errno values, named "util::PosixErrorSpace": the system's error text, and the mapping of
// `ErrnoToCanonicalCode`.
class PosixErrorSpaceImpl : public ErrorSpaceImpl<PosixErrorSpaceImpl> {
 public:
  static absl::string_view space_name();
  static std::string code_to_string(int code);
  static absl::StatusCode canonical_code(int code);
};

// The generic space.
const ErrorSpace* CanonicalErrorSpace();
// The POSIX errno space.
const ErrorSpace* PosixErrorSpace();

// The canonical code of an errno value (Abseil's published mapping).
absl::StatusCode ErrnoToCanonicalCode(int errno_value);

namespace status_internal {
// "UnknownErrorSpace": where a status whose payload names an unregistered space is placed. Code
// 0 reads "OK" and maps to OK; any other code reads "UNKNOWN (code=N)" and maps to UNKNOWN.
const ErrorSpace* UnknownErrorSpace();
}  // namespace status_internal

}  // namespace util

#endif  // UTIL_TASK_ERROR_SPACE_H_

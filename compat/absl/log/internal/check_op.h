// The comparisons behind CHECK_EQ and friends, CHECK_STREQ and friends and CHECK_OK, and the
// failure texts they produce: "a == b (1 vs. 2)", "s1 == s2 (foo vs. bar)", "f() is OK (INTERNAL:
// why)". Each Check*Impl returns null when the check holds and otherwise a new string (leaked:
// the process is about to die) holding the failure text.
//
// Integers of different signedness compare by value (-1 < 0u holds), so mixed comparisons are
// both correct and free of sign-compare warnings.
#ifndef ABSL_LOG_INTERNAL_CHECK_OP_H_
#define ABSL_LOG_INTERNAL_CHECK_OP_H_

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

#include "absl/base/attributes.h"
#include "absl/base/config.h"
#include "absl/base/optimization.h"
#include "absl/log/internal/string_stream.h"
#include "absl/strings/string_view.h"

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace log_internal {

template <typename T, typename = void>
struct IsStreamable : std::false_type {};
template <typename T>
struct IsStreamable<
    T, std::void_t<decltype(std::declval<std::ostream&>() << std::declval<const T&>())>>
    : std::true_type {};

void WriteCheckOpCharValue(std::ostream& os, char v);
void WriteCheckOpCharValue(std::ostream& os, signed char v);
void WriteCheckOpCharValue(std::ostream& os, unsigned char v);
void WriteCheckOpPointerValue(std::ostream& os, const volatile void* p);

// Writes `v` as a check failure shows it: characters quoted ('a') or by value, null pointers as
// "(null)", other pointers by address, scoped enums by value, and what cannot be streamed as
// "(unprintable value)".
template <typename T>
void MakeCheckOpValueString(std::ostream& os, const T& v) {
  if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char> ||
                std::is_same_v<T, unsigned char>) {
    WriteCheckOpCharValue(os, v);
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    os << "nullptr";
  } else if constexpr (std::is_pointer_v<T> &&
                       !std::is_function_v<std::remove_pointer_t<T>>) {
    WriteCheckOpPointerValue(os, v);
  } else if constexpr (IsStreamable<T>::value) {
    os << v;
  } else if constexpr (std::is_enum_v<T>) {
    os << +static_cast<std::underlying_type_t<T>>(v);
  } else {
    os << "(unprintable value)";
  }
}

// Builds "<exprtext> (<v1> vs. <v2>)".
class CheckOpMessageBuilder final {
 public:
  explicit CheckOpMessageBuilder(const char* exprtext);
  std::ostream& ForVar1() { return stream_; }
  std::ostream& ForVar2();
  std::string* NewString();

 private:
  std::string text_;
  StringAppendStream stream_;
};

template <typename T1, typename T2>
ABSL_ATTRIBUTE_NOINLINE std::string* MakeCheckOpString(const T1& v1, const T2& v2,
                                                       const char* exprtext) {
  CheckOpMessageBuilder builder(exprtext);
  MakeCheckOpValueString(builder.ForVar1(), v1);
  MakeCheckOpValueString(builder.ForVar2(), v2);
  return builder.NewString();
}

template <typename T1, typename T2>
inline constexpr bool kMixedSignIntegers =
    std::is_integral_v<T1> && std::is_integral_v<T2> && !std::is_same_v<T1, bool> &&
    !std::is_same_v<T2, bool> && std::is_signed_v<T1> != std::is_signed_v<T2>;

// Value comparisons of two integers of different signedness.
template <typename T1, typename T2>
constexpr bool MixedSignEqual(T1 a, T2 b) {
  if constexpr (std::is_signed_v<T1>) {
    return a >= 0 && static_cast<uintmax_t>(a) == static_cast<uintmax_t>(b);
  } else {
    return b >= 0 && static_cast<uintmax_t>(a) == static_cast<uintmax_t>(b);
  }
}
template <typename T1, typename T2>
constexpr bool MixedSignLess(T1 a, T2 b) {
  if constexpr (std::is_signed_v<T1>) {
    return a < 0 || static_cast<uintmax_t>(a) < static_cast<uintmax_t>(b);
  } else {
    return b >= 0 && static_cast<uintmax_t>(a) < static_cast<uintmax_t>(b);
  }
}

template <typename T1, typename T2>
inline std::string* CheckEqImpl(const T1& v1, const T2& v2, const char* exprtext) {
  bool holds;
  if constexpr (kMixedSignIntegers<T1, T2>) holds = MixedSignEqual(v1, v2);
  else holds = v1 == v2;
  if (ABSL_PREDICT_TRUE(holds)) return nullptr;
  return MakeCheckOpString(v1, v2, exprtext);
}

template <typename T1, typename T2>
inline std::string* CheckNeImpl(const T1& v1, const T2& v2, const char* exprtext) {
  bool holds;
  if constexpr (kMixedSignIntegers<T1, T2>) holds = !MixedSignEqual(v1, v2);
  else holds = v1 != v2;
  if (ABSL_PREDICT_TRUE(holds)) return nullptr;
  return MakeCheckOpString(v1, v2, exprtext);
}

template <typename T1, typename T2>
inline std::string* CheckLtImpl(const T1& v1, const T2& v2, const char* exprtext) {
  bool holds;
  if constexpr (kMixedSignIntegers<T1, T2>) holds = MixedSignLess(v1, v2);
  else holds = v1 < v2;
  if (ABSL_PREDICT_TRUE(holds)) return nullptr;
  return MakeCheckOpString(v1, v2, exprtext);
}

template <typename T1, typename T2>
inline std::string* CheckLeImpl(const T1& v1, const T2& v2, const char* exprtext) {
  bool holds;
  if constexpr (kMixedSignIntegers<T1, T2>) holds = !MixedSignLess(v2, v1);
  else holds = v1 <= v2;
  if (ABSL_PREDICT_TRUE(holds)) return nullptr;
  return MakeCheckOpString(v1, v2, exprtext);
}

template <typename T1, typename T2>
inline std::string* CheckGtImpl(const T1& v1, const T2& v2, const char* exprtext) {
  bool holds;
  if constexpr (kMixedSignIntegers<T1, T2>) holds = MixedSignLess(v2, v1);
  else holds = v1 > v2;
  if (ABSL_PREDICT_TRUE(holds)) return nullptr;
  return MakeCheckOpString(v1, v2, exprtext);
}

template <typename T1, typename T2>
inline std::string* CheckGeImpl(const T1& v1, const T2& v2, const char* exprtext) {
  bool holds;
  if constexpr (kMixedSignIntegers<T1, T2>) holds = !MixedSignLess(v1, v2);
  else holds = v1 >= v2;
  if (ABSL_PREDICT_TRUE(holds)) return nullptr;
  return MakeCheckOpString(v1, v2, exprtext);
}

// C-string comparisons; two null pointers are equal, a null and a non-null one are not.
std::string* CheckStrEqImpl(const char* s1, const char* s2, const char* exprtext);
std::string* CheckStrNeImpl(const char* s1, const char* s2, const char* exprtext);
std::string* CheckStrCaseEqImpl(const char* s1, const char* s2, const char* exprtext);
std::string* CheckStrCaseNeImpl(const char* s1, const char* s2, const char* exprtext);

template <typename T, typename = void>
struct HasStatusMember : std::false_type {};
template <typename T>
struct HasStatusMember<T, std::void_t<decltype(std::declval<const T&>().status())>>
    : std::true_type {};

// The status of an absl::Status (itself) or of an absl::StatusOr (its status()).
template <typename T>
decltype(auto) StatusOfCheckedValue(const T& value) {
  if constexpr (HasStatusMember<T>::value) {
    return value.status();
  } else {
    return (value);
  }
}

std::string* MakeCheckOkString(absl::string_view status_text, const char* exprtext);

template <typename T>
inline std::string* CheckOkImpl(const T& value, const char* exprtext) {
  const auto& status = StatusOfCheckedValue(value);
  if (ABSL_PREDICT_TRUE(status.ok())) return nullptr;
  return MakeCheckOkString(status.ToString(), exprtext);
}

}  // namespace log_internal
ABSL_NAMESPACE_END
}  // namespace absl

#endif  // ABSL_LOG_INTERNAL_CHECK_OP_H_

// The fatal checks that guard the byte-stream library's preconditions (size overflows, removing
// more bytes than there are). They are for programming errors only; data from outside never
// reaches them.
//
//   SKARNEL_CHECK_LE(min_length, std::numeric_limits<size_t>::max() - size())
//       << "Failed precondition of SizedSharedBuffer::AppendBuffer(): "
//          "SizedSharedBuffer size overflow";
//
// A failed check logs "Check failed in <function>: <expression> (<a> vs. <b>) <explanation>" at
// FATAL severity, attributed to the check's file and line, which ends the process.
#ifndef SKARNEL_BASE_ASSERT_H_
#define SKARNEL_BASE_ASSERT_H_

#include <cstdint>
#include <sstream>
#include <string>

#include "absl/base/optimization.h"
#include "absl/strings/string_view.h"

namespace skarnel {
namespace assert_internal {

// Collects the message of a failed check; destroying it ends the process.
class CheckFailed {
 public:
  CheckFailed(const char* file, int line, const char* function, absl::string_view message);
  CheckFailed(const CheckFailed&) = delete;
  CheckFailed& operator=(const CheckFailed&) = delete;
  [[noreturn]] ~CheckFailed();

  template <typename T>
  CheckFailed& operator<<(const T& value) {
    stream_ << value;
    return *this;
  }

 private:
  const char* file_;
  int line_;
  std::ostringstream stream_;
};

// The message of a failed comparison: `expression`, " (", a, " vs. ", b, ")".
template <typename A, typename B>
std::string FormatCheckOpMessage(const char* expression, const A& a, const B& b);

extern template std::string FormatCheckOpMessage(const char* expression, const uint64_t& a,
                                                 const uint64_t& b);
extern template std::string FormatCheckOpMessage(const char* expression, const uint64_t& a,
                                                 const uint32_t& b);

}  // namespace assert_internal
}  // namespace skarnel

// Ends the process unless `condition` holds; explanations may be streamed after it.
#define SKARNEL_CHECK(condition)                                                  \
  while (ABSL_PREDICT_FALSE(!(condition)))                                        \
  ::skarnel::assert_internal::CheckFailed(__FILE__, __LINE__, __PRETTY_FUNCTION__, \
                                          #condition)

// Ends the process unless `a <= b`, printing both values; explanations may be streamed after it.
// Both operands are unsigned integers and are evaluated again for the message.
#define SKARNEL_CHECK_LE(a, b)                                                        \
  while (ABSL_PREDICT_FALSE(!((a) <= (b))))                                           \
  ::skarnel::assert_internal::CheckFailed(                                            \
      __FILE__, __LINE__, __PRETTY_FUNCTION__,                                        \
      ::skarnel::assert_internal::FormatCheckOpMessage(#a " <= " #b, uint64_t{(a)}, (b)))

#endif  // SKARNEL_BASE_ASSERT_H_

// An std::ostream that appends to a caller's std::string, without the extra copy of
// std::ostringstream. Used to build log messages and check-failure texts.
#ifndef ABSL_LOG_INTERNAL_STRING_STREAM_H_
#define ABSL_LOG_INTERNAL_STRING_STREAM_H_

#include <ostream>
#include <streambuf>
#include <string>

#include "absl/base/config.h"

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace log_internal {

class StringAppendBuffer final : public std::streambuf {
 public:
  explicit StringAppendBuffer(std::string* out) : out_(out) {}

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      out_->push_back(traits_type::to_char_type(c));
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    out_->append(s, static_cast<size_t>(n));
    return n;
  }

 private:
  std::string* out_;
};

// Appends whatever is streamed into it to `*out`, which must outlive it.
class StringAppendStream final : public std::ostream {
 public:
  explicit StringAppendStream(std::string* out) : std::ostream(nullptr), buffer_(out) {
    rdbuf(&buffer_);
  }

 private:
  StringAppendBuffer buffer_;
};

}  // namespace log_internal
ABSL_NAMESPACE_END
}  // namespace absl

#endif  // ABSL_LOG_INTERNAL_STRING_STREAM_H_
